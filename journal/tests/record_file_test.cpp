// A journal file as a record: every change after an entry was written kept in its history, in
// order, with who made it; the history's rules held by the file itself, from the sqlite3 console
// too; the hash chain intact after every kind of change, and naming the first row a console
// changed behind the program's back; an older journal brought into the record as it was.

#include "journal/audit.h"
#include "journal/audit_store.h"
#include "journal/export.h"
#include "journal/file/schema.h"
#include "journal/file/store.h"
#include "journal/norms_editor.h"
#include "test_support.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace journal;
using namespace journal_test;

namespace {

// This is the same wait in two forms: std::chrono for Flush and VerifyChain, and milliseconds for
// QProcess and QTest waits.
constexpr auto kWait = std::chrono::seconds(30);
constexpr int kWaitMs = 30000;

QString Sqlite3()
{
    // This gives an empty string when sqlite3 is not on PATH, and initTestCase fails at once in
    // that case.
    return QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
}

// Runs `statements` in the sqlite3 console on `path` (foreign keys off, its default), stopping
// at the first that fails; its standard error.
QByteArray Console(const QString &path, const QString &statements, int *exitCode = nullptr)
{
    QProcess console;
    // With -bail, the console stops at the first failing statement and exits with a nonzero code.
    console.start(Sqlite3(), {QStringLiteral("-bail"), path});
    if (!console.waitForStarted(kWaitMs))
        return "sqlite3 did not start";
    console.write(statements.toUtf8() + '\n');
    // Closing the write channel sends end of input, which is what lets sqlite3 finish.
    console.closeWriteChannel();
    if (!console.waitForFinished(kWaitMs))
        return "sqlite3 did not finish";
    // On the early returns above, exitCode is left as the caller set it, and a crash is reported
    // as -1.
    if (exitCode)
        *exitCode = console.exitStatus() == QProcess::NormalExit ? console.exitCode() : -1;
    return console.readAllStandardError();
}

// Signs `ids` in the file at `path` as the file's writer would, in one transaction.
detail::NoteResult SignInFile(const QString &path, const QList<qint64> &ids, Meaning meaning,
                              const QString &who, QString &refusal, qint64 &count)
{
    // Each call opens its own store, so the signatures are written as a separate writer would
    // write them.
    detail::Store store(path, kBusyTimeout);
    detail::NoteResult result = detail::NoteResult::Failed;
    QString problem;
    // Transact commits, fails or refuses according to the Step the lambda returns.
    store.Transact(
        [&](QSqlDatabase &db, QSqlError &error) {
            // StampHere supplies the rest of the stamp, and only recordedBy is replaced with the
            // signer.
            detail::ChangeStamp stamp = detail::StampHere();
            stamp.recordedBy = who;
            result = detail::InsertSignatures(db, Dialect::File, ids, meaning,
                                              QStringLiteral("looked over"), stamp, who, count,
                                              refusal, error);
            // Saved commits; Failed fails; any other result (a refusal) is rolled back as Refuse,
            // with the reason in `refusal`.
            return result == detail::NoteResult::Saved ? detail::Step::Commit
                   : result == detail::NoteResult::Failed ? detail::Step::Fail
                                                         : detail::Step::Refuse;
        },
        problem);
    // This stays Failed if the lambda never ran.
    return result;
}

// The samples recorded, a note changed on two of them, the first signed twice by someone else,
// and the norms changed: one of every change the history keeps.
struct Record
{
    // Ids are kept in the order in which Heard reported the commits.
    QList<qint64> ids;
    QStringList problems;
};

Record MakeRecord(const QString &path)
{
    Record record;
    Journal journal(path);
    Heard heard(journal);
    for (const Entry &entry : Samples())
        journal.Record(entry);
    // The early returns leave `ids` short, and callers catch that by comparing its size with
    // Samples().
    if (!journal.Flush(kWait))
        return record;
    QCoreApplication::processEvents();
    record.ids = heard.ids;
    if (record.ids.size() < 3)
        return record;
    // The second sample has no note (its history starts from an empty old value), so this first
    // note needs no reason.
    journal.SetNote(record.ids[1], QStringLiteral("first look"));
    journal.SetNote(record.ids[1], QStringLiteral("second look"), QStringLiteral("misread"));
    // Replacing the first sample's existing note must carry a reason, here "typo".
    journal.SetNote(record.ids[0], QStringLiteral("amended"), QStringLiteral("typo"));
    journal.Flush(kWait);
    (void)QTest::qWaitFor([&heard] { return heard.notes.size() + heard.problems.size() >= 3; },
                    kWaitMs);
    record.problems = heard.problems;
    return record;
}

bool ChangeNorms(const QString &path)
{
    NormsEditor editor(path);
    LimitSet set;
    set.point = QStringLiteral("B1");
    set.quantity = QStringLiteral("ph-after");
    // There are six limit slots and only the first two are set; the history records them joined by
    // ';' as "9.2;9.6;;;;".
    set.limits = {QStringLiteral("9.2"), QStringLiteral("9.6"), {}, {}, {}, {}};
    set.reason = QStringLiteral("plant standard");
    // Because of short-circuiting, a failed edit stops the later ones, so the history holds at
    // most the edits before it.
    return editor.AddPoint(QStringLiteral("B1"), QStringLiteral("Boiler 1")) ==
               NormsEditor::Result::Done &&
           editor.SaveLimits({}, {set}) == NormsEditor::Result::Done &&
           editor.RetirePoint(QStringLiteral("B1")) == NormsEditor::Result::Done;
}

qint64 Count(const QString &path, const QString &table)
{
    // The table name is pasted into the SQL, and this is called only with fixed table names.
    return RawConnection(path).Value(QStringLiteral("SELECT count(*) FROM %1").arg(table)).toLongLong();
}

} // namespace

class RecordFileTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void historyIsCompleteAndInOrder();
    void replacingANoteNeedsAReason();
    void consoleKeepsTheHistoryRules_data();
    void consoleKeepsTheHistoryRules();
    void chainIntactAfterEveryKindOfChange();
    void chainNamesTheFirstBrokenRow_data();
    void chainNamesTheFirstBrokenRow();
    void earlierLayoutJoinsTheRecord();
};

void RecordFileTest::initTestCase()
{
    QVERIFY2(!Sqlite3().isEmpty(), "no sqlite3 (Debian package sqlite3; scripts/install-deps.sh)");
}

void RecordFileTest::historyIsCompleteAndInOrder()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const Record record = MakeRecord(path);
    QCOMPARE(record.ids.size(), Samples().size());
    QCOMPARE(record.problems, QStringList());
    QString refusal;
    qint64 count = 0;
    // The first signature is new, so the count is 1.
    QCOMPARE(SignInFile(path, {record.ids[0]}, Meaning::Reviewed, QStringLiteral("reviewer"),
                        refusal, count),
             detail::NoteResult::Saved);
    QCOMPARE(count, 1);
    // Once is enough: the same signer's same meaning again is left out, the others kept.
    QCOMPARE(SignInFile(path, {record.ids[0], record.ids[2]}, Meaning::Reviewed,
                        QStringLiteral("reviewer"), refusal, count),
             detail::NoteResult::Saved);
    QCOMPARE(count, 1);
    QVERIFY(ChangeNorms(path));

    Reader reader(path);
    // value_or turns a failed read into an empty list, which then fails the size check.
    const QList<Change> second = reader.History(record.ids[1]).value_or(QList<Change>{});
    QCOMPARE(second.size(), 2);
    QCOMPARE(second[0].kind, ChangeKind::Note);
    QCOMPARE(second[0].oldValue, QString());
    QCOMPARE(second[0].newValue, QStringLiteral("first look"));
    QCOMPARE(second[1].oldValue, QStringLiteral("first look"));
    QCOMPARE(second[1].newValue, QStringLiteral("second look"));
    QCOMPARE(second[1].reason, QStringLiteral("misread"));
    // History ids rise in the order in which the changes were made.
    QVERIFY(second[0].id < second[1].id);
    for (const Change &change : second) {
        QCOMPARE(change.entryId, record.ids[1]);
        QCOMPARE(change.recordedBy, LoginName());
        QCOMPARE(change.user, LoginName());
        QVERIFY(change.receivedAt.isValid() && change.instant.isValid());
    }
    QCOMPARE(reader.Read(record.ids[1])->note, QStringLiteral("second look"));

    const QList<Change> first = reader.History(record.ids[0]).value_or(QList<Change>{});
    QCOMPARE(first.size(), 2);
    QCOMPARE(first[0].oldValue, Samples()[0].note);
    QCOMPARE(first[0].newValue, QStringLiteral("amended"));
    QCOMPARE(first[1].kind, ChangeKind::Signature);
    QCOMPARE(first[1].newValue, QStringLiteral("reviewed"));
    QCOMPARE(first[1].recordedBy, QStringLiteral("reviewer"));
    // ids[2] has only the second signature, and ids[3] was never touched.
    QCOMPARE(reader.History(record.ids[2])->size(), 1);
    QCOMPARE(reader.History(record.ids[3])->size(), 0);

    const QList<Change> norms = reader.NormsHistory().value_or(QList<Change>{});
    QCOMPARE(norms.size(), 3);
    QCOMPARE(norms[0].kind, ChangeKind::PointAdded);
    QCOMPARE(norms[0].subject, QStringLiteral("B1"));
    QCOMPARE(norms[0].newValue, QStringLiteral("Boiler 1"));
    QCOMPARE(norms[1].kind, ChangeKind::Limits);
    // The limits subject names the version, the point and the quantity.
    QCOMPARE(norms[1].subject, QStringLiteral("version 1: B1 ph-after"));
    QCOMPARE(norms[1].newValue, QStringLiteral("9.2;9.6;;;;"));
    QCOMPARE(norms[1].reason, QStringLiteral("plant standard"));
    QCOMPARE(norms[2].kind, ChangeKind::PointRetired);
    for (const Change &change : norms) {
        // Changes to the norms belong to no entry, so entryId is 0.
        QCOMPARE(change.entryId, 0);
        QCOMPARE(change.recordedBy, LoginName());
    }

    // The listing and the export say the same as the history.
    QList<QVariantList> rows;
    // This asks for the first page of up to 100 rows, in ascending order by id and with no filter.
    QVERIFY2(reader.Page(Filter{}, ViewId, Qt::AscendingOrder, 0, 100, rows),
             qPrintable(reader.Error()));
    QCOMPARE(rows.size(), record.ids.size());
    // The first entry's history includes a note change, and the signatures column must still equal
    // the text SignaturesText makes from that whole history.
    QCOMPARE(rows[0][ViewSignatures].toString(), SignaturesText(first));
    QCOMPARE(rows[0][ViewAmended].toInt(), 0);
    QVERIFY(rows[1][ViewSignatures].isNull());
    // The recorded-by column falls back to the login name when the sample has no user.
    QCOMPARE(rows[0][ViewRecordedBy].toString(), Samples()[0].user.isEmpty() ? LoginName()
                                                                              : Samples()[0].user);
    QVERIFY(!rows[0][ViewReceivedAt].isNull());
    const QList<QByteArray> lines = ExportBytes(reader).split('\n');
    QVERIFY(lines[0].trimmed().endsWith(",recorded_by,received_at,signatures"));
    // The first data row ends with the recorded-by, the UTC received time and the signatures, in
    // that order.
    QVERIFY2(lines[1].trimmed().endsWith(
                 QStringLiteral(",%1,%2,%3")
                     .arg(rows[0][ViewRecordedBy].toString(),
                          UtcText(QDateTime::fromMSecsSinceEpoch(
                              rows[0][ViewReceivedAt].toLongLong(), Qt::UTC)),
                          SignaturesText(first))
                     .toUtf8()),
             lines[1]);
}

// The writer tells the refusal once and keeps nothing of it; a first note needs no reason.
void RecordFileTest::replacingANoteNeedsAReason()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    // RecordAll records the samples and returns their ids.
    const QList<qint64> ids = RecordAll(path, Samples());
    QCOMPARE(ids.size(), Samples().size());
    QVERIFY(!Samples()[0].note.isEmpty());
    {
        Journal journal(path);
        Heard heard(journal);
        // This replaces the first sample's note with no reason, and it must be refused.
        journal.SetNote(ids[0], QStringLiteral("overwritten"));
        // A reason made only of whitespace counts as no reason.
        journal.SetNote(ids[0], QStringLiteral("blank reason"), QStringLiteral(" \t"));
        // The second sample has no note, so this first note needs no reason and is kept.
        journal.SetNote(ids[1], QStringLiteral("a first note"));
        QVERIFY(journal.Flush(kWait));
        // Only the kept note is reported, and the two refusals come as problems.
        QTRY_COMPARE_WITH_TIMEOUT(heard.notes, QList<qint64>{ids[1]}, kWaitMs);
        QCOMPARE(heard.problems.size(), 2);
        // Refused, not failed: told as the rule, and not tried again.
        for (const QString &problem : heard.problems)
            QVERIFY2(problem.contains(u"was not kept") &&
                         problem.contains(u"a note that replaces another needs a reason"),
                     qPrintable(problem));
        // A refusal does not leave the writer dropping entries.
        QVERIFY(!journal.Dropping());
    }
    Reader reader(path);
    QCOMPARE(reader.Read(ids[0])->note, Samples()[0].note);
    QCOMPARE(reader.History(ids[0])->size(), 0);
    QCOMPARE(reader.History(ids[1])->size(), 1);
}

void RecordFileTest::consoleKeepsTheHistoryRules_data()
{
    QTest::addColumn<QString>("statements");
    QTest::addColumn<QString>("rule");
    // These are the stamp columns, filled from the entry's own recorded_by so that the signer is
    // the recorder.
    const QString stamp = QStringLiteral("instant, recorded_by");
    QTest::newRow("history updated") << "UPDATE audit SET reason = 'other';"
                                     << "history is never changed";
    QTest::newRow("history deleted") << "DELETE FROM audit;" << "history is never deleted";
    // REPLACE would delete the old row and insert a new one, and the file must refuse that as
    // well.
    QTest::newRow("history replaced")
        << "REPLACE INTO audit (id, entry_id, what, new_value, reason, instant) "
           "SELECT id, entry_id, 'signature', 'reviewed', 'x', instant FROM audit WHERE id = 1;"
        << "history is never replaced";
    QTest::newRow("link updated") << "UPDATE chain SET hash = upper(hash);"
                                  << "chain is never changed";
    QTest::newRow("link deleted") << "DELETE FROM chain WHERE seq = 1;" << "chain is never deleted";
    QTest::newRow("link replaced")
        << "REPLACE INTO chain (seq, entry_id, hash) SELECT seq, entry_id, hash FROM chain "
           "WHERE seq = 1;"
        << "chain is never replaced";
    QTest::newRow("note updated without its history")
        << "UPDATE entry SET note = 'quietly' WHERE id = 2;"
        << "a note changes only with its history";
    QTest::newRow("note replaced without a reason")
        << "INSERT INTO audit (entry_id, what, old_value, new_value, instant) "
           "SELECT id, 'note', note, 'quietly', 0 FROM entry WHERE id = 2;"
        << "a note that replaces another needs a reason";
    QTest::newRow("note row with another old note")
        << "INSERT INTO audit (entry_id, what, old_value, new_value, reason, instant) "
           "VALUES (2, 'note', 'never there', 'quietly', 'why', 0);"
        << "holds the note it replaces";
    // The approval is stamped with the entry's own recorded_by, so the signer is the recorder.
    QTest::newRow("approved by the recorder")
        << "INSERT INTO audit (entry_id, what, new_value, " + stamp +
               ") SELECT id, 'signature', 'approved', 0, recorded_by FROM entry WHERE id = 3;"
        << "an entry is approved by a second person, not by whoever recorded it";
    // No entry has id 999, since MakeRecord records only the samples.
    QTest::newRow("history of no entry")
        << "INSERT INTO audit (entry_id, what, new_value, instant) "
           "VALUES (999, 'signature', 'reviewed', 0);"
        << "belongs to an entry of the journal";
}

void RecordFileTest::consoleKeepsTheHistoryRules()
{
    QFETCH(QString, statements);
    QFETCH(QString, rule);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const Record record = MakeRecord(path);
    QCOMPARE(record.ids.size(), Samples().size());
    // The counts taken before the console runs must be the same afterwards.
    const qint64 audit = Count(path, QStringLiteral("audit"));
    const qint64 links = Count(path, QStringLiteral("chain"));
    QVERIFY(audit > 0);

    int exitCode = 0;
    const QByteArray error = Console(path, statements, &exitCode);
    // Because of -bail, a statement that is refused ends the console with a nonzero code.
    QVERIFY2(exitCode != 0, "the console's statement was carried out");
    // The console's error text must name the rule that was broken.
    QVERIFY2(error.contains(rule.toUtf8()), error);

    QCOMPARE(Count(path, QStringLiteral("audit")), audit);
    QCOMPARE(Count(path, QStringLiteral("chain")), links);
    // The note made through the program must survive the refused statement.
    QCOMPARE(Reader(path).Read(record.ids[1])->note, QStringLiteral("second look"));
    const ChainCheck check = VerifyChain(path);
    QVERIFY2(check.read && check.intact, qPrintable(check.broken + check.error));
}

void RecordFileTest::chainIntactAfterEveryKindOfChange()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const Record record = MakeRecord(path);
    QCOMPARE(record.ids.size(), Samples().size());
    QString refusal;
    qint64 count = 0;
    // Every entry is approved by a signer other than the recorder.
    QCOMPARE(SignInFile(path, record.ids, Meaning::Approved, QStringLiteral("chemist"), refusal,
                        count),
             detail::NoteResult::Saved);
    QVERIFY(ChangeNorms(path));
    // Each change linked as it is committed, not by the next write.
    const ChainCheck norms = VerifyChain(path);
    QVERIFY2(norms.read && norms.intact, qPrintable(norms.broken + norms.error));
    QCOMPARE(RecordAll(path, {Samples()[4]}).size(), 1); // after the history: linked in turn

    // Each entry row and each history row has exactly one link, so the chain's length is their
    // sum.
    const qint64 rows = Count(path, QStringLiteral("entry")) + Count(path, QStringLiteral("audit"));
    QList<qint64> told;
    // The callback receives a running count of rows checked, and the last value must equal the
    // total.
    const ChainCheck check = VerifyChain(path, [&told](qint64 done) {
        told << done;
        return true;
    });
    QVERIFY2(check.read, qPrintable(check.error));
    QVERIFY2(check.intact, qPrintable(check.broken));
    QCOMPARE(check.links, rows);
    QCOMPARE(told.last(), rows);
    const std::optional<ChainHead> head = Reader(path).Head();
    QVERIFY(head);
    QCOMPARE(head->seq, rows);
    QCOMPARE(check.head.hash, head->hash);
    // A SHA-256 digest written in hex is 64 characters.
    QCOMPARE(head->hash.size(), 64);
    QCOMPARE(ChainHeadText(*head), QStringLiteral("chain head %1 sha256 %2").arg(rows).arg(head->hash));
}

void RecordFileTest::chainNamesTheFirstBrokenRow_data()
{
    QTest::addColumn<QString>("statements");
    // The placeholders are filled after the console has run, from the file itself.
    QTest::addColumn<QString>("broken"); // {uid3}, {uid1}: the entries' uids; {link}: row 2's
    // As the file's owner could: the rules dropped first.
    QTest::newRow("an entry's result edited")
        << "DROP TRIGGER entry_unchanged; UPDATE entry SET result_text = '9.9' WHERE id = 3;"
        << "entry 3 (uid {uid3}): its link 3 does not match its content";
    QTest::newRow("an entry's input edited")
        << "DROP TRIGGER entry_input_unchanged; "
           "UPDATE entry_input SET value_decimal = '1' WHERE entry_id = 3 AND position = 0;"
        << "entry 3 (uid {uid3}): its link 3 does not match its content";
    QTest::newRow("a note edited behind its history")
        << "DROP TRIGGER entry_note_with_history; UPDATE entry SET note = 'quietly' WHERE id = 1;"
        << "entry 1 (uid {uid1}): its note is not the one its history gives";
    QTest::newRow("a history row edited")
        << "DROP TRIGGER audit_unchanged; UPDATE audit SET reason = 'other' WHERE id = 2;"
        << "history row 2: its link {link} does not match its content";
    // Link 2 is gone, so the check must name it as missing.
    QTest::newRow("a link deleted")
        << "DROP TRIGGER chain_kept; DELETE FROM chain WHERE seq = 2;" << "link 2 is missing";
    // The newest link belongs to the third note change, history row 3, which then has no link.
    QTest::newRow("the newest link deleted")
        << "DROP TRIGGER chain_kept; DELETE FROM chain WHERE seq = (SELECT max(seq) FROM chain);"
        << "history row 3 is not linked";
    // Six samples have ids 1 to 6, so this row becomes entry 7.
    QTest::newRow("an entry added without its link")
        << "INSERT INTO entry (instant, calculator, unit, chloride_notices, stop, steps, outcome, "
           "message, program_version, uid) VALUES (0, 'ph-before', 'pH', 0, '', 0, 'fault', "
           "'typed', '1.0', '00000000-0000-4000-8000-00000000000a');"
        << "entry 7 (uid 00000000-0000-4000-8000-00000000000a) is not linked";
}

void RecordFileTest::chainNamesTheFirstBrokenRow()
{
    QFETCH(QString, statements);
    QFETCH(QString, broken);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    const Record record = MakeRecord(path);
    // Six entries are needed so that the expected texts fit: ids 1 to 6, the inserted entry at 7,
    // and history row 3 being the newest.
    QCOMPARE(record.ids.size(), 6);
    QVERIFY(VerifyChain(path).intact);
    int exitCode = -1;
    const QByteArray error = Console(path, statements, &exitCode);
    // With the trigger dropped, the console's statements must all succeed, unlike in
    // consoleKeepsTheHistoryRules.
    QVERIFY2(exitCode == 0, error);

    RawConnection raw(path);
    const QString uid3 = raw.Value(QStringLiteral("SELECT uid FROM entry WHERE id = 3")).toString();
    const QString uid1 = raw.Value(QStringLiteral("SELECT uid FROM entry WHERE id = 1")).toString();
    // The link number of history row 2 is read from the file and not fixed in the data.
    const QString link2 =
        raw.Value(QStringLiteral("SELECT seq FROM chain WHERE audit_id = 2")).toString();
    const ChainCheck check = VerifyChain(path);
    QVERIFY2(check.read, qPrintable(check.error));
    QVERIFY(!check.intact);
    // replace changes `broken` in place, and the result is then compared.
    QCOMPARE(check.broken, broken.replace(QStringLiteral("{uid3}"), uid3)
                               .replace(QStringLiteral("{uid1}"), uid1)
                               .replace(QStringLiteral("{link}"), link2));
}

// A journal of the previous layout, as a user's disk holds it: its entries stay as they were,
// "recorded before attribution", without history, and linked once it is opened.
void RecordFileTest::earlierLayoutJoinsTheRecord()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
    QVERIFY(QFile::copy(QStringLiteral(JOURNAL_FIXTURES "/journal-v1.sqlite"), path));
    // The copy can keep the fixture's permissions, so it is made writable for the migrations.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    {
        // A named connection keeps this apart from any default connection, and it is removed only
        // after `db` has gone out of scope.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), "layout5");
        db.setDatabaseName(path);
        QVERIFY(db.open());
        QSqlError error;
        // Only steps 2 to 5 are run, each followed by its user_version, which leaves the file at
        // layout 5 for Store::Open to take from there.
        for (const detail::Migration &step : detail::Migrations()) {
            if (step.version < 2 || step.version > 5)
                continue;
            QVERIFY2(detail::RunStatements(db, step, error) &&
                         detail::Run(db, QStringLiteral("PRAGMA user_version = %1").arg(step.version),
                                     error),
                     qPrintable(error.text()));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("layout5"));
    const qint64 entries = Count(path, QStringLiteral("entry"));
    QVERIFY(entries > 0);

    {
        detail::Store store(path, kBusyTimeout);
        // Opening through the store is what brings the older file into the current layout.
        const detail::OpenReport report = store.Open();
        QVERIFY2(report.usable, qPrintable(report.problem));
    }
    Reader reader(path);
    QVERIFY2(reader.Error().isEmpty(), qPrintable(reader.Error()));
    for (const qint64 id : reader.Ids()) {
        const std::optional<Entry> entry = reader.Read(id);
        QVERIFY(entry);
        // Older entries have no recorder and no received time.
        QCOMPARE(entry->recordedBy, QString());
        QVERIFY(!entry->receivedAt.isValid());
        QCOMPARE(reader.History(id)->size(), 0);
    }
    QCOMPARE(reader.NormsHistory()->size(), 0);
    const QList<QByteArray> lines = ExportBytes(reader).split('\n');
    // The export says "recorded before attribution" in place of a recorder, with the received time
    // and the signatures empty.
    QVERIFY2(lines[1].trimmed().endsWith(",recorded before attribution,,"), lines[1]);
    const ChainCheck check = VerifyChain(path);
    QVERIFY2(check.read && check.intact, qPrintable(check.broken + check.error));
    // There is no history, so there is one link per entry.
    QCOMPARE(check.links, entries);
}

// This macro creates a QCoreApplication with no GUI and runs every slot of RecordFileTest.
QTEST_GUILESS_MAIN(RecordFileTest)
#include "record_file_test.moc"
