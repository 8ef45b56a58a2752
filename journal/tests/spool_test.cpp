// Faults of a journal file that pass (another program's lock, a full disk) and one that does not
// (a newer layout): nothing recorded meanwhile is dropped. Entries wait in the spool and land in
// the file, in the order recorded, once it takes them again.

#include "journal/copy.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/server/queue.h"
#include "journal/reader.h"
#include "journal/file/schema.h"
#include "journal/tests/test_support.h"

#include <QProcess>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

constexpr auto kWait = 60s;
constexpr int kWaitMs = 60'000;

// Samples told apart by their note, "#0001", "#0002", ...
Entry Numbered(int n)
{
    Entry entry = Samples()[n % Samples().size()];
    entry.note = QStringLiteral("#%1").arg(n, 4, 10, QChar(u'0'));
    return entry;
}

QStringList Notes(int from, int to)
{
    QStringList notes;
    for (int n = from; n < to; ++n)
        notes << Numbered(n).note;
    return notes;
}

// The notes of the file's entries in the order the file holds them.
QStringList NotesInFile(const QString &path)
{
    const Reader reader(path);
    // Ids() is oldest first by time, and the samples repeat their instants: the order is the id's.
    QList<qint64> ids = reader.Ids();
    std::sort(ids.begin(), ids.end());
    QStringList notes;
    for (const qint64 id : ids)
        notes << reader.Read(id).value_or(Entry{}).note;
    return notes;
}

qint64 SpoolCount(const QString &place)
{
    detail::Queue spool(place);
    QString problem;
    return spool.Open(problem) ? spool.Count() : -1;
}

} // namespace

class SpoolTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void lockHeldWhileRecording();
    void leavingNeverWaitsForALock();
    void lastingFaultWaitsForTheNextProgram();
    void diskFullThenFreed();
    void copyWritesTheSpoolIn();
    void flushWaitsForANote();

private:
    QTemporaryDir data_;
};

void SpoolTest::initTestCase()
{
    // Spools go beside the default journal: a folder of the test's own.
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
}

// A console holds the write lock far beyond the busy timeout while a hundred Runs are recorded:
// the status line says why they wait, no box interrupts the operator, and all hundred land once
// the lock goes, in their order.
void SpoolTest::lockHeldWhileRecording()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    RecordAll(path, {Numbered(0)});
    Journal journal(path, 200ms);
    Heard heard(journal);
    QSignalSpy backlog(&journal, &Journal::Backlog);

    // The journal may still be opening the file on its thread: the console waits its turn.
    auto console = std::make_unique<RawConnection>(path, kWaitMs);
    QVERIFY(!console->Exec(QStringLiteral("BEGIN IMMEDIATE")).isValid());
    for (int n = 1; n <= 100; ++n)
        QVERIFY(journal.Record(Numbered(n)) != 0);
    QVERIFY(journal.Flush(kWait));
    QCOMPARE(journal.WaitingCount(), 100);
    QVERIFY(journal.Offline());
    QCOMPARE(journal.DroppedCount(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(!backlog.isEmpty() && backlog.last().at(0).toLongLong() == 100,
                             kWaitMs);
    QCOMPARE(backlog.last().at(1).toBool(), true);
    QCOMPARE(backlog.last().at(2).toString(), QStringLiteral("locked"));
    QCOMPARE(SpoolCount(journal.WaitingPlace()), 100);
    // A note is no exception: it waits for the file too.
    const qint64 first = Reader(path).Ids().value(0);
    journal.SetNote(first, QStringLiteral("noted while locked"), QStringLiteral("checked"));
    QVERIFY(journal.Flush(kWait));

    console.reset(); // the lock goes with the console
    QTRY_COMPARE_WITH_TIMEOUT(journal.CommittedCount(), 100, kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(heard.tickets.size(), 100, kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(backlog.last().at(0).toLongLong() == 0 &&
                                 !backlog.last().at(1).toBool(),
                             kWaitMs);
    QCOMPARE(journal.WaitingCount(), 0);
    QCOMPARE(heard.problems, QStringList());
    QTRY_COMPARE_WITH_TIMEOUT(heard.notes, QList<qint64>{first}, kWaitMs);
    QStringList notes = Notes(0, 101);
    notes[0] = QStringLiteral("noted while locked");
    QCOMPARE(NotesInFile(path), notes);
}

// Leaving while another program holds the file: the destructor does not wait out the (hour-long)
// busy timeout; the entries are in the spool, and the next program writes them in.
void SpoolTest::leavingNeverWaitsForALock()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    RecordAll(path, {Numbered(0)});
    QString place;
    {
        RawConnection console(path);
        QVERIFY(!console.Exec(QStringLiteral("BEGIN IMMEDIATE")).isValid());
        Journal journal(path, std::chrono::hours(1));
        place = journal.WaitingPlace();
        for (int n = 1; n <= 3; ++n)
            QVERIFY(journal.Record(Numbered(n)) != 0);
    }
    QCOMPARE(SpoolCount(place), 3);
    QCOMPARE(NotesInFile(path), Notes(0, 1));

    Journal next(path);
    QVERIFY(next.Record(Numbered(4)) != 0);
    QVERIFY(next.Flush(kWait));
    QCOMPARE(NotesInFile(path), Notes(0, 5));
    QCOMPARE(SpoolCount(place), 0);
}

// A layout newer than this program: one box says where the Runs are kept, and Record goes on
// taking them. Once the file can take them again, the next program to start writes them in,
// before anything else.
void SpoolTest::lastingFaultWaitsForTheNextProgram()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    RecordAll(path, {Numbered(0)});
    RawConnection(path).Exec(
        QStringLiteral("PRAGMA user_version = %1").arg(detail::kSchemaVersion + 1));
    QString place;
    {
        Journal journal(path);
        Heard heard(journal);
        place = journal.WaitingPlace();
        for (int n = 1; n <= 2; ++n)
            QVERIFY(journal.Record(Numbered(n)) != 0);
        QVERIFY(journal.Flush(kWait));
        QCoreApplication::processEvents();
        QCOMPARE(heard.problems.size(), 1);
        QVERIFY2(heard.problems[0].contains(u"newer version"), qPrintable(heard.problems[0]));
        QVERIFY2(heard.problems[0].contains(place), qPrintable(heard.problems[0]));
        QVERIFY(!journal.Dropping());
        QCOMPARE(journal.WaitingCount(), 2);
        QCOMPARE(journal.DroppedCount(), 0);
        QVERIFY(journal.Record(Numbered(3)) != 0);
        QVERIFY(journal.Flush(kWait));
        QCOMPARE(journal.WaitingCount(), 3);
    }
    RawConnection(path).Exec(QStringLiteral("PRAGMA user_version = %1").arg(detail::kSchemaVersion));

    // Started, nothing recorded yet: the spool is written in all the same.
    Journal next(path);
    QTRY_COMPARE_WITH_TIMEOUT(NotesInFile(path), Notes(0, 4), kWaitMs);
    QVERIFY(next.Record(Numbered(4)) != 0);
    QVERIFY(next.Flush(kWait));
    QCOMPARE(NotesInFile(path), Notes(0, 5));
    QCOMPARE(SpoolCount(place), 0);
}

// The journal's disk fills up (a small tmpfs), then is enlarged: every entry recorded meanwhile
// lands, the status line said "disk full" while they waited, and one box told it.
void SpoolTest::diskFullThenFreed()
{
    if (geteuid() != 0)
        QSKIP("mounting a small tmpfs needs root");
    QTemporaryDir dir;
    const QString mount = dir.filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(mount));
    const auto run = [](const QStringList &arguments) {
        return QProcess::execute(QStringLiteral("mount"), arguments);
    };
    if (run({QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
             QStringLiteral("size=256k"), QStringLiteral("drumwater-test"), mount}) != 0)
        QSKIP("no tmpfs can be mounted here");
    const auto unmount = qScopeGuard([&] { QProcess::execute(QStringLiteral("umount"), {mount}); });

    const QString path = mount + QStringLiteral("/journal.sqlite");
    int recorded = 0;
    {
        Journal journal(path);
        Heard heard(journal);
        QSignalSpy backlog(&journal, &Journal::Backlog);
        while (!journal.Offline() && recorded < 5000) {
            QVERIFY(journal.Record(Numbered(recorded++)) != 0);
            QVERIFY(journal.Flush(kWait));
        }
        QVERIFY2(journal.Offline(), "the small disk never filled");
        for (int n = 0; n < 3; ++n)
            QVERIFY(journal.Record(Numbered(recorded++)) != 0);
        QVERIFY(journal.Flush(kWait));
        QVERIFY(journal.WaitingCount() >= 4);
        QTRY_VERIFY_WITH_TIMEOUT(!backlog.isEmpty(), kWaitMs);
        QCOMPARE(backlog.last().at(2).toString(), QStringLiteral("disk full"));
        QCOMPARE(heard.problems.size(), 1);
        QVERIFY2(heard.problems[0].contains(journal.WaitingPlace()), qPrintable(heard.problems[0]));

        QCOMPARE(run({QStringLiteral("-o"), QStringLiteral("remount,size=64m"), mount}), 0);
        QTRY_COMPARE_WITH_TIMEOUT(journal.WaitingCount(), 0, kWaitMs);
        QVERIFY(!journal.Offline());
        QCOMPARE(journal.DroppedCount(), 0);
    }
    QCOMPARE(NotesInFile(path), Notes(0, recorded));
}

// `journal copy` into a file whose spool holds Runs writes them in first, and says so.
void SpoolTest::copyWritesTheSpoolIn()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QString other = dir.filePath(QStringLiteral("other.sqlite"));
    RecordAll(path, {Numbered(0)});
    RecordAll(other, {Numbered(3)});
    RawConnection(path).Exec(
        QStringLiteral("PRAGMA user_version = %1").arg(detail::kSchemaVersion + 1));
    QString place;
    {
        Journal journal(path);
        place = journal.WaitingPlace();
        for (int n = 1; n <= 2; ++n)
            QVERIFY(journal.Record(Numbered(n)) != 0);
        QVERIFY(journal.Flush(kWait));
        QCOMPARE(journal.WaitingCount(), 2);
    }
    RawConnection(path).Exec(QStringLiteral("PRAGMA user_version = %1").arg(detail::kSchemaVersion));

    const CopyReport report = CopyJournal(other, path);
    QVERIFY2(report.ok, qPrintable(report.error));
    QCOMPARE(report.copied, 1);
    QVERIFY2(report.notices.join(u' ').contains(place), qPrintable(report.notices.join(u' ')));
    QCOMPARE(NotesInFile(path), Notes(0, 4));
    QCOMPARE(SpoolCount(place), 0);
}

// Flush returns only once a note it was given has been tried: here another program holds the
// file for a moment, and the note lands when it lets go, before Flush returns.
void SpoolTest::flushWaitsForANote()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    Journal journal(path, 30s);
    QVERIFY(journal.Record(Numbered(0)) != 0);
    QVERIFY(journal.Flush(kWait));
    const qint64 id = Reader(path).Ids().value(0);

    std::promise<bool> locked;
    std::thread console([&path, &locked] {
        sqlite3 *db = nullptr;
        const bool held = sqlite3_open(path.toUtf8().constData(), &db) == SQLITE_OK &&
                          sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
        locked.set_value(held);
        std::this_thread::sleep_for(1s); // a console's moment, well inside the busy timeout
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    });
    const auto join = qScopeGuard([&console] { console.join(); });
    QVERIFY(locked.get_future().get());
    journal.SetNote(id, QStringLiteral("waited"), QStringLiteral("checked"));
    // Flush is asked only once the writer has taken the note and waits for the lock.
    std::this_thread::sleep_for(300ms);
    QVERIFY(journal.Flush(kWait));
    QCOMPARE(Reader(path).Read(id).value_or(Entry{}).note, QStringLiteral("waited"));
}

QTEST_GUILESS_MAIN(SpoolTest)
#include "spool_test.moc"
