#pragma once

#include "journal/entry.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <span>

// A local queue of entries waiting to be written: an SQLite file shared by every program on this
// computer that writes to the same place (a journal server's queue beside the default journal,
// QueuePath). Entries go in when recorded and leave only once they are written, in the order they
// came. Its messages name the queue's file and say nothing of the journal it serves: the caller
// adds what follows for the operator. Internal to the journal library.
namespace journal::detail {

struct Waiting
{
    qint64 seq = 0; // the queue's order
    Entry entry;
};

// What Oldest moved out of the way: rows this program cannot read (written by a later program in
// a format it does not know, or damaged) or could not write as an entry. They are kept in the
// queue file's table `set_aside` (their bytes as they were, their place in the queue and why),
// which nothing deletes or changes, so that a later program or a person can still take them.
struct SetAside
{
    qint64 count = 0; // rows moved aside by this call
    QStringList uids; // the uids they waited under, oldest first: for whoever waits on them
    // Empty when count is 0; otherwise one sentence for the operator, shown once: how many, the
    // file and the table where they are kept, and how many that table holds in all.
    QString message;
};

// One connection to the queue file, used in one thread.
class Queue
{
public:
    explicit Queue(const QString &path);
    ~Queue();
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    // Creates the folder and the file (or adds what an older program's file lacks) if need be.
    // False with `problem` (one sentence naming the file) when it cannot be used.
    bool Open(QString &problem);

    // The entries, durably, in one transaction and in order, in the newest format; an entry whose
    // uid is already waiting is not added twice.
    bool Push(std::span<const Entry *const> entries, QString &problem);

    // The oldest `limit` readable entries, oldest first, in whichever format each was written.
    // A row on the way that cannot be read is moved aside (durably, before this returns) and
    // reported in `setAside`, and the rows behind it are read in its place: one bad row never
    // holds the others. False on failure (the file cannot be read or written), with `problem`
    // and no entries; `setAside` still reports what was moved before the failure.
    bool Oldest(int limit, QList<Waiting> &waiting, SetAside &setAside, QString &problem);
    // The same, with what was moved aside only logged (as a warning), for a caller that does not
    // tell the operator.
    bool Oldest(int limit, QList<Waiting> &waiting, QString &problem);

    // Removes every waiting entry up to and including `seq`: those now written.
    bool RemoveThrough(qint64 seq, QString &problem);

    // How many entries wait (not counting those set aside); -1 on failure.
    qint64 Count();
    // How many rows the file keeps set aside, by this program or any other; -1 on failure.
    qint64 SetAsideCount();

    QString Path() const;

private:
    bool Exec(const QString &statement, QSqlError &error);
    QString Problem(const QSqlError &error) const;
    bool MoveAside(const QList<std::pair<qint64, QString>> &rows, QSqlError &error);

    QString path_;
    QString name_;
    QSqlDatabase db_;
};

// An entry as the queue keeps it, in the newest format: every field, full values as their ten
// bytes.
QByteArray EntryBytes(const Entry &entry);
// The entry in bytes of any format this program knows; nothing for bytes it cannot read, with
// why (one phrase) in `why` when given.
std::optional<Entry> EntryFromBytes(const QByteArray &bytes, QString *why = nullptr);

} // namespace journal::detail
