// The record on a real PostgreSQL server: who and when are the server's, the history and the
// chain never change, notes change only with their history, and the roles hold who may record,
// note, sign and change the norms, whatever program or console connects.
#include "journal/audit.h"
#include "journal/chain_sql.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/norms_editor.h"
#include "journal/reader.h"
#include "journal/server/refusal.h"
#include "journal/server/schema.h"
#include "journal/server/store.h"
#include "journal/stores.h"
#include "test_server.h"
#include "test_support.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>
#include <thread>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

// A connection of its own as one login role, as a console would make it.
class As
{
public:
    // Parses the URL and, only when it names a server, registers a connection under `name_`; for
    // any other location `db_` stays invalid, so `Opened()` is false and `Why()` reports the
    // invalid connection's error.
    As(const QString &url, const QString &name) : name_(name)
    {
        const std::optional<Location> location = ParseLocation(url);
        if (location && location->server)
            db_ = detail::AddServerDatabase(*location->server, name_);
        opened_ = db_.isValid() && db_.open();
    }
    // Closes the connection and drops this handle before `removeDatabase`, because Qt keeps and
    // warns about a named connection while a `QSqlDatabase` still refers to it. A later `As` can
    // then reuse the same name.
    ~As()
    {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    bool Opened() const { return opened_; }
    QString Why() const { return db_.lastError().text(); }
    QSqlDatabase &Db() { return db_; }
    // The statement's error; invalid when it passed. `first` gets its first row's first value.
    QSqlError Exec(const QString &statement, QString *first = nullptr)
    {
        QSqlQuery query(db_);
        if (!query.exec(statement))
            return query.lastError();
        // Only the first row's first column is read, and `*first` is left untouched when the
        // statement yields no row.
        if (first && query.next())
            *first = query.value(0).toString();
        // A default-constructed `QSqlError` is invalid, which callers read as success.
        return {};
    }

private:
    QString name_;
    QSqlDatabase db_;
    bool opened_ = false;
};

// Copies one of the samples and gives it a new uid, so each call yields an entry distinct from the
// samples and from every other call. `sample` must be a valid index into `Samples()`; the chain
// test uses indexes 0 to 3.
Entry Fresh(int sample = 1)
{
    Entry entry = Samples().at(sample);
    entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    return entry;
}

// Every message caught while `Keep` is installed. It is shared across threads, so it is only
// touched under `MessagesMutex`.
QStringList Messages;
QMutex MessagesMutex;

// Keeps every message whatever its type or context, so any text the program logs can later be
// searched for a password.
void Keep(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&MessagesMutex);
    Messages << message;
}

} // namespace

class ServerRecordTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rolesHoldTheRights_data();
    void rolesHoldTheRights();
    void noRightsWithoutAGroup();
    void serverAttributesWhateverIsSent();
    void rulesHoldForTheOwnerToo_data();
    void rulesHoldForTheOwnerToo();
    void noteReplacedOnlyWithAReason();
    void approvedBySecondPerson();
    void passwordNeverShown();
    void chainHoldsUnderConcurrentWriters();
    void olderJournalLinkedWhenMigrated();
    void setupRolesAgainAndOnAFile();
    void setupRolesNamesWhatIsMissing();

private:
    // A new database with the samples recorded by the journal's owner and the roles set up.
    QString NewJournal(const QString &stem);
    // `role` is a key such as "PG_OPERATOR", which the server maps to a login; the URL reaches
    // `database_` as that login. `Owner()` gives the same URL without a login.
    QString Url(const char *role) const { return server_->Url(database_, server_->Value(role)); }
    QString Owner() const { return server_->Url(database_); }
    // Runs `statement` on `database` through the server's superuser connection and returns the
    // first value, or an empty string when there are no rows.
    QString Superuser(const QString &statement, const QString &database);

    // Temporary directory used as XDG_DATA_HOME, so anything the program keeps locally lands here
    // and is removed with the test.
    QTemporaryDir data_;
    test_server::Server *server_ = nullptr;
    QString database_;
};

// Runs once before every test. It points local data at the temporary directory, skips everything
// when no server is available, builds the shared journal and gives each login its group.
void ServerRecordTest::initTestCase()
{
    QVERIFY(data_.isValid());
    // Set before anything is written, so no local data leaks outside the temporary directory.
    qputenv("XDG_DATA_HOME", data_.path().toLocal8Bit());
    QCoreApplication::setApplicationName(QStringLiteral("drumwater-test"));
    server_ = &test_server::Shared();
    if (!server_->Skip().isEmpty())
        QSKIP(qPrintable(server_->Skip()));
    QVERIFY2(server_->Error().isEmpty(), qPrintable(server_->Error()));
    // `database_` is the journal most tests share; tests that need a clean slate make their own.
    database_ = NewJournal(QStringLiteral("record"));
    QVERIFY(!database_.isEmpty());
    // The laboratory's administrator gives each person their group (roles are the cluster's).
    for (const auto &[login, group] : {std::pair{"PG_OPERATOR", "drumwater_operator"},
                                       std::pair{"PG_REVIEWER", "drumwater_reviewer"},
                                       std::pair{"PG_CHEMIST", "drumwater_chemist"}})
        QVERIFY2(server_->AsSuperuser(QStringLiteral("GRANT %1 TO %2")
                                          .arg(QLatin1StringView(group), server_->Value(login))),
                 qPrintable(server_->Error()));
}

// The samples must be recorded and flushed before `SetupRoles`, and the `Journal` lives in an
// inner scope so it is destroyed first. Any failure is warned about and returns an empty name,
// which callers check.
QString ServerRecordTest::NewJournal(const QString &stem)
{
    const QString database = server_->CreateDatabase(stem);
    if (database.isEmpty()) {
        qWarning("%s", qPrintable(server_->Error()));
        return {};
    }
    const QString url = server_->Url(database);
    {
        Journal journal(url);
        for (const Entry &entry : Samples())
            journal.Record(entry);
        // Flushing must finish within 30 seconds with nothing left waiting; otherwise some samples
        // are missing and later checks on entry ids would be meaningless.
        if (!journal.Flush(30s) || journal.WaitingCount() != 0) {
            qWarning("the samples were not recorded");
            return {};
        }
    }
    // Roles are set up on the owner's URL, because only the owner may hand out rights (see
    // `setupRolesAgainAndOnAFile`).
    const ChangeOutcome setup = SetupRoles(url);
    if (setup.status != ChangeStatus::Done) {
        qWarning("%s", qPrintable(setup.message));
        return {};
    }
    return database;
}

QString ServerRecordTest::Superuser(const QString &statement, const QString &database)
{
    const QStringList values = server_->Column(statement, database);
    return values.isEmpty() ? QString() : values.first();
}

// Each row gives a login key, whether its group may sign, whether it may change the norms, and a
// point name. The point name differs per row, so an allowed `AddPoint` never collides with another
// row's.
void ServerRecordTest::rolesHoldTheRights_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<bool>("sign");
    QTest::addColumn<bool>("editNorms");
    QTest::addColumn<QString>("point");
    QTest::newRow("operator") << "PG_OPERATOR" << false << false << "OP1";
    QTest::newRow("reviewer") << "PG_REVIEWER" << true << false << "RV1";
    QTest::newRow("chemist") << "PG_CHEMIST" << true << true << "CH1";
}

// Each group may do what it was granted and nothing more; the reader tells the program which.
void ServerRecordTest::rolesHoldTheRights()
{
    QFETCH(QString, role);
    QFETCH(bool, sign);
    QFETCH(bool, editNorms);
    QFETCH(QString, point);
    // `Url` takes a `const char *`; the temporary `QByteArray` lives until the end of the full
    // expression, which is long enough.
    const QString url = Url(role.toLatin1().constData());
    const QString login = server_->Value(role.toLatin1().constData());

    const Reader reader(url);
    QVERIFY2(reader.Error().isEmpty(), qPrintable(reader.Error()));
    // The rights are read as the login itself, so `who` must be that login, and every group may
    // record and note.
    const std::optional<Rights> rights = reader.ReadRights();
    QVERIFY2(rights, qPrintable(reader.Error()));
    QCOMPARE(rights->who, login);
    QVERIFY(rights->record);
    QVERIFY(rights->note);
    QCOMPARE(rights->sign, sign);
    QCOMPARE(rights->editNorms, editNorms);

    // The store is built from the parsed server location directly; this assumes the URL parses to
    // a server.
    detail::ServerStore store(*ParseLocation(url)->server);
    const Entry entry = Fresh();
    const Entry *entries[] = {&entry};
    QList<qint64> ids;
    QString problem;
    // `Write` fills `ids` with the new entry's id, which the note and the signature below refer
    // to.
    QCOMPARE(store.Write(entries, ids, problem), detail::ServerState::Ready);
    QCOMPARE(store.SetNote(ids.first(), QStringLiteral("seen by %1").arg(login),
                           QStringLiteral("rechecked"), problem),
             detail::NoteResult::Saved);

    // A named connection of its own, so the raw statements below run with exactly this login's
    // grants.
    As as(url, QStringLiteral("record-rights"));
    QVERIFY2(as.Opened(), qPrintable(as.Why()));
    // A signature written straight into `audit`; it must pass exactly when the group may sign.
    const QSqlError signing =
        as.Exec(QStringLiteral("INSERT INTO audit (entry_id, what, new_value, instant) "
                               "VALUES (%1, 'signature', 'reviewed', 0)")
                    .arg(ids.first()));
    if (sign) {
        QVERIFY2(!signing.isValid(), qPrintable(signing.text()));
    } else {
        // 42501 is PostgreSQL's insufficient_privilege. `RuleOrRight` turns it into a sentence
        // naming the login and the group that holds the right to sign.
        QCOMPARE(signing.nativeErrorCode(), QStringLiteral("42501"));
        QCOMPARE(detail::RuleOrRight(as.Db(), signing, detail::Right::Sign),
                 QStringLiteral("The role %1 has no right to sign entries (granted to "
                                "drumwater_reviewer).")
                     .arg(login));
    }
    // Nor may anyone but the server write the norms' history.
    QCOMPARE(as.Exec(QStringLiteral("INSERT INTO audit (what, subject, instant) "
                                    "VALUES ('point-added', 'X9', 0)"))
                 .nativeErrorCode(),
             QStringLiteral("23000"));

    NormsEditor editor(url);
    // The comparison is of booleans, so `AddPoint` must succeed exactly when `editNorms` is true;
    // for the other groups it must not be `Done`.
    QCOMPARE(editor.AddPoint(point, QStringLiteral("Point of %1").arg(login)) ==
                 NormsEditor::Result::Done,
             editNorms);
    if (editNorms) {
        // The norms history is read as the owner, and its last change must be this point,
        // attributed to the login that added it.
        const Reader owner(Owner());
        const std::optional<QList<Change>> history = owner.NormsHistory();
        QVERIFY2(history && !history->isEmpty(), qPrintable(owner.Error()));
        QCOMPARE(history->last().kind, ChangeKind::PointAdded);
        QCOMPARE(history->last().subject, point);
        QCOMPARE(history->last().recordedBy, login);
    }
}

// A login that may read the journal and was given no group: it may do nothing else, and is told
// which right it lacks.
void ServerRecordTest::noRightsWithoutAGroup()
{
    // A database separate from `database_`, so this login gets no group here and holds only what
    // is granted below.
    const QString database = server_->CreateDatabase(QStringLiteral("bare"));
    QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
    {
        // Opening the owner's store must return Ready. The inner scope closes it before any grant
        // is made.
        detail::ServerStore owner(*ParseLocation(server_->Url(database))->server);
        QString problem;
        QCOMPARE(owner.Open(problem), detail::ServerState::Ready);
    }
    const QString login = server_->Value("PG_OPERATOR");
    // Only SELECT is granted, and only in this database, so the login can read its rights but hold
    // none of the four.
    QVERIFY(server_->AsSuperuser(
        QStringLiteral("GRANT SELECT ON ALL TABLES IN SCHEMA public TO %1").arg(login), database));
    const QString url = server_->Url(database, login);

    const Reader reader(url);
    const std::optional<Rights> rights = reader.ReadRights();
    QVERIFY2(rights, qPrintable(reader.Error()));
    QCOMPARE(rights->who, login);
    QVERIFY(!rights->record && !rights->note && !rights->sign && !rights->editNorms);

    detail::ServerStore store(*ParseLocation(url)->server);
    const Entry entry = Fresh();
    const Entry *entries[] = {&entry};
    QList<qint64> ids;
    QString problem;
    // Refused rather than an error. The problem text must end with the rule naming the right and
    // the group that holds it, and no id is returned.
    QCOMPARE(store.Write(entries, ids, problem), detail::ServerState::Refused);
    QVERIFY2(problem.endsWith(QStringLiteral("The role %1 has no right to record entries "
                                             "(granted to drumwater_operator).")
                                  .arg(login)),
             qPrintable(problem));
    QVERIFY(ids.isEmpty());
}

// A console that sends its own who and when, or a note's old text, gets the server's.
void ServerRecordTest::serverAttributesWhateverIsSent()
{
    // Raw statements as the operator, sending its own `note`, `recorded_by`, `received_at` and the
    // audit's `old_value`. All of these must be replaced by the server's values.
    As as(Url("PG_OPERATOR"), QStringLiteral("record-crafted"));
    QVERIFY2(as.Opened(), qPrintable(as.Why()));
    QString id;
    // `RETURNING id` fills `id` through `Exec`'s `first`, so the audit row below can point at this
    // entry.
    QSqlError error = as.Exec(
        QStringLiteral("INSERT INTO entry (uid, instant, calculator, unit, chloride_notices, "
                       "stop, steps, outcome, message, program_version, note, recorded_by, "
                       "received_at) VALUES (gen_random_uuid(), 0, 'ph-before', 'pH', 0, '', 0, "
                       "'fault', 'x', '1.0', 'first', 'lab_chemist', 1) RETURNING id"),
        &id);
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    error = as.Exec(QStringLiteral("INSERT INTO audit (entry_id, what, old_value, new_value, "
                                   "reason, instant, recorded_by, received_at) VALUES (%1, "
                                   "'note', 'forged', 'second', 'crafted', 0, 'lab_chemist', 1)")
                        .arg(id));
    QVERIFY2(!error.isValid(), qPrintable(error.text()));
    const QString login = server_->Value("PG_OPERATOR");
    // True when `received_at` lies from 0 to 600000 units before `journal_now()`. A sent value of
    // 1 would fail this unless the server replaced it.
    const QString recent = QStringLiteral("journal_now() - received_at BETWEEN 0 AND 600000");
    // One row is expected: the operator's login, `true`, and the note "second". The audit insert
    // therefore changed the entry's note as well.
    QCOMPARE(server_->Column(QStringLiteral("SELECT recorded_by || ' ' || (%1)::text || ' ' || "
                                            "note FROM entry WHERE id = %2")
                                 .arg(recent, id),
                             database_),
             QStringList{login + QStringLiteral(" true second")});
    // The history keeps "first", the note the entry really had, not the "forged" text that was
    // sent.
    QCOMPARE(server_->Column(QStringLiteral("SELECT recorded_by || ' ' || (%1)::text || ' ' || "
                                            "old_value FROM audit WHERE entry_id = %2")
                                 .arg(recent, id),
                             database_),
             QStringList{login + QStringLiteral(" true first")});
}

// Each row pairs a statement with a fragment the refusal's database text must contain. "is never
// deleted" is left loose so it fits either table's message when both are truncated.
void ServerRecordTest::rulesHoldForTheOwnerToo_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a history row changed")
        << "UPDATE audit SET reason = 'other'" << "the history is never changed";
    QTest::newRow("a history row deleted") << "DELETE FROM audit" << "the history is never deleted";
    QTest::newRow("the history truncated")
        << "TRUNCATE chain, audit" << "is never deleted";
    QTest::newRow("a link changed")
        << "UPDATE chain SET hash = repeat('0', 64)" << "the hash chain is never changed";
    QTest::newRow("a link deleted") << "DELETE FROM chain" << "the hash chain is never deleted";
    QTest::newRow("the chain truncated") << "TRUNCATE chain" << "the hash chain is never deleted";
    QTest::newRow("the norms' history written directly")
        << "INSERT INTO audit (what, subject, instant) VALUES ('limits', 'version 9: X ph', 0)"
        << "written by the server only";
    QTest::newRow("a note without its history")
        << "UPDATE entry SET note = 'changed' WHERE id = 1" << "a note changes only with its history";
    QTest::newRow("an entry's attribution changed")
        << "UPDATE entry SET recorded_by = 'someone' WHERE id = 1" << "never changed";
    QTest::newRow("a note replaced without a reason")
        << "INSERT INTO audit (entry_id, what, new_value, instant) VALUES (1, 'note', 'x', 0)"
        << "a note that replaces another needs a reason";
    QTest::newRow("a note replaced with a blank reason")
        << "INSERT INTO audit (entry_id, what, new_value, reason, instant) "
           "VALUES (1, 'note', 'x', ' \t', 0)"
        << "a note that replaces another needs a reason";
    QTest::newRow("approved by its recorder")
        << "INSERT INTO audit (entry_id, what, new_value, instant) VALUES (1, 'signature', "
           "'approved', 0)"
        << "an entry is approved by a second person, not by whoever recorded it";
}

// The journal's owner holds every grant: only the triggers stand between it and the record.
void ServerRecordTest::rulesHoldForTheOwnerToo()
{
    QFETCH(QString, statement);
    QFETCH(QString, refusal);
    // The owner holds every grant, so any refusal here must come from the triggers, not from
    // missing rights.
    As as(Owner(), QStringLiteral("record-rules"));
    QVERIFY2(as.Opened(), qPrintable(as.Why()));
    // Something in every table the statements aim at.
    const QSqlError noted = as.Exec(QStringLiteral(
        "INSERT INTO audit (entry_id, what, new_value, reason, instant) VALUES (1, 'note', "
        "'kept', 'rechecked', 0)"));
    QVERIFY2(!noted.isValid(), qPrintable(noted.text()));
    // One string made of the audit count, the chain count and entry 1's note. If it stays equal
    // before and after, nothing was changed, added or removed.
    const QString counts = QStringLiteral("SELECT (SELECT count(*) FROM audit) || ' ' || "
                                          "(SELECT count(*) FROM chain) || ' ' || "
                                          "(SELECT note FROM entry WHERE id = 1)");
    // Read through the superuser rather than through `as`, so the snapshot does not depend on the
    // owner's connection.
    const QString before = Superuser(counts, database_);
    const QSqlError error = as.Exec(statement);
    QVERIFY2(error.isValid(), "the statement was carried out");
    // 23000 is the integrity constraint violation class, the code the triggers refuse with here.
    QCOMPARE(error.nativeErrorCode(), QStringLiteral("23000"));
    QVERIFY2(error.databaseText().contains(refusal), qPrintable(error.databaseText()));
    QCOMPARE(Superuser(counts, database_), before);
}

// Through the store, as the writer and the sender do: a refusal is told as the rule, and
// nothing of it is kept.
void ServerRecordTest::noteReplacedOnlyWithAReason()
{
    detail::ServerStore store(*ParseLocation(Url("PG_OPERATOR"))->server);
    // Sample 0 already carries a note, so a new note replaces it and needs a reason.
    const Entry entry = Fresh(0); // with a note
    const Entry *entries[] = {&entry};
    QList<qint64> ids;
    QString problem;
    QCOMPARE(store.Write(entries, ids, problem), detail::ServerState::Ready);
    const qint64 id = ids.first();
    // An empty reason is refused, and the store reports the server's rule text rather than a bare
    // error.
    QCOMPARE(store.SetNote(id, QStringLiteral("replaced"), QString(), problem),
             detail::NoteResult::Refused);
    QVERIFY2(problem.contains(u"a note that replaces another needs a reason"), qPrintable(problem));
    QCOMPARE(store.SetNote(id, QStringLiteral("replaced"), QStringLiteral("the first was wrong"),
                           problem),
             detail::NoteResult::Saved);
    // No entry is expected to have an id 100000 above a fresh one, so the store must report that
    // the entry does not exist.
    QCOMPARE(store.SetNote(id + 100000, QStringLiteral("nowhere"), QStringLiteral("x"), problem),
             detail::NoteResult::NoSuchEntry);

    const Reader reader(Owner());
    const std::optional<QList<Change>> history = reader.History(id);
    QVERIFY2(history, qPrintable(reader.Error()));
    // Only one change is kept. The refused attempt left nothing in the history, and the saved one
    // holds the old note, the new text, the reason and the operator as recorder.
    QCOMPARE(history->size(), 1);
    QCOMPARE(history->first().kind, ChangeKind::Note);
    QCOMPARE(history->first().oldValue, entry.note);
    QCOMPARE(history->first().newValue, QStringLiteral("replaced"));
    QCOMPARE(history->first().reason, QStringLiteral("the first was wrong"));
    QCOMPARE(history->first().recordedBy, server_->Value("PG_OPERATOR"));
    QCOMPARE(reader.Read(id)->note, QStringLiteral("replaced"));
}

// The reviewer who recorded an entry may not approve it; a chemist may, and a later note shows.
void ServerRecordTest::approvedBySecondPerson()
{
    // Written as the reviewer, so that login is the entry's recorder and may not sign it, even
    // though its group may sign.
    detail::ServerStore store(*ParseLocation(Url("PG_REVIEWER"))->server);
    const Entry entry = Fresh();
    const Entry *entries[] = {&entry};
    QList<qint64> ids;
    QString problem;
    QCOMPARE(store.Write(entries, ids, problem), detail::ServerState::Ready);
    // The same statement is run first by the recorder and then by the chemist; only the login
    // differs.
    const QString approve = QStringLiteral("INSERT INTO audit (entry_id, what, new_value, reason, "
                                           "instant) VALUES (%1, 'signature', 'approved', 'ok', 0)")
                                .arg(ids.first());
    {
        // Each `As` lives in its own scope, so its named connection is removed before the next one
        // opens.
        As recorder(Url("PG_REVIEWER"), QStringLiteral("record-recorder"));
        QVERIFY2(recorder.Opened(), qPrintable(recorder.Why()));
        const QSqlError error = recorder.Exec(approve);
        QCOMPARE(error.nativeErrorCode(), QStringLiteral("23000"));
        // For a rule refusal, `RuleOrRight` returns the rule's text itself, not a message about a
        // missing right.
        QCOMPARE(detail::RuleOrRight(recorder.Db(), error, detail::Right::Sign),
                 QStringLiteral("an entry is approved by a second person, not by whoever "
                                "recorded it"));
    }
    {
        As second(Url("PG_CHEMIST"), QStringLiteral("record-second"));
        QVERIFY2(second.Opened(), qPrintable(second.Why()));
        const QSqlError error = second.Exec(approve);
        QVERIFY2(!error.isValid(), qPrintable(error.text()));
    }
    const QString view = QStringLiteral("SELECT signatures || ' ' || amended FROM entry_view "
                                        "WHERE id = %1")
                             .arg(ids.first());
    const QString signature = Superuser(view, database_);
    // The signature text names the chemist, followed by a time beginning with "20" and ending in
    // "Z". The trailing " 0" is `amended` before any later note.
    QVERIFY2(signature.startsWith(QStringLiteral("approved by %1 at 20")
                                      .arg(server_->Value("PG_CHEMIST"))) &&
                 signature.endsWith(u"Z 0"),
             qPrintable(signature));
    QCOMPARE(store.SetNote(ids.first(), QStringLiteral("after approval"),
                           QStringLiteral("rechecked"), problem),
             detail::NoteResult::Saved);
    // After a note is added, `amended` reads 1, so a change made after approval shows in the view.
    QVERIFY(Superuser(view, database_).endsWith(u"Z 1"));
}

// A password given for one connection is used for it alone, and shown nowhere: not in the
// server's log, not in a message of the program's.
void ServerRecordTest::passwordNeverShown()
{
    const QString role = server_->Value("PG_REVIEWER");
    const QString password = server_->Password(role);
    // At least 16 characters, so the first 8 plus "wrong" can never equal the real password.
    QVERIFY(password.size() >= 16);
    const QString wrongPassword = password.left(8) + QStringLiteral("wrong");
    const Location location = *ParseLocation(Url("PG_REVIEWER"));
    {
        QMutexLocker lock(&MessagesMutex);
        Messages.clear();
    }
    // Every message from here on is kept through `Keep`; the previous handler is saved and
    // restored once the connections are gone.
    const QtMessageHandler before = qInstallMessageHandler(Keep);
    QStringList problems;
    QString problem;
    {
        // Not the pass file's: a wrong password fails, and none at all is not looked up.
        const auto wrong =
            detail::ToWriteWithPassword(location, 1s, wrongPassword);
        QCOMPARE(wrong->OpenToWrite(problem), detail::Outcome::Refused);
        problems << problem;
        const auto none = detail::ToWriteWithPassword(location, 1s, QString());
        QCOMPARE(none->OpenToWrite(problem), detail::Outcome::Refused);
        problems << problem;
        const auto right = detail::ToWriteWithPassword(location, 1s, password);
        QCOMPARE(right->OpenToWrite(problem), detail::Outcome::Done);
        // A note on sample entry 1 proves that the right password's connection really writes.
        QCOMPARE(right->SetNote(1, QStringLiteral("signed in again"), QStringLiteral("checked"),
                                problem),
                 detail::NoteResult::Saved);
        problems << problem;
    }
    // Restored before the checks, so the test's own failures do not go to `Keep`.
    qInstallMessageHandler(before);
    // The newest history row is attributed to the reviewer, which shows the note was written over
    // the connection that used this password.
    QCOMPARE(Superuser(QStringLiteral("SELECT recorded_by FROM audit ORDER BY id DESC LIMIT 1"),
                       database_),
             role);
    // The log must not be empty, or the absence checks below would pass without meaning anything.
    QVERIFY(!server_->Log().isEmpty());
    QVERIFY(!server_->Log().contains(password.toUtf8()));
    QVERIFY(!server_->Log().contains(wrongPassword.toUtf8()));
    QMutexLocker lock(&MessagesMutex);
    // Searches the problems reported by each attempt and every message caught while `Keep` was
    // installed.
    for (const QString &text : problems + Messages)
        QVERIFY2(!text.contains(password) && !text.contains(wrongPassword),
                 "the password was shown");
}

// Two connections writing at once make one chain, each link after the other; a row changed
// behind the triggers' back is found.
void ServerRecordTest::chainHoldsUnderConcurrentWriters()
{
    const QString database = NewJournal(QStringLiteral("chain"));
    QVERIFY(!database.isEmpty());
    // Each run writes 15 rounds of two entries and then a note on the first of them. It stops at
    // the first failure, leaving `done` false.
    const auto write = [](const QString &url, bool &done) {
        detail::ServerStore store(*ParseLocation(url)->server);
        done = true;
        for (int n = 0; n < 15 && done; ++n) {
            // Sample indexes wrap with `% 4`, so rounds reuse samples 0 to 3, each with a new uid.
            const Entry first = Fresh(n % 4), second = Fresh((n + 1) % 4);
            const Entry *entries[] = {&first, &second};
            QList<qint64> ids;
            QString problem;
            done = store.Write(entries, ids, problem) == detail::ServerState::Ready &&
                   store.SetNote(ids.first(), QStringLiteral("note %1").arg(n),
                                 QStringLiteral("rechecked"), problem) == detail::NoteResult::Saved;
        }
    };
    bool ownerDone = false, operatorDone = false;
    {
        // The owner and the operator write to the same fresh journal at the same time, each
        // through its own store.
        std::thread owner(write, server_->Url(database), std::ref(ownerDone));
        std::thread person(write, server_->Url(database, server_->Value("PG_OPERATOR")),
                           std::ref(operatorDone));
        owner.join();
        person.join();
    }
    QVERIFY(ownerDone && operatorDone);
    const QString url = server_->Url(database);
    ChainCheck check = VerifyChain(url);
    QVERIFY2(check.read, qPrintable(check.error));
    QVERIFY2(check.intact, qPrintable(check.broken));
    // Every entry and every history row is expected to be one link.
    const qint64 rows = Superuser(QStringLiteral("SELECT (SELECT count(*) FROM entry) + "
                                                 "(SELECT count(*) FROM audit)"),
                                  database)
                            .toLongLong();
    QCOMPARE(check.links, rows);
    // Two writers times 15 rounds times 2 entries gives 60 entries (4 × 15). Two writers times 15
    // notes gives 30 history rows (2 × 15). Both are added to the samples recorded by
    // `NewJournal`.
    QCOMPARE(rows, qint64(Samples().size() + 4 * 15 + 2 * 15));
    // The head's sequence number equals the row count, so the links are numbered from 1 with no
    // gap.
    QCOMPARE(check.head.seq, rows);

    // The administrator, behind the triggers' back.
    QVERIFY(server_->AsSuperuser(QStringLiteral("ALTER TABLE entry DISABLE TRIGGER USER"), database));
    QVERIFY(server_->AsSuperuser(QStringLiteral("UPDATE entry SET message = 'forged' WHERE id = 3"),
                                 database));
    QVERIFY(server_->AsSuperuser(QStringLiteral("ALTER TABLE entry ENABLE TRIGGER USER"), database));
    check = VerifyChain(url);
    QVERIFY2(check.read, qPrintable(check.error));
    // The check names entry 3 and says its stored content no longer matches its link.
    QVERIFY(!check.intact);
    QVERIFY2(check.broken.startsWith(u"entry 3 (uid ") &&
                 check.broken.contains(u"does not match its content"),
             qPrintable(check.broken));
}

// A journal of the layout before the record: its entries keep no attribution and no history, and
// are linked in the order of their ids; what comes later links after them. The chain's content is
// the one the trigger was written with.
void ServerRecordTest::olderJournalLinkedWhenMigrated()
{
    const QString database = server_->CreateDatabase(QStringLiteral("older"));
    QVERIFY2(!database.isEmpty(), qPrintable(server_->Error()));
    const QString url = server_->Url(database);
    {
        As as(url, QStringLiteral("record-older"));
        QVERIFY2(as.Opened(), qPrintable(as.Why()));
        QSqlError error;
        // The table and the first three migrations, with their versions, are written in one
        // transaction, leaving a database at an older layout.
        QVERIFY(detail::Run(as.Db(), QStringLiteral("BEGIN"), error));
        QVERIFY(detail::Run(as.Db(), QStringLiteral("CREATE TABLE journal_layout "
                                                    "(version integer NOT NULL)"),
                            error));
        for (const detail::Migration &step : detail::ServerMigrations().first(3)) {
            QVERIFY2(detail::RunStatements(as.Db(), step, error), qPrintable(error.text()));
            QVERIFY(detail::Run(as.Db(),
                                QStringLiteral("INSERT INTO journal_layout VALUES (%1)")
                                    .arg(step.version),
                                error));
        }
        // Three entries written without attribution or arrival time, as the older layout allowed.
        for (int n = 0; n < 3; ++n)
            QVERIFY2(detail::Run(as.Db(),
                                 QStringLiteral("INSERT INTO entry (uid, instant, calculator, "
                                                "unit, chloride_notices, stop, steps, outcome, "
                                                "message, program_version, note) VALUES "
                                                "(gen_random_uuid(), %1, 'ph-before', 'pH', 0, "
                                                "'', 0, 'fault', 'x', '1.0', 'old %1')")
                                     .arg(n),
                                 error),
                     qPrintable(error.text()));
        QVERIFY(detail::Run(as.Db(), QStringLiteral("COMMIT"), error));
    }
    detail::ServerStore store(*ParseLocation(url)->server);
    QString problem;
    // Opening the store brings the layout forward. The three older entries keep null attribution
    // and are linked in id order 1, 2, 3.
    QCOMPARE(store.Open(problem), detail::ServerState::Ready);
    QCOMPARE(server_->Column(QStringLiteral("SELECT count(*) FROM entry WHERE recorded_by IS NULL "
                                            "AND received_at IS NULL"),
                             database),
             QStringList{QStringLiteral("3")});
    QCOMPARE(server_->Column(QStringLiteral("SELECT string_agg(entry_id::text, ',' ORDER BY seq) "
                                            "FROM chain"),
                             database),
             QStringList{QStringLiteral("1,2,3")});
    QCOMPARE(store.SetNote(2, QStringLiteral("new"), QStringLiteral("rechecked"), problem),
             detail::NoteResult::Saved);
    const Entry entry = Fresh();
    const Entry *entries[] = {&entry};
    QList<qint64> ids;
    QCOMPARE(store.Write(entries, ids, problem), detail::ServerState::Ready);
    const ChainCheck check = VerifyChain(url);
    QVERIFY2(check.read, qPrintable(check.error));
    QVERIFY2(check.intact, qPrintable(check.broken));
    // Five links: the three older entries, the new note on entry 2, and the new entry.
    QCOMPARE(check.links, qint64(5));
    const Reader reader(url);
    const std::optional<QList<Change>> history = reader.History(1);
    // Entry 1 was never changed after the migration, so its history is present but empty.
    QVERIFY(history && history->isEmpty());

    // The trigger computes ServerChainContent's expressions, word for word.
    const QString definition =
        Superuser(QStringLiteral("SELECT pg_get_functiondef('journal_link'::regproc)"), database)
            .simplified();
    QVERIFY(definition.contains(detail::ServerChainContent(detail::ChainTable::Entry)));
    QVERIFY(definition.contains(detail::ServerChainContent(detail::ChainTable::Audit)));
}

// Setting the roles up again changes nothing and fails nothing; a file has no roles.
void ServerRecordTest::setupRolesAgainAndOnAFile()
{
    ChangeOutcome again = SetupRoles(Owner());
    QCOMPARE(again.status, ChangeStatus::Done);
    // The second run must also report Done.
    again = SetupRoles(Owner());
    QCOMPARE(again.status, ChangeStatus::Done);
    // Still exactly three policies on `audit` after two runs, so the second run added none.
    QCOMPARE(server_->Column(QStringLiteral("SELECT count(*) FROM pg_policies WHERE "
                                            "tablename = 'audit'"),
                             database_),
             QStringList{QStringLiteral("3")});
    // A path to an SQLite file in the temporary directory; rights exist only on a server.
    const ChangeOutcome file = SetupRoles(data_.filePath(QStringLiteral("journal.sqlite")));
    QCOMPARE(file.status, ChangeStatus::Refused);
    QVERIFY2(file.message.contains(u"server only"), qPrintable(file.message));
    // Someone who does not own the journal may not hand its rights out.
    const ChangeOutcome stranger = SetupRoles(Url("PG_CHEMIST"));
    QCOMPARE(stranger.status, ChangeStatus::Refused);
    QVERIFY2(stranger.message.contains(server_->Value("PG_CHEMIST")), qPrintable(stranger.message));
}

// On a server of its own, where no group role exists yet: an owner without CREATEROLE is told to
// ask for it and nothing is made; with it, two setups at once make the roles once.
void ServerRecordTest::setupRolesNamesWhatIsMissing()
{
    // A server of its own, so group roles from the shared server cannot exist here.
    test_server::OwnServer own;
    test_server::Server &server = own.server();
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    const QString owner = server.Value("PGUSER");
    const QString first = server.CreateDatabase(QStringLiteral("first"));
    const QString second = server.CreateDatabase(QStringLiteral("second"));
    QVERIFY2(!first.isEmpty() && !second.isEmpty(), qPrintable(server.Error()));
    // Roles belong to the whole cluster, so they are counted from the "postgres" database,
    // whichever journal made them.
    const QString groups = QStringLiteral("SELECT count(*) FROM pg_roles WHERE rolname IN "
                                          "('drumwater_operator', 'drumwater_reviewer', "
                                          "'drumwater_chemist')");

    // Without CREATEROLE the refusal must contain the exact statement to ask an administrator for,
    // and no group may have been made.
    QVERIFY(server.AsSuperuser(QStringLiteral("ALTER ROLE %1 NOCREATEROLE").arg(owner)));
    const ChangeOutcome refused = SetupRoles(server.Url(first));
    QCOMPARE(refused.status, ChangeStatus::Refused);
    QVERIFY2(refused.message.contains(QStringLiteral("ALTER ROLE %1 CREATEROLE").arg(owner)),
             qPrintable(refused.message));
    QCOMPARE(server.Column(groups, QStringLiteral("postgres")), QStringList{QStringLiteral("0")});

    QVERIFY(server.AsSuperuser(QStringLiteral("ALTER ROLE %1 CREATEROLE").arg(owner)));
    ChangeOutcome outcomes[2];
    {
        // Two setups on two databases at once, each needing the same three cluster-wide groups.
        // Both must succeed, and exactly three groups must exist afterwards.
        std::thread one([&] { outcomes[0] = SetupRoles(server.Url(first)); });
        std::thread two([&] { outcomes[1] = SetupRoles(server.Url(second)); });
        one.join();
        two.join();
    }
    for (const ChangeOutcome &outcome : outcomes)
        QVERIFY2(outcome.status == ChangeStatus::Done, qPrintable(outcome.message));
    QCOMPARE(server.Column(groups, QStringLiteral("postgres")), QStringList{QStringLiteral("3")});
}

// Runs the tests without a GUI application. The .moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(ServerRecordTest)
#include "server_record_test.moc"
