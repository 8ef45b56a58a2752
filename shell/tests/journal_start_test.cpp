// Where the program records its Runs, chosen by --journal, DRUMWATER_JOURNAL or --no-journal, and
// what happens when that journal cannot be used: one message naming the file, and the
// calculators compute on.

#include "calculators/Unit4.h"
#include "calculators/Unit5.h"
#include "calculators/calculator_state.h"
#include "calculators/run_journal.h"
#include "calculators/tests/message_log.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "shell/journal_start.h"
#include "shell/Unit1.h"
#include "shell/start_up.h"
#include "controls/status_bar.h"

#include <QAbstractButton>
#include <QAbstractEventDispatcher>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QDirIterator>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

// In a child process: prints the choice for the arguments after "--choose".
int Choose(int argc, char *argv[])
{
    QStringList arguments{QStringLiteral("drumwater")};
    for (int i = 2; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    JournalChoice choice;
    if (const std::optional<cli::Status> status = cli::ChooseJournal(arguments, choice))
        return *status;
    std::printf("%s|%s\n", choice.off ? "off" : "on", qPrintable(choice.path));
    return 0;
}

struct Chosen
{
    int status;
    QString out, err;
};

Chosen RunChoose(const QStringList &arguments, const QString &environment)
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DRUMWATER_JOURNAL"));
    if (!environment.isNull())
        env.insert(QStringLiteral("DRUMWATER_JOURNAL"), environment);
    env.insert(QStringLiteral("HOME"), QStringLiteral("/home/operator"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), QStringList{"--choose"} + arguments);
    if (!child.waitForFinished(30000))
        return {-1, {}, QStringLiteral("no answer")};
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed(),
            QString::fromLocal8Bit(child.readAllStandardError()).trimmed()};
}

} // namespace

class JournalStartTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void choice_data();
    void choice();
    void anUnusableJournalIsToldOnceAndTheCalculatorsGoOn();
    void theWindowsAndTheCommandLineShareTheirFiles();
    void aLockedJournalSaysSoInTheStatusBar();
};

void JournalStartTest::choice_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("environment"); // DRUMWATER_JOURNAL; null: unset
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out");

    // The program's data folder, whatever the program's (here the test's) name.
    const QString fallback = "on|/home/operator/.local/share/drumwater/journal.sqlite";
    QTest::newRow("default") << QStringList{} << QString() << 0 << fallback;
    QTest::newRow("option") << QStringList{"--journal", "/lab/j.sqlite"} << QString() << 0
                            << "on|/lab/j.sqlite";
    QTest::newRow("environment") << QStringList{} << "/lab/env.sqlite" << 0 << "on|/lab/env.sqlite";
    QTest::newRow("option over environment")
        << QStringList{"--journal=/lab/j.sqlite"} << "/lab/env.sqlite" << 0 << "on|/lab/j.sqlite";
    QTest::newRow("recording off")
        << QStringList{"--no-journal"} << "/lab/env.sqlite" << 0 << "off|/lab/env.sqlite";
    QTest::newRow("a path that looks like SQL is a path")
        << QStringList{"--journal", "x'; DROP TABLE entry; --.sqlite"} << QString() << 0
        << "on|x'; DROP TABLE entry; --.sqlite";
    QTest::newRow("unknown option") << QStringList{"--jornal", "x"} << QString() << 2 << "";
    QTest::newRow("stray argument") << QStringList{"extra"} << QString() << 2 << "";
    // The command line's commands come first; after an option they are no command.
    QTest::newRow("command after an option")
        << QStringList{"--no-journal", "calc", "ph-before"} << QString() << 2 << "";
}

void JournalStartTest::choice()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, environment);
    QFETCH(int, status);
    QFETCH(QString, out);
    const Chosen chosen = RunChoose(arguments, environment);
    QCOMPARE(chosen.status, status);
    QCOMPARE(chosen.out, out);
    if (status != 0)
        QVERIFY2(chosen.err.startsWith("drumwater: ") && !chosen.err.contains('\n'),
                 qPrintable(chosen.err));
}

void JournalStartTest::anUnusableJournalIsToldOnceAndTheCalculatorsGoOn()
{
    QTemporaryDir dir;
    // A file where the journal's folder should be.
    const QString blocker = dir.filePath(QStringLiteral("lab"));
    {
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    const QString path = blocker + QStringLiteral("/journal.sqlite");

    MessageLog log;
    QWidget main;
    main.show();
    std::unique_ptr<journal::Journal> journal;
    OpenJournalAfterFirstPaint(&main, {.off = false, .path = path, .refused = {}, .given = false},
                               journal);
    QTRY_VERIFY_WITH_TIMEOUT(log.boxes().size() == 1, 20000);
    QVERIFY2(log.texts().first().contains(path), qPrintable(log.texts().first()));

    calculators::ResetRecords();
    TConductivity_after window(nullptr);
    window.show();
    window.findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("6"));
    QTest::mouseClick(window.findChild<QAbstractButton *>("Button1"), Qt::LeftButton);
    QTest::mouseClick(window.findChild<QAbstractButton *>("BitBtn1"), Qt::LeftButton);
    QCOMPARE(window.findChild<QLineEdit *>("Edit6")->text(), "0.3518");
    // Once the journal has dealt with the Run's entry, whatever it said about it is posted here;
    // once this thread is about to wait for new events, every step from its signal to a box has
    // been taken, however many there are.
    QVERIFY(journal->Flush(std::chrono::seconds(20)));
    QSignalSpy idle(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock);
    QVERIFY(idle.wait(20000));
    QCOMPARE(log.boxes().size(), 1); // told once, not at every Run
    calculators::SetRunJournal(nullptr);
}

// One computer, one folder: the windows (which rename the application after choosing) and
// `calc --record` use the same default journal and the same queue for a server.
void JournalStartTest::theWindowsAndTheCommandLineShareTheirFiles()
{
    QTemporaryDir home;
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const QString oldName = QCoreApplication::applicationName();
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", oldHome);
        if (!oldData.isNull())
            qputenv("XDG_DATA_HOME", oldData);
        QCoreApplication::setApplicationName(oldName);
    });
    qputenv("HOME", home.path().toLocal8Bit());
    qunsetenv("XDG_DATA_HOME");
    // Nothing listens on port 1: entries for it wait in the queue.
    const QString server = QStringLiteral("postgresql://lab@127.0.0.1:1/journal");

    // As main() does it: the choice, then StartUp's name, then the journal after the first paint.
    JournalChoice choices[2];
    QVERIFY(!cli::ChooseJournal({QStringLiteral("drumwater")}, choices[0]));
    QVERIFY(!cli::ChooseJournal({QStringLiteral("drumwater"), QStringLiteral("--journal"), server},
                                choices[1]));
    StartUp();
    for (const JournalChoice &choice : choices) {
        QWidget main;
        main.show();
        std::unique_ptr<journal::Journal> journal;
        OpenJournalAfterFirstPaint(&main, choice, journal);
        QTRY_VERIFY_WITH_TIMEOUT(journal, 20000);
        TConductivity_after window(nullptr);
        window.show();
        QTest::mouseClick(window.findChild<QAbstractButton *>("BitBtn1"), Qt::LeftButton);
        if (choice.IsServer())
            QTRY_COMPARE_WITH_TIMEOUT(journal->WaitingCount(), 1, 20000);
        else
            QVERIFY(journal->Flush(std::chrono::seconds(20)));
        calculators::SetRunJournal(nullptr);
    }

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DRUMWATER_JOURNAL"));
    env.remove(QStringLiteral("XDG_DATA_HOME"));
    env.insert(QStringLiteral("HOME"), home.path());
    for (const QStringList &journalOption : {QStringList{}, QStringList{"--journal", server}}) {
        QProcess calc;
        calc.setProcessEnvironment(env);
        calc.start(QStringLiteral(DRUMWATER),
                   QStringList{"calc", "ph-before", "--record"} + journalOption);
        QVERIFY(calc.waitForFinished(30000));
        // Nothing answers on the server's port: that entry waits in the queue, status 6.
        QCOMPARE(calc.exitCode(), journalOption.isEmpty() ? 0 : 6);
        // The windows' entry waits in the same queue as this one.
        if (!journalOption.isEmpty())
            QVERIFY2(calc.readAllStandardError().contains("(2 waiting)"),
                     qPrintable(journalOption.join(u' ')));
    }
    QProcess exported;
    exported.setProcessEnvironment(env);
    exported.start(QStringLiteral(DRUMWATER), {"journal", "export"});
    QVERIFY(exported.waitForFinished(30000));
    // The header, both Runs and the chain's head.
    QCOMPARE(exported.readAllStandardOutput().count("\r\n"), 4);

    QStringList files;
    for (QDirIterator it(home.path(), {QStringLiteral("*.sqlite")}, QDir::Files | QDir::Hidden,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        files << it.next().mid(home.path().size());
    const QString queue = QFileInfo(journal::QueuePath(*journal::ParseLocation(server)->server))
                              .fileName();
    files.sort();
    QCOMPARE(files, QStringList({"/.local/share/drumwater/" + queue,
                                 "/.local/share/drumwater/journal.sqlite"}));
}

int main(int argc, char *argv[])
{
    if (argc >= 2 && std::strcmp(argv[1], "--choose") == 0) {
        QCoreApplication app(argc, argv);
        return Choose(argc, argv);
    }
    QApplication app(argc, argv);
    JournalStartTest test;
    return QTest::qExec(&test, argc, argv);
}

// Another program holds the journal file beyond the busy timeout: the Run waits in the spool,
// the main window's first panel says so and why, no box interrupts the operator, and the panel
// names the plant again once the entry is in.
void JournalStartTest::aLockedJournalSaysSoInTheStatusBar()
{
    QTemporaryDir dir;
    const QByteArray oldData = qgetenv("XDG_DATA_HOME");
    const auto restore = qScopeGuard([&] { qputenv("XDG_DATA_HOME", oldData); });
    qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));

    MessageLog log;
    TForm1 form(nullptr);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    auto *bar = form.control<controls::StatusBar>("StatusBar1");
    const QString plant = bar->panelText(0);
    std::unique_ptr<journal::Journal> journal;
    OpenJournalAfterFirstPaint(&form, {.off = false, .path = path, .refused = {}, .given = true},
                               journal);
    QTRY_VERIFY(journal);
    QVERIFY(journal->Flush(std::chrono::seconds(20)));
    // A calculator open meanwhile says it in its own status bar, and then no more.
    TpH_before open(nullptr);
    open.show();
    auto *openBar = open.control<controls::StatusBar>("StatusBar1");

    const auto run = [] {
        TConductivity_after window(nullptr);
        window.show();
        window.findChild<QLineEdit *>("Edit1")->setText(QStringLiteral("6"));
        QTest::mouseClick(window.findChild<QAbstractButton *>("Button1"), Qt::LeftButton);
        QTest::mouseClick(window.findChild<QAbstractButton *>("BitBtn1"), Qt::LeftButton);
    };
    {
        QSqlDatabase console = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"),
                                                         QStringLiteral("console"));
        console.setDatabaseName(path);
        QVERIFY(console.open());
        QVERIFY(QSqlQuery(console).exec(QStringLiteral("BEGIN IMMEDIATE")));
        calculators::ResetRecords();
        run();
        QTRY_COMPARE_WITH_TIMEOUT(bar->panelText(0),
                                  QStringLiteral("journal: 1 waiting \u2014 locked"),
                                  30000);
        QCOMPARE(openBar->notice(), bar->panelText(0));
        QVERIFY2(openBar->noticeToolTip().contains(path), qPrintable(openBar->noticeToolTip()));
        QVERIFY(QSqlQuery(console).exec(QStringLiteral("ROLLBACK")));
        console.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("console"));
    QTRY_COMPARE_WITH_TIMEOUT(bar->panelText(0), plant, 30000);
    QVERIFY(openBar->notice().isEmpty());
    QCOMPARE(journal->CommittedCount(), 1);
    QCOMPARE(log.boxes().size(), 0);
    calculators::SetRunJournal(nullptr);
}

#include "journal_start_test.moc"
