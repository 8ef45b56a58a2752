/*
 * Builds Form windows from control tables and checks what the builder guarantees. Controls get
 * their tabled geometry and parents, and drawn controls are stacked beneath windowed ones. Tab
 * order follows the table, with picture buttons in place. No button is default, only a Cancel
 * button answers Esc, Enter in an edit box presses nothing, and the status bar docks along the
 * bottom as a sizeable window grows. Each test builds its own form from one of the constant
 * tables. Where keys or focus matter, it shows the form and waits until it is active before
 * sending keys.
 */
#include "controls/form.h"
#include "controls/glyph_button.h"
#include "controls/label.h"
#include "controls/look.h"
#include "controls/status_bar.h"
#include "focus_chain.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <iterator>

using namespace controls;

namespace {

// In a 300-wide bar, the last panel stretches well past its width of 10, out to the right edge.
const StatusPanel kPanels[] = {{.text = "first", .width = 40}, {.text = "last", .width = 10}};

// Drawn and windowed kinds interleaved, a panel with a child, both kinds of closing button: the
// builder has to sort the stacking and keep focus in table order.
const ControlRow kWithCancel[] = {
    {.kind = Kind::Edit, .name = "Edit1", .rect = {10, 10, 80, 24}},
    {.kind = Kind::Shape, .name = "Shape1", .rect = {5, 5, 200, 100}, .fill = colours::olive},
    {.kind = Kind::PushButton, .name = "Button1", .rect = {100, 10, 41, 25}, .text = "Save"},
    {.kind = Kind::Panel, .name = "Panel1", .rect = {10, 120, 150, 60}},
    {.kind = Kind::Edit, .name = "Edit2", .rect = {5, 5, 60, 24}, .parent = "Panel1"},
    {.kind = Kind::Label,
     .name = "Label1",
     .rect = {20, 40, 0, 0},
     .text = "two\rlines",
     .parent = "Panel1"},
    {.kind = Kind::GlyphButton, .name = "BitBtn1", .rect = {160, 10, 58, 60}, .text = "Run"},
    {.kind = Kind::CancelButton, .name = "BitBtn2", .rect = {160, 200, 100, 30}},
    {.kind = Kind::StatusBar, .name = "StatusBar1", .rect = {0, 280, 300, 20}, .panels = kPanels},
};

// The same closing button position as kWithCancel, but with the Close kind, which escape expects
// to ignore Esc.
const ControlRow kWithClose[] = {
    {.kind = Kind::Edit, .name = "Edit1", .rect = {10, 10, 80, 24}},
    {.kind = Kind::CloseButton, .name = "BitBtn2", .rect = {160, 200, 100, 30}},
};

// Picture buttons before, between and after the others: each joins the Tab chain at its place in
// the table, though none is where the focus starts.
const ControlRow kPictureFirst[] = {
    {.kind = Kind::PictureButton,
     .name = "SpeedButton1",
     .rect = {10, 100, 80, 40},
     .picture = ":/pictures/plate_before.svg"},
    {.kind = Kind::Edit, .name = "Edit1", .rect = {10, 10, 80, 24}},
    {.kind = Kind::PictureButton,
     .name = "SpeedButton2",
     .rect = {100, 100, 80, 40},
     .picture = ":/pictures/plate_after.svg"},
    {.kind = Kind::PushButton, .name = "Button1", .rect = {100, 10, 41, 25}, .text = "Save"},
};

// The same controls as kPictureFirst with a push button moved first, so the focus starts on it
// instead of on the edit box.
const ControlRow kButtonFirst[] = {
    {.kind = Kind::PushButton, .name = "Button1", .rect = {100, 10, 41, 25}, .text = "Save"},
    {.kind = Kind::PictureButton,
     .name = "SpeedButton1",
     .rect = {10, 100, 80, 40},
     .picture = ":/pictures/plate_before.svg"},
    {.kind = Kind::Edit, .name = "Edit1", .rect = {10, 10, 80, 24}},
    {.kind = Kind::PictureButton,
     .name = "SpeedButton2",
     .rect = {100, 100, 80, 40},
     .picture = ":/pictures/plate_after.svg"},
};

// The caption's spaces are kept exactly in the window title.
const FormLayout kForm = {
    .caption = "  Test window ",
    .position = {40, 30},
    .clientSize = {300, 300},
};

} // namespace

class FormTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { ApplyStandardLook(); }
    void buildsTheTable();
    void drawnControlsLieBeneathWindowedOnes();
    void focusFollowsTheTable();
    void pictureButtonsTakeTheirPlaceInTheChain_data();
    void pictureButtonsTakeTheirPlaceInTheChain();
    void noButtonIsDefault();
    void escape_data();
    void escape();
    void enterInAnEditBoxPressesNothing();
    void statusBarDocksAtTheBottom();
};

void FormTest::buildsTheTable()
{
    Form form(kForm, kWithCancel, nullptr);
    QCOMPARE(form.windowTitle(), QStringLiteral("  Test window "));
    QCOMPARE(form.size(), QSize(300, 300));
    // With no frame set, the window is fixed: its minimum and maximum sizes are equal.
    QCOMPARE(form.minimumSize(), form.maximumSize()); // fixed frame
    QCOMPARE(form.pos(), QPoint(40, 30));
    for (const ControlRow &row : kWithCancel) {
        // Labels and status bars are skipped because their tabled size does not hold.
        if (row.kind == Kind::Label || row.kind == Kind::StatusBar)
            continue; // these size themselves
        QWidget *w = form.control<QWidget>(row.name);
        QVERIFY2(w, row.name);
        QCOMPARE(w->geometry(), row.rect);
    }
    // Edit2's rectangle is relative to Panel1, because the panel is its parent.
    QCOMPARE(form.control<QWidget>("Edit2")->parentWidget(), form.control<QWidget>("Panel1"));
    QCOMPARE(form.control<QWidget>("Label1")->pos(), QPoint(20, 40));
    // A Cancel row has no text, yet the button gets the caption Cancel.
    QCOMPARE(form.control<QPushButton>("BitBtn2")->text(), QStringLiteral("Cancel"));
}

void FormTest::drawnControlsLieBeneathWindowedOnes()
{
    Form form(kForm, kWithCancel, nullptr);
    // A widget's child list runs in stacking order, with the topmost sibling last.
    const QObjectList &children = form.children();
    const auto at = [&](const char *name) { return children.indexOf(form.control<QWidget>(name)); };
    // Shape1 comes after Edit1 in the table, but a drawn control never covers a windowed one.
    QVERIFY(at("Shape1") < at("Edit1"));
    QVERIFY(at("Edit1") < at("Button1"));
    // A panel counts as windowed and keeps its table place among the windowed controls.
    QVERIFY(at("Button1") < at("Panel1"));
    QVERIFY(at("Panel1") < at("BitBtn1"));
}

void FormTest::focusFollowsTheTable()
{
    Form form(kForm, kWithCancel, nullptr);
    // Shape1, Panel1, Label1 and StatusBar1 take no Tab focus, and Edit2 inside the panel falls
    // between Button1 and BitBtn1 as in the table.
    QCOMPARE(TabOrder(&form), (QStringList{"Edit1", "Button1", "Edit2", "BitBtn1", "BitBtn2"}));
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The first control in the chain receives the focus when the window opens.
    QCOMPARE(QApplication::focusWidget(), form.control<QWidget>("Edit1"));
}

void FormTest::pictureButtonsTakeTheirPlaceInTheChain_data()
{
    QTest::addColumn<int>("layout");
    QTest::addColumn<QStringList>("tabs"); // from the first focus, round to it again
    // SpeedButton1 is first in the table but not where the focus starts. It is reached from
    // Button1 as the chain wraps round to Edit1.
    QTest::newRow("picture button first, one after an edit box")
        << 0 << QStringList{"Edit1", "SpeedButton2", "Button1", "SpeedButton1", "Edit1"};
    QTest::newRow("button first, picture buttons after it and after an edit box")
        << 1 << QStringList{"Button1", "SpeedButton1", "Edit1", "SpeedButton2", "Button1"};
}

void FormTest::pictureButtonsTakeTheirPlaceInTheChain()
{
    QFETCH(int, layout);
    QFETCH(QStringList, tabs);
    const std::span<const ControlRow> rows = layout == 0
                                                 ? std::span<const ControlRow>(kPictureFirst)
                                                 : std::span<const ControlRow>(kButtonFirst);
    Form form(kForm, rows, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    // The first entry is where the focus starts. Each further entry needs one Tab, so five entries
    // mean four Tabs, and the last must wrap back to the start.
    QStringList seen{QApplication::focusWidget()->objectName()};
    for (qsizetype i = 1; i < tabs.size(); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        seen << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(seen, tabs);
}

void FormTest::noButtonIsDefault()
{
    Form form(kForm, kWithCancel, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    const auto buttons = form.findChildren<QPushButton *>();
    // The three are Button1, BitBtn1 and BitBtn2, the push-button kinds in kWithCancel.
    QCOMPARE(buttons.size(), 3);
    for (QPushButton *button : buttons) {
        QVERIFY2(!button->isDefault(), qPrintable(button->objectName()));
        // A QPushButton left autoDefault in a dialog becomes the default while it has the focus,
        // and would then answer Enter from elsewhere.
        QVERIFY2(!button->autoDefault(), qPrintable(button->objectName()));
    }
}

void FormTest::escape_data()
{
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Cancel answers Esc") << true << true;
    QTest::newRow("Close ignores Esc") << false << false;
}

void FormTest::escape()
{
    QFETCH(bool, withCancel);
    QFETCH(bool, closes);
    const std::span<const ControlRow> rows = withCancel ? std::span<const ControlRow>(kWithCancel)
                                                        : std::span<const ControlRow>(kWithClose);
    Form form(kForm, rows, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QSignalSpy clicks(form.control<QPushButton>("BitBtn2"), &QAbstractButton::clicked);
    // Esc goes to the edit box, not to a button, so the form itself must route it.
    QTest::keyClick(form.control<QWidget>("Edit1"), Qt::Key_Escape);
    QCOMPARE(clicks.size(), closes ? 1 : 0);
    QCOMPARE(form.isVisible(), !closes);
    // The Cancel button rejects the dialog rather than accepting it.
    if (closes)
        QCOMPARE(form.result(), int(QDialog::Rejected));
}

void FormTest::enterInAnEditBoxPressesNothing()
{
    Form form(kForm, kWithCancel, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowActive(&form));
    QList<QSignalSpy *> spies;
    // Spies are created on the heap so one can be kept per button, and they are deleted together
    // afterwards.
    for (QPushButton *button : form.findChildren<QPushButton *>())
        spies << new QSignalSpy(button, &QAbstractButton::clicked);
    // No default button: from an edit box Enter presses nothing (a focused button answers it,
    // see button_keys_test).
    QWidget *edit = form.control<QWidget>("Edit1");
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_Return);
    // Enter is sent here without the keypad modifier, alongside Return.
    QTest::keyClick(edit, Qt::Key_Enter);
    for (QSignalSpy *spy : spies)
        QCOMPARE(spy->size(), 0);
    qDeleteAll(spies);
    QVERIFY(form.isVisible());
}

void FormTest::statusBarDocksAtTheBottom()
{
    FormLayout sizeable = kForm;
    // A fixed frame would hold the window at 300 by 300, so the resize would not take.
    sizeable.frame = Frame::Sizeable;
    Form form(sizeable, kWithCancel, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *bar = form.control<StatusBar>("StatusBar1");
    // 280 is the window height of 300 minus the bar's 20.
    QCOMPARE(bar->geometry(), QRect(0, 280, 300, 20));
    form.resize(400, 350);
    // The check is polled because the parent's resize event, and with it the dock, may arrive
    // after resize() returns. 350 minus 20 gives 330, and the width follows the window to 400.
    QTRY_COMPARE(bar->geometry(), QRect(0, 330, 400, 20));
    // Nothing else moves.
    QCOMPARE(form.control<QWidget>("BitBtn2")->geometry(), QRect(160, 200, 100, 30));
    // The last panel stretches to the right edge.
    QCOMPARE(bar->panelRect(1).right(), bar->width() - 1);
    // Docking moves and stretches the bar but leaves panel texts unchanged.
    QCOMPARE(bar->panelText(1), QStringLiteral("last"));
}

QTEST_MAIN(FormTest)
#include "form_test.moc"
