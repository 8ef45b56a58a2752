/*
 * Keeps entries waiting for a journal server in a local SQLite table, each serialized by
 * EntryBytes into a QDataStream blob led by a format byte. Open creates the folder, the file and
 * the table with WAL and full sync, retrying while another process holds the lock. Push adds
 * entries in one immediate transaction, Oldest reads them back in seq order and RemoveThrough
 * deletes those up to a seq once delivered. Each Queue owns a uniquely named Qt connection,
 * removed in its destructor.
 */
#include "journal/queue.h"

#include "journal/extended_bytes.h"
#include "journal/journal.h"

#include <QDataStream>
#include <QDir>
#include <QFileInfo>
#include <QIODevice>
#include <QSqlError>
#include <QVariant>
#include <atomic>
#include <chrono>
#include <thread>

namespace journal::detail {

namespace {

// SQLite's primary result codes; an extended code keeps its primary code in the low byte, hence
// the mask in Open.
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;

// Bumped whenever EntryBytes changes; bytes of another version are not read as an entry.
constexpr quint8 kFormat = 1;

// Qt keeps connections in a process-wide registry by name; the atomic counter makes each Queue's
// name unique across threads, e.g. journal-queue-1, then journal-queue-2.
QString ConnectionName()
{
    static std::atomic<int> serial = 0;
    return QStringLiteral("journal-queue-%1").arg(++serial);
}

// An optional is written as a presence flag followed, only when present, by the value's bytes;
// GetValue reads the same shape.
void PutValue(QDataStream &out, const std::optional<core::extended> &value)
{
    out << value.has_value();
    if (value)
        out << ExtendedToBytes(*value);
}

bool GetValue(QDataStream &in, std::optional<core::extended> &value)
{
    bool present = false;
    in >> present;
    // Reset first, so an absent value reads as none; a present value fails the read when its bytes
    // do not decode.
    value.reset();
    if (!present)
        return true;
    QByteArray bytes;
    in >> bytes;
    value = ExtendedFromBytes(bytes);
    return value.has_value();
}

} // namespace

QByteArray EntryBytes(const Entry &entry)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinning the stream version keeps the byte layout fixed whichever Qt reads the queue later.
    out.setVersion(QDataStream::Qt_6_4);
    // The order of writes here is exactly the order EntryFromBytes reads them; the instant travels
    // as UTC milliseconds.
    out << kFormat << entry.uid << entry.host << entry.user << entry.instant.toMSecsSinceEpoch()
        << entry.calculator << qint32(entry.inputs.size());
    for (const Input &input : entry.inputs)
        out << input.field << input.caption << ExtendedToBytes(input.value);
    out << entry.resultText;
    PutValue(out, entry.resultValue);
    out << entry.unit << qint32(entry.chlorideNotices);
    PutValue(out, entry.chlorideLeftPpb);
    out << entry.stop << qint64(entry.steps) << entry.outcome << entry.message
        << entry.programVersion << entry.note;
    return bytes;
}

std::optional<Entry> EntryFromBytes(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(QDataStream::Qt_6_4);
    quint8 format = 0;
    in >> format;
    if (format != kFormat)
        return std::nullopt;
    Entry entry;
    qint64 instant = 0;
    qint32 inputs = 0;
    in >> entry.uid >> entry.host >> entry.user >> instant >> entry.calculator >> inputs;
    entry.instant = QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC);
    // A count outside 0 to 5 means bytes EntryBytes did not write, and the loop never runs on it.
    if (inputs < 0 || inputs > 5)
        return std::nullopt;
    for (qint32 i = 0; i < inputs; ++i) {
        Input input;
        QByteArray value;
        in >> input.field >> input.caption >> value;
        const std::optional<core::extended> read = ExtendedFromBytes(value);
        if (!read)
            return std::nullopt;
        input.value = *read;
        entry.inputs << input;
    }
    in >> entry.resultText;
    if (!GetValue(in, entry.resultValue))
        return std::nullopt;
    qint32 notices = 0;
    in >> entry.unit >> notices;
    entry.chlorideNotices = notices;
    if (!GetValue(in, entry.chlorideLeftPpb))
        return std::nullopt;
    qint64 steps = 0;
    in >> entry.stop >> steps >> entry.outcome >> entry.message >> entry.programVersion >>
        entry.note;
    entry.steps = steps;
    // A short read sets the stream's status, and requiring atEnd rejects trailing bytes, so only
    // an exact round trip yields an entry.
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return entry;
}

Queue::Queue(const QString &path) : path_(path), name_(ConnectionName()) {}

Queue::~Queue()
{
    // Only a connection Open added is torn down; db_ is emptied before removeDatabase so no
    // QSqlDatabase still refers to the named connection.
    if (db_.isValid()) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

QString Queue::Path() const
{
    return path_;
}

QString Queue::Problem(const QSqlError &error) const
{
    return QStringLiteral("The local queue %1 of the journal server cannot be used: %2. Runs are "
                          "not being recorded.")
        .arg(path_, error.text());
}

bool Queue::Exec(const QString &statement, QSqlError &error)
{
    QSqlQuery query(db_);
    if (query.exec(statement))
        return true;
    error = query.lastError();
    return false;
}

bool Queue::Open(QString &problem)
{
    if (path_.isEmpty()) {
        problem = QStringLiteral("The journal server's entries have no place to wait: no folder "
                                 "for application data is known. Runs are not being recorded.");
        return false;
    }
    const QString folder = QFileInfo(path_).absolutePath();
    if (!QDir().mkpath(folder)) {
        problem = QStringLiteral("The local queue %1 of the journal server cannot be kept: its "
                                 "folder cannot be created. Runs are not being recorded.")
                      .arg(path_);
        return false;
    }
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(path_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(kBusyTimeout.count()));
    QSqlError error;
    if (!db_.open()) {
        problem = Problem(db_.lastError());
        return false;
    }
    // Programs (and a program's two threads) that open a new queue at once meet SQLite's lock
    // while one of them turns on the log, where the busy timeout does not wait: try again.
    const auto until = std::chrono::steady_clock::now() + kBusyTimeout;
    for (;;) {
        // WAL and FULL: an entry in the queue survives a crash or a power cut like one in a file.
        if (Exec(QStringLiteral("PRAGMA journal_mode = WAL"), error) &&
            Exec(QStringLiteral("PRAGMA synchronous = FULL"), error) &&
            Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS waiting ("
                                "seq INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "uid TEXT NOT NULL UNIQUE, "
                                "entry BLOB NOT NULL) STRICT"),
                 error))
            return true;
        // nativeErrorCode is SQLite's code as text; masking keeps the primary code, e.g. 517 &
        // 0xff gives 5, busy.
        const int code = error.nativeErrorCode().toInt() & 0xff;
        // Any other error, or the deadline having passed, ends the loop and reports that error.
        if ((code != kSqliteBusy && code != kSqliteLocked) ||
            std::chrono::steady_clock::now() >= until)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    problem = Problem(error);
    return false;
}

bool Queue::Push(std::span<const Entry *const> entries, QString &problem)
{
    QSqlError error;
    // BEGIN IMMEDIATE takes the write lock at the start, so waiting for another writer happens
    // here under the busy timeout rather than midway through the inserts.
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE"), error)) {
        problem = Problem(error);
        return false;
    }
    QSqlQuery insert(db_);
    // `done` carries the first failure: a failed prepare or insert stops the loop, and the whole
    // batch is rolled back below.
    bool done = insert.prepare(
        QStringLiteral("INSERT OR IGNORE INTO waiting (uid, entry) VALUES (:uid, :entry)"));
    for (const Entry *entry : entries) {
        if (!done)
            break;
        // With uid UNIQUE and INSERT OR IGNORE, a uid already waiting is skipped without error, so
        // pushing the same batch twice adds only the entries not yet there.
        insert.bindValue(QStringLiteral(":uid"), entry->uid);
        insert.bindValue(QStringLiteral(":entry"), EntryBytes(*entry));
        done = insert.exec();
    }
    if (!done)
        error = insert.lastError();
    // Releases the statement so none is left open on the connection when it commits or rolls back.
    insert = QSqlQuery();
    if (done && Exec(QStringLiteral("COMMIT"), error))
        return true;
    // The rollback's own error is dropped so the reported problem is the first failure.
    QSqlError ignored;
    Exec(QStringLiteral("ROLLBACK"), ignored);
    problem = Problem(error);
    return false;
}

bool Queue::Oldest(int limit, QList<Waiting> &waiting, QString &problem)
{
    waiting.clear();
    QSqlQuery query(db_);
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT seq, entry FROM waiting ORDER BY seq LIMIT :limit"));
    query.bindValue(QStringLiteral(":limit"), limit);
    if (!query.exec()) {
        problem = Problem(query.lastError());
        return false;
    }
    while (query.next()) {
        std::optional<Entry> entry = EntryFromBytes(query.value(1).toByteArray());
        // One unreadable blob stops the whole read, naming its seq, rather than being skipped,
        // since entries leave the queue only as a prefix.
        if (!entry) {
            problem = QStringLiteral("The local queue %1 of the journal server holds an entry "
                                     "this program cannot read (number %2).")
                          .arg(path_)
                          .arg(query.value(0).toLongLong());
            return false;
        }
        waiting.append({query.value(0).toLongLong(), std::move(*entry)});
    }
    return true;
}

// Deletes a delivered prefix in one statement: after Oldest gave seq 7 to 12 and the server took
// them all, RemoveThrough(12) empties that range.
bool Queue::RemoveThrough(qint64 seq, QString &problem)
{
    QSqlQuery query(db_);
    query.prepare(QStringLiteral("DELETE FROM waiting WHERE seq <= :seq"));
    query.bindValue(QStringLiteral(":seq"), seq);
    if (query.exec())
        return true;
    problem = Problem(query.lastError());
    return false;
}

qint64 Queue::Count()
{
    QSqlQuery query(db_);
    // -1 keeps a failure apart from an empty queue, which counts 0.
    if (!query.exec(QStringLiteral("SELECT count(*) FROM waiting")) || !query.next())
        return -1;
    return query.value(0).toLongLong();
}

} // namespace journal::detail
