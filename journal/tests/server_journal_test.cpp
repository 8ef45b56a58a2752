// The journal on a real PostgreSQL server: entries arrive whole and once, the server keeps them
// as the file does, and an unreachable server loses nothing and holds nobody up.
#include "journal/extended_bytes.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/server/queue.h"
#include "journal/server/store.h"
#include "test_server.h"
#include "test_support.h"

#include <QSignalSpy>
#include <QSysInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <numeric>
#include <pwd.h>
#include <unistd.h>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

// A port on this computer where nothing listens: the server "cannot be reached".
constexpr const char *kNowhere = "postgresql://nobody@127.0.0.1:1/journal";

// Waits (bounded) until `journal` has sent everything and says it is online.
bool Drained(Journal &journal, std::chrono::seconds bound)
{
    // The deadline is on the steady clock, so a change of the wall clock during the test neither
    // stretches nor cuts the wait.
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        // Each Flush is capped at one second, so the deadline is checked often. A true Flush alone
        // is not enough: with the server unreachable Flush still returns true while the journal is
        // offline and entries wait, so all three conditions are required.
        const bool flushed = journal.Flush(1s);
        // Runs events pending on this thread between flushes, so queued signals reach their
        // receivers, spies included, before the state is checked.
        QCoreApplication::processEvents();
        if (flushed && !journal.Offline() && journal.WaitingCount() == 0)
            return true;
        // The pause keeps the loop from spinning. With a bound of 30 s the call ends at most about
        // one Flush and one pause past the deadline.
        QTest::qWait(100);
    }
    // Deadline passed without the journal draining; callers wrap the call in QVERIFY.
    return false;
}

} // namespace

// QtTest runs the slots in declared order after initTestCase. All slots share one server, but most
// make a database of their own through NewJournal, so their entries never meet.
class ServerJournalTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void entriesArriveWholeAndOnce();
    // Supplies rows of a statement and the text its refusal must contain; serverKeepsTheRules runs
    // once per row.
    void serverKeepsTheRules_data();
    void serverKeepsTheRules();
    void retriedWriteIsIdempotent();
    void unreachableServerKeepsEntriesWaiting();
    void olderQueueSent();
    void serverBackMidRun();
    void startsAtOnceOnAFreshDatabase();

private:
    // A new database on the shared server, and its journal URL.
    std::pair<QString, QString> NewJournal(const QString &stem);

    // Removed with the test object; XDG_DATA_HOME points into it, so local queues and journals do
    // not touch the user's own.
    QTemporaryDir data_;
    // Not owned: points at test_server::Shared(), set in initTestCase.
    test_server::Server *server_ = nullptr;
};

void ServerJournalTest::initTestCase()
{
    // The local queue lives beside the default journal: the test's own folder.
    QVERIFY(data_.isValid());
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
    // QStandardPaths puts the application name into its data paths, so this keeps them to a name
    // of the test's own.
    QCoreApplication::setApplicationName(QStringLiteral("drumwater-test"));
    server_ = &test_server::Shared();
    // A skip in initTestCase skips every slot of the class when no server can be used.
    if (!server_->Skip().isEmpty())
        QSKIP(qPrintable(server_->Skip()));
    QVERIFY2(server_->Error().isEmpty(), qPrintable(server_->Error()));
}

// An empty URL means the database could not be made; callers check the URL and print
// server_->Error().
std::pair<QString, QString> ServerJournalTest::NewJournal(const QString &stem)
{
    const QString database = server_->CreateDatabase(stem);
    return {database, database.isEmpty() ? QString() : server_->Url(database)};
}

// Every value as recorded, bit for bit, with who recorded it; ids in the order of Record.
void ServerJournalTest::entriesArriveWholeAndOnce()
{
    const auto [database, url] = NewJournal(QStringLiteral("whole"));
    QVERIFY2(!url.isEmpty(), qPrintable(server_->Error()));
    QList<qint64> ids;
    {
        Journal journal(url);
        QVERIFY(journal.IsServer());
        QSignalSpy committed(&journal, &Journal::Committed);
        for (const Entry &entry : Samples())
            QVERIFY(journal.Record(entry) != 0);
        QVERIFY(journal.Flush(30s));
        // Waits while processing events until one Committed per sample has reached the spy.
        QTRY_COMPARE(committed.size(), Samples().size());
        for (const QList<QVariant> &signal : committed)
            ids << signal.at(1).toLongLong();
        QVERIFY(!journal.Offline());
        QCOMPARE(journal.WaitingCount(), 0);
    }
    // Equal neighbours would pass too, but distinct uids are checked next, so this shows the
    // server numbered entries in the order Committed reported them.
    QVERIFY(std::is_sorted(ids.begin(), ids.end()));
    QCOMPARE(server_->Column(QStringLiteral("SELECT count(DISTINCT uid) FROM entry"), database),
             QStringList{QString::number(Samples().size())});
    // One distinct row: every entry carries this machine's host name and the effective user's
    // login, stamped by the journal rather than taken from the samples.
    QCOMPARE(server_->Column(QStringLiteral("SELECT DISTINCT host || '/' || user_name FROM entry"),
                             database),
             QStringList{QSysInfo::machineHostName() + u'/' + QString::fromLocal8Bit(getpwuid(geteuid())->pw_name)});
    // The stored bytes are the values' own, taken independently of the journal's codec.
    const QList<Entry> samples = Samples();
    // ids[i] belongs to samples[i] because the Committed signals came in the order of Record.
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const Entry &want = samples[i];
        const QStringList got = server_->Column(
            QStringLiteral("SELECT encode(value, 'hex') FROM entry_input WHERE entry_id = %1 "
                           "ORDER BY position")
                .arg(ids[i]),
            database);
        QCOMPARE(got.size(), want.inputs.size());
        for (qsizetype k = 0; k < got.size(); ++k)
            QCOMPARE(got[k].toLatin1(), Bits(want.inputs[k].value).toHex());
        const QStringList result = server_->Column(
            QStringLiteral("SELECT coalesce(encode(result_value, 'hex'), '-') || ' ' || "
                           "calculator || ' ' || outcome FROM entry WHERE id = %1")
                .arg(ids[i]),
            database);
        // The '-' matches the coalesce in the query for an entry without a result; for example
        // such an entry expects "- <calculator> <outcome>".
        QCOMPARE(result, QStringList{(want.resultValue ? QString::fromLatin1(Bits(*want.resultValue).toHex())
                                                       : QStringLiteral("-")) +
                                     u' ' + want.calculator + u' ' + want.outcome});
    }
}

void ServerJournalTest::serverKeepsTheRules_data()
{
    QTest::addColumn<QString>("statement");
    // A non-empty refusal only has to be contained in the server's error text, not equal to it.
    QTest::addColumn<QString>("refusal"); // empty: carried out

    QTest::newRow("change a result") << "UPDATE entry SET result_text = '1' WHERE id = 1"
                                     << "never changed";
    QTest::newRow("change who recorded") << "UPDATE entry SET host = 'elsewhere'"
                                         << "never changed";
    QTest::newRow("change the uid") << "UPDATE entry SET uid = gen_random_uuid()"
                                    << "never changed";
    QTest::newRow("delete one") << "DELETE FROM entry WHERE id = 1"
                                << "never deleted";
    QTest::newRow("delete inputs") << "DELETE FROM entry_input" << "never deleted";
    QTest::newRow("truncate") << "TRUNCATE entry CASCADE" << "never deleted";
    QTest::newRow("change a caption") << "UPDATE entry_input SET caption = 'x'"
                                      << "never changed";
    // Copies an existing input under entry 1 at position 9; inputs may only arrive together with
    // their entry.
    QTest::newRow("add an input to an older entry")
        << "INSERT INTO entry_input SELECT 1, 9, 'k', 'x', value, value_decimal FROM entry_input "
           "LIMIT 1"
        << "with their entry only";
    // Reuses a uid already stored, so the unique key on uid must refuse the row.
    QTest::newRow("the same uid again")
        << "INSERT INTO entry (uid, instant, calculator, unit, chloride_notices, stop, steps, "
           "outcome, message, program_version) SELECT uid, 0, 'ph-before', 'pH', 0, '', 0, "
           "'fault', 'x', '1.0' FROM entry LIMIT 1"
        << "duplicate key";
    QTest::newRow("a note without its history")
        << "UPDATE entry SET note = 'checked' WHERE id = 1" << "only with its history";
    // The one row that must be carried out: a note change arriving as an audit row.
    QTest::newRow("a note with its history")
        << "INSERT INTO audit (entry_id, what, new_value, reason, instant) "
           "VALUES (1, 'note', 'checked', 'seen again', 0)"
        << "";
}

// The server refuses, whoever connects with the journal's role: another program, psql, a script.
void ServerJournalTest::serverKeepsTheRules()
{
    QFETCH(QString, statement);
    QFETCH(QString, refusal);
    const auto [database, url] = NewJournal(QStringLiteral("rules"));
    QVERIFY2(!url.isEmpty(), qPrintable(server_->Error()));
    {
        Journal journal(url);
        for (const Entry &entry : Samples())
            QVERIFY(journal.Record(entry) != 0);
        // Entries are drained first, so each statement is tried against rows actually stored.
        QVERIFY(Drained(journal, 30s));
    }
    const std::optional<Location> location = ParseLocation(url);
    QVERIFY(location && location->server);
    QSqlError error;
    {
        // Connects with the role from the journal's own URL, as any other client of the database
        // would.
        QSqlDatabase db = detail::AddServerDatabase(*location->server, QStringLiteral("rules"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery query(db);
        if (!query.exec(statement))
            error = query.lastError();
    }
    // The inner scope has already destroyed db and query, so the named connection is no longer in
    // use when it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("rules"));
    if (refusal.isEmpty()) {
        QVERIFY2(!error.isValid(), qPrintable(error.text()));
    } else {
        QVERIFY2(error.isValid(), "the statement was carried out");
        QVERIFY2(error.text().contains(refusal), qPrintable(error.text()));
    }
    // The entry count is unchanged after every row, whether refused or allowed, since none of the
    // allowed statements adds or removes entries.
    QCOMPARE(server_->Column(QStringLiteral("SELECT count(*) FROM entry"), database),
             QStringList{QString::number(Samples().size())});
}

// A batch written again after an answer that never came (the same uids) adds nothing.
void ServerJournalTest::retriedWriteIsIdempotent()
{
    const auto [database, url] = NewJournal(QStringLiteral("retry"));
    QVERIFY2(!url.isEmpty(), qPrintable(server_->Error()));
    QList<Entry> entries = Samples();
    std::vector<const Entry *> batch;
    for (Entry &entry : entries) {
        // The uids are stamped once, so both writes below carry the same ones, as a resend after a
        // lost answer would. batch points into entries, which must not grow or shrink afterwards.
        StampOrigin(entry);
        batch.push_back(&entry);
    }
    // Writes through the store directly, bypassing the Journal and its queue, so the same batch
    // can be sent twice.
    detail::ServerStore store(ParseLocation(url)->server.value());
    QString problem;
    QList<qint64> first, second;
    qint64 added = 0;
    QCOMPARE(store.Write(batch, first, problem, &added), detail::ServerState::Ready);
    QCOMPARE(added, qint64(entries.size()));
    added = 0;
    QCOMPARE(store.Write(batch, second, problem, &added), detail::ServerState::Ready);
    QCOMPARE(added, 0);
    // The repeated write reports the ids of the rows already there, so a sender retrying gets the
    // same ids back.
    QCOMPARE(second, first);
    // Both sides are formatted by the server; for instance four entries with two inputs each would
    // read "4 8" on both.
    QCOMPARE(server_->Column(QStringLiteral("SELECT count(*) || ' ' || (SELECT count(*) FROM "
                                            "entry_input) FROM entry"),
                             database),
             server_->Column(QStringLiteral("SELECT %1 || ' ' || %2")
                                 .arg(entries.size())
                                 .arg(std::accumulate(entries.begin(), entries.end(), 0,
                                                      [](int n, const Entry &e) {
                                                          return n + int(e.inputs.size());
                                                      })),
                             QStringLiteral("postgres")));
}

// No answer: Record returns at once, the entries wait in the local queue (also after quitting),
// the journal says so once per change and not per Run.
void ServerJournalTest::unreachableServerKeepsEntriesWaiting()
{
    const QString url = QString::fromLatin1(kNowhere);
    // The queue path follows from the unreachable address, not from a fresh database, so a queue
    // left by an earlier run is removed first.
    const QString queuePath = QueuePath(ParseLocation(url)->server.value());
    QFile::remove(queuePath);
    {
        Journal journal(url);
        QSignalSpy backlog(&journal, &Journal::Backlog);
        QSignalSpy problems(&journal, &Journal::Problem);
        for (const Entry &entry : Samples())
            QVERIFY(journal.Record(entry) != 0);
        // Flush returns true here even though nothing reached a server.
        QVERIFY(journal.Flush(30s));
        QVERIFY(journal.Offline());
        QCOMPARE(journal.WaitingCount(), Samples().size());
        QTRY_VERIFY(!backlog.isEmpty());
        // Backlog carries the waiting count first and the offline flag second.
        QCOMPARE(backlog.last().at(0).toLongLong(), Samples().size());
        QCOMPARE(backlog.last().at(1).toBool(), true);
        QCOMPARE(problems.size(), 0); // no dialog for a server that is away
        QCOMPARE(journal.CommittedCount(), 0);
        QCOMPARE(journal.DroppedCount(), 0);
    }
    // The journal is destroyed by now, so the queue file is read as a later program would find it.
    detail::Queue queue(queuePath);
    QString problem;
    QVERIFY2(queue.Open(problem), qPrintable(problem));
    QCOMPARE(queue.Count(), Samples().size());
    QList<detail::Waiting> waiting;
    // Asks for up to 100 entries, more than the samples, so all of them come back, oldest first,
    // in the order of Record.
    QVERIFY(queue.Oldest(100, waiting, problem));
    QCOMPARE(waiting.size(), Samples().size());
    for (qsizetype i = 0; i < waiting.size(); ++i)
        QCOMPARE(Differences(waiting[i].entry, Samples()[i]), QString());
}

// A queue left by a program of format 1, with a row no program can read among its entries: the
// entries reach the server bit for bit and in order, the row stays in the queue file, set aside.
void ServerJournalTest::olderQueueSent()
{
    const auto [database, url] = NewJournal(QStringLiteral("older"));
    QVERIFY2(!url.isEmpty(), qPrintable(server_->Error()));
    const QString queuePath = QueuePath(ParseLocation(url)->server.value());
    QFile::remove(queuePath);
    const QList<Entry> entries = Stamped();
    {
        // The queue is written in format one before any Journal opens it. The unreadable row goes
        // in after the second entry, so readable entries lie on both sides of it.
        QueueFile file(queuePath);
        QVERIFY(file.MakeFormatOneLayout());
        for (qsizetype i = 0; i < entries.size(); ++i) {
            QVERIFY(file.Insert(entries[i].uid, FormatOneBytes(entries[i])));
            if (i == 1)
                QVERIFY(file.Insert(QStringLiteral("unreadable"), QByteArrayLiteral("\x07?")));
        }
    }
    {
        Journal journal(url);
        QVERIFY(Drained(journal, 60s));
        // The unreadable row is set aside, not counted as dropped.
        QCOMPARE(journal.DroppedCount(), 0);
    }
    QStringList uids;
    for (const Entry &entry : entries)
        uids << entry.uid;
    // Ids follow the order of arrival, so this checks that the entries came in queue order, the
    // set-aside row skipped.
    QCOMPARE(server_->Column(QStringLiteral("SELECT uid FROM entry ORDER BY id"), database), uids);
    for (const Entry &want : entries) {
        const QStringList got = server_->Column(
            QStringLiteral("SELECT encode(i.value, 'hex') FROM entry_input i JOIN entry e ON "
                           "e.id = i.entry_id WHERE e.uid = '%1' ORDER BY i.position")
                .arg(want.uid),
            database);
        QCOMPARE(got.size(), want.inputs.size());
        for (qsizetype k = 0; k < got.size(); ++k)
            QCOMPARE(got[k].toLatin1(), Bits(want.inputs[k].value).toHex());
    }
    QueueFile file(queuePath);
    // Element 1 of each set-aside tuple holds the row's stored bytes.
    const auto aside = file.SetAside();
    QCOMPARE(aside.size(), 1);
    QCOMPARE(std::get<1>(aside[0]), QByteArrayLiteral("\x07?"));
}

// The server goes away in the middle of a run and comes back: every entry arrives once, in the
// order recorded, without a word to the operator but the backlog.
void ServerJournalTest::serverBackMidRun()
{
    // Pausing stops a whole server, so this test runs one of its own rather than the shared one.
    test_server::OwnServer own;
    test_server::Server &server = own.server();
    QVERIFY2(server.Skip().isEmpty() && server.Error().isEmpty(),
             qPrintable(server.Skip() + server.Error()));
    const QString database = server.CreateDatabase(QStringLiteral("midrun"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    const QString url = server.Url(database);
    // Three batches of 40 give 120 notes, "#0000" to "#0119".
    constexpr int kEach = 40;
    Journal journal(url);
    QSignalSpy problems(&journal, &Journal::Problem);
    const auto recordSome = [&journal](int from) {
        for (int i = from; i < from + kEach; ++i) {
            Entry entry = Samples()[i % Samples().size()];
            // Zero-padded to four digits, so 7 becomes "#0007" and the expected list can be built
            // the same way.
            entry.note = QStringLiteral("#%1").arg(i, 4, 10, QChar(u'0'));
            journal.Record(entry);
        }
    };
    recordSome(0);
    QVERIFY(Drained(journal, 30s));
    QVERIFY(own.Pause());
    recordSome(kEach);
    QVERIFY(journal.Flush(30s));
    QVERIFY(journal.Offline());
    // All of the second batch waits locally while the server is paused.
    QCOMPARE(journal.WaitingCount(), kEach);
    QVERIFY(own.Resume());
    // Recorded after Resume, possibly before the waiting batch is sent; these must still arrive
    // after it.
    recordSome(2 * kEach);
    QVERIFY(Drained(journal, 60s));
    // The outage reaches the operator only through the backlog, never as a Problem.
    QCOMPARE(problems.size(), 0);
    QStringList want;
    for (int i = 0; i < 3 * kEach; ++i)
        want << QStringLiteral("#%1").arg(i, 4, 10, QChar(u'0'));
    QCOMPARE(server.Column(QStringLiteral("SELECT note FROM entry ORDER BY id"), database), want);
}

// Programs on several computers meeting a new database at once make one journal of it.
void ServerJournalTest::startsAtOnceOnAFreshDatabase()
{
    const auto [database, url] = NewJournal(QStringLiteral("fresh"));
    QVERIFY2(!url.isEmpty(), qPrintable(server_->Error()));
    std::vector<std::unique_ptr<Journal>> journals;
    // Four journals meet the fresh database at once, each finding no layout there.
    for (int i = 0; i < 4; ++i)
        journals.push_back(std::make_unique<Journal>(url));
    for (auto &journal : journals)
        journal->Record(Samples().front());
    for (auto &journal : journals)
        QVERIFY(Drained(*journal, 30s));
    QCOMPARE(server_->Column(QStringLiteral("SELECT count(*) FROM entry"), database),
             QStringList{QStringLiteral("4")});
    // Each layout version appears once, so the concurrent starts did not apply any step twice.
    QCOMPARE(server_->Column(QStringLiteral("SELECT version FROM journal_layout ORDER BY version"),
                             database),
             (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"),
                          QStringLiteral("4")}));
}

// A QCoreApplication without a GUI runs the slots.
QTEST_GUILESS_MAIN(ServerJournalTest)
#include "server_journal_test.moc"
