/*
 * Drives the main window through Qt Test, with a fresh TForm1 per test: init shows it and stores
 * it in Form1, and cleanup clears Form1 before destroying it, after StartUp has run once for the
 * whole run. PressAndLook clicks a button and looks at the modal window it opens from inside that
 * window's loop, so tests can check a window while it is open. kOpenings pairs each button with
 * the pointer to its window's instance, and feeds the data-driven test one row per button.
 */
#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "controls/status_bar.h"
#include "controls/svg_cache.h"
#include "controls/tests/modal_watchdog.h"
#include "shell/Unit1.h"
#include "shell/Unit2.h"
#include "shell/Unit7.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <iterator>
#include <memory>

namespace {

// Presses `button` and hands whatever modal window it opens to `act` from inside that window's
// loop; the window is closed afterwards if `act` left it open. Returns the window's class name,
// or "" when nothing opened.
QString PressAndLook(QAbstractButton *button, const std::function<void(QWidget *)> &act = {})
{
    QString opened;
    // Queued before the click: click() blocks in the new window's modal loop, so this zero-delay
    // timer fires inside that loop, where activeModalWidget() is the window just opened.
    QTimer::singleShot(0, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        opened = QString::fromLatin1(modal->metaObject()->className());
        if (act)
            act(modal);
        if (modal->isVisible())
            QTimer::singleShot(0, modal, &QWidget::close);
    });
    button->click();
    return opened;
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void startUp();
    void clockStartsEmptyAndTicks();
    void clockTicksWhileAModalWindowIsOpen();
    void buttonsOpenTheirWindows_data();
    void buttonsOpenTheirWindows();
    void everyOpeningIsAFreshWindow();
    void generalCalculationOpensNothing();
    void noDefaultButton();
    void closeEndsTheMainWindow();

private:
    std::unique_ptr<TForm1> window_;
    QAbstractButton *button(const char *name) const
    {
        return window_->control<QAbstractButton>(name);
    }
    controls::StatusBar *statusBar() const
    {
        return window_->control<controls::StatusBar>("StatusBar1");
    }
};

void MainWindowTest::initTestCase()
{
    StartUp();
}

void MainWindowTest::init()
{
    window_ = std::make_unique<TForm1>(nullptr);
    // Code that reaches the main window through Form1 finds this one; cleanup nulls it first, so
    // Form1 never points at a freed window.
    Form1 = window_.get();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void MainWindowTest::cleanup()
{
    Form1 = nullptr;
    window_.reset();
}

void MainWindowTest::startUp()
{
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Demonstratuin programm..."));
    QCOMPARE(window_->windowTitle(), QStringLiteral("       Demo-version of the programme "));
    // frameGeometry includes the window decorations, so this is where the outer frame's corner
    // sits, not the client area's.
    QCOMPARE(window_->frameGeometry().topLeft(), QPoint(156, 66));
    QCOMPARE(window_->size(), QSize(453, 397));
    QVERIFY(!(window_->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(statusBar()->panelText(0), QStringLiteral("Kestrow Power Plant"));
    QCOMPARE(statusBar()->panelText(1), QStringLiteral("Date:"));
    // The icon and every picture, the power station's thin lines included, come from build-time
    // images: showing the window parses no SVG.
    window_->grab();
    // The joined paths name any SVG that was parsed anyway.
    QVERIFY2(controls::CachedSvgPaths().isEmpty(),
             qPrintable(controls::CachedSvgPaths().join(u' ')));
}

void MainWindowTest::clockStartsEmptyAndTicks()
{
    QVERIFY(statusBar()->panelText(2).isEmpty());
    QVERIFY(statusBar()->panelText(3).isEmpty());
    // Panels 2 and 3 stay empty until Timer1's first tick fills them; 3000 ms bounds the wait for
    // that tick.
    QTRY_VERIFY_WITH_TIMEOUT(!statusBar()->panelText(3).isEmpty(), 3000);
    QVERIFY(!statusBar()->panelText(2).isEmpty());
}

void MainWindowTest::clockTicksWhileAModalWindowIsOpen()
{
    int ticksSeen = 0;
    PressAndLook(button("BitBtn1"), [&](QWidget *) {
        // The spy is created inside the About window's loop, so any tick it counts happened while
        // that modal window was open.
        QSignalSpy ticks(window_->findChild<QTimer *>("Timer1"), &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 3000);
        ticksSeen = ticks.count();
        QVERIFY(!statusBar()->panelText(3).isEmpty());
    });
    QVERIFY(ticksSeen >= 1);
}

namespace {

struct Opening
{
    const char *button;
    // Called twice per test: inside the loop, where it must equal the opened window, and after
    // closing, where it must be null again.
    QWidget *(*instance)(); // the class's single instance while it is open
};

const Opening kOpenings[] = {
    {"SpeedButton1", []() -> QWidget * { return Conductivity_before; }},
    {"SpeedButton2", []() -> QWidget * { return Conductivity_after; }},
    {"SpeedButton3", []() -> QWidget * { return pH_before; }},
    {"SpeedButton4", []() -> QWidget * { return pH_after; }},
    {"BitBtn1", []() -> QWidget * { return About; }},
    {"BitBtn2", []() -> QWidget * { return Help_general; }},
};

} // namespace

void MainWindowTest::buttonsOpenTheirWindows_data()
{
    QTest::addColumn<int>("index");
    // Each row is named after its button's object name, so a failure names the button.
    for (int i = 0; i < int(std::size(kOpenings)); ++i)
        QTest::newRow(kOpenings[i].button) << i;
}

void MainWindowTest::buttonsOpenTheirWindows()
{
    QFETCH(int, index);
    const Opening &opening = kOpenings[index];
    QWidget *owner = nullptr, *instance = nullptr, *opened = nullptr;
    PressAndLook(button(opening.button), [&](QWidget *w) {
        opened = w;
        owner = w->parentWidget();
        instance = opening.instance();
    });
    QVERIFY(opened);
    QCOMPARE(instance, opened);
    QCOMPARE(owner, window_.get());
    // A null pointer after closing means the window was destroyed on close rather than hidden.
    QVERIFY(opening.instance() == nullptr); // destroyed when it closed
    QVERIFY(window_->isVisible());          // closing the child leaves the main window
}

void MainWindowTest::everyOpeningIsAFreshWindow()
{
    QPointer<QWidget> first, second;
    PressAndLook(button("SpeedButton1"), [&](QWidget *w) {
        QCOMPARE(static_cast<QWidget *>(Conductivity_before), w);
        first = w;
    });
    // QPointer becomes null once its window is deleted, so this proves the first window is gone
    // before the second click.
    QVERIFY(first.isNull());
    QVERIFY(Conductivity_before == nullptr);
    PressAndLook(button("SpeedButton1"), [&](QWidget *w) { second = w; });
    QVERIFY(second.isNull());
}

void MainWindowTest::generalCalculationOpensNothing()
{
    // An empty name means no modal window was active when the timer fired.
    QCOMPARE(PressAndLook(button("SpeedButton5")), QString());
    QVERIFY(window_->isVisible());
}

void MainWindowTest::noDefaultButton()
{
    // autoDefault would let a focused push button react to Enter, so both flags must be off on
    // every one.
    for (auto *b : window_->findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    // Enter on the window, with no button focused, presses nothing.
    window_->setFocus();
    QTest::keyClick(window_.get(), Qt::Key_Return);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(window_->isVisible());
}

void MainWindowTest::closeEndsTheMainWindow()
{
    button("BitBtn3")->click();
    // This window's Close button hides it right away, without a turn of the event loop.
    QVERIFY(!window_->isVisible());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
