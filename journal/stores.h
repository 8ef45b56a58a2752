#pragma once

#include "journal/entry.h"
#include "journal/location.h"
#include "journal/norms.h"
#include "journal/reader.h"
#include "journal/trend.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class QSqlDatabase;
class QSqlError;
class QSqlQuery;

// What a journal's store does, the same for a file (journal/file) and a server (journal/server),
// so that the code above never asks which one it has. A store's connection belongs to the thread
// that made it, so the writer's side and a Reader's side are two objects of each store, with
// their own connection: the writer's creates and migrates, a Reader's never writes. Internal to
// the journal library.
namespace journal::detail {

struct NormsCache;

// Why the last write failed, for the writer to choose between trying again and giving up.
struct WriteFault
{
    QString brief;        // a word or two for the status line's narrow panel: "disk full"
    bool lasting = false; // the store will not take it later either (damage, a refusal)
};

enum class NoteResult
{
    Saved,
    NoSuchEntry,
    Refused,
    Failed,
};

// How a call of the writer's side went.
enum class Outcome
{
    Done,
    Later,   // nothing is lost: try again later (a lock, an outage)
    Refused, // it will not pass as things are: tell the operator
};

// How a change of the norms (NormsEditor) ends its transaction.
enum class Step
{
    Commit,
    Refuse, // a rule of the journal's: nothing is kept, and nothing failed
    Fail,   // the journal failed: its error says why
};

// The writer's side: one connection, used in one thread.
class WriteStore
{
public:
    virtual ~WriteStore() = default;
    // Opens the journal, creating or migrating it; `problem` is the operator's message, which a
    // Done may carry too (a damaged file moved aside).
    virtual Outcome OpenToWrite(QString &problem) = 0;
    // The entries in one transaction, their ids appended to `ids` in order; an entry whose uid
    // the journal holds keeps its id and is not written again, and `added` (when given) grows
    // by the new ones. On failure nothing of them is kept. Opens first when need be.
    virtual Outcome WriteBatch(std::span<const Entry *const> entries, QList<qint64> &ids,
                               QString &problem, qint64 *added = nullptr) = 0;
    // One history row; Refused (problem says which rule or right) when the journal will not
    // take it as it is: a note replacing another without a reason, a role without the right.
    virtual NoteResult SetNote(qint64 id, const QString &note, const QString &reason,
                               QString &problem) = 0;
    // After a WriteBatch, SetNote or Transact that failed.
    virtual WriteFault LastFault() const = 0;
    // Runs `work` in one write transaction on this connection (opening first when need be),
    // changes of the norms one after the other: committed when it returns Commit, rolled back
    // otherwise. Done unless `work` Failed (or the journal did), then `problem` is the
    // operator's message naming the journal.
    virtual Outcome Transact(const std::function<Step(QSqlDatabase &db, QSqlError &error)> &work,
                             QString &problem) = 0;
    // The journal's norms as this store judges by them, read again first when their stamp
    // changed (one cheap query); nullptr when the journal is not open or cannot be read now.
    virtual const NormsCache *FreshNorms() = 0;
};

// A Reader's side, with Reader's contract (reader.h): after a failure Error() says why and every
// call gives its empty answer. Its calls are made in the thread that made it, Interrupt from any.
class ReadStore
{
public:
    virtual ~ReadStore() = default;
    virtual QString Error() const = 0;
    virtual bool IsServer() const = 0;
    virtual QList<qint64> Ids(const Filter &filter) = 0;
    virtual std::optional<Entry> Read(qint64 id) = 0;
    // The listing (each row every ViewColumn) prepared and started in `rows`, on this store's
    // connection. `sortColumn` is a ViewColumn.
    virtual bool List(QSqlQuery &rows, const Filter &filter, int sortColumn, Qt::SortOrder order,
                      bool forwardOnly) = 0;
    virtual bool Page(const Filter &filter, int sortColumn, Qt::SortOrder order, qint64 offset,
                      int count, QList<QVariantList> &rows, const QVariantList &previous) = 0;
    virtual bool Trend(const Filter &filter, std::vector<TrendPoint> &points) = 0;
    virtual bool Trend(const Filter &filter, int columns, ReducedTrend &trend) = 0;
    virtual qint64 Count(const Filter &filter) = 0;
    // Both walks in one read snapshot, oldest first, until `visit` returns false.
    virtual bool Each(const Filter &filter,
                      const std::function<bool(const Entry &entry, qint64 id)> &visit) = 0;
    virtual bool EachStored(const Filter &filter,
                            const std::function<bool(const StoredEntry &entry)> &visit) = 0;
    // The points and every version of the limits, read in one snapshot.
    virtual std::optional<Norms> ReadNorms() = 0;
    // Reader's History, NormsHistory, Head and ReadRights (reader.h).
    virtual std::optional<QList<Change>> History(qint64 id) = 0;
    virtual std::optional<QList<Change>> NormsHistory() = 0;
    virtual std::optional<QList<Change>> Changes(const Filter &filter) = 0;
    virtual std::optional<ChainHead> Head() = 0;
    virtual std::optional<Rights> ReadRights() = 0;
    // From any thread: the call in progress fails, and every later one.
    virtual void Interrupt() = 0;
    // Takes `error` as the last failure, in this store's words; always false.
    virtual bool Fail(const QSqlError &error) = 0;
};

// A Reader's side of the journal at `where`, a file's path or a server's URL.
std::unique_ptr<ReadStore> OpenToRead(const QString &where);

// A writer's side of the journal at `location`, not yet open; a file waits at most `busyTimeout`
// for another program's lock.
std::unique_ptr<WriteStore> ToWrite(const Location &location,
                                    std::chrono::milliseconds busyTimeout);

// A server's writer's side whose connection is made afresh with `password` (a signature's: the
// role's password asked again), used for that connection only and never kept: libpq's password
// file and environment are not consulted for it. For a file, as ToWrite.
std::unique_ptr<WriteStore> ToWriteWithPassword(const Location &location,
                                                std::chrono::milliseconds busyTimeout,
                                                const QString &password);

} // namespace journal::detail
