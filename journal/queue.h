#pragma once

#include "journal/entry.h"

#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <span>

// The local queue of entries waiting for a journal server: an SQLite file beside the default
// journal (QueuePath), shared by every program on this computer that records to that server.
// Entries go in when recorded and leave only once the server has them, in the order they came.
// Internal to the journal library.
namespace journal::detail {

struct Waiting
{
    qint64 seq = 0; // the queue's order
    Entry entry;
};

// One connection to the queue file, used in one thread.
class Queue
{
public:
    explicit Queue(const QString &path);
    ~Queue();
    Queue(const Queue &) = delete;
    Queue &operator=(const Queue &) = delete;

    // Creates the folder and the file if need be. False with `problem` (one sentence naming the
    // file) when it cannot be used.
    bool Open(QString &problem);

    // The entries, durably, in one transaction and in order; an entry whose uid is already
    // waiting is not added twice.
    bool Push(std::span<const Entry *const> entries, QString &problem);

    // The oldest `limit` waiting entries, oldest first. False on failure.
    bool Oldest(int limit, QList<Waiting> &waiting, QString &problem);

    // Removes every waiting entry up to and including `seq`: those the server now has.
    bool RemoveThrough(qint64 seq, QString &problem);

    // How many entries wait; -1 on failure.
    qint64 Count();

    QString Path() const;

private:
    bool Exec(const QString &statement, QSqlError &error);
    QString Problem(const QSqlError &error) const;

    QString path_;
    QString name_;
    QSqlDatabase db_;
};

// An entry as the queue keeps it: every field, full values as their ten bytes.
QByteArray EntryBytes(const Entry &entry);
// Nothing for bytes EntryBytes did not make.
std::optional<Entry> EntryFromBytes(const QByteArray &bytes);

} // namespace journal::detail
