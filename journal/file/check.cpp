#include "journal/file/check.h"

#include "journal/file/schema.h"
#include "journal/file/sqlite_error.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace journal {

namespace detail {

namespace {

// Each call gives a fresh name such as "journal-check-1", then "journal-check-2". QSqlDatabase
// registers connections by name for the whole process, and the atomic counter keeps names from
// colliding across threads.
QString ConnectionName(const char *purpose)
{
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-%1-%2").arg(QLatin1String(purpose)).arg(++serial);
}

// Returns the raw SQLite handle behind a QSQLITE connection, or null when the driver exposes
// anything else. Callers use it to interrupt a statement or to install a progress handler.
sqlite3 *Handle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

// Turns a failed schema read into a verdict: Damaged when IsDamage takes the error for a broken
// file, Failed otherwise. The SQL error is kept for the message.
CheapVerdict Unjudged(const QSqlError &error)
{
    CheapVerdict verdict;
    verdict.kind = IsDamage(error) ? CheapVerdict::Damaged : CheapVerdict::Failed;
    verdict.reason = QStringLiteral("it is not a sound database");
    verdict.error = error;
    return verdict;
}

// True only when the descriptor and the path name the same inode on the same device. It is false
// when either call fails, for instance once the path has been unlinked.
bool SameFile(int fd, const QString &path)
{
    struct stat held = {}, named = {};
    return ::fstat(fd, &held) == 0 && ::stat(QFile::encodeName(path).constData(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Runs inside CheckCheaply's transaction. A newer version is tested first, so a later layout is
// never judged by this layout's tables. Version 0 with no tables is a new file; version 0 with
// tables belongs to another program. A known version without entry or entry_input is damaged.
CheapVerdict CheckNow(QSqlDatabase &db)
{
    CheapVerdict verdict;
    const int version = SchemaVersion(db, verdict.error);
    if (version < 0)
        return Unjudged(verdict.error);
    // Reading the schema parses every table's and trigger's SQL: a few pages, whatever the size.
    QSqlQuery tables(db);
    tables.setForwardOnly(true);
    QStringList names;
    if (!tables.exec(QStringLiteral("SELECT name FROM sqlite_schema WHERE type = 'table'")))
        return Unjudged(tables.lastError());
    while (tables.next())
        names << tables.value(0).toString();
    // A step that fails midway only makes next() return false, so the error is checked again after
    // the loop.
    if (tables.lastError().isValid())
        return Unjudged(tables.lastError());
    verdict.version = version;
    if (version > kSchemaVersion) {
        verdict.kind = CheapVerdict::Newer;
    } else if (version == 0) {
        verdict.kind = names.isEmpty() ? CheapVerdict::Journal : CheapVerdict::Foreign;
    } else if (!names.contains(u"entry") || !names.contains(u"entry_input")) {
        verdict.kind = CheapVerdict::Damaged;
        verdict.reason = QStringLiteral("the journal's tables are missing from it");
    } else {
        verdict.kind = CheapVerdict::Journal;
    }
    return verdict;
}

} // namespace

FileStart ReadStart(const QString &path)
{
    const QFileInfo info(path);
    // An empty regular file is Absent, because SQLite opens it as a new database.
    if (!info.exists() || (info.isFile() && info.size() == 0))
        return FileStart::Absent;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return FileStart::Unreadable;
    // The explicit length of 16 keeps the trailing NUL, which the plain char* constructor would
    // stop at.
    static const QByteArray kHeader("SQLite format 3\0", 16);
    return file.read(16) == kHeader ? FileStart::Sqlite : FileStart::Other;
}

CheapVerdict CheckCheaply(QSqlDatabase &db)
{
    // The version and the tables from one snapshot: read apart, a journal another program is
    // creating at this moment could show its tables beside the version 0 it had before, and be
    // taken for another program's database.
    QSqlQuery begin(db);
    // If BEGIN fails, the checks still run, each read in its own implicit transaction, and COMMIT
    // is sent only after a BEGIN that succeeded.
    const bool snapshot = begin.exec(QStringLiteral("BEGIN"));
    const CheapVerdict verdict = CheckNow(db);
    if (snapshot)
        QSqlQuery(db).exec(QStringLiteral("COMMIT"));
    return verdict;
}

QString CheckFully(QSqlDatabase &db, QSqlError &error)
{
    QSqlQuery check(db);
    check.setForwardOnly(true);
    if (!check.exec(QStringLiteral("PRAGMA integrity_check"))) {
        error = check.lastError();
        return {};
    }
    QStringList findings;
    while (check.next())
        findings << check.value(0).toString().simplified();
    if (check.lastError().isValid()) {
        error = check.lastError();
        return {};
    }
    // A sound file gives exactly one row, "ok". With five findings, the text is the first three
    // joined by "; ", then "; and 2 more".
    if (findings == QStringList{QStringLiteral("ok")})
        return {};
    if (findings.isEmpty())
        return QStringLiteral("the check said nothing");
    const qsizetype shown = 3;
    QString text = findings.mid(0, shown).join(QStringLiteral("; "));
    if (findings.size() > shown)
        text += QStringLiteral("; and %1 more").arg(findings.size() - shown);
    return text;
}

// For example, "/data/j.db" gives "/data/j.db-writing".
QString WriterMark::PathFor(const QString &journalPath)
{
    return journalPath + QStringLiteral("-writing");
}

// fd_ stays -1 when the mark can be neither made nor opened, and then the object does nothing.
// Otherwise it ends holding a shared lock on the mark.
WriterMark::WriterMark(const QString &journalPath) : path_(PathFor(journalPath))
{
    const QByteArray mark = QFile::encodeName(path_);
    // A few rounds at most: each is lost only to another program removing or making the mark.
    for (int round = 0; round < 8 && fd_ < 0; ++round) {
        // An existing mark is opened first. ENOENT is the only case that makes a new one; any
        // other failure gives up.
        int fd = ::open(mark.constData(), O_RDWR | O_CLOEXEC);
        if (fd < 0 && errno == ENOENT) {
            // Made under a name of its own and held before it takes the mark's name, so that
            // no other program ever finds a new mark unheld.
            const QByteArray own =
                mark + '.' + QByteArray::number(qint64(::getpid())) + '-' +
                QByteArray::number(quintptr(this), 16);
            fd = ::open(own.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (fd < 0)
                return;
            const bool held = ::flock(fd, LOCK_SH) == 0;
            // link fails with EEXIST when another program placed a mark since the open, and the
            // round then starts over to open that one. errno is saved before unlink can overwrite
            // it.
            const bool placed = held && ::link(own.constData(), mark.constData()) == 0;
            const int failure = errno;
            ::unlink(own.constData());
            if (placed) {
                fd_ = fd;
                return;
            }
            ::close(fd);
            if (!held || failure != EEXIST)
                return;
            continue;
        }
        if (fd < 0)
            return;
        // Nobody else holds it: its writer is gone without releasing it. (A writer leaving at
        // this very moment can look the same; that costs one needless check, nothing more.)
        bool alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        if (!alone && ::flock(fd, LOCK_SH) != 0) {
            ::close(fd);
            return;
        }
        if (!SameFile(fd, path_)) { // removed by the last writer while this one waited
            ::close(fd);
            continue;
        }
        // Converts the exclusive lock to a shared one, so that later writers can join.
        if (alone)
            ::flock(fd, LOCK_SH);
        fd_ = fd;
        leftByCrash_ = alone;
    }
}

// The exclusive lock succeeds only for the last writer. The mark is removed only if it is empty,
// so no check is owed, and if it is still the file at the path. With two writers, the first to
// leave fails the lock and just closes; the second removes the mark.
WriterMark::~WriterMark()
{
    if (fd_ < 0)
        return;
    struct stat held = {};
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd_, &held) == 0 && held.st_size == 0 &&
        SameFile(fd_, path_))
        ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

void WriterMark::Owed()
{
    // Any content keeps the destructor from removing the mark. The file is truncated first so that
    // it holds exactly "check\n".
    if (fd_ >= 0 && ::ftruncate(fd_, 0) == 0)
        (void)::pwrite(fd_, "check\n", 6, 0);
}

void WriterMark::Settled()
{
    // With the mark empty again, the last writer's destructor removes it.
    if (fd_ >= 0)
        (void)::ftruncate(fd_, 0);
}

// Shared by the owner and the thread. `db` is non-null only while a connection is open, so the
// destructor interrupts nothing else. The thread keeps a plain pointer, and the destructor joins
// before state_ is released.
struct BackgroundCheck::State
{
    std::mutex mutex; // guards `db` and `cut`
    sqlite3 *db = nullptr;
    bool cut = false;
    std::atomic<bool> finished = false;
    std::thread thread;
};

BackgroundCheck::BackgroundCheck(const QString &path, std::chrono::milliseconds busyTimeout,
                                 std::function<void(const QString &)> damaged,
                                 std::function<void()> sound)
    : state_(std::make_shared<State>())
{
    state_->thread = std::thread([state = state_.get(), path, busyTimeout, damaged, sound] {
        const QString name = ConnectionName("check");
        QString findings;
        QSqlError error;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=%1")
                                     .arg(busyTimeout.count()));
            bool cut = false;
            if (db.open()) {
                {
                    std::lock_guard lock(state->mutex);
                    state->db = Handle(db);
                    // cut is read under the same lock that publishes db. A destructor that ran
                    // earlier has set cut, so the check is skipped; one that runs later finds db
                    // and interrupts it.
                    cut = state->cut;
                }
                if (!cut)
                    findings = CheckFully(db, error);
                std::lock_guard lock(state->mutex);
                state->db = nullptr;
                // cut is read again after the check. An interrupt makes CheckFully fail, and cut
                // replaces that error with "cut short" of an unknown kind. That error is not
                // judged as damage, so neither callback runs.
                cut = state->cut;
            } else {
                error = db.lastError();
            }
            db.close();
            if (cut)
                error = QSqlError(QStringLiteral("cut short"), {}, QSqlError::UnknownError);
        }
        QSqlDatabase::removeDatabase(name);
        // A check that could not run to the end says nothing: the mark stays, and the next
        // opening tries again.
        if (!error.isValid()) {
            if (findings.isEmpty())
                sound();
            else
                damaged(findings);
        } else if (IsDamage(error)) {
            damaged(QStringLiteral("SQLite: %1").arg(error.databaseText()));
        }
        // finished is set only after the callback has returned, so Finished() is true only once
        // the outcome has been delivered.
        state->finished = true;
    });
}

// cut is set even before the thread opens its connection, so a check that has not started never
// runs.
BackgroundCheck::~BackgroundCheck()
{
    {
        std::lock_guard lock(state_->mutex);
        state_->cut = true;
        if (state_->db != nullptr)
            sqlite3_interrupt(state_->db);
    }
    state_->thread.join();
}

bool BackgroundCheck::Finished() const
{
    return state_->finished;
}

} // namespace detail

// The 16-byte sniff comes first, so SQLite never opens a file that is not an SQLite database.
FileVerdict CheckFile(const QString &path, bool full, const std::atomic<bool> *stop)
{
    using detail::FileStart;
    switch (detail::ReadStart(path)) {
    case FileStart::Absent:
        // Absent covers both a missing file and an empty one, and exists tells them apart.
        if (!QFileInfo::exists(path))
            return {FileVerdict::Unreadable, QStringLiteral("There is no journal %1.").arg(path)};
        return {FileVerdict::Sound,
                QStringLiteral("The journal %1 is sound: it is empty, a new journal.").arg(path)};
    case FileStart::Other:
        return {FileVerdict::NotSound,
                QStringLiteral("%1 is not a journal: it is not an SQLite database.").arg(path)};
    case FileStart::Unreadable: {
        // The file is opened again only to get the system's error text for the message.
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return {FileVerdict::Unreadable,
                QStringLiteral("The journal %1 cannot be read: %2.").arg(path, file.errorString())};
    }
    case FileStart::Sqlite:
        break;
    }

    const QString name = detail::ConnectionName("judge");
    FileVerdict verdict;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        // Read-only, so the check never changes the file. It waits up to five seconds for a
        // writer's lock.
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000"));
        const auto failed = [&path](const QSqlError &error) {
            const bool damage = detail::IsDamage(error);
            return FileVerdict{damage ? FileVerdict::NotSound : FileVerdict::Unreadable,
                               QStringLiteral("The journal %1 %2 (SQLite: %3).")
                                   .arg(path,
                                        damage ? QStringLiteral("is not sound")
                                               : QStringLiteral("cannot be read"),
                                        error.databaseText().isEmpty() ? error.text()
                                                                       : error.databaseText())};
        };
        if (!db.open()) {
            verdict = failed(db.lastError());
        } else {
            const detail::CheapVerdict cheap = detail::CheckCheaply(db);
            switch (cheap.kind) {
            case detail::CheapVerdict::Failed:
                verdict = failed(cheap.error);
                break;
            case detail::CheapVerdict::Damaged:
                // SQLite's own text is used when it gave an error; otherwise the message is the
                // reason that the tables are missing.
                verdict = cheap.error.isValid()
                              ? failed(cheap.error)
                              : FileVerdict{FileVerdict::NotSound,
                                            QStringLiteral("The journal %1 is not sound: %2.")
                                                .arg(path, cheap.reason)};
                break;
            case detail::CheapVerdict::Foreign:
                verdict = {FileVerdict::NotSound,
                           QStringLiteral("%1 is not a journal: it is another program's SQLite "
                                          "database.")
                               .arg(path)};
                break;
            case detail::CheapVerdict::Newer:
                verdict = {FileVerdict::Unreadable,
                           QStringLiteral("The journal %1 has layout %2, newer than this "
                                          "program knows (up to %3): it cannot be checked here.")
                               .arg(path)
                               .arg(cheap.version)
                               .arg(detail::kSchemaVersion)};
                break;
            case detail::CheapVerdict::Journal: {
                QString findings;
                QSqlError error;
                const QVariant handle = db.driver()->handle();
                // SQLite calls the handler about every 1000 virtual machine instructions.
                // Returning 1 aborts integrity_check with an interrupt, and CheckFully then
                // reports an error.
                if (full && stop && qstrcmp(handle.typeName(), "sqlite3*") == 0)
                    sqlite3_progress_handler(
                        *static_cast<sqlite3 *const *>(handle.data()), 1000,
                        [](void *flag) -> int {
                            return static_cast<const std::atomic<bool> *>(flag)->load() ? 1 : 0;
                        },
                        const_cast<std::atomic<bool> *>(stop));
                if (full)
                    findings = detail::CheckFully(db, error);
                // stop is tested before the error, so an abort it caused reads as stopped, not as
                // damage or failure.
                if (full && stop && stop->load())
                    verdict = {FileVerdict::Unreadable,
                               QStringLiteral("The check of the journal %1 was stopped before it "
                                              "read every page.")
                                   .arg(path)};
                else if (error.isValid() && detail::IsDamage(error))
                    verdict = {FileVerdict::NotSound,
                               QStringLiteral("The journal %1 is not sound: it fails the "
                                              "integrity check (SQLite: %2).")
                                   .arg(path, error.databaseText())};
                else if (error.isValid())
                    verdict = failed(error);
                else if (!findings.isEmpty())
                    verdict = {FileVerdict::NotSound,
                               QStringLiteral("The journal %1 is not sound: it fails the "
                                              "integrity check (%2).")
                                   .arg(path, findings)};
                else
                    verdict = {FileVerdict::Sound,
                               QStringLiteral("The journal %1 is sound (layout %2): %3.")
                                   .arg(path)
                                   .arg(cheap.version)
                                   .arg(full ? QStringLiteral("its header, tables and every "
                                                              "page checked")
                                             : QStringLiteral("its header and tables checked; "
                                                              "--full reads every page"))};
                break;
            }
            }
        }
        db.close();
    }
    // Runs after the scope has destroyed the database object, as removeDatabase needs.
    QSqlDatabase::removeDatabase(name);
    return verdict;
}

} // namespace journal
