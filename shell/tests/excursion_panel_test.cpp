// The main window's status panel keeps the last Run beyond normal until the operator acknowledges
// it, gives way to a journal notice meanwhile, and is as designed without points.

#include "calculators/Unit5.h"
#include "calculators/calculator_state.h"
#include "calculators/tests/message_log.h"
#include "calculators/tests/norms_fixture.h"
#include "controls/status_bar.h"
#include "shell/Unit1.h"
#include "shell/journal_notice.h"

#include <QAction>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// What the first status panel shows when no excursion or journal notice is waiting.
constexpr const char *kPlant = "Kestrow Power Plant";

} // namespace

class ExcursionPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void nothingWithoutPoints();
    void keptUntilAcknowledged_data();
    void keptUntilAcknowledged();
    void journalNoticeComesFirst();

private:
    // Looked up by object name on each call, because init builds a new main window for every test.
    controls::StatusBar *bar() const { return main_->control<controls::StatusBar>("StatusBar1"); }
    QAction *acknowledge() const
    {
        // Its visibility tells whether an excursion is being held for acknowledgement.
        return main_->findChild<QAction *>(QStringLiteral("AcknowledgeAction"));
    }
    // A pH-before Run of 100 ppb ammonia at `point`: 8.66375, level 2 at B2D, normal at E1.
    void run(const QString &point);

    QTemporaryDir dir_;
    std::unique_ptr<journal::Journal> journal_;
    std::unique_ptr<TForm1> main_;
};

// The temporary directory is shared by all tests, so the journal file is removed first to keep one
// test's entries out of the next.
void ExcursionPanelTest::init()
{
    calculators::ResetRecords();
    const QString path = dir_.filePath(QStringLiteral("journal.sqlite"));
    QFile::remove(path);
    // nothingWithoutPoints gets a journal with no norms; every other test gets norms, and stops at
    // once if MakeNorms reports an error.
    if (QTest::currentTestFunction() != QByteArrayLiteral("nothingWithoutPoints")) {
        const QString error = MakeNorms(path);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    journal_ = std::make_unique<journal::Journal>(path);
    main_ = std::make_unique<TForm1>(nullptr);
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_.get()));
}

// The point choice, the run journal and the notice are cleared before the window and the journal
// are destroyed, and the window goes before the journal it records into.
void ExcursionPanelTest::cleanup()
{
    calculators::PointChoice::Instance().Choose({});
    calculators::SetRunJournal(nullptr);
    ShowJournalNotice({});
    main_.reset();
    journal_.reset();
}

// The point is chosen after the window is shown and before Act enters 100 ppb ammonia in Edit4,
// saves it with Button7 and runs with BitBtn1; the window and the message log end when this
// returns.
void ExcursionPanelTest::run(const QString &point)
{
    MessageLog log;
    TpH_before window(nullptr);
    window.show();
    calculators::PointChoice::Instance().Choose(point);
    Act(window, {"Edit4=100", "Button7", "BitBtn1"});
}

void ExcursionPanelTest::nothingWithoutPoints()
{
    // Flush must succeed within ten seconds, and the pending events are then processed, before the
    // panel is read.
    calculators::SetRunJournal(journal_.get());
    run({});
    QVERIFY(journal_->Flush(std::chrono::seconds(10)));
    QCoreApplication::processEvents();
    QCOMPARE(bar()->panelText(0), kPlant);
    QVERIFY(!acknowledge()->isVisible());
    // The context menu offers the journal alone.
    int shown = 0;
    // Counts the visible actions of the main window's context menu; only one is expected.
    for (const QAction *action : main_->actions())
        shown += action->isVisible() ? 1 : 0;
    QCOMPARE(shown, 1);
}

void ExcursionPanelTest::keptUntilAcknowledged_data()
{
    QTest::addColumn<bool>("byClick"); // else Ctrl+K
    QTest::newRow("a click on the panel") << true;
    QTest::newRow("Ctrl+K") << false;
}

void ExcursionPanelTest::keptUntilAcknowledged()
{
    QFETCH(bool, byClick);
    // RecordInto must succeed, or nothing reaches the panel.
    QVERIFY(RecordInto(journal_.get()));
    run("B2D");
    const QString excursion = QStringLiteral("B2D level 2: pH-before");
    QCOMPARE(bar()->panelText(0), excursion);
    QVERIFY2(bar()->toolTip().contains("pH-before 8.66375 at B2D is at level 2 (below 8.8)"),
             qPrintable(bar()->toolTip()));
    QVERIFY(acknowledge()->isVisible());

    // A normal Run after it does not end it; a click elsewhere does not either.
    run("E1");
    QCOMPARE(bar()->panelText(0), excursion);
    // Panel 2 is a different panel from the one showing the excursion, so clicking it must not
    // acknowledge anything.
    QTest::mouseClick(bar(), Qt::LeftButton, {}, bar()->panelRect(2).center());
    QCOMPARE(bar()->panelText(0), excursion);

    // The window is made active first, so that Ctrl+K reaches the main window.
    main_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(main_.get()));
    if (byClick)
        QTest::mouseClick(bar(), Qt::LeftButton, {}, bar()->panelRect(0).center());
    else
        QTest::keyClick(main_.get(), Qt::Key_K, Qt::ControlModifier);
    // An acknowledgement restores the plant name, takes the level out of the tooltip and hides the
    // action.
    QCOMPARE(bar()->panelText(0), kPlant);
    QVERIFY(!bar()->toolTip().contains("level 2"));
    QVERIFY(!acknowledge()->isVisible());
}

void ExcursionPanelTest::journalNoticeComesFirst()
{
    QVERIFY(RecordInto(journal_.get()));
    run("B2D");
    // The notice takes the panel's text, while the tooltip keeps both the notice and the
    // excursion.
    ShowJournalNotice({"journal: 3 waiting \u2014 locked", "The journal cannot take entries now."});
    QCOMPARE(bar()->panelText(0), "journal: 3 waiting \u2014 locked");
    QVERIFY(bar()->toolTip().contains("The journal cannot take entries now."));
    QVERIFY(bar()->toolTip().contains("at level 2"));
    // A click on the notice is no acknowledgement of what it hides.
    QTest::mouseClick(bar(), Qt::LeftButton, {}, bar()->panelRect(0).center());
    // Once the notice is cleared the excursion comes back, which shows that the earlier click did
    // not acknowledge it.
    ShowJournalNotice({});
    QCOMPARE(bar()->panelText(0), "B2D level 2: pH-before");
}

QTEST_MAIN(ExcursionPanelTest)
#include "excursion_panel_test.moc"
