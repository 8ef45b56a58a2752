#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "controls/status_bar.h"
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
#include <memory>

namespace {

// Presses `button` and hands whatever modal window it opens to `act` from inside that window's
// loop; the window is closed afterwards if `act` left it open. Returns the window's class name,
// or "" when nothing opened.
QString PressAndLook(QAbstractButton *button, const std::function<void(QWidget *)> &act = {})
{
    QString opened;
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
    QCOMPARE(window_->frameGeometry().topLeft(), QPoint(156, 66));
    QCOMPARE(window_->size(), QSize(453, 397));
    QVERIFY(!(window_->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(window_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(statusBar()->panelText(0), QStringLiteral("Kestrow Power Plant"));
    QCOMPARE(statusBar()->panelText(1), QStringLiteral("Date:"));
}

void MainWindowTest::clockStartsEmptyAndTicks()
{
    QVERIFY(statusBar()->panelText(2).isEmpty());
    QVERIFY(statusBar()->panelText(3).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!statusBar()->panelText(3).isEmpty(), 3000);
    QVERIFY(!statusBar()->panelText(2).isEmpty());
}

void MainWindowTest::clockTicksWhileAModalWindowIsOpen()
{
    int ticksSeen = 0;
    PressAndLook(button("BitBtn1"), [&](QWidget *) {
        QSignalSpy ticks(window_->findChild<QTimer *>("Timer1"), &QTimer::timeout);
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 1, 3000);
        ticksSeen = ticks.count();
        QVERIFY(!statusBar()->panelText(3).isEmpty());
    });
    QVERIFY(ticksSeen >= 1);
}

void MainWindowTest::buttonsOpenTheirWindows_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("windowClass");
    QTest::newRow("conductivity before") << "SpeedButton1" << "TConductivity_before";
    QTest::newRow("conductivity after") << "SpeedButton2" << "TConductivity_after";
    QTest::newRow("pH before") << "SpeedButton3" << "TpH_before";
    QTest::newRow("pH after") << "SpeedButton4" << "TpH_after";
    QTest::newRow("About") << "BitBtn1" << "TAbout";
    QTest::newRow("Help") << "BitBtn2" << "THelp_general";
}

void MainWindowTest::buttonsOpenTheirWindows()
{
    QFETCH(QString, button);
    QFETCH(QString, windowClass);
    QWidget *owner = nullptr;
    const QString opened = PressAndLook(this->button(button.toLatin1().constData()),
                                        [&](QWidget *w) { owner = w->parentWidget(); });
    QCOMPARE(opened, windowClass);
    QCOMPARE(owner, window_.get());
    QVERIFY(window_->isVisible()); // closing the child leaves the main window
}

void MainWindowTest::everyOpeningIsAFreshWindow()
{
    QPointer<QWidget> first, second;
    PressAndLook(button("SpeedButton1"), [&](QWidget *w) {
        QCOMPARE(static_cast<QWidget *>(Conductivity_before), w);
        first = w;
    });
    QVERIFY(first.isNull());
    QVERIFY(Conductivity_before == nullptr);
    PressAndLook(button("SpeedButton1"), [&](QWidget *w) { second = w; });
    QVERIFY(second.isNull());
}

void MainWindowTest::generalCalculationOpensNothing()
{
    QCOMPARE(PressAndLook(button("SpeedButton5")), QString());
    QVERIFY(window_->isVisible());
}

void MainWindowTest::noDefaultButton()
{
    for (auto *b : window_->findChildren<QPushButton *>())
        QVERIFY2(!b->isDefault() && !b->autoDefault(), qPrintable(b->objectName()));
    // Enter presses nothing.
    QTest::keyClick(window_.get(), Qt::Key_Return);
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(window_->isVisible());
}

void MainWindowTest::closeEndsTheMainWindow()
{
    button("BitBtn3")->click();
    QVERIFY(!window_->isVisible());
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
