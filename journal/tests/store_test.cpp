// The journal file in one process: what is recorded comes back bit for bit, the database itself
// refuses to change or delete entries, the listing, and every fault that can be staged in-process.
// Run with "--make-v1-fixture PATH" it writes the schema-1 fixture (see schemaOneFixtureOpens).

#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/file/schema.h"
#include "journal/file/store.h"
#include "journal/tests/test_support.h"

#include <QDir>
#include <QRegularExpression>
#include <QSqlQueryModel>
#include <QScopeGuard>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

// Generous: the disk is shared with other builds. Only a broken journal ever waits this long.
constexpr auto kWait = 30s;
// The same 30 seconds as kWait, as an int count of milliseconds, for the QTRY_ macros and
// RawConnection, which take plain milliseconds rather than a chrono duration.
constexpr int kWaitMs = 30'000;

// The journals moved aside, without their logs.
QStringList DamagedSiblings(const QString &folder)
{
    // The pattern also matches the -wal and -shm logs moved together with a journal. Dropping them
    // makes each moved journal count once: journal.sqlite.damaged-X plus
    // journal.sqlite.damaged-X-wal yields a list of one name.
    QStringList names =
        QDir(folder).entryList({QStringLiteral("journal.sqlite.damaged-*")}, QDir::Files);
    names.removeIf(
        [](const QString &name) { return name.endsWith(u"-wal") || name.endsWith(u"-shm"); });
    return names;
}

} // namespace

// QTest runs the private slots in the order declared. Each test makes its own QTemporaryDir and
// journal file, so the only state the tests share is the XDG_DATA_HOME set in initTestCase.
class StoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void roundTrip();
    void refusedEntriesAreNotQueued();
    void refusedAddressRecordsNothing();
    void leavingWritesWhatIsQueued();
    void fileLayout();
    void listing_data();
    void listing();
    void listingIsLazy();
    void filters_data();
    void filters();
    void listingUsesIndexes_data();
    void listingUsesIndexes();
    void entriesRefuseChange_data();
    void entriesRefuseChange();
    void everyColumnButTheNoteRefusesUpdate();
    void noteEditable();
    void faults_data();
    void faults();
    void lockedBeyondBusyTimeout();
    void openingAndRecordingNeverWait();
    void damagedNames_data();
    void damagedNames();
    void schemaOneFixtureOpens();
    void entryWrittenAgainIsKeptOnce();
};

void StoreTest::initTestCase()
{
    // A fault's spool goes beside the default journal: a folder of the test's own.
    static QTemporaryDir data;
    // The QTemporaryDir is static so the folder outlives this function and stays for every later
    // test. A local would be deleted on return, leaving XDG_DATA_HOME naming a folder that no
    // longer exists.
    qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
}

// Records every sample, then reads them back with a separate Reader only after the Journal is
// destroyed, so the comparison is against what reached the disk. The "deeper" subfolder does not
// exist beforehand, so the journal must create missing folders.
void StoreTest::roundTrip()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("deeper/journal.sqlite"));
    const QList<Entry> samples = Samples();
    {
        Journal journal(path);
        Heard heard(journal);
        // Kept so they can be compared with the tickets that Heard reports, in the same order.
        QList<quint64> tickets;
        for (const Entry &entry : samples)
            tickets << journal.Record(entry);
        QVERIFY(journal.Flush(kWait));
        // Flush returning true is not enough, because Heard learns of commits through signals
        // delivered by the event loop. QTRY spins events until every id has arrived.
        QTRY_COMPARE_WITH_TIMEOUT(heard.ids.size(), samples.size(), kWaitMs);
        QCOMPARE(heard.tickets, tickets);
        // Tickets start at 1, so 0 stays free to mean refused, as the later tests use it.
        QCOMPARE(tickets.first(), 1u);
        QCOMPARE(journal.CommittedCount(), samples.size());
        QCOMPARE(journal.DroppedCount(), 0);
        QCOMPARE(heard.opened, 1);
        QCOMPARE(heard.problems, QStringList());
    }
    // Opened after the block closes the Journal, so the Reader sees only what was committed to the
    // file.
    Reader reader(path);
    QCOMPARE(reader.Error(), QString());
    const QList<qint64> ids = reader.Ids();
    QCOMPARE(ids.size(), samples.size());
    // Ids come back in recording order, which is why ids[i] is compared with samples[i].
    for (qsizetype i = 0; i < ids.size(); ++i) {
        const std::optional<Entry> entry = reader.Read(ids[i]);
        QVERIFY2(entry.has_value(), qPrintable(reader.Error()));
        const QString differences = Differences(*entry, samples[i]);
        QVERIFY2(differences.isEmpty(),
                 qPrintable(QStringLiteral("sample %1: ").arg(i) + differences));
    }
    // An id past the last yields nullopt while Error stays empty: a missing entry is not an error.
    QVERIFY(!reader.Read(ids.last() + 1).has_value());
    QCOMPARE(reader.Error(), QString());
}

// An entry the journal cannot describe is a mistake of the program: refused loudly, not stored.
void StoreTest::refusedEntriesAreNotQueued()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    Entry unknown = Samples().first();
    unknown.calculator = QStringLiteral("general-calculation");
    {
        Journal journal(path);
        Heard heard(journal);
        // The expected critical message is announced before Record so that QTest consumes it
        // instead of reporting an unexpected message.
        QTest::ignoreMessage(QtCriticalMsg,
                             QRegularExpression(QStringLiteral("refused.*general-calculation")));
        // A refused entry gets ticket 0 and does not advance the counter: the next valid entry
        // still gets ticket 1.
        QCOMPARE(journal.Record(unknown), 0u);
        QCOMPARE(journal.Record(Samples().last()), 1u);
        QVERIFY(journal.Flush(kWait));
        // Delivers any queued problem signal, so the empty-list check below is meaningful.
        QCoreApplication::processEvents();
        QCOMPARE(heard.problems, QStringList());
        QCOMPARE(journal.CommittedCount(), 1);
        QCOMPARE(journal.DroppedCount(), 0);
    }
    QCOMPARE(Reader(path).Ids().size(), 1);
}

// An address that is no journal's: one Problem saying that Runs are not recorded, every Run
// refused and counted as lost from then on, and nothing made on the disk.
void StoreTest::refusedAddressRecordsNothing()
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    // The working directory moves into the temporary folder, so anything the address might create
    // relative to it would show up in the final listing. The guard is declared after dir and is
    // therefore destroyed first, restoring the directory before the folder is removed.
    QVERIFY(QDir::setCurrent(dir.path()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(before); });
    {
        Journal journal(QStringLiteral("mysql://lab@db/journal"));
        Heard heard(journal);
        // The address is rejected asynchronously. The problem arrives as a signal, hence the wait.
        QTRY_COMPARE_WITH_TIMEOUT(heard.problems.size(), 1, kWaitMs);
        QVERIFY2(heard.problems.first().contains(u"Runs are not being recorded"),
                 qPrintable(heard.problems.first()));
        QVERIFY(journal.Dropping());
        QVERIFY(!journal.IsServer());
        // Once dropping, Record returns 0 and each call adds one to DroppedCount: two calls give
        // 2.
        QCOMPARE(journal.Record(Samples().first()), 0u);
        QCOMPARE(journal.Record(Samples().last()), 0u);
        QCOMPARE(journal.DroppedCount(), 2);
        // Flush still succeeds when there is nothing to write.
        QVERIFY(journal.Flush(kWait));
        QCoreApplication::processEvents();
        QCOMPARE(heard.problems.size(), 1);
        QCOMPARE(heard.opened, 0);
        QCOMPARE(journal.CommittedCount(), 0);
    }
    // The check the directory change makes possible: the address left no file or folder behind.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
}

// Leaving the program writes what Runs queued just before, without anyone calling Flush.
void StoreTest::leavingWritesWhatIsQueued()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QList<Entry> samples = Samples();
    {
        Journal journal(path);
        // 200 entries cycle through the samples (with six samples, i = 7 records samples[1]). No
        // Flush is called, so only the Journal's destructor can have written them.
        for (int i = 0; i < 200; ++i)
            QVERIFY(journal.Record(samples[i % samples.size()]) != 0);
    }
    QCOMPARE(Reader(path).Ids().size(), 200);
}

// Write-ahead logging, so that a reader never blocks the writer; the layout's version.
void StoreTest::fileLayout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(RecordAll(path, Samples()).size(), Samples().size());
    RawConnection raw(path);
    // journal_mode reports the mode stored in the file; "wal" stays set for every later
    // connection.
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    // user_version is where the layout's version is kept; the migration in schemaOneFixtureOpens
    // reads and raises it.
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA user_version")).toInt(), detail::kSchemaVersion);
    QCOMPARE(raw.Value(QStringLiteral("PRAGMA integrity_check")).toString(), QStringLiteral("ok"));
}

void StoreTest::listing_data()
{
    QTest::addColumn<int>("sample");
    QTest::addColumn<QStringList>("columns"); // time, calculator, inputs, result, notices, outcome
    QTest::addColumn<QString>("message");
    // An invalid QVariant stands for a NULL cell; a valid one gives the exact text the view must
    // show.
    QTest::addColumn<QVariant>("chlorideLeft");

    QTest::newRow("conductivity result")
        << 0
        << QStringList{"2026-12-16T08:30:00.123Z",
                       "conductivity-before",
                       "pH = 9.2; Ammonia in ppb = 500; Sodium in ppb = -0; Chloride in ppb = 0",
                       "7.6543 µS/cm",
                       "0",
                       "result"}
        << QString() << QVariant();
    QTest::newRow("fault, CR LF in a caption")
        << 1
        << QStringList{"2026-12-16T08:31:05.000Z",
                       "conductivity-after",
                       "pH = -1E4932; Chloride in ppb = INF",
                       "",
                       "0",
                       "fault"}
        << "Overflow in floating-point arithmetic." << QVariant();
    QTest::newRow("chloride cut three times")
        << 3
        << QStringList{"2026-12-17T23:59:59.001Z",
                       "ph-after",
                       "K = in mkSm/cm = NAN; Chloride in ppb = 2",
                       "-0.000 pH",
                       "3",
                       "result"}
        << QString() << QVariant(QStringLiteral("3.36210314311209350590e-4932"));
    QTest::newRow("no fit, inputs in the order given")
        << 4
        << QStringList{"2026-12-18T00:00:00.000Z",
                       "ph-after",
                       "Chloride in ppb = 0; K = in mkSm/cm = 0.05",
                       "",
                       "0",
                       "no-fit"}
        << "No pH fits these data: K must exceed about 0.0529 mkSm/cm." << QVariant();
}

// What the window lists and the export writes, column by column.
void StoreTest::listing()
{
    QFETCH(int, sample);
    QFETCH(QStringList, columns);
    QFETCH(QString, message);
    QFETCH(QVariant, chlorideLeft);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // Every sample is recorded into a fresh file, so each row's id is found through ids[sample].
    const QList<qint64> ids = RecordAll(path, Samples());
    QCOMPARE(ids.size(), Samples().size());
    Reader reader(path);
    QSqlQueryModel model;
    // Show fills the model from the entry view; on failure Error explains why.
    QVERIFY2(reader.Show(model), qPrintable(reader.Error()));

    const QStringList names = {
        "id",   "time",    "calculator",    "inputs", "result", "notices",         "outcome",
        "note", "message", "chloride_left", "stop",   "steps",  "program_version", "instant",
        "point", "level", "recorded_by", "received_at", "signatures", "amended"};
    // Ties the View* column enum to the view, so adding a column to one without the other fails
    // here.
    QCOMPARE(names.size(), int(ViewColumnCount));
    for (int c = 0; c < ViewColumnCount; ++c)
        QCOMPARE(model.record().fieldName(c), names[c]);

    // Newest first; of two at the same instant, the later recorded first.
    QCOMPARE(model.rowCount(), ids.size());
    // Stays -1 if no row carries the id, and the position check below then fails.
    int row = -1;
    for (int r = 0; r < model.rowCount(); ++r) {
        if (model.data(model.index(r, ViewId)).toLongLong() == ids[sample])
            row = r;
    }
    // Newest first puts the first-recorded sample last. With six samples, sample 0 sits in row 5
    // and sample 3 in row 2.
    QCOMPARE(row, int(ids.size()) - 1 - sample);
    const Entry want = Samples()[sample];
    const auto cell = [&](int column) { return model.data(model.index(row, column)); };
    QCOMPARE(cell(ViewTime).toString(), columns[0]);
    QCOMPARE(cell(ViewCalculator).toString(), columns[1]);
    QCOMPARE(cell(ViewInputs).toString(), columns[2]);
    QCOMPARE(cell(ViewResult).toString(), columns[3]);
    // toString turns NULL into an empty string, so isNull is checked separately. A missing result
    // must be NULL, not "".
    QCOMPARE(cell(ViewResult).isNull(), columns[3].isEmpty());
    QCOMPARE(cell(ViewNotices).toString(), columns[4]);
    QCOMPARE(cell(ViewOutcome).toString(), columns[5]);
    QCOMPARE(cell(ViewNote).toString(), want.note);
    QCOMPARE(cell(ViewMessage).toString(), message);
    // Same as for the result: the cell is NULL exactly when the row gives no chloride value.
    QCOMPARE(cell(ViewChlorideLeft).isNull(), !chlorideLeft.isValid());
    QCOMPARE(cell(ViewChlorideLeft).toString(), chlorideLeft.toString());
    QCOMPARE(cell(ViewStop).toString(), want.stop);
    QCOMPARE(cell(ViewSteps).toLongLong(), want.steps);
    QCOMPARE(cell(ViewProgramVersion).toString(), want.programVersion);
    QCOMPARE(cell(ViewInstant).toLongLong(), want.instant.toMSecsSinceEpoch());
}

// The window's model must not read the whole journal when it opens.
void StoreTest::listingIsLazy()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QList<Entry> many;
    // 600 entries, cycling through the samples, so the listing spans more than one fetch.
    for (int i = 0; i < 600; ++i)
        many << Samples()[i % Samples().size()];
    QCOMPARE(RecordAll(path, many).size(), many.size());
    Reader reader(path);
    QSqlQueryModel model;
    QVERIFY(reader.Show(model));
    // Fewer rows than recorded right after Show means the model has not read the whole result.
    QVERIFY(model.rowCount() < many.size());
    QVERIFY(model.canFetchMore());
    // Fetching until canFetchMore is false must reach every row, proving that batches lose
    // nothing.
    while (model.canFetchMore())
        model.fetchMore();
    QCOMPARE(model.rowCount(), many.size());
}

void StoreTest::filters_data()
{
    QTest::addColumn<QString>("calculator");
    QTest::addColumn<QDateTime>("from");
    QTest::addColumn<QDateTime>("to");
    QTest::addColumn<QList<int>>("samples");

    // A default QDateTime leaves that end of the range open.
    const QDateTime open;
    // Midnight UTC opening 17 December: samples before it fall in "before a day", the rest in
    // "from a day".
    const QDateTime day17 = Utc(2026, 12, 17, 0, 0, 0, 0);
    const QDateTime last = Samples().last().instant;
    QTest::newRow("all") << QString() << open << open << QList<int>{0, 1, 2, 3, 4, 5};
    QTest::newRow("one calculator") << "ph-after" << open << open << QList<int>{3, 4};
    QTest::newRow("from a day") << QString() << day17 << open << QList<int>{3, 4, 5};
    QTest::newRow("before a day") << QString() << open << day17 << QList<int>{0, 1, 2};
    // The range is half-open, [from, to). With from equal to to, not even the entry at that
    // instant matches.
    QTest::newRow("from is inclusive, to is not") << QString() << last << last << QList<int>{};
    // Samples 4 and 5 share the last instant, so a range starting there yields both.
    QTest::newRow("from the last instant") << QString() << last << open << QList<int>{4, 5};
    QTest::newRow("calculator and range")
        << "ph-before" << day17 << last.addMSecs(1) << QList<int>{5};
    QTest::newRow("calculator quoted as SQL")
        << "ph-after' OR '1'='1" << open << open << QList<int>{};
}

void StoreTest::filters()
{
    QFETCH(QString, calculator);
    QFETCH(QDateTime, from);
    QFETCH(QDateTime, to);
    QFETCH(QList<int>, samples);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QList<qint64> all = RecordAll(path, Samples());
    QCOMPARE(all.size(), Samples().size());
    QList<qint64> want;
    // Built in sample order, which is ascending id order, as Reader::Ids returns them.
    for (int sample : samples)
        want << all[sample];

    Reader reader(path);
    // noteText is left empty, so only the calculator and the time range select.
    const Filter filter{.calculator = calculator, .from = from, .to = to, .noteText = {}};
    QCOMPARE(reader.Ids(filter), want);
    QSqlQueryModel model;
    QVERIFY2(reader.Show(model, filter), qPrintable(reader.Error()));
    QList<qint64> listed;
    // The model lists newest first; reading rows from the bottom reverses that into ascending ids
    // for the comparison with want.
    for (int r = model.rowCount() - 1; r >= 0; --r)
        listed << model.data(model.index(r, ViewId)).toLongLong();
    QCOMPARE(listed, want);
}

void StoreTest::listingUsesIndexes_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("index");
    // The where clause is pasted into EXPLAIN QUERY PLAN below; its bounds only shape the plan,
    // and no rows need to match.
    QTest::addColumn<bool>("inOrder"); // the index gives the order: no sort
    QTest::newRow("everything") << "" << "entry_instant" << true;
    QTest::newRow("time range") << "WHERE instant >= 1 AND instant < 2" << "entry_instant" << true;
    QTest::newRow("calculator") << "WHERE calculator = 'ph-after'"
                                << "entry_calculator_instant" << true;
    QTest::newRow("calculator and time") << "WHERE calculator = 'ph-after' AND instant >= 1"
                                         << "entry_calculator_instant" << true;
    // The few noted entries are found in their own index, then sorted.
    QTest::newRow("note") << "WHERE id IN (SELECT id FROM entry WHERE note <> '' AND note LIKE "
                             "'%drum%')"
                          << "entry_noted" << false;
}

// Listing a year of Runs newest first, or one calculator's, walks an index: no sort, no scan;
// a note filter reads the index of noted entries alone.
void StoreTest::listingUsesIndexes()
{
    QFETCH(QString, where);
    QFETCH(QString, index);
    QFETCH(bool, inOrder);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(RecordAll(path, Samples()).size(), Samples().size());
    RawConnection raw(path);
    // Column 3 of EXPLAIN QUERY PLAN is SQLite's detail text. The rows are joined with '|' so that
    // one search covers the whole plan.
    const QString plan = raw.Column(QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM entry_view "
                                                   "%1 ORDER BY instant DESC, id DESC")
                                        .arg(where),
                                    3)
                             .join(u'|');
    // \b stops the index name from matching as a prefix of a longer index name.
    QVERIFY2(plan.contains(QRegularExpression(QStringLiteral("INDEX %1\\b").arg(index))),
             qPrintable(plan));
    // SQLite reports "USE TEMP B-TREE FOR ORDER BY" when it must sort. Its absence means the index
    // already gives the newest-first order.
    QCOMPARE(!plan.contains(u"TEMP B-TREE"), inOrder);
}

void StoreTest::entriesRefuseChange_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("refusal");

    // The columns an entry needs to be inserted at all, so that only the constraint or trigger
    // under test can refuse the statement.
    const QString columns = QStringLiteral(
        "(instant, calculator, unit, chloride_notices, stop, steps, outcome, message, "
        "program_version, uid)");
    const QString uid = QStringLiteral("'00000000-0000-4000-8000-000000000001'");
    QTest::newRow("delete one") << "DELETE FROM entry WHERE id = 1"
                                << "never deleted";
    QTest::newRow("delete all") << "DELETE FROM entry"
                                << "never deleted";
    QTest::newRow("delete inputs") << "DELETE FROM entry_input WHERE entry_id = 1"
                                   << "never deleted";
    QTest::newRow("change an input's value")
        << "UPDATE entry_input SET value = x'00000000000000000000' WHERE entry_id = 1"
        << "never changed";
    QTest::newRow("change a caption") << "UPDATE entry_input SET caption = 'x'"
                                      << "never changed";
    QTest::newRow("replace an entry by itself")
        << "INSERT OR REPLACE INTO entry SELECT * FROM entry WHERE id = 1"
        << "never replaced";
    QTest::newRow("replace an entry by another")
        << "REPLACE INTO entry (id, " + columns.mid(1) +
               " VALUES (1, 0, 'ph-before', 'pH', 0, '', 0, 'fault', 'x', '1.0', " + uid + ")"
        << "never replaced";
    QTest::newRow("add an input to an older entry")
        << "INSERT INTO entry_input SELECT 1, 9, 'k', 'x', value, value_decimal, NULL "
           "FROM entry_input LIMIT 1"
        << "with their entry only";
    QTest::newRow("replace an input of the newest entry")
        << "INSERT OR REPLACE INTO entry_input SELECT entry_id, position, field, 'changed', value, "
           "value_decimal, level FROM entry_input WHERE entry_id = (SELECT max(id) FROM entry)"
        << "with their entry only";
    QTest::newRow("unknown calculator")
        << "INSERT INTO entry " + columns +
               " VALUES (0, 'ph-middle', 'pH', 0, '', 0, 'fault', 'x', '1.0', " + uid + ")"
        << "CHECK constraint failed";
    QTest::newRow("a result without its value")
        << "INSERT INTO entry " + columns +
               " VALUES (0, 'ph-before', 'pH', 0, '', 0, 'result', '', '1.0', " + uid + ")"
        << "CHECK constraint failed";
    QTest::newRow("a value that is not ten bytes")
        << "INSERT INTO entry " + columns.chopped(1) +
               ", result_text, result_value, result_decimal) VALUES (0, 'ph-before', 'pH', 0, "
               "'settled', 1, 'result', '', '1.0', " + uid + ", '7', x'00', '0')"
        << "CHECK constraint failed";
}

// The database itself refuses, whoever connects: another program, a console, a script.
void StoreTest::entriesRefuseChange()
{
    QFETCH(QString, statement);
    QFETCH(QString, refusal);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(RecordAll(path, Samples()).size(), Samples().size());
    {
        RawConnection raw(path);
        // RawConnection goes around the Journal, so any refusal can come only from the database
        // file itself.
        const QSqlError error = raw.Exec(statement);
        // A valid QSqlError means the statement failed, which is what every row expects.
        QVERIFY2(error.isValid(), "the statement was carried out");
        QVERIFY2(error.text().contains(refusal), qPrintable(error.text()));
    }
    Reader reader(path);
    const QList<qint64> ids = reader.Ids();
    QCOMPARE(ids.size(), Samples().size());
    for (qsizetype i = 0; i < ids.size(); ++i)
        QCOMPARE(Differences(reader.Read(ids[i]).value_or(Entry()), Samples()[i]), QString());
}

// Taken from the file, so that a column added later without its trigger fails here.
void StoreTest::everyColumnButTheNoteRefusesUpdate()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QCOMPARE(RecordAll(path, Samples()).size(), Samples().size());
    RawConnection raw(path);
    // The column names are read from the file, so a column added later is checked without editing
    // this test.
    const QStringList columns =
        raw.Column(QStringLiteral("SELECT name FROM pragma_table_info('entry')"));
    QVERIFY(columns.contains(u"note"));
    for (const QString &column : columns) {
        if (column == u"note")
            continue;
        const QSqlError error =
            raw.Exec(QStringLiteral("UPDATE entry SET %1 = %1 WHERE id = 1").arg(column));
        QVERIFY2(error.text().contains(u"never changed"),
                 qPrintable(column + QStringLiteral(": ") + error.text()));
    }
    // Nor the note, but through its history (Journal::SetNote).
    const QString before = raw.Value(QStringLiteral("SELECT note FROM entry WHERE id = 1")).toString();
    const QSqlError error = raw.Exec(QStringLiteral("UPDATE entry SET note = 'seen' WHERE id = 1"));
    QVERIFY2(error.text().contains(u"a note changes only with its history"), qPrintable(error.text()));
    QCOMPARE(raw.Value(QStringLiteral("SELECT note FROM entry WHERE id = 1")).toString(), before);
}

void StoreTest::noteEditable()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QList<Entry> samples = Samples();
    // The quotes and SQL in the note must be stored as plain text. Entry 2 reading back with
    // exactly this note shows it was never executed.
    const QString note = QStringLiteral("checked by A. N. Other'); DELETE FROM entry; --");
    QList<qint64> ids;
    {
        Journal journal(path);
        Heard heard(journal);
        for (const Entry &entry : samples)
            journal.Record(entry);
        QVERIFY(journal.Flush(kWait));
        QTRY_COMPARE_WITH_TIMEOUT(heard.ids.size(), samples.size(), kWaitMs);
        ids = heard.ids;
        journal.SetNote(ids[2], note);
        // An empty note with a reason clears the note on entry 0.
        journal.SetNote(ids[0], QString(), QStringLiteral("written on the wrong entry"));
        // An unknown id only logs a warning: it raises no Problem and emits no note signal.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no entry 9999")));
        journal.SetNote(9999, QStringLiteral("nowhere"));
        QVERIFY(journal.Flush(kWait));
        // Notes are reported in the order SetNote was called, and the unknown id 9999 does not
        // appear.
        QTRY_COMPARE_WITH_TIMEOUT(heard.notes, (QList<qint64>{ids[2], ids[0]}), kWaitMs);
        QCOMPARE(heard.problems, QStringList());
        QVERIFY(!journal.Dropping());
    }
    Reader reader(path);
    for (qsizetype i = 0; i < ids.size(); ++i) {
        Entry want = samples[i];
        if (i == 2)
            want.note = note;
        if (i == 0)
            want.note.clear();
        QCOMPARE(Differences(reader.Read(ids[i]).value_or(Entry()), want), QString());
    }
}

using Stage = std::function<void(const QString &path)>;

namespace {

void WriteFile(const QString &path, const QByteArray &bytes)
{
    // Creates or truncates the file. If it cannot be opened, nothing is written and nothing is
    // reported.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// A journal as this program leaves it, with the samples in it.
void MakeJournal(const QString &path)
{
    // Leaves a complete, closed journal holding every sample, ready for a stage to damage or
    // relabel.
    RecordAll(path, Samples());
}

} // namespace

void StoreTest::faults_data()
{
    QTest::addColumn<QString>("name"); // the journal's file name in the temporary folder
    QTest::addColumn<Stage>("stage");
    QTest::addColumn<bool>("movedAside"); // with its log, and a new journal records
    QTest::addColumn<QString>("reason");  // a word of the message

    // Without SQLite's header a file is not moved but refused (open_test.cpp).
    QTest::newRow("SQLite's header, then no database")
        << "journal.sqlite" << Stage([](const QString &path) {
               WriteFile(path, QByteArray("SQLite format 3\0", 16) +
                                   QByteArray("this is not a journal\n").repeated(400));
           })
        << true << "damaged";
    QTest::newRow("a journal's layout without its tables")
        << "journal.sqlite" << Stage([](const QString &path) {
               RawConnection raw(path);
               raw.Exec(QStringLiteral("CREATE TABLE other (x)"));
               // The file claims a layout version while the journal's tables are absent.
               raw.Exec(QStringLiteral("PRAGMA user_version = 2"));
           })
        << true << "tables are missing";
    QTest::newRow("a schema that cannot be read, in its log")
        << "journal.sqlite" << Stage([](const QString &path) {
               MakeJournal(path);
               // The file and its log as a crash leaves them: the damage is in the log, which a
               // new journal beside it would take for its own.
               QByteArray file, log;
               {
                   RawConnection raw(path);
                   // writable_schema lets sqlite_schema be edited. The index definition is cut
                   // short so the schema can no longer be parsed.
                   raw.Exec(QStringLiteral("PRAGMA writable_schema = ON"));
                   raw.Exec(QStringLiteral("UPDATE sqlite_schema SET sql = 'CREATE INDEX "
                                           "entry_instant ON' WHERE name = 'entry_instant'"));
                   // The bytes are read while the connection is still open. Closing SQLite's last
                   // connection checkpoints the -wal into the file and removes it, so they are
                   // written back afterwards to leave the damage in the log.
                   file = FileBytes(path);
                   log = FileBytes(path + QStringLiteral("-wal"));
               }
               WriteFile(path, file);
               WriteFile(path + QStringLiteral("-wal"), log);
           })
        << true << "damaged";
    QTest::newRow("a newer layout") << "journal.sqlite" << Stage([](const QString &path) {
        MakeJournal(path);
        // One past the version this program knows, so the journal must refuse it without moving it
        // aside.
        RawConnection(path).Exec(
            QStringLiteral("PRAGMA user_version = %1").arg(detail::kSchemaVersion + 1));
    }) << false << "newer version";
    QTest::newRow("a folder that cannot be made")
        << "file/journal.sqlite" << Stage([](const QString &path) {
               // A plain file takes the parent folder's name, so the folder cannot be created.
               QFile file(QFileInfo(path).absolutePath());
               file.open(QIODevice::WriteOnly);
               file.write("a file where the folder should be");
           })
        << false << "cannot be created";
    QTest::newRow("a folder where the file should be")
        << "journal.sqlite" << Stage([](const QString &path) { QDir().mkpath(path); }) << false
        << "cannot be opened";
}

void StoreTest::faults()
{
    QFETCH(QString, name);
    QFETCH(Stage, stage);
    QFETCH(bool, movedAside);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    // Staged before the bytes are captured, so "before" and "log" hold exactly what the fault
    // left.
    stage(path);
    const QByteArray before = FileBytes(path);
    const QByteArray log = FileBytes(path + QStringLiteral("-wal"));
    const QList<Entry> samples = Samples();

    // A 200 ms busy timeout keeps every wait on a lock short in these cases.
    Journal journal(path, 200ms);
    Heard heard(journal);
    journal.Record(samples[0]); // queued before the writer found out, or dropped after
    // Exactly one problem is expected. The check after processEvents at the end confirms no second
    // one followed.
    QTRY_COMPARE_WITH_TIMEOUT(heard.problems.size(), 1, kWaitMs);
    const QString message = heard.problems.first();
    QVERIFY2(message.contains(path), qPrintable(message));
    QVERIFY2(message.contains(reason), qPrintable(message));

    const QStringList damaged = DamagedSiblings(dir.path());
    if (movedAside) {
        // One moved journal, its bytes and its log identical to the originals, so nothing was lost
        // in the move.
        QCOMPARE(damaged.size(), 1);
        const QString moved = dir.filePath(damaged.first());
        QVERIFY2(message.contains(moved), qPrintable(message));
        QCOMPARE(FileBytes(moved), before);
        QCOMPARE(FileBytes(moved + QStringLiteral("-wal")), log);
        QVERIFY(journal.Record(samples[1]) != 0);
        QVERIFY(journal.Flush(kWait));
        // samples[0], queued before the fault was found, and samples[1] both land in the new
        // journal: 2 committed.
        QCOMPARE(journal.CommittedCount(), 2);
        QCOMPARE(heard.opened, 1);
        QCOMPARE(Reader(path).Ids().size(), 2);
    } else {
        // Nothing is dropped: the entries wait in the spool, which the message names.
        QCOMPARE(damaged, QStringList());
        QVERIFY(journal.Record(samples[1]) != 0);
        QVERIFY(!journal.Dropping());
        QVERIFY(journal.Flush(kWait));
        QCOMPARE(journal.CommittedCount(), 0);
        QCOMPARE(journal.DroppedCount(), 0);
        // Neither entry is written or dropped; both wait in the spool, so the count is 2.
        QCOMPARE(journal.WaitingCount(), 2);
        QVERIFY2(message.contains(journal.WaitingPlace()), qPrintable(message));
        QCOMPARE(heard.opened, 0);
        // The refused file is left byte for byte as the stage made it.
        QCOMPARE(FileBytes(path), before);
    }
    QCoreApplication::processEvents();
    QCOMPARE(heard.problems.size(), 1);
}

// Another program holding the file longer than the busy timeout: no message, the entry waits in
// the spool, and lands once the lock goes.
void StoreTest::lockedBeyondBusyTimeout()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const QList<Entry> samples = Samples();
    Journal journal(path, 200ms);
    Heard heard(journal);
    QVERIFY(journal.Record(samples[0]) != 0);
    QVERIFY(journal.Flush(kWait));
    QCOMPARE(journal.CommittedCount(), 1);

    {
        // A 30 s busy timeout lets this connection wait for the journal's own writes instead of
        // failing its BEGIN.
        RawConnection other(path, kWaitMs);
        // BEGIN IMMEDIATE takes the write lock at once, longer than the journal's 200 ms busy
        // timeout.
        QVERIFY(!other.Exec(QStringLiteral("BEGIN IMMEDIATE")).isValid());
        QVERIFY(journal.Record(samples[1]) != 0);
        // Flush returns once the entry is placed in the spool, not once it is in the file.
        QVERIFY(journal.Flush(kWait));
        QCOMPARE(journal.WaitingCount(), 1);
        QVERIFY(journal.Offline());
        other.Exec(QStringLiteral("ROLLBACK"));
    }
    QVERIFY(journal.Record(samples[2]) != 0);
    QVERIFY(journal.Flush(kWait));
    // The spooled entry lands only after the lock goes, so the count of 3 is waited for rather
    // than compared at once.
    QTRY_COMPARE_WITH_TIMEOUT(journal.CommittedCount(), 3, kWaitMs);
    QCOMPARE(journal.DroppedCount(), 0);
    QCOMPARE(DamagedSiblings(dir.path()), QStringList());
    QCOMPARE(Reader(path).Ids().size(), 3);
    QCoreApplication::processEvents();
    QCOMPARE(heard.problems, QStringList());
}

// This thread holds the file locked for as long as it likes; the journal is built and takes an
// entry meanwhile. Were either to wait for the file, it would wait out the minute-long busy
// timeout on this very thread's lock and then report the lock instead.
void StoreTest::openingAndRecordingNeverWait()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    RawConnection holder(path);
    // The exclusive lock is taken before the Journal exists, so both its construction and Record
    // happen under it.
    QVERIFY(!holder.Exec(QStringLiteral("BEGIN EXCLUSIVE")).isValid());

    // A 60 s busy timeout: if opening or recording waited on the lock, the test would stall that
    // long.
    Journal journal(path, 60s);
    Heard heard(journal);
    const quint64 ticket = journal.Record(Samples()[0]);
    QVERIFY(ticket != 0);
    QVERIFY(!journal.Dropping());
    // Record returned a ticket while the file was locked and nothing was written yet.
    QCOMPARE(journal.CommittedCount(), 0);

    // Releasing the lock lets the queued entry be written, which Flush then waits for.
    QVERIFY(!holder.Exec(QStringLiteral("COMMIT")).isValid());
    QVERIFY(journal.Flush(kWait));
    QCOMPARE(journal.CommittedCount(), 1);
    QCoreApplication::processEvents();
    QCOMPARE(heard.tickets, QList<quint64>{ticket});
    QCOMPARE(heard.problems, QStringList());
}

void StoreTest::damagedNames_data()
{
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("expected");
    const QString base = QStringLiteral("journal.sqlite.damaged-20261216T083000Z");
    // The stamp in base is the second that DamagedName is given below.
    QTest::newRow("free") << QStringList{} << base;
    QTest::newRow("taken") << QStringList{base} << base + "-2";
    QTest::newRow("taken twice") << QStringList{base, base + "-2"} << base + "-3";
    // A leftover -wal counts as taken, so a new damaged file never pairs with a log that is not
    // its own.
    QTest::newRow("only its log left") << QStringList{base + "-wal"} << base + "-2";
}

// A second damage in the same second never overwrites the first.
void StoreTest::damagedNames()
{
    QFETCH(QStringList, existing);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString &name : existing) {
        // Empty files are enough: only their names matter to DamagedName.
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    // 08:30:00.999 still names the second it is in.
    QCOMPARE(detail::DamagedName(dir.filePath(QStringLiteral("journal.sqlite")),
                                 Utc(2026, 12, 16, 8, 30, 0, 999)),
             dir.filePath(expected));
}

// fixtures/journal-v1.sqlite was written by the first version of the journal (this test binary
// with --make-v1-fixture, at schema 1) from Samples(), and is never made again: every later
// version must open it, migrate it, read the samples bit for bit and go on recording.
void StoreTest::schemaOneFixtureOpens()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // JOURNAL_FIXTURES is the fixtures folder given at build time; the test works on a copy, so
    // the fixture itself stays unchanged.
    QVERIFY(QFile::copy(QStringLiteral(JOURNAL_FIXTURES "/journal-v1.sqlite"), path));
    // QFile::copy keeps the source's permissions; the copy is made writable so the journal can
    // migrate it.
    QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
    // Confirms the copy is still at layout 1 before the Journal touches it.
    QCOMPARE(RawConnection(path).Value(QStringLiteral("PRAGMA user_version")).toInt(), 1);

    {
        Journal journal(path);
        Heard heard(journal);
        QVERIFY(journal.Record(Samples()[2]) != 0);
        QVERIFY(journal.Flush(kWait));
        QCOMPARE(journal.CommittedCount(), 1);
        QCoreApplication::processEvents();
        QCOMPARE(heard.problems, QStringList());
    }
    // Read after the Journal is destroyed: opening it raised the file to the current layout.
    QCOMPARE(RawConnection(path).Value(QStringLiteral("PRAGMA user_version")).toInt(),
             detail::kSchemaVersion);
    Reader reader(path);
    QList<qint64> ids = reader.Ids();
    // The samples plus the one entry recorded after migration.
    QCOMPARE(ids.size(), Samples().size() + 1);
    std::sort(ids.begin(), ids.end()); // the samples first, as they were recorded
    for (qsizetype i = 0; i < Samples().size(); ++i)
        QCOMPARE(Differences(reader.Read(ids[i]).value_or(Entry()), Samples()[i]), QString());
    // Entries older than identities got one each, once: distinct random UUIDs, origin unknown.
    RawConnection raw(path);
    // Every entry, old or new, has its own uid.
    QCOMPARE(raw.Value(QStringLiteral("SELECT count(DISTINCT uid) FROM entry")).toInt(),
             Samples().size() + 1);
    // The old entries are assumed to hold ids 1 through the sample count. In SQL, || with a NULL
    // yields NULL, so host and user must be empty strings, not NULL, for the row to match.
    const QStringList old = raw.Column(
        QStringLiteral("SELECT uid || '|' || host || '|' || user_name FROM entry WHERE id <= %1")
            .arg(Samples().size()));
    static const QRegularExpression v4(QStringLiteral(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\|\\|$"));
    for (const QString &row : old)
        QVERIFY2(v4.match(row).hasMatch(), qPrintable(row));
}

// The same entry written again (a copy run twice, a write retried) is kept once, as first written.
void StoreTest::entryWrittenAgainIsKeptOnce()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QList<Entry> entries = Samples();
    // The batch points into entries, so the note changed on entries[0] before the second Write is
    // what that Write sees.
    std::vector<const Entry *> batch;
    for (Entry &entry : entries) {
        // Gives each entry its origin (uid, host, user), by which a second write is recognised as
        // the same entry.
        StampOrigin(entry);
        batch.push_back(&entry);
    }
    // Uses the Store directly, beneath the Journal, to write the same batch twice.
    detail::Store store(path, kBusyTimeout);
    // Open must report the store usable before Write may be called.
    QVERIFY(store.Open().usable);
    QList<qint64> first, second;
    QString problem;
    qint64 added = 0;
    QVERIFY2(store.Write(batch, first, problem, &added), qPrintable(problem));
    QCOMPARE(added, entries.size());
    entries[0].note = QStringLiteral("changed on the way");
    added = 0;
    QVERIFY2(store.Write(batch, second, problem, &added), qPrintable(problem));
    // The second write adds nothing and returns the first ids: the entry is matched, not inserted
    // again.
    QCOMPARE(added, 0);
    QCOMPARE(second, first);
    Reader reader(path);
    QCOMPARE(reader.Ids(), first);
    const std::optional<Entry> kept = reader.Read(first[0]);
    QVERIFY(kept);
    QCOMPARE(kept->uid, entries[0].uid);
    QCOMPARE(kept->host, entries[0].host);
    QCOMPARE(kept->user, entries[0].user);
    // The note stays as first written; the change made between the writes is ignored.
    QCOMPARE(kept->note, Samples()[0].note);
}

namespace {

int MakeFixture(const QString &path)
{
    // An existing file is never overwritten; the error goes to stderr and the exit code is 1.
    if (QFileInfo::exists(path)) {
        std::fprintf(stderr, "%s exists: the fixture is made once and never again\n",
                     qPrintable(path));
        return 1;
    }
    // Exit code 0 only when every sample was recorded.
    return RecordAll(path, Samples()).size() == Samples().size() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    // The QCoreApplication must exist before any Journal, whose signals the tests receive through
    // its event loop.
    QCoreApplication app(argc, argv);
    // Only exactly "--make-v1-fixture PATH" is taken here; every other command line goes to QTest,
    // so its usual options still work.
    if (argc == 3 && qstrcmp(argv[1], "--make-v1-fixture") == 0)
        return MakeFixture(QString::fromLocal8Bit(argv[2]));
    StoreTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "store_test.moc"
