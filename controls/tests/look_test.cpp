#include "controls/form.h"
#include "controls/look.h"

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

using namespace controls;

// The windows' colours were chosen for black captions on a light button face. A dark desktop hands
// every program a dark palette (and perhaps its own style); the program must keep its own.
namespace {

const ControlRow kControls[] = {
    {.kind = Kind::Edit, .name = "Edit1", .rect = {10, 10, 80, 24}},
    {.kind = Kind::PushButton, .name = "Button1", .rect = {10, 50, 80, 30}, .text = "Save"},
    {.kind = Kind::Label, .name = "Label1", .rect = {10, 100, 0, 0}, .text = "pH = 0"},
};

const FormLayout kForm = {.caption = "look", .position = {0, 0}, .clientSize = {120, 140}};

// The darkest and the lightest grey level inside `r`.
std::pair<int, int> Extremes(const QImage &image, const QRect &r)
{
    int darkest = 255, lightest = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            darkest = std::min(darkest, grey);
            lightest = std::max(lightest, grey);
        }
    }
    return {darkest, lightest};
}

} // namespace

class LookTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void darkDesktopStillGivesTheLightLook();
};

void LookTest::darkDesktopStillGivesTheLightLook()
{
    // What a dark desktop theme hands the program before it starts: its style, grey-on-black.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    QPalette dark(QColor(45, 45, 45), QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
    dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
    dark.setColor(QPalette::Text, QColor(220, 220, 220));
    dark.setColor(QPalette::Base, QColor(20, 20, 20));
    QApplication::setPalette(dark);

    ApplyStandardLook();
    QCOMPARE(QApplication::style()->name(), QStringLiteral("fusion"));

    Form form(kForm, kControls, nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QImage image = form.grab().toImage();

    // Face, edit box and window background light; the captions on them black.
    const auto [buttonDark, buttonLight] =
        Extremes(image, form.control<QPushButton>("Button1")->geometry().adjusted(3, 3, -3, -3));
    QVERIFY2(buttonLight > 200, qPrintable(QString::number(buttonLight)));
    QVERIFY2(buttonDark < 60, qPrintable(QString::number(buttonDark)));
    const QRect edit = form.control<QLineEdit>("Edit1")->geometry();
    QVERIFY(qGray(image.pixel(edit.right() - 4, edit.center().y())) > 240); // white, not black
    const auto [labelDark, labelLight] =
        Extremes(image, form.findChild<QWidget *>("Label1")->geometry());
    QVERIFY2(labelLight > 200, qPrintable(QString::number(labelLight)));
    QVERIFY2(labelDark < 60, qPrintable(QString::number(labelDark)));
    QVERIFY(qGray(image.pixel(115, 135)) > 200); // the window's own face
}

QTEST_MAIN(LookTest)
#include "look_test.moc"
