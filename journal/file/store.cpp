/*
 * Opens a journal file for writing and writes entries, notes and other changes to it, each in its
 * own BEGIN IMMEDIATE transaction that links pending rows before COMMIT. Open first judges a
 * non-empty file through a read-only connection, so a damaged or newer file is not altered. It
 * then opens the writing connection, turns on WAL, migrates and prepares statements; a damaged
 * file is moved aside and a new one started. Failures become a sentence from Reason and a brief
 * plus lasting flag in fault_, which the write methods map to Refused or Later. Each write path
 * opens the file on demand, and after a writer's crash a background integrity check runs beside
 * the writes.
 */
#include "journal/file/store.h"

#include "journal/audit_store.h"
#include "journal/entry_statements.h"
#include "journal/extended_bytes.h"
#include "journal/file/schema.h"
#include "journal/file/sqlite_error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlDriver>
#include <QVariant>
#include <atomic>
#include <sqlite3.h>
#include <thread>

namespace journal::detail {

namespace {

const QString kDriver = QStringLiteral("QSQLITE");

// Qt keys connections by name across the process, so each Store gets its own, such as
// journal-writer-1 and then journal-writer-2; the atomic counter keeps names distinct across
// threads.
QString ConnectionName()
{
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-writer-%1").arg(++serial);
}

} // namespace

// The result of one try at opening: kind picks Open's message, version is set for Ready and Newer,
// and code is set only through Failed().
struct Store::Attempt
{
    enum Kind
    {
        Ready,
        Damaged,
        Newer,
        Foreign, // not an SQLite database, or another program's
        Failed,
    } kind = Failed;
    QString reason; // why it is damaged or failed, for the message
    int version = 0;
    int code = -1; // SQLite's primary result code, when it failed
};

// leaving may be null; when it is set and reads true, lock waits and the WAL retry give up at
// once.
Store::Store(const QString &path, std::chrono::milliseconds busyTimeout,
             const std::atomic<bool> *leaving, std::function<void(const QString &)> damaged)
    : path_(path), busyTimeout_(busyTimeout), damaged_(std::move(damaged)),
      name_(ConnectionName()), leaving_(leaving)
{}

// The short label kept as the brief in fault_ and in OpenReport; any code not listed, including -1
// for an error without one, falls to "write error".
QString BriefReason(int primaryCode)
{
    switch (primaryCode) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return QStringLiteral("locked");
    case SQLITE_READONLY:
        return QStringLiteral("read-only");
    case SQLITE_CANTOPEN:
        return QStringLiteral("cannot open");
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return QStringLiteral("no access");
    case SQLITE_FULL:
        return QStringLiteral("disk full");
    case SQLITE_IOERR:
        return QStringLiteral("disk error");
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return QStringLiteral("damaged");
    default:
        return QStringLiteral("write error");
    }
}

QString LockedBrief()
{
    return BriefReason(SQLITE_BUSY);
}

WriteFault Store::LastFault() const
{
    return fault_;
}

// Only corruption and not-a-database count as lasting, so later writes return Refused for them and
// Later for every other error.
void Store::Remember(const QSqlError &error)
{
    fault_ = {BriefReason(PrimaryCode(error)), IsDamage(error)};
}

// SQLite's own busy timeout cannot be cut short: a program leaving would wait it out. This one
// polls the same way and gives up at once when the Journal leaves, so its entries are spooled.
void Store::WaitForLocks()
{
    // Only SQLite's driver hands out a sqlite3* handle; with any other handle, SQLite's own busy
    // timeout stays in place.
    const QVariant handle = db_.driver()->handle();
    if (qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return;
    sqlite3 *db = *static_cast<sqlite3 *const *>(handle.data());
    if (!db)
        return;
    sqlite3_busy_handler(
        db,
        [](void *self, int count) -> int {
            Store &store = *static_cast<Store *>(self);
            const auto now = std::chrono::steady_clock::now();
            // SQLite passes count 0 on the first call of each new wait for a lock, so every wait
            // gets a fresh deadline.
            if (count == 0)
                store.busyUntil_ = now + store.busyTimeout_;
            // Returning 0 makes SQLite give up with SQLITE_BUSY, and returning 1 makes it try
            // again after the sleep.
            if (now >= store.busyUntil_ || (store.leaving_ && store.leaving_->load()))
                return 0;
            // With a 5000 ms timeout, this gives ten 2 ms sleeps and then about 249 sleeps of 20
            // ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(count < 10 ? 2 : 20));
            return 1;
        },
        this);
}

Store::~Store()
{
    Close();
}

void Store::Close()
{
    // check_ is released before mark_ because check_'s completion callback holds a raw pointer to
    // the mark.
    check_.reset();
    mark_.reset();
    insertEntry_ = QSqlQuery();
    insertInput_ = QSqlQuery();
    setNote_ = QSqlQuery();
    findEntry_ = QSqlQuery();
    // db_ is replaced by an empty handle before removeDatabase, since Qt expects no handle to a
    // connection to remain when it is removed.
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

// Builds the text that follows "cannot be written now:" and appends SQLite's own words when there
// are any, for example "another program kept it locked for more than 5 s (SQLite: …)" with a 5000
// ms timeout.
QString Store::Reason(const QSqlError &error) const
{
    QString reason;
    switch (PrimaryCode(error)) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        reason = QStringLiteral("another program kept it locked for more than %1 s")
                     .arg(double(busyTimeout_.count()) / 1000.0);
        break;
    case SQLITE_READONLY:
        reason = QStringLiteral("it is read-only");
        break;
    case SQLITE_CANTOPEN: {
        // SQLite must create the file and its logs in the folder, so a folder that cannot be
        // written is named as the cause.
        const QFileInfo folder(QFileInfo(path_).absolutePath());
        reason = folder.isWritable()
                     ? QStringLiteral("the file cannot be opened or created")
                     : QStringLiteral("its folder %1 is read-only").arg(folder.filePath());
        break;
    }
    case SQLITE_PERM:
    case SQLITE_AUTH:
        reason = QStringLiteral("access to it is denied");
        break;
    case SQLITE_FULL:
        reason = QStringLiteral("the disk is full");
        break;
    case SQLITE_IOERR:
        reason = QStringLiteral("reading or writing it failed: the disk may be full or failing");
        break;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        reason = QStringLiteral("it is not a sound database");
        break;
    default:
        reason = QStringLiteral("the database refused it");
        break;
    }
    // The driver's own text is preferred, and Qt's combined text is used when that is empty.
    const QString detail = error.databaseText().isEmpty() ? error.text() : error.databaseText();
    return detail.isEmpty() ? reason : QStringLiteral("%1 (SQLite: %2)").arg(reason, detail);
}

bool Store::Exec(const QString &statement, QSqlError &error)
{
    QSqlQuery query(db_);
    if (query.exec(statement))
        return true;
    error = query.lastError();
    return false;
}

// Damage becomes Damaged so that Open moves the file aside; any other error is Failed and keeps
// its primary code for the brief.
Store::Attempt Store::Failed(const QSqlError &error) const
{
    return {IsDamage(error) ? Attempt::Damaged : Attempt::Failed, Reason(error), 0,
            PrimaryCode(error)};
}

// Cheap whatever the file's size: every Run's opening goes through here.
Store::Attempt Store::Judge(QSqlDatabase &db) const
{
    // A Damaged verdict that carries an SQLite error is classed by that error, so a busy error met
    // while checking becomes Failed, not Damaged.
    const CheapVerdict verdict = CheckCheaply(db);
    switch (verdict.kind) {
    case CheapVerdict::Journal:
        break;
    case CheapVerdict::Newer:
        return {Attempt::Newer, {}, verdict.version};
    case CheapVerdict::Foreign:
        return {Attempt::Foreign, QStringLiteral("it is another program's SQLite database")};
    case CheapVerdict::Damaged:
        if (verdict.error.isValid())
            return Failed(verdict.error);
        return {Attempt::Damaged, verdict.reason};
    case CheapVerdict::Failed:
        return Failed(verdict.error);
    }
    return {Attempt::Ready, {}, verdict.version};
}

// A connection that cannot write never checkpoints its log into the file when it closes, nor
// deletes the log: a damaged file is moved aside as it was found, and a newer program's file is
// left as it is (an empty log and its index may stay beside it, which SQLite takes for none).
// Nothing when such a connection cannot judge the file (a log to roll back).
std::optional<Store::Attempt> Store::JudgeUnchanged()
{
    // The check uses a separate connection name, so it never touches the writing connection
    // registered under name_.
    const QString name = name_ + QStringLiteral("-check");
    std::optional<Attempt> attempt;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(kDriver, name);
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
                                 .arg(busyTimeout_.count()));
        attempt = db.open() ? Judge(db) : Failed(db.lastError());
        // A read-only error here leaves nothing, and Connect then judges the file on the writing
        // connection instead.
        if (attempt->kind == Attempt::Failed && attempt->code == SQLITE_READONLY)
            attempt.reset();
        db.close();
    }
    // db is closed and out of scope before removeDatabase, so no handle to the check connection
    // remains.
    QSqlDatabase::removeDatabase(name);
    return attempt;
}

Store::Attempt Store::Connect()
{
    // Without SQLite's header a file is someone else's: neither opened nor moved.
    if (ReadStart(path_) == FileStart::Other)
        return {Attempt::Foreign, QStringLiteral("it is not an SQLite database")};
    bool judged = false;
    // An absent or empty file skips the read-only check, because the writing connection creates
    // it; judged is true only when that check returned an Attempt, which by then was Ready.
    if (QFileInfo(path_).size() > 0) {
        const std::optional<Attempt> attempt = JudgeUnchanged();
        if (attempt && attempt->kind != Attempt::Ready)
            return *attempt;
        judged = attempt.has_value();
    }
    // The mark is made before the writing connection opens; CheckAfterCrash later asks it whether
    // an earlier writer ended without closing.
    mark_ = std::make_unique<WriterMark>(path_);
    db_ = QSqlDatabase::addDatabase(kDriver, name_);
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeout_.count()));
    if (!db_.open())
        return Failed(db_.lastError());
    WaitForLocks();
    if (!judged) {
        const Attempt attempt = Judge(db_);
        if (attempt.kind != Attempt::Ready)
            return attempt;
    }
    QSqlError error;

    // WAL lets readers and one writer work at once; FULL makes each commit survive a power cut.
    // Programs that open a new file at once meet SQLite's lock while one of them turns on the
    // log, where no busy handler is asked: try again, as the busy timeout would.
    {
        QSqlQuery mode(db_);
        const auto until = std::chrono::steady_clock::now() + busyTimeout_;
        while (!mode.exec(QStringLiteral("PRAGMA journal_mode = WAL")) || !mode.next()) {
            const int code = PrimaryCode(mode.lastError());
            if ((code != SQLITE_BUSY && code != SQLITE_LOCKED) ||
                std::chrono::steady_clock::now() >= until || (leaving_ && leaving_->load()))
                return Failed(mode.lastError());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // SQLite answers with the mode it actually uses, such as "memory" for an in-memory
        // database, and only "wal" is accepted.
        if (mode.value(0).toString().compare(u"wal", Qt::CaseInsensitive) != 0)
            return {Attempt::Failed, QStringLiteral("it cannot keep a write-ahead log (mode %1)")
                                         .arg(mode.value(0).toString())};
    }
    // Migrate comes before Prepare, so the statements are prepared against the current layout, and
    // linking comes last because it reads the migrated tables.
    if (!Exec(QStringLiteral("PRAGMA synchronous = FULL"), error) ||
        !Exec(QStringLiteral("PRAGMA foreign_keys = ON"), error) || !Migrate(db_, error) ||
        !Prepare(error) || !LinkAfterOpening(error))
        return Failed(error);
    return {Attempt::Ready, {}, kSchemaVersion};
}

// Entries of an earlier layout, or of a program that ended between its write and its links,
// are linked at once; a journal with nothing to link is opened without taking the write lock.
bool Store::LinkAfterOpening(QSqlError &error)
{
    {
        QSqlQuery pending(db_);
        // Work is pending when entry or audit holds an id above the highest one chain records;
        // coalesce makes an empty chain count as 0, so entry id 1 is pending.
        if (!pending.exec(QStringLiteral(
                "SELECT EXISTS (SELECT 1 FROM entry WHERE id > "
                "coalesce((SELECT max(entry_id) FROM chain), 0)) OR EXISTS (SELECT 1 FROM audit "
                "WHERE id > coalesce((SELECT max(audit_id) FROM chain), 0))")) ||
            !pending.next()) {
            error = pending.lastError();
            return false;
        }
        if (!pending.value(0).toBool())
            return true;
    }
    // The check above ran outside any transaction; LinkPending runs under the write lock that
    // BEGIN IMMEDIATE takes at once.
    bool done = Exec(QStringLiteral("BEGIN IMMEDIATE"), error) && LinkPending(db_, error) &&
                Exec(QStringLiteral("COMMIT"), error);
    if (!done) {
        // The rollback's own error is dropped, so error keeps the first failure.
        QSqlError ignored;
        Exec(QStringLiteral("ROLLBACK"), ignored);
    }
    return done;
}

bool Store::Prepare(QSqlError &error)
{
    return PrepareEntryStatements(db_, {insertEntry_, insertInput_, findEntry_, setNote_}, error);
}

// The messages say what is wrong with the file; where the Runs go meanwhile is the writer's to say.
OpenReport Store::Open()
{
    // Each report gives, in order: usable, the message, whether the fault lasts, the brief, and
    // whether a background check started.
    if (path_.isEmpty())
        return {false, QStringLiteral("The journal has no place: no folder for application data "
                                      "is known."),
                true, QStringLiteral("no folder")};
    if (!QSqlDatabase::isDriverAvailable(kDriver))
        return {false, QStringLiteral("The journal %1 cannot be opened: Qt's SQLite driver is not "
                                      "installed (Debian package libqt6sql6-sqlite).")
                           .arg(path_),
                true, QStringLiteral("no driver")};
    const QString folder = QFileInfo(path_).absolutePath();
    // A folder that cannot be created is not marked lasting, so later writes return Later rather
    // than Refused.
    if (!QDir().mkpath(folder))
        return {false, QStringLiteral("The journal %1 cannot be kept: its folder %2 cannot be "
                                      "created.")
                           .arg(path_, folder),
                false, QStringLiteral("no folder")};

    Attempt attempt = Connect();
    if (attempt.kind == Attempt::Damaged) {
        // Close drops the connection and the mark before the rename, so the moved file and its
        // logs are not held open.
        Close();
        const QString moved = MoveAside();
        if (moved.isEmpty())
            return {false, QStringLiteral("The journal %1 is damaged: %2. It cannot be moved "
                                          "aside.")
                               .arg(path_, attempt.reason),
                    true, QStringLiteral("damaged")};
        const QString damaged = QStringLiteral("The journal %1 was damaged: %2. It was moved to "
                                               "%3, and a new journal was started.")
                                    .arg(path_, attempt.reason, moved);
        // The path is now free, so this Connect creates a new journal; if it fails, both messages
        // are reported together.
        attempt = Connect();
        if (attempt.kind == Attempt::Ready)
            return {true, damaged, false, {}, CheckAfterCrash()};
        Close();
        return {false, QStringLiteral("%1 The new journal cannot be opened either: %2.")
                           .arg(damaged, attempt.reason),
                false, BriefReason(attempt.code)};
    }
    if (attempt.kind == Attempt::Ready)
        return {true, {}, false, {}, CheckAfterCrash()};
    // Foreign and Newer files are lasting and left in place; any other failure is reported with
    // the brief of its SQLite code and is not lasting.
    Close();
    if (attempt.kind == Attempt::Foreign)
        return {false, QStringLiteral("%1 is not a journal: %2. It is left as it is; name another "
                                      "file for the journal.")
                           .arg(path_, attempt.reason),
                true, QStringLiteral("not a journal")};
    if (attempt.kind == Attempt::Newer)
        return {false, QStringLiteral("The journal %1 was written by a newer version of the "
                                      "program (layout %2; this version knows up to %3). It is "
                                      "left as it is.")
                           .arg(path_)
                           .arg(attempt.version)
                           .arg(kSchemaVersion),
                true, QStringLiteral("newer layout")};
    return {false, QStringLiteral("The journal %1 cannot be opened now: %2.")
                       .arg(path_, attempt.reason),
            false, BriefReason(attempt.code)};
}

// Off the writer's path: Runs are written while the whole file is read beside them.
bool Store::CheckAfterCrash()
{
    // A full check starts only when the mark says the last writer ended by a crash; Settled is
    // handed over as the check's completion callback.
    if (!mark_ || !mark_->LeftByCrash())
        return false;
    mark_->Owed();
    // path and the damaged_ callback are copied into the lambda, so the report does not read this
    // Store's members.
    const QString path = path_;
    auto tell = damaged_;
    WriterMark *mark = mark_.get();
    check_ = std::make_unique<BackgroundCheck>(
        path_, busyTimeout_,
        [path, tell](const QString &findings) {
            const QString message =
                QStringLiteral("The journal %1 is damaged: a program writing it ended without "
                               "closing it, and the integrity check finds: %2. Runs are still "
                               "recorded in it; \"drumwater journal check --full --journal %1\" "
                               "checks it again.")
                    .arg(path, findings);
            // Without a damaged_ callback, the findings go to Qt's warning log.
            if (tell)
                tell(message);
            else
                qWarning("%s", qUtf8Printable(message));
        },
        [mark] { mark->Settled(); });
    return true;
}

// True when no check was started or the one started has ended.
bool Store::CheckFinished() const
{
    return !check_ || check_->Finished();
}

QString Store::MoveAside()
{
    const QString target = DamagedName(path_, QDateTime::currentDateTimeUtc());
    if (!QFile::rename(path_, target))
        return {};
    // A log left beside the new file would be replayed into it: the old one goes with its file.
    for (const QString &suffix : {QStringLiteral("-wal"), QStringLiteral("-shm")}) {
        if (QFileInfo::exists(path_ + suffix) && !QFile::rename(path_ + suffix, target + suffix))
            return {};
    }
    return target;
}

bool Store::WriteOne(const Entry &entry, qint64 &id, bool &added, QSqlError &error)
{
    return WriteEntry({insertEntry_, insertInput_, findEntry_, setNote_}, norms_.norms, entry, id,
                      added, error);
}

// Ids are appended one per entry in the order of entries; on failure ids is cut back to its size
// before the call, so none from this batch remain.
bool Store::Write(std::span<const Entry *const> entries, QList<qint64> &ids, QString &problem,
                  qint64 *added)
{
    QSqlError error;
    const qsizetype before = ids.size();
    qint64 fresh = 0;
    // Norms are refreshed inside the write transaction, and only when AnyPoint finds something in
    // entries, so WriteOne sees them as of this lock.
    bool written = Exec(QStringLiteral("BEGIN IMMEDIATE"), error) &&
                   (!AnyPoint(entries) || norms_.Refresh(db_, error));
    if (written) {
        for (const Entry *entry : entries) {
            qint64 id = 0;
            bool isNew = false;
            written = WriteOne(*entry, id, isNew, error);
            if (!written)
                break;
            ids.append(id);
            // Only entries that WriteEntry reports as new are counted; an entry already in the
            // file still gets its id but adds 0.
            fresh += isNew ? 1 : 0;
        }
        written = written && LinkPending(db_, error) && Exec(QStringLiteral("COMMIT"), error);
    }
    if (!written) {
        // The insert statements are finished before ROLLBACK, so neither is left mid-step.
        insertEntry_.finish();
        insertInput_.finish();
        QSqlError ignored;
        Exec(QStringLiteral("ROLLBACK"), ignored);
    }
    if (written) {
        // added grows only after a successful COMMIT.
        if (added)
            *added += fresh;
        return true;
    }
    ids.resize(before);
    Remember(error);
    problem = QStringLiteral("The journal %1 cannot be written now: %2.").arg(path_, Reason(error));
    return false;
}

NoteResult Store::SetNote(qint64 id, const QString &note, const QString &reason,
                           QString &problem)
{
    // Opens on demand as WriteBatch does; problem is cleared after a successful open, so it then
    // holds only this note's outcome.
    if (!db_.isOpen()) {
        if (OpenToWrite(problem) != Outcome::Done)
            return NoteResult::Failed;
        problem.clear();
    }
    QSqlError error;
    QString refusal;
    NoteResult result = NoteResult::Failed;
    if (Exec(QStringLiteral("BEGIN IMMEDIATE"), error)) {
        result = InsertNote(db_, Dialect::File, id, note, reason, StampHere(), refusal, error);
        // A Saved note is linked and committed; if either step fails, the note is rolled back as
        // Failed.
        if (result == NoteResult::Saved &&
            !(LinkPending(db_, error) && Exec(QStringLiteral("COMMIT"), error)))
            result = NoteResult::Failed;
        if (result != NoteResult::Saved) {
            QSqlError ignored;
            Exec(QStringLiteral("ROLLBACK"), ignored);
        }
    }
    // A refusal is not recorded in fault_: it uses the refusal text and leaves the file's last
    // fault unchanged.
    if (result == NoteResult::Refused) {
        problem = QStringLiteral("The note of entry %1 was not kept in the journal %2: %3.")
                      .arg(id)
                      .arg(path_, refusal);
    } else if (result == NoteResult::Failed) {
        Remember(error);
        problem =
            QStringLiteral("The journal %1 cannot be written now: %2.").arg(path_, Reason(error));
    }
    return result;
}

// Gives path.damaged-<UTC stamp>, then tries the suffixes -2, -3 and so on while that name or its
// -wal file exists.
QString DamagedName(const QString &path, const QDateTime &when)
{
    const QString base =
        QStringLiteral("%1.damaged-%2")
            .arg(path, when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    QString name = base;
    for (int n = 2; QFileInfo::exists(name) || QFileInfo::exists(name + QStringLiteral("-wal"));
         ++n)
        name = QStringLiteral("%1-%2").arg(base).arg(n);
    return name;
}

// Turns Open's report into an Outcome; fault_ is overwritten only when the file is unusable.
Outcome Store::OpenToWrite(QString &problem)
{
    const OpenReport report = Open();
    problem = report.problem;
    if (report.usable)
        return Outcome::Done;
    fault_ = {report.brief, report.lasting};
    return report.lasting ? Outcome::Refused : Outcome::Later;
}

Outcome Store::WriteBatch(std::span<const Entry *const> entries, QList<qint64> &ids,
                          QString &problem, qint64 *added)
{
    // As a server's store does: the writer need not open first.
    if (!db_.isOpen()) {
        const Outcome opened = OpenToWrite(problem);
        if (opened != Outcome::Done)
            return opened;
    }
    if (Write(entries, ids, problem, added))
        return Outcome::Done;
    // The outcome follows the fault Write just remembered: damage gives Refused, and any other
    // error gives Later.
    return LastFault().lasting ? Outcome::Refused : Outcome::Later;
}

Outcome Store::Transact(const std::function<Step(QSqlDatabase &db, QSqlError &error)> &work,
                        QString &problem)
{
    if (!db_.isOpen()) {
        const Outcome opened = OpenToWrite(problem);
        if (opened != Outcome::Done)
            return opened;
        problem.clear(); // a damaged file moved aside is the writer's to tell
    }
    QSqlError error;
    // IMMEDIATE: what the change reads first is still true when it commits.
    bool done = Exec(QStringLiteral("BEGIN IMMEDIATE"), error);
    if (done) {
        // A Step other than Fail and Commit is rolled back, yet still returns Done.
        const Step step = work(db_, error);
        // A change of the norms leaves history rows (the norms' triggers): linked in the same
        // transaction.
        done = step != Step::Fail &&
               (step != Step::Commit ||
                (LinkPending(db_, error) && Exec(QStringLiteral("COMMIT"), error)));
        if (step != Step::Commit || !done) {
            QSqlError ignored;
            Exec(QStringLiteral("ROLLBACK"), ignored);
        }
    }
    if (done)
        return Outcome::Done;
    Remember(error);
    problem = QStringLiteral("The journal %1 cannot be written now: %2.").arg(path_, Reason(error));
    return LastFault().lasting ? Outcome::Refused : Outcome::Later;
}

// Returns nullptr when the file is closed or the refresh fails; otherwise it points at this
// Store's own cache.
const NormsCache *Store::FreshNorms()
{
    if (!db_.isOpen())
        return nullptr;
    QSqlError error;
    if (norms_.Refresh(db_, error))
        return &norms_;
    // Told by the next write, which meets the same fault.
    Remember(error);
    return nullptr;
}

} // namespace journal::detail
