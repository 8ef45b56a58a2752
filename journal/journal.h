#pragma once

#include "journal/entry.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <thread>

namespace journal {

// How long a write waits for another program that holds the file (SQLite's busy timeout).
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};
// How long the destructor waits for the queue to be written, and then for the writer to end.
inline constexpr std::chrono::milliseconds kLeaveTimeout{5000};

// journal.sqlite in DataFolder() (location.h). Empty when no such folder is known.
QString DefaultPath();

// The laboratory journal: one entry per Run, in an SQLite file that a thread of its own writes,
// or on a laboratory's PostgreSQL server (a location that is a postgresql:// URL, location.h).
//
// On a server, Record's entries first go durably into the local queue (QueuePath), then a second
// thread sends them, oldest first, one program of this computer at a time (a lock file beside
// the queue), each idempotently by its uid. While the server cannot be reached they wait there,
// also across quitting and starting again; Backlog tells how many and whether the server is
// offline, and a refusal of the server (password, rights, a newer layout) is one Problem, after
// which entries still wait. Committed then means: on the server, sent by this program.
//
// Nothing here waits for the disk. The constructor starts the writer thread, which opens (and if
// need be creates, checks, moves aside or migrates) the file with its own Qt SQL connection;
// Record only queues; the writer takes what is queued, each entry (or a small batch of them) in
// one transaction, in WAL mode with synchronous=FULL, and reports each committed entry.
//
// Faults never reach the caller as exceptions or waits. A file that cannot be opened or written
// (read-only folder, locked beyond the busy timeout, disk full, a layout newer than this program
// knows, ...) gives one Problem message naming the file and the reason; from then on the journal
// drops entries (Record returns 0 at once). A damaged file (not a database, or failing
// PRAGMA integrity_check) is renamed "<path>.damaged-<UTC time>", never deleted, and a new
// journal is started: one Problem says where the old one went, and recording goes on.
//
// Threads: create and use a Journal in one thread that runs an event loop (the window's, or the
// command line's QCoreApplication). Every signal is delivered in that thread, posted by the
// writer; signals not yet delivered when the Journal is destroyed are discarded.
class Journal final : public QObject
{
    Q_OBJECT

public:
    // The journal at DefaultPath().
    explicit Journal(QObject *parent = nullptr);
    // The journal at `where`: a file's path (its folder is created if need be) or a server's
    // postgresql:// URL. A URL that ParseLocation refuses gives one Problem and records nothing.
    explicit Journal(const QString &where, std::chrono::milliseconds busyTimeout = kBusyTimeout,
                     QObject *parent = nullptr);
    // Flushes with kLeaveTimeout, drops what is still queued, and waits up to kLeaveTimeout more
    // for the writer to end its transaction; a writer still stuck on the disk then is left to
    // finish on its own (it no longer signals anything).
    ~Journal() override;

    // Queues a copy of `entry` and returns at once with its ticket (1, 2, ... in this Journal),
    // which Committed reports with the entry's id. Returns 0 when nothing was queued: the entry
    // is refused (CheckEntry finds fault with it: a mistake of the program, logged as critical),
    // or the journal is dropping entries after a Problem. Never throws, never waits for the disk.
    quint64 Record(const Entry &entry);

    // Queues replacing the note of entry `id` (the only thing an entry lets change); NoteSaved
    // follows. An unknown id changes nothing and is logged as a warning; while dropping, nothing
    // happens.
    void SetNote(qint64 id, const QString &note);

    // Waits at most `timeout` until nothing queued before or during the call is left: each entry
    // committed (its Committed posted) or dropped; on a server, each entry in the local queue and
    // one attempt made to send it. True when that happened, false on timeout.
    // Safe to call at any time; the only call here that waits.
    bool Flush(std::chrono::milliseconds timeout);

    QString Path() const;
    qint64 CommittedCount() const; // entries this Journal committed
    qint64 DroppedCount() const;   // entries queued or offered after a Problem, never written
    bool Dropping() const;         // a Problem stopped recording for good
    bool IsServer() const;         // the journal is on a PostgreSQL server
    // On a server: whether the last attempt to reach it failed (no answer, or a refusal: either
    // way entries wait), and how many entries wait in the local queue (of every program of this
    // computer). False and 0 for a file.
    bool Offline() const;
    qint64 WaitingCount() const;

signals:
    // The file is open at this program's layout: a Reader may open it now.
    void Opened();
    // Entry `ticket` is durably in the file as row `id`.
    void Committed(quint64 ticket, qint64 id);
    void NoteSaved(qint64 id);
    // One sentence for the operator, naming the file and what went wrong (and, for a damaged
    // file, where it went). Emitted once per fault; the window shows it in one message box.
    void Problem(const QString &message);
    // On a server, whenever either changes: entries waiting in the local queue, and whether the
    // server could not be reached at the last attempt. Once at start when entries wait.
    void Backlog(qint64 waiting, bool offline);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    std::thread writer_;
    std::thread sender_; // a server's only
};

} // namespace journal
