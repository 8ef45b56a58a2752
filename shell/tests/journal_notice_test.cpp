// The journal is found from the main window, and while it cannot take the Runs every window says
// so, naming the server without its password: windows opened before the notice, after it, and
// modally over the main window, as the calculators are. When it ends, each looks as designed.

#include "calculators/Unit3.h"
#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/Unit6.h"
#include "calculators/calculator_state.h"
#include "calculators/run_journal.h"
#include "calculators/tests/message_log.h"
#include "controls/status_bar.h"
#include "journal/journal.h"
#include "shell/Unit1.h"
#include "shell/journal_notice.h"
#include "shell/journal_start.h"
#include "shell/start_up.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <memory>

namespace {

// Nothing listens on port 1 of this computer: the sender finds the server away at once.
const QString kServer = QStringLiteral("postgresql://lab@127.0.0.1:1/journal?sslmode=disable");
// The server as the notices must name it: the URL's user, host, port and database, without scheme,
// query or password.
const QString kServerName = QStringLiteral("lab@127.0.0.1:1/journal");
// Put into PGPASSWORD for this test; none of the texts the windows show may contain it.
const QString kPassword = QStringLiteral("s3cret-of-the-lab");

controls::StatusBar *Bar(const QWidget &window)
{
    // StatusBar has no meta-object of its own: a typed findChild would take any widget.
    return dynamic_cast<controls::StatusBar *>(
        window.findChild<QWidget *>(QStringLiteral("StatusBar1")));
}

// Only direct children are searched; the test reads a null result as no strip being shown.
QLabel *Strip(const QWidget &window)
{
    return window.findChild<QLabel *>(QString::fromLatin1(kJournalNoticeStrip),
                                      Qt::FindDirectChildrenOnly);
}

// A pixel snapshot, used to compare a status bar's look before, during and after a notice.
QImage Look(QWidget *widget)
{
    return widget->grab().toImage();
}

} // namespace

class JournalNoticeTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noticeText_data();
    void noticeText();
    void theMainWindowSaysHowToOpenTheJournal();
    void aServerAwayIsToldInEveryWindow();
};

void JournalNoticeTest::initTestCase()
{
    StartUp();
}

void JournalNoticeTest::noticeText_data()
{
    QTest::addColumn<qint64>("waiting");
    QTest::addColumn<bool>("offline");
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("detail");

    // With no reason given, the line reads "journal offline (N waiting)", then a dash and the
    // place.
    QTest::newRow("server away") << qint64(3) << true << ""
                                 << "lab@db:5432/journal"
                                 << "journal offline (3 waiting) \u2014 lab@db:5432/journal"
                                 << "The journal lab@db:5432/journal cannot be reached: 3 entries "
                                    "wait on this computer and go to it when it answers.";
    // One entry makes the detail say "1 entry waits", while the rest of the sentence stays as
    // written.
    QTest::newRow("server away, one entry")
        << qint64(1) << true << ""
        << "db:5432/journal"
        << "journal offline (1 waiting) \u2014 db:5432/journal"
        << "The journal db:5432/journal cannot be reached: 1 entry waits on this computer and go "
           "to it when it answers.";
    QTest::newRow("server away, nothing waits")
        << qint64(0) << true << ""
        << "lab@db:5432/journal"
        << "journal offline (0 waiting) \u2014 lab@db:5432/journal"
        << "The journal lab@db:5432/journal cannot be reached: 0 entries wait on this computer "
           "and go to it when it answers.";
    // A reason switches to the "journal: N waiting — reason" form, and the detail says the journal
    // cannot take entries now.
    QTest::newRow("file locked") << qint64(2) << true << "locked"
                                 << "/lab/journal.sqlite"
                                 << "journal: 2 waiting \u2014 locked"
                                 << "The journal /lab/journal.sqlite cannot take entries now "
                                    "(locked): 2 entries wait on this computer and go into it "
                                    "when it can.";
    // With a reason and nothing waiting, both the count and the waiting clause drop out.
    QTest::newRow("file full, nothing waits")
        << qint64(0) << true << "disk full"
        << "/lab/journal.sqlite"
        << "journal: disk full"
        << "The journal /lab/journal.sqlite cannot take entries now (disk full).";
    // With no place, the dash and the place are left out of both texts.
    QTest::newRow("nowhere named") << qint64(4) << true << ""
                                   << ""
                                   << "journal offline (4 waiting)"
                                   << "The journal cannot be reached: 4 entries wait on this "
                                      "computer and go to it when it answers.";
    // When not offline, line and detail are empty whatever the count, as the next row shows with 5
    // waiting.
    QTest::newRow("back online") << qint64(0) << false << ""
                                 << "lab@db:5432/journal"
                                 << ""
                                 << "";
    QTest::newRow("sending what waited") << qint64(5) << false << ""
                                         << "lab@db:5432/journal"
                                         << ""
                                         << "";
}

void JournalNoticeTest::noticeText()
{
    QFETCH(qint64, waiting);
    QFETCH(bool, offline);
    QFETCH(QString, why);
    QFETCH(QString, where);
    // Only the texts are checked here; no window is opened.
    const JournalNotice notice = MakeJournalNotice(waiting, offline, why, where);
    QTEST(notice.line, "line");
    QTEST(notice.detail, "detail");
}

void JournalNoticeTest::theMainWindowSaysHowToOpenTheJournal()
{
    TForm1 form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *bar = form.control<controls::StatusBar>("StatusBar1");
    QVERIFY2(bar->toolTip().contains(u"Ctrl+J") && bar->toolTip().contains(u"right-click"),
             qPrintable(bar->toolTip()));
    auto *journal = form.findChild<QAction *>(QStringLiteral("JournalAction"));
    QVERIFY(journal);
    QVERIFY(form.actions().contains(journal));
    QCOMPARE(journal->shortcut(), QKeySequence(QStringLiteral("Ctrl+J")));
    QVERIFY(journal->isShortcutVisibleInContextMenu());

    // A notice comes before the hint, which stays.
    form.ShowJournalNotice(QStringLiteral("journal offline (1 waiting)"),
                           QStringLiteral("The journal cannot be reached."));
    // The detail comes first, then a newline, then the hint.
    QVERIFY(bar->toolTip().startsWith(u"The journal cannot be reached.\n"));
    QVERIFY(bar->toolTip().contains(u"Ctrl+J"));
    // An empty line and detail take the notice away and leave only the hint.
    form.ShowJournalNotice({}, {});
    QVERIFY(!bar->toolTip().contains(u"cannot be reached"));
}

void JournalNoticeTest::aServerAwayIsToldInEveryWindow()
{
    QTemporaryDir dir;
    // Saved so the guard can restore them; an unset PGPASSWORD gives a null array and is unset
    // again rather than set to an empty value.
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QByteArray oldPassword = qgetenv("PGPASSWORD");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_DATA_HOME", oldData);
        if (oldPassword.isNull())
            qunsetenv("PGPASSWORD");
        else
            qputenv("PGPASSWORD", oldPassword);
    });
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("PGPASSWORD", kPassword.toLocal8Bit());

    MessageLog log;
    TForm1 form(nullptr);
    // Form1 points at this form for the test's length; the guard, declared after the form, is
    // destroyed first and clears the pointer before the form goes.
    Form1 = &form;
    const auto noForm = qScopeGuard([] { Form1 = nullptr; });
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *mainBar = form.control<controls::StatusBar>("StatusBar1");
    // Panel 0's text before any notice, expected back once the notice ends.
    const QString plant = mainBar->panelText(0);

    // Opened before the server is found away: one with a panel, one with a bare status bar.
    TConductivity_after before(nullptr);
    TpH_after bare(nullptr);
    for (QWidget *window : {static_cast<QWidget *>(&before), static_cast<QWidget *>(&bare)}) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    const QImage beforeLook = Look(Bar(before));
    const QImage bareLook = Look(Bar(bare));

    std::unique_ptr<journal::Journal> journal;
    // The journal is filled in later from the event loop, so QTRY waits until it exists.
    OpenJournalAfterFirstPaint(&form, {.off = false, .path = kServer, .refused = {}, .given = true},
                               journal);
    QTRY_VERIFY_WITH_TIMEOUT(journal, 20000);
    const auto stopRecording = qScopeGuard([] { calculators::SetRunJournal(nullptr); });
    calculators::ResetRecords();
    before.findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("6"));
    // Enters 6, presses Button1 and then BitBtn1, making the one Run whose entry the line below
    // counts as waiting.
    QTest::mouseClick(before.findChild<QAbstractButton *>("Button1"), Qt::LeftButton);
    QTest::mouseClick(before.findChild<QAbstractButton *>("BitBtn1"), Qt::LeftButton);

    const QString line = QStringLiteral("journal offline (1 waiting) \u2014 ") + kServerName;
    QTRY_COMPARE_WITH_TIMEOUT(mainBar->panelText(0), line, 20000);
    QVERIFY2(mainBar->toolTip().contains(kServerName), qPrintable(mainBar->toolTip()));
    QCOMPARE(Bar(before)->notice(), line);
    QCOMPARE(Bar(bare)->notice(), line);
    QVERIFY(Look(Bar(before)) != beforeLook);
    QVERIFY(Look(Bar(bare)) != bareLook);
    // The panel, the main tooltip and a calculator's notice tooltip must each name the server and
    // never show the password.
    for (const QString &told :
         {mainBar->panelText(0), mainBar->toolTip(), Bar(before)->noticeToolTip()}) {
        QVERIFY2(!told.contains(kPassword), qPrintable(told));
        QVERIFY2(told.contains(kServerName), qPrintable(told));
    }

    // Opened while it holds: with a status bar of three panels, and without one.
    TpH_before after(nullptr);
    after.show();
    QVERIFY(QTest::qWaitForWindowExposed(&after));
    QCOMPARE(Bar(after)->notice(), line);
    TConductivity_before unbarred(nullptr);
    unbarred.show();
    QVERIFY(QTest::qWaitForWindowExposed(&unbarred));
    // This window has no status bar, so the notice must appear in a separate strip.
    QVERIFY(!Bar(unbarred));
    QLabel *strip = Strip(unbarred);
    QVERIFY(strip);
    QVERIFY(strip->isVisible());
    QCOMPARE(strip->text(), line);
    // Outside the window: none of its controls is covered.
    QVERIFY(!strip->frameGeometry().intersects(unbarred.geometry()));

    // As the program opens a calculator: modal over the main window.
    QString modalNotice;
    // Queued before SpeedButton2Click, which opens its window modally; the timer reads that
    // window's notice and closes it so the click returns.
    QTimer::singleShot(0, &form, [&modalNotice] {
        QWidget *modal = QApplication::activeModalWidget();
        // With no modal window, modalNotice stays empty and the comparison after the click fails.
        if (!modal)
            return;
        if (const controls::StatusBar *bar = Bar(*modal))
            modalNotice = bar->notice();
        modal->close();
    });
    form.SpeedButton2Click();
    QCOMPARE(modalNotice, line);

    // The server takes what waited: every window as it was.
    emit journal->Backlog(0, false, {});
    // These checks follow the emit with no waiting, so the notices must be withdrawn while the
    // signal is handled.
    QCOMPARE(mainBar->panelText(0), plant);
    QVERIFY(!mainBar->toolTip().contains(kServerName));
    for (const QWidget *window : {static_cast<QWidget *>(&before), static_cast<QWidget *>(&bare),
                                  static_cast<QWidget *>(&after)}) {
        QVERIFY(Bar(*window)->notice().isEmpty());
        QVERIFY(Bar(*window)->noticeToolTip().isEmpty());
    }
    // Pixel-equal to the snapshot taken before any notice.
    QCOMPARE(Look(Bar(before)), beforeLook);
    QCOMPARE(Look(Bar(bare)), bareLook);
    QVERIFY(!Strip(unbarred));

    // Away again, then the journal closed: nothing it said stays.
    emit journal->Backlog(2, true, {});
    // Offline again with 2 waiting: the notice comes back with the new count, and the strip
    // returns.
    QCOMPARE(Bar(before)->notice(),
             QStringLiteral("journal offline (2 waiting) \u2014 ") + kServerName);
    QVERIFY(Strip(unbarred));
    calculators::SetRunJournal(nullptr);
    // Detaching the run journal and then destroying the journal must take down everything it put
    // up.
    journal.reset();
    QCOMPARE(mainBar->panelText(0), plant);
    QVERIFY(Bar(before)->notice().isEmpty());
    QVERIFY(!Strip(unbarred));
    // No message box at any point: the notices were the only way the outage was told.
    QCOMPARE(log.boxes().size(), 0);
}

QTEST_MAIN(JournalNoticeTest)
#include "journal_notice_test.moc"
