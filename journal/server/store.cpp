/*
 * Opens and keeps one PostgreSQL connection through Qt's QPSQL driver, and writes journal entries
 * and notes over it. Open connects, migrates the schema, checks its version and prepares the four
 * entry statements. Write, SetNote and Transact call Open first and run their work on that
 * connection. Failures go through Fail, which sorts them into Unreachable or Refused, builds the
 * operator's sentence, closes the connection and records the state that LastFault reports later.
 * The libpq socket is kept under a mutex so that Interrupt can shut it down from another thread.
 */
#include "journal/server/store.h"

#include "journal/audit_store.h"
#include "journal/entry_statements.h"
#include "journal/extended_bytes.h"
#include "journal/server/refusal.h"
#include "journal/server/schema.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>
#include <atomic>
#include <libpq-fe.h>
#include <sys/socket.h>

namespace journal::detail {

namespace {

const QString kDriver = QStringLiteral("QPSQL");

QString ConnectionName()
{
    // Qt keys its connections by name, so each store takes a fresh number, atomic so that stores
    // made in different threads never share one: the first store gets "journal-server-1".
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-server-%1").arg(++serial);
}

QString Detail(const QSqlError &error)
{
    // The server's own message is used when there is one, else Qt's; simplified folds line breaks
    // and runs of spaces so the problem stays on one line.
    const QString text = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return text.simplified();
}

QString Problem(const QString &name, ServerState state, const QSqlError &error)
{
    return state == ServerState::Unreachable
               ? QStringLiteral("The journal server %1 cannot be reached: %2").arg(name, Detail(error))
               : QStringLiteral("The journal server %1 refused: %2").arg(name, Detail(error));
}

} // namespace

QSqlDatabase AddServerDatabase(const Server &server, const QString &connection)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, connection);
    db.setHostName(server.host);
    db.setPort(server.port);
    db.setUserName(server.user);
    db.setDatabaseName(server.database);
    // A server that does not answer at all holds a connection attempt for as long as the
    // network does: a program leaving waits at most this for its sender.
    QString options = server.options;
    // A connect_timeout already in the server's options wins. Otherwise 10 seconds is added, with
    // a ';' only when the options already hold something: "sslmode=require" becomes
    // "sslmode=require;connect_timeout=10", and an empty string becomes just "connect_timeout=10".
    if (!options.contains(QStringLiteral("connect_timeout=")))
        options += QStringLiteral("%1connect_timeout=10").arg(options.isEmpty() ? "" : ";");
    db.setConnectOptions(options);
    return db;
}

Server WithoutPasswordFile(const Server &server)
{
    Server without = server;
    // Any passfile the options already name is dropped, so only the one appended below is left:
    // "sslmode=require;passfile=/a" keeps "sslmode=require" and gains the new entry.
    QStringList options = server.options.split(u';', Qt::SkipEmptyParts);
    options.removeIf([](const QString &option) { return option.startsWith(u"passfile="); });
    // A path nobody can create (procfs takes no new files): libpq finds no file there and says
    // nothing, where /dev/null would have it warn on stderr that it is not a plain file.
    options << QStringLiteral("passfile=/proc/drumwater-no-password-file");
    without.options = options.join(u';');
    return without;
}

ServerStore::ServerStore(const Server &server) : server_(server), name_(ConnectionName()) {}

// The server's password file is set aside, so this connection can only be made with the given
// password.
ServerStore::ServerStore(const Server &server, const QString &password)
    : server_(WithoutPasswordFile(server)), name_(ConnectionName()), withPassword_(true),
      password_(password)
{
}

ServerStore::~ServerStore()
{
    Close();
}

QString ServerStore::Name() const
{
    return server_.Name();
}

void ServerStore::Interrupt()
{
    // Holding the mutex keeps Close from resetting socket_ while shutdown runs; shutdown wakes a
    // read or write blocked on the socket in the connection's thread without closing the
    // descriptor.
    std::lock_guard lock(socketMutex_);
    if (socket_ >= 0)
        ::shutdown(socket_, SHUT_RDWR);
}

void ServerStore::Close()
{
    {
        std::lock_guard lock(socketMutex_);
        // socket_ is forgotten before the connection closes, so a later Interrupt cannot shut down
        // a descriptor number the system may have handed to something else.
        socket_ = -1;
    }
    // The prepared statements belong to db_ and are released before it is closed and removed.
    insertEntry_ = QSqlQuery();
    insertInput_ = QSqlQuery();
    findEntry_ = QSqlQuery();
    setNote_ = QSqlQuery();
    // The password serves one connection: once it is cleared, a later Open is refused instead of
    // reconnecting without it.
    if (withPassword_)
        password_.clear();
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

ServerState ServerStore::Fail(const QSqlError &error, QString &problem)
{
    // The error is sorted while db_ still holds the connection, before Close discards it.
    const ServerState state =
        IsUnreachable(db_, error) ? ServerState::Unreachable : ServerState::Refused;
    problem = Problem(Name(), state, error);
    Close();
    return last_ = state;
}

ServerState ServerStore::Open(QString &problem)
{
    // An open connection is reused and Open does no work, which lets Write, SetNote and Transact
    // call it every time.
    if (db_.isValid() && db_.isOpen())
        return ServerState::Ready;
    if (!QSqlDatabase::isDriverAvailable(kDriver)) {
        problem = QStringLiteral("The journal server %1 cannot be used: Qt's PostgreSQL driver is "
                                 "not installed (Debian package libqt6sql6-psql).")
                      .arg(Name());
        return last_ = ServerState::Refused;
    }
    // A password store whose password an earlier Close cleared ends here.
    if (withPassword_ && password_.isEmpty()) {
        problem = QStringLiteral("The journal server %1 refused: no password was given for "
                                 "this connection.")
                      .arg(Name());
        Close();
        return last_ = ServerState::Refused;
    }
    db_ = AddServerDatabase(server_, name_);
    if (withPassword_)
        db_.setPassword(password_);
    QElapsedTimer connecting;
    connecting.start();
    if (!db_.open()) {
        // Qt's driver lets go of libpq's connection, and with it of where the attempt stopped.
        const ServerState state =
            WhyNotOpened(server_, std::chrono::milliseconds(connecting.elapsed()));
        problem = Problem(Name(), state, db_.lastError());
        Close();
        return last_ = state;
    }
    // Qt names the handle's type as the compiler does: PGconn is struct pg_conn.
    if (const QVariant handle = db_.driver()->handle();
        qstrcmp(handle.typeName(), "pg_conn*") == 0 || qstrcmp(handle.typeName(), "PGconn*") == 0) {
        std::lock_guard lock(socketMutex_);
        socket_ = PQsocket(*static_cast<PGconn *const *>(handle.data()));
    }
    QSqlError error;
    // Migration runs before the version is read, so the version compared is the one after any
    // upgrade this program makes; a negative version means it could not be read.
    if (!MigrateServer(db_, error))
        return Fail(error, problem);
    const int version = ServerSchemaVersion(db_, error);
    if (version < 0)
        return Fail(error, problem);
    if (version > kServerSchemaVersion) {
        problem = QStringLiteral("The journal server %1 holds a journal of a newer version of the "
                                 "program (layout %2; this version knows up to %3).")
                      .arg(Name())
                      .arg(version)
                      .arg(kServerSchemaVersion);
        Close();
        return ServerState::Refused;
    }
    // Statements are prepared only once the schema is at a version this program knows.
    if (!Prepare(error))
        return Fail(error, problem);
    return ServerState::Ready;
}

bool ServerStore::Prepare(QSqlError &error)
{
    return PrepareEntryStatements(db_, {insertEntry_, insertInput_, findEntry_, setNote_}, error);
}

bool ServerStore::WriteOne(const Entry &entry, qint64 &id, bool &added, QSqlError &error)
{
    return WriteEntry({insertEntry_, insertInput_, findEntry_, setNote_}, norms_.norms, entry, id,
                      added, error);
}

ServerState ServerStore::Write(std::span<const Entry *const> entries, QList<qint64> &ids,
                               QString &problem, qint64 *added)
{
    const ServerState state = Open(problem);
    if (state != ServerState::Ready)
        return state;
    // ids may already hold earlier batches' ids; remembering its size lets a failure take back
    // just this batch's.
    const qsizetype before = ids.size();
    qint64 fresh = 0;
    QSqlError error;
    bool written = db_.transaction();
    if (!written)
        error = db_.lastError();
    // The norms are read again inside this same transaction, and only when AnyPoint holds for the
    // entries.
    if (written && AnyPoint(entries))
        written = norms_.Refresh(db_, error);
    // The first failure stops the loop; written then carries it past the commit to the rollback.
    for (const Entry *entry : entries) {
        if (!written)
            break;
        qint64 id = 0;
        bool isNew = false;
        written = WriteOne(*entry, id, isNew, error);
        if (written) {
            ids.append(id);
            fresh += isNew ? 1 : 0;
        }
    }
    if (written && !db_.commit()) {
        written = false;
        error = db_.lastError();
    }
    if (written) {
        // added grows only after the commit succeeds, so a failed batch never counts toward it.
        if (added)
            *added += fresh;
        return ServerState::Ready;
    }
    // For example, with 3 ids before and a batch of 2 whose second write fails, ids goes from 4
    // back to 3.
    ids.resize(before);
    db_.rollback();
    // A role without the right to record: the sentence that names the right it lacks.
    if (error.nativeErrorCode() == u"42501" && !IsUnreachable(db_, error)) {
        if (const std::optional<QString> why = RuleOrRight(db_, error, Right::Record)) {
            Fail(error, problem);
            problem = QStringLiteral("The journal server %1 refused: %2").arg(Name(), *why);
            return ServerState::Refused;
        }
    }
    return Fail(error, problem);
}

NoteResult ServerStore::SetNote(qint64 id, const QString &note, const QString &reason,
                                    QString &problem)
{
    if (Open(problem) != ServerState::Ready)
        return NoteResult::Failed;
    QString refusal;
    QSqlError error;
    // The server's trigger takes the note it replaces, under the entry's lock, and applies the
    // new one.
    const NoteResult result =
        InsertNote(db_, Dialect::Server, id, note, reason, StampHere(), refusal, error);
    // A rule or right the server names is reported as Refused and leaves the connection open;
    // anything else goes through Fail, which closes it.
    if (result == NoteResult::Refused || result == NoteResult::Failed) {
        if (!IsUnreachable(db_, error)) {
            if (const std::optional<QString> why = RuleOrRight(db_, error, Right::Note)) {
                problem = QStringLiteral("The journal server %1 did not take the note: %2")
                              .arg(Name(), *why);
                return NoteResult::Refused;
            }
        }
        Fail(error, problem);
        return NoteResult::Failed;
    }
    return result;
}

namespace {

Outcome OutcomeOf(ServerState state)
{
    // Refused leaves the switch and ends below as Refused, as does any value the cases do not
    // name.
    switch (state) {
    case ServerState::Ready:
        return Outcome::Done;
    case ServerState::Unreachable:
        return Outcome::Later;
    case ServerState::Refused:
        break;
    }
    return Outcome::Refused;
}

} // namespace

Outcome ServerStore::OpenToWrite(QString &problem)
{
    return OutcomeOf(Open(problem));
}

Outcome ServerStore::WriteBatch(std::span<const Entry *const> entries, QList<qint64> &ids,
                                QString &problem, qint64 *added)
{
    return OutcomeOf(Write(entries, ids, problem, added));
}

Outcome ServerStore::Transact(const std::function<Step(QSqlDatabase &db, QSqlError &error)> &work,
                              QString &problem)
{
    const ServerState state = Open(problem);
    if (state != ServerState::Ready)
        return OutcomeOf(state);
    QSqlError error;
    bool done = db_.transaction();
    if (!done)
        error = db_.lastError();
    // Changes of the norms one after the other, each reading what the one before committed: a
    // new version's number and what is in force.
    if (done) {
        QSqlQuery lock(db_);
        // This transaction-scoped advisory lock, with one fixed key for every call, makes Transact
        // calls on all connections wait for each other; PostgreSQL releases it at commit or
        // rollback.
        done = lock.exec(QStringLiteral("SELECT pg_advisory_xact_lock(4127005204)"));
        if (!done)
            error = lock.lastError();
    }
    Step step = Step::Fail;
    if (done) {
        step = work(db_, error);
        done = step != Step::Fail;
    }
    if (done && step == Step::Commit && !db_.commit()) {
        done = false;
        error = db_.lastError();
    }
    // A Refuse ends rolled back yet Done: it skips the commit, rolls back, and done is still true.
    // Only a Fail, from work or the database, reaches Fail.
    if (done && step == Step::Commit)
        return Outcome::Done;
    db_.rollback();
    if (done)
        return Outcome::Done;
    return OutcomeOf(Fail(error, problem));
}

const NormsCache *ServerStore::FreshNorms()
{
    // FreshNorms never opens a connection; with none open it has no norms to give.
    if (!db_.isValid() || !db_.isOpen())
        return nullptr;
    QSqlError error;
    if (norms_.Refresh(db_, error))
        return &norms_;
    QString problem; // the next attempt to send tells it
    // Fail closes the connection, so the next Open reconnects rather than reusing the one that
    // failed.
    Fail(error, problem);
    return nullptr;
}

WriteFault ServerStore::LastFault() const
{
    // Only Refused is lasting; Unreachable and the initial Ready both read as "unreachable", worth
    // another try.
    if (last_ == ServerState::Refused)
        return {QStringLiteral("refused"), true};
    return {QStringLiteral("unreachable"), false};
}

} // namespace journal::detail
