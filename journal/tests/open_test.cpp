// Opening a journal file: quick whatever its size (no page of the entries read), a file that is
// not a journal left exactly as it was, the full check after a writer crashed, and the file's
// rules against the sqlite3 console. The crashing writer is this binary again, run with
// "--write-and-die PATH".

#include "journal/file/check.h"
#include "journal/file/schema.h"
#include "journal/file/store.h"
#include "journal/journal.h"
#include "journal/norms_editor.h"
#include "journal/reader.h"
#include "journal/testing/generate.h"
#include "journal/tests/test_support.h"

#include <QDir>
#include <QMutex>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <latch>
#include <thread>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 30s;
constexpr int kWaitMs = 60'000;
// Enough entries that the damaged page lies megabytes from the header and the schema.
constexpr qint64 kLarge = 20'000;

QStringList Listing(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

void MakeLarge(const QString &path)
{
    QCOMPARE(Generate(path, {.samples = Samples(),
                             .count = kLarge,
                             .first = Utc(2020, 1, 1, 0, 0, 0, 0)}),
             QString());
}

// Overwrites one page of the inputs of old entries, in the far half of the file: only a reading
// of every page finds it, and recording new entries never touches it.
void DamageFarPage(const QString &path)
{
    qint64 page = 0, size = 0;
    {
        RawConnection raw(path);
        size = raw.Value(QStringLiteral("PRAGMA page_size")).toLongLong();
        page = raw.Value(QStringLiteral(
                             "SELECT pageno FROM dbstat WHERE name = 'entry_input' AND "
                             "pagetype = 'leaf' AND pageno > (SELECT max(pageno) FROM dbstat) / 2 "
                             "ORDER BY path LIMIT 1"))
                   .toLongLong();
    }
    QVERIFY2(page > 2 && size > 0, "no page of old inputs in the far half of the file");
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.seek((page - 1) * size));
    QCOMPARE(file.write(QByteArray("damaged!").repeated(int(size / 8))), size);
}

std::function<void(const QString &)> Collect(QMutex &mutex, QStringList &messages)
{
    return [&mutex, &messages](const QString &message) {
        QMutexLocker lock(&mutex);
        messages << message;
    };
}

// The child: opens the journal, writes one entry and dies without closing anything.
int WriteAndDie(const QString &path)
{
    detail::Store store(path, kBusyTimeout);
    if (!store.Open().usable)
        return 1;
    Entry entry = Samples()[0];
    StampOrigin(entry);
    const Entry *one[] = {&entry};
    QList<qint64> ids;
    QString problem;
    if (!store.Write(one, ids, problem))
        return 1;
    std::raise(SIGKILL);
    return 1;
}

// A program recording one Run while the full check after a crash reads the file, killed once
// its Flush says the Run is written.
int RecordAndDie(const QString &path)
{
    Journal journal(path);
    if (journal.Record(Samples()[1]) == 0 || !journal.Flush(kWait) || journal.CommittedCount() != 1)
        return 1;
    std::raise(SIGKILL);
    return 1;
}

void Crash(const QString &path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--write-and-die"), path});
    QVERIFY(child.waitForFinished(kWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
}

QString Sqlite3()
{
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

} // namespace

class OpenTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void openingReadsNoEntries();
    void fullCheckFindsWhatOpeningLeaves_data();
    void fullCheckFindsWhatOpeningLeaves();
    void notAJournalIsLeftAsItWas_data();
    void notAJournalIsLeftAsItWas();
    void fullCheckAfterACrash_data();
    void fullCheckAfterACrash();
    void quittingOrKilledDuringTheCheckLosesNothing();
    void consoleKeepsTheRules_data();
    void consoleKeepsTheRules();
    void consoleWritesWholeEntries();
    void twoProgramsCreateOneJournal();
};

// Were the whole file read at opening, the damaged page would be found and the journal moved
// aside.
void OpenTest::openingReadsNoEntries()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    MakeLarge(path);
    DamageFarPage(path);
    const QStringList before = Listing(dir.path());
    {
        detail::Store store(path, kBusyTimeout);
        const detail::OpenReport report = store.Open();
        QVERIFY2(report.usable, qPrintable(report.problem));
        QCOMPARE(report.problem, QString());
        QVERIFY(!report.checking);
    }
    QCOMPARE(Listing(dir.path()), before);
    QCOMPARE(CheckFile(path, false).kind, FileVerdict::Sound);
    const FileVerdict full = CheckFile(path, true);
    QCOMPARE(full.kind, FileVerdict::NotSound);
    QVERIFY2(full.text.contains(u"integrity check"), qPrintable(full.text));
    // A check told to stop (the window's Cancel) gives no verdict on the pages.
    const std::atomic<bool> stopped = true;
    QCOMPARE(CheckFile(path, true, &stopped).kind, FileVerdict::Unreadable);
}

void OpenTest::fullCheckFindsWhatOpeningLeaves_data()
{
    QTest::addColumn<bool>("inLog");
    QTest::newRow("an index claiming another column") << false;
    QTest::newRow("the same, in the log a crash left") << true;
}

// Damage that only reading every page finds: opening writes on, the full check tells it.
void OpenTest::fullCheckFindsWhatOpeningLeaves()
{
    QFETCH(bool, inLog);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(RecordAll(path, Samples()).size(), Samples().size());
    QByteArray file, log;
    {
        // The index now claims another column than it holds: rows go missing from it.
        RawConnection raw(path);
        raw.Exec(QStringLiteral("PRAGMA writable_schema = ON"));
        raw.Exec(QStringLiteral("UPDATE sqlite_schema SET sql = 'CREATE INDEX entry_instant ON "
                                "entry (steps)' WHERE name = 'entry_instant'"));
        file = FileBytes(path);
        log = FileBytes(path + QStringLiteral("-wal"));
    }
    if (inLog) {
        WriteFile(path, file);
        WriteFile(path + QStringLiteral("-wal"), log);
    }
    QCOMPARE(CheckFile(path, false).kind, FileVerdict::Sound);
    const FileVerdict full = CheckFile(path, true);
    QCOMPARE(full.kind, FileVerdict::NotSound);
    QVERIFY2(full.text.contains(u"integrity check") && full.text.contains(path),
             qPrintable(full.text));
    detail::Store store(path, kBusyTimeout);
    const detail::OpenReport report = store.Open();
    QVERIFY(report.usable);
    QCOMPARE(report.problem, QString());
}

void OpenTest::notAJournalIsLeftAsItWas_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<std::function<void(const QString &)>>("stage");
    QTest::addColumn<QString>("reason");

    QTest::newRow("a CSV file") << "today.csv" << std::function([](const QString &path) {
        WriteFile(path, "calculator,ph\nph-before,9\n");
    }) << "not an SQLite database";
    QTest::newRow("a few bytes") << "journal.sqlite" << std::function([](const QString &path) {
        WriteFile(path, "SQL");
    }) << "not an SQLite database";
    QTest::newRow("another program's database")
        << "data.db" << std::function([](const QString &path) {
               RawConnection raw(path);
               QVERIFY(!raw.Exec(QStringLiteral("CREATE TABLE item (name TEXT)")).isValid());
               QVERIFY(!raw.Exec(QStringLiteral("INSERT INTO item VALUES ('kept')")).isValid());
           })
        << "another program's SQLite database";
}

// Refused with a message naming it; not renamed, not written, no log or index made beside it.
void OpenTest::notAJournalIsLeftAsItWas()
{
    QFETCH(QString, name);
    QFETCH(std::function<void(const QString &)>, stage);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    stage(path);
    const QByteArray bytes = FileBytes(path);
    const QStringList before = Listing(dir.path());
    {
        Journal journal(path);
        Heard heard(journal);
        journal.Record(Samples()[0]);
        QTRY_COMPARE_WITH_TIMEOUT(heard.problems.size(), 1, kWaitMs);
        QVERIFY2(heard.problems[0].contains(path), qPrintable(heard.problems[0]));
        QVERIFY2(heard.problems[0].contains(reason), qPrintable(heard.problems[0]));
        // The Run is kept in the spool, which the message names, not in the user's file.
        QVERIFY(journal.Flush(kWait));
        QVERIFY(!journal.Dropping());
        QCOMPARE(journal.WaitingCount(), 1);
        QVERIFY2(heard.problems[0].contains(journal.WaitingPlace()), qPrintable(heard.problems[0]));
        QCOMPARE(heard.opened, 0);
    }
    QCOMPARE(Listing(dir.path()), before);
    QCOMPARE(FileBytes(path), bytes);
    const FileVerdict verdict = CheckFile(path, true);
    QCOMPARE(verdict.kind, FileVerdict::NotSound);
    QCOMPARE(Listing(dir.path()), before);
}

// A crash left the marker, so opening starts the full check of a large file: a program that
// records and quits at once, and one killed right after its Run, lose nothing.
void OpenTest::quittingOrKilledDuringTheCheckLosesNothing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    MakeLarge(path);
    Crash(path);
    {
        Journal journal(path);
        for (int n = 0; n < 3; ++n)
            QVERIFY(journal.Record(Samples()[n]) != 0);
    }
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--record-and-die"), path});
    QVERIFY(child.waitForFinished(kWaitMs));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    QCOMPARE(Reader(path).Count(), qint64(kLarge) + 1 + 3 + 1);
}

void OpenTest::initTestCase()
{
    // A refused file's Runs go to a spool beside the default journal: a folder of the test's own.
    static QTemporaryDir data;
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
}

void OpenTest::fullCheckAfterACrash_data()
{
    QTest::addColumn<bool>("crash");
    QTest::addColumn<bool>("damage");
    QTest::newRow("a crash, then damage") << true << true;
    QTest::newRow("a crash, the file sound") << true << false;
    QTest::newRow("damage without a crash") << false << true;
}

// Only a writer that ended without closing the file leaves a check owed: it runs beside the
// writer, tells damage in the operator's message, and is owed again until the file is sound.
void OpenTest::fullCheckAfterACrash()
{
    QFETCH(bool, crash);
    QFETCH(bool, damage);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    MakeLarge(path);
    if (crash)
        Crash(path);
    if (damage)
        DamageFarPage(path);

    QMutex mutex;
    QStringList messages;
    {
        detail::Store store(path, kBusyTimeout, nullptr, Collect(mutex, messages));
        const detail::OpenReport report = store.Open();
        QVERIFY2(report.usable, qPrintable(report.problem));
        QCOMPARE(report.problem, QString());
        QCOMPARE(report.checking, crash);
        if (!damage) {
            // Written while the check reads.
            Entry entry = Samples()[1];
            StampOrigin(entry);
            const Entry *one[] = {&entry};
            QList<qint64> ids;
            QString problem;
            QVERIFY2(store.Write(one, ids, problem), qPrintable(problem));
        }
        QTRY_VERIFY_WITH_TIMEOUT(store.CheckFinished(), kWaitMs);
    }
    QMutexLocker lock(&mutex);
    if (crash && damage) {
        QCOMPARE(messages.size(), 1);
        QVERIFY2(messages[0].contains(path), qPrintable(messages[0]));
        QVERIFY2(messages[0].contains(u"integrity check"), qPrintable(messages[0]));
    } else {
        QCOMPARE(messages, QStringList());
    }
    QVERIFY(!QFileInfo::exists(path + QStringLiteral(".damaged")));
    lock.unlock();

    // Owed again only while the damage stays.
    detail::Store again(path, kBusyTimeout, nullptr, Collect(mutex, messages));
    QCOMPARE(again.Open().checking, crash && damage);
}

void OpenTest::consoleKeepsTheRules_data()
{
    QTest::addColumn<QString>("statements");
    const QString columns = QStringLiteral(
        "(instant, calculator, unit, chloride_notices, stop, steps, outcome, message, "
        "program_version, uid)");
    const QString values = QStringLiteral(
        " VALUES (0, 'ph-before', 'pH', 0, '', 0, 'fault', 'x', '1.0', (SELECT uid FROM entry "
        "WHERE id = %1))");
    QTest::newRow("INSERT OR REPLACE naming the first entry's uid")
        << "INSERT OR REPLACE INTO entry " + columns + values.arg(1) + ";";
    QTest::newRow("REPLACE naming the newest entry's uid")
        << "REPLACE INTO entry " + columns + values.arg(QStringLiteral("(SELECT max(id) FROM entry)")) +
               ";";
    QTest::newRow("INSERT naming an entry's uid")
        << "INSERT INTO entry " + columns + values.arg(2) + ";";
    QTest::newRow("an input to the newest entry, later")
        << QStringLiteral("INSERT INTO entry_input (entry_id, position, field, caption, value, "
                          "value_decimal) SELECT max(id), 1, 'sodium', 'Sodium', zeroblob(10), "
                          "'0' FROM entry;");
    QTest::newRow("an input to the newest entry, in a transaction of its own")
        << QStringLiteral("BEGIN; INSERT INTO entry_input (entry_id, position, field, caption, "
                          "value, value_decimal) SELECT max(id), 1, 'sodium', 'Sodium', "
                          "zeroblob(10), '0' FROM entry; COMMIT;");
}

// What a person at the sqlite3 console can do with foreign keys off (its default) changes no
// entry: each statement is refused or ignored.
void OpenTest::consoleKeepsTheRules()
{
    QFETCH(QString, statements);
    const QString sqlite3 = Sqlite3();
    QVERIFY2(!sqlite3.isEmpty(), "no sqlite3 (Debian package sqlite3; scripts/install-deps.sh)");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(RecordAll(path, Samples()).size(), Samples().size());

    QProcess console;
    console.start(sqlite3, {path});
    QVERIFY(console.waitForStarted(kWaitMs));
    console.write(("PRAGMA foreign_keys = OFF;\n" + statements +
                   "\nSELECT 'entries', count(*) FROM entry;\n")
                      .toUtf8());
    console.closeWriteChannel();
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(console.exitStatus(), QProcess::NormalExit);
    const QByteArray out = console.readAllStandardOutput();
    QVERIFY2(out.contains("entries|6"), out + console.readAllStandardError());

    Reader reader(path);
    const QList<qint64> ids = reader.Ids();
    QCOMPARE(ids.size(), Samples().size());
    for (qsizetype i = 0; i < ids.size(); ++i)
        QCOMPARE(Differences(reader.Read(ids[i]).value_or(Entry()), Samples()[i]), QString());
    qsizetype inputs = 0;
    for (const Entry &entry : Samples())
        inputs += entry.inputs.size();
    RawConnection raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM entry_input")).toInt(), inputs);
}

// The rules leave a console's whole entry alone: the entry and its inputs in one transaction.
void OpenTest::consoleWritesWholeEntries()
{
    const QString sqlite3 = Sqlite3();
    QVERIFY2(!sqlite3.isEmpty(), "no sqlite3 (Debian package sqlite3; scripts/install-deps.sh)");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(RecordAll(path, Samples()).size(), Samples().size());
    QProcess console;
    console.start(sqlite3, {QStringLiteral("-bail"), path});
    QVERIFY(console.waitForStarted(kWaitMs));
    console.write("BEGIN;\n"
                  "INSERT INTO entry (instant, calculator, unit, chloride_notices, stop, steps, "
                  "outcome, message, program_version, uid) VALUES (0, 'ph-before', 'pH', 0, '', "
                  "0, 'fault', 'typed', '1.0', '00000000-0000-4000-8000-00000000000a');\n"
                  "INSERT INTO entry_input (entry_id, position, field, caption, value, "
                  "value_decimal) VALUES (last_insert_rowid(), 0, 'ammonia', 'Ammonia', "
                  "zeroblob(10), '0');\n"
                  "COMMIT;\n");
    console.closeWriteChannel();
    QVERIFY(console.waitForFinished(kWaitMs));
    QCOMPARE(console.exitCode(), 0);
    RawConnection raw(path);
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(*) FROM entry_input WHERE entry_id = (SELECT "
                                      "id FROM entry WHERE message = 'typed')"))
                 .toInt(),
             1);
}

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && qstrcmp(argv[1], "--record-and-die") == 0)
        return RecordAndDie(QString::fromLocal8Bit(argv[2]));
    if (argc == 3 && qstrcmp(argv[1], "--write-and-die") == 0)
        return WriteAndDie(QString::fromLocal8Bit(argv[2]));
    OpenTest test;
    return QTest::qExec(&test, argc, argv);
}

// Two programs that start on a journal not there yet: the one that comes second sees the file
// while the first creates it, and must take it for the journal it is becoming, never for another
// program's database.
void OpenTest::twoProgramsCreateOneJournal()
{
    QTemporaryDir dir;
    for (int round = 0; round < 100; ++round) {
        const QString path = dir.filePath(QStringLiteral("journal-%1.sqlite").arg(round));
        std::latch start(2);
        QString problems[2];
        const auto add = [&](int which) {
            NormsEditor editor(path);
            start.arrive_and_wait();
            if (editor.AddPoint(QStringLiteral("P%1").arg(which), QStringLiteral("Line")) !=
                NormsEditor::Result::Done)
                problems[which] = editor.Error();
        };
        std::thread first(add, 0), second(add, 1);
        first.join();
        second.join();
        QVERIFY2(problems[0].isEmpty(), qPrintable(problems[0]));
        QVERIFY2(problems[1].isEmpty(), qPrintable(problems[1]));
    }
}

#include "open_test.moc"
