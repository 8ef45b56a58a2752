// A focused button answers Return and keypad Enter as it answers Space, and shows the platform's
// dotted focus cue once the keyboard has moved the focus; a mouse operator sees no change.

#include "controls/form.h"
#include "controls/look.h"

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTest>

using namespace controls;

namespace {

// One button of each kind behind an edit box, on a coloured panel as the Save and New buttons are.
const ControlRow kControls[] = {
    {.kind = Kind::RoundShape, .name = "Shape1", .rect = {0, 0, 420, 120}, .fill = colours::purple},
    {.kind = Kind::Edit, .name = "Edit1", .rect = {10, 10, 64, 24}},
    {.kind = Kind::PushButton, .name = "Button1", .rect = {10, 40, 33, 20}, .text = "Save"},
    {.kind = Kind::GlyphButton, .name = "BitBtn1", .rect = {60, 40, 174, 42}, .text = "Run"},
    {.kind = Kind::PictureButton,
     .name = "SpeedButton1",
     .rect = {240, 40, 181, 33},
     .text = "before H-filter",
     .picture = ":/pictures/plate_before.svg"},
    {.kind = Kind::CancelButton, .name = "BitBtn2", .rect = {10, 90, 101, 37}},
    {.kind = Kind::CloseButton, .name = "BitBtn3", .rect = {120, 90, 171, 39}},
};
const FormLayout kForm = {.caption = "keys", .position = {0, 0}, .clientSize = {430, 140}};

const char *const kButtons[] = {"Button1", "BitBtn1", "SpeedButton1", "BitBtn2", "BitBtn3"};

// The dotted cue: every other pixel black along a rectangle inset by three pixels.
bool HasFocusCue(const QImage &image)
{
    const int right = image.width() - 4, bottom = image.height() - 4;
    for (int x = 3; x <= right; x += 2) {
        if (image.pixel(x, 3) != qRgb(0, 0, 0) || image.pixel(x, bottom) != qRgb(0, 0, 0))
            return false;
    }
    for (int y = 5; y < bottom; y += 2) {
        if (image.pixel(3, y) != qRgb(0, 0, 0) || image.pixel(right, y) != qRgb(0, 0, 0))
            return false;
    }
    return true;
}

// Tabs from the edit box until `name` has the focus, as a keyboard operator would.
void TabTo(Form &form, const char *name)
{
    QWidget *target = form.control<QWidget>(name);
    form.control<QWidget>("Edit1")->setFocus();
    for (int i = 0; i < 10 && !target->hasFocus(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
}

} // namespace

class ButtonKeysTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ApplyStandardLook(); }
    void enterPressesTheFocusedButton_data();
    void enterPressesTheFocusedButton();
    void aHeldEnterPressesOnce();
    void keyboardFocusShowsTheDottedCue_data();
    void keyboardFocusShowsTheDottedCue();
};

void ButtonKeysTest::enterPressesTheFocusedButton_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("key");
    for (const char *button : kButtons) {
        QTest::addRow("%s, Return", button) << QString::fromLatin1(button) << int(Qt::Key_Return);
        QTest::addRow("%s, keypad Enter", button)
            << QString::fromLatin1(button) << int(Qt::Key_Enter);
    }
}

void ButtonKeysTest::enterPressesTheFocusedButton()
{
    QFETCH(QString, button);
    QFETCH(int, key);
    Form form(kForm, kControls, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *target = form.control<QAbstractButton>(qPrintable(button));
    QSignalSpy clicked(target, &QAbstractButton::clicked);
    TabTo(form, qPrintable(button));
    QVERIFY(target->hasFocus());

    QTest::keyClick(target, Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    QCOMPARE(clicked.size(), 1);
    // The closing buttons do what a click does.
    QCOMPARE(form.isVisible(), button != "BitBtn2" && button != "BitBtn3");
}

void ButtonKeysTest::aHeldEnterPressesOnce()
{
    Form form(kForm, kControls, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *save = form.control<QAbstractButton>("Button1");
    QSignalSpy clicked(save, &QAbstractButton::clicked);
    TabTo(form, "Button1");
    for (bool repeat : {false, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"),
                        repeat);
        QApplication::sendEvent(save, &press);
    }
    QCOMPARE(clicked.size(), 1);
}

void ButtonKeysTest::keyboardFocusShowsTheDottedCue_data()
{
    QTest::addColumn<QString>("button");
    for (const char *button : kButtons)
        QTest::newRow(button) << QString::fromLatin1(button);
}

void ButtonKeysTest::keyboardFocusShowsTheDottedCue()
{
    QFETCH(QString, button);
    Form form(kForm, kControls, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    auto *target = form.control<QAbstractButton>(qPrintable(button));
    // The picture button's cue lies inside its plate.
    const QRect plate =
        button == "SpeedButton1" ? QRect(QPoint(6, 4), QSize(169, 25)) : target->rect();
    const QImage unfocused = target->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QVERIFY(!HasFocusCue(unfocused.copy(plate)));

    // Focused without the keyboard (the window opening, a click): nothing changes.
    target->setFocus(Qt::OtherFocusReason);
    QVERIFY(target->hasFocus());
    QCOMPARE(target->grab().toImage().convertToFormat(QImage::Format_RGB32), unfocused);

    TabTo(form, qPrintable(button));
    QVERIFY(target->hasFocus());
    QVERIFY(
        HasFocusCue(target->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(plate)));
}

QTEST_MAIN(ButtonKeysTest)
#include "button_keys_test.moc"
