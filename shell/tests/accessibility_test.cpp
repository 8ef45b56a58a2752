#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "controls/form.h"
#include "shell/Unit1.h"
#include "calculators/Unit10.h"
#include "shell/Unit2.h"
#include "shell/Unit7.h"
#include "calculators/Unit9.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

// What a screen reader and a keyboard-only operator meet: every window's accessibility tree, the
// names of its controls, the announcement of a result, and the Tab chain.
namespace {

using Make = std::unique_ptr<controls::Form> (*)();
template <class W> std::unique_ptr<controls::Form> MakeWindow()
{
    return std::make_unique<W>(nullptr);
}

struct WindowCase
{
    const char *name;
    Make make;
    const char *closer; // the button that ends the window
};

const WindowCase kWindows[] = {
    {"Form1", &MakeWindow<TForm1>, "BitBtn3"},
    {"About", &MakeWindow<TAbout>, "BitBtn1"},
    {"Help_general", &MakeWindow<THelp_general>, "BitBtn1"},
    {"Help_after", &MakeWindow<THelp_after>, "BitBtn1"},
    {"Help_pH_before", &MakeWindow<THelp_pH_before>, "BitBtn1"},
    {"Conductivity_before", &MakeWindow<TConductivity_before>, "BitBtn2"},
    {"Conductivity_after", &MakeWindow<TConductivity_after>, "BitBtn3"},
    {"pH_before", &MakeWindow<TpH_before>, "BitBtn3"},
    {"pH_after", &MakeWindow<TpH_after>, "BitBtn3"},
};

struct Named
{
    QString object; // the control's objectName
    QString name;   // what a screen reader says
    QAccessible::Role role;
};

// Every interface below `iface` that a screen reader lets the operator reach or press: whatever
// takes the focus, and every button and edit box even if it does not.
void Operable(QAccessibleInterface *iface, std::vector<Named> &found)
{
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        if (!child)
            continue;
        const QAccessible::Role role = child->role();
        if (child->state().focusable || role == QAccessible::Button ||
            role == QAccessible::EditableText) {
            found.push_back({child->object() ? child->object()->objectName() : QString(),
                             child->text(QAccessible::Name), role});
        }
        Operable(child, found);
    }
}

// The window's own focus widget: a modal window opened from a handler need not be the active one
// yet when the test acts on it.
QWidget *Focused(QWidget *window)
{
    return window->focusWidget();
}

void Press(QWidget *window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Focused(window), key, modifiers);
}

// Presses Tab (or Shift+Tab) until the focus comes round again; the names met on the way.
QStringList TabCycle(QWidget *window, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QStringList seen{Focused(window)->objectName()};
    for (int i = 0; i < 64; ++i) {
        Press(window, Qt::Key_Tab, modifiers);
        if (Focused(window)->objectName() == seen.first())
            break;
        seen << Focused(window)->objectName();
    }
    return seen;
}

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void everyOperableControlIsNamed_data();
    void everyOperableControlIsNamed();
    void namesSayWhatEachControlIs();
    void runAnnouncesTheResult();
    void aNoticeIsAnnounced();
    void mainWindowTabChain();
    void everyWindowClosesFromTheKeyboard_data();
    void everyWindowClosesFromTheKeyboard();
    void aCalculationByKeyboardAlone();
    void closeMnemonic();
    void desktopFileNameIsTheInstalledEntry();
};

void AccessibilityTest::initTestCase()
{
    StartUp();
}

void AccessibilityTest::everyOperableControlIsNamed_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kWindows)); ++i)
        QTest::newRow(kWindows[i].name) << i;
}

void AccessibilityTest::everyOperableControlIsNamed()
{
    QFETCH(int, index);
    auto window = kWindows[index].make();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QAccessibleInterface *root = QAccessible::queryAccessibleInterface(window.get());
    QVERIFY(root);
    QVERIFY(!root->text(QAccessible::Name).trimmed().isEmpty()); // the window's caption
    std::vector<Named> found;
    Operable(root, found);

    // The tree must hold every button and edit box of the window, or the walk proves nothing.
    const int widgets = int(window->findChildren<QAbstractButton *>().size() +
                            window->findChildren<QLineEdit *>().size());
    QCOMPARE(int(found.size()), widgets);
    QStringList names;
    for (const Named &control : found) {
        QVERIFY2(!control.name.trimmed().isEmpty(),
                 qPrintable(control.object + QStringLiteral(" has no accessible name")));
        // Four controls all called "Save" are as good as nameless.
        QVERIFY2(!names.contains(control.name),
                 qPrintable(QStringLiteral("two controls are called \"%1\"").arg(control.name)));
        names << control.name;
    }
}

void AccessibilityTest::namesSayWhatEachControlIs()
{
    struct Case
    {
        int window;
        const char *control;
        const char *name;
    };
    const Case cases[] = {
        {0, "SpeedButton1", "Conductivity before H-filter"},
        {0, "SpeedButton4", "pH after H-filter"},
        {0, "BitBtn3", "Close"},
        {5, "Edit1", "pH"},
        {5, "Edit2", "Ammonia in ppb"},
        {5, "Button1", "Save pH"},
        {5, "BitBtn1", "Run"},
        {5, "Edit6", "Result, conductivity in microsiemens per centimetre"},
        {5, "BitBtn2", "Close"}, // "&Close" without its mnemonic marker
        {7, "Edit6", "Result, pH"},
        {8, "Edit1", "Conductivity K in microsiemens per centimetre"},
    };
    for (const Case &c : cases) {
        auto window = kWindows[c.window].make();
        QWidget *control = window->findChild<QWidget *>(QString::fromLatin1(c.control));
        QVERIFY2(control, c.control);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(control);
        QCOMPARE(iface->text(QAccessible::Name), QString::fromUtf8(c.name));
    }
}

// Qt raises the change events only while a screen reader listens, which no test platform has; what
// the reader is then told is checked here: the description of "Run", which keeps the focus.
void AccessibilityTest::runAnnouncesTheResult()
{
    for (int index : {5, 6, 7, 8}) {
        auto window = kWindows[index].make();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        auto *run = window->control<QAbstractButton>("BitBtn1");
        auto *result = window->control<QLineEdit>("Edit6");
        QVERIFY(run->accessibleDescription().isEmpty());
        run->click();
        QVERIFY(!result->text().trimmed().isEmpty());
        QCOMPARE(QAccessible::queryAccessibleInterface(run)->text(QAccessible::Description),
                 result->accessibleName() + QStringLiteral(": ") + result->text());
    }
}

// A notice of "Run" is an alert: a screen reader reads it out whole as it appears.
void AccessibilityTest::aNoticeIsAnnounced()
{
    // K 1 and chloride 1000 ppb: Run reduces the chloride with a notice.
    auto window = kWindows[8].make();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->control<QLineEdit>("Edit1")->setText(QStringLiteral("1"));
    window->control<QAbstractButton>("Button1")->click();
    window->control<QLineEdit>("Edit4")->setText(QStringLiteral("1000"));
    window->control<QAbstractButton>("Button7")->click();

    QAccessible::Role role = QAccessible::NoRole;
    QString spoken;
    QTimer::singleShot(0, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box)
            return;
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(box);
        role = iface->role();
        spoken = iface->text(QAccessible::Name) + u' ' + iface->text(QAccessible::Description) +
                 u' ' + iface->text(QAccessible::Value);
        box->accept();
    });
    window->control<QAbstractButton>("BitBtn1")->click();
    QCOMPARE(role, QAccessible::AlertMessage);
    QVERIFY2(spoken.contains(QStringLiteral("Please, decrease concentration of Chloride")),
             qPrintable(spoken));
}

void AccessibilityTest::mainWindowTabChain()
{
    TForm1 window(nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The window opens on "About" as before; the picture buttons are reached in table order.
    const QStringList forward = {"BitBtn1",      "BitBtn2",      "BitBtn3",      "SpeedButton1",
                                 "SpeedButton2", "SpeedButton3", "SpeedButton4", "SpeedButton5"};
    QCOMPARE(TabCycle(&window), forward);
    QStringList backward{forward.first()};
    for (qsizetype i = forward.size() - 1; i > 0; --i)
        backward << forward[i];
    QCOMPARE(TabCycle(&window, Qt::ShiftModifier), backward);
}

void AccessibilityTest::everyWindowClosesFromTheKeyboard_data()
{
    everyOperableControlIsNamed_data();
}

void AccessibilityTest::everyWindowClosesFromTheKeyboard()
{
    QFETCH(int, index);
    auto window = kWindows[index].make();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    const QString closer = QString::fromLatin1(kWindows[index].closer);
    const QStringList chain = TabCycle(window.get());
    QVERIFY2(chain.contains(closer), qPrintable(chain.join(u' ')));
    while (Focused(window.get())->objectName() != closer)
        Press(window.get(), Qt::Key_Tab);
    Press(window.get(), Qt::Key_Space);
    QTRY_VERIFY(!window->isVisible());
}

void AccessibilityTest::aCalculationByKeyboardAlone()
{
    TForm1 main(nullptr);
    Form1 = &main;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));

    bool opened = false;
    QString result, phCaption;
    QStringList path;
    bool closed = false;
    QTimer::singleShot(0, [&] {
        QWidget *calculator = QApplication::activeModalWidget();
        if (!calculator)
            return;
        opened = calculator == Conductivity_before;
        path << Focused(calculator)->objectName();
        QTest::keyClicks(Focused(calculator), QStringLiteral("9.2"));
        for (int i = 0; i < 4; ++i) // Edit2, Edit3, Edit4, Button1
            Press(calculator, Qt::Key_Tab);
        path << Focused(calculator)->objectName();
        Press(calculator, Qt::Key_Space); // Save pH
        phCaption = calculator->findChild<QLabel *>("Label10")->text();
        for (int i = 0; i < 8; ++i) // Button2 .. Button8, BitBtn1
            Press(calculator, Qt::Key_Tab);
        path << Focused(calculator)->objectName();
        Press(calculator, Qt::Key_Space); // Run
        result = calculator->findChild<QLineEdit *>("Edit6")->text();
        Press(calculator, Qt::Key_Tab); // the result box
        path << Focused(calculator)->objectName();
        Press(calculator, Qt::Key_Tab); // the Close button
        path << Focused(calculator)->objectName();
        Press(calculator, Qt::Key_Space);
        closed = !calculator->isVisible();
        if (!closed)
            calculator->close();
    });
    // From "About", three Tabs go round to the first picture button: Conductivity, before.
    for (int i = 0; i < 3; ++i)
        Press(&main, Qt::Key_Tab);
    QCOMPARE(Focused(&main)->objectName(), QStringLiteral("SpeedButton1"));
    Press(&main, Qt::Key_Space);
    Form1 = nullptr;

    QVERIFY(opened);
    QCOMPARE(path, QStringList({"Edit1", "Button1", "BitBtn1", "Edit6", "BitBtn2"}));
    QCOMPARE(phCaption, QStringLiteral("pH = 9.200\r"));
    QVERIFY(!result.trimmed().isEmpty());
    QVERIFY(closed);
}

// "&Close" answers Alt+C from anywhere in its window.
void AccessibilityTest::closeMnemonic()
{
    TConductivity_before window(nullptr);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    window.control<QLineEdit>("Edit2")->setFocus();
    Press(&window, Qt::Key_C, Qt::AltModifier);
    QTRY_VERIFY(!window.isVisible());
}

// Docks match the program's windows to the installed entry by this name.
void AccessibilityTest::desktopFileNameIsTheInstalledEntry()
{
    const QFileInfo entry(QStringLiteral(DESKTOP_ENTRY));
    QVERIFY2(entry.exists(), DESKTOP_ENTRY);
    QCOMPARE(QGuiApplication::desktopFileName(), entry.completeBaseName());
}

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
