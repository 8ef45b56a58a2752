#pragma once

#include "journal/entry.h"
#include "journal/norms.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <memory>
#include <thread>

namespace journal {

namespace detail {
class Relay;
class Sender;
class Writer;
} // namespace detail

// How long a write waits for another program that holds the file (SQLite's busy timeout).
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};
// How long the destructor lets the writer go on normally before it has the rest spooled.
inline constexpr std::chrono::milliseconds kLeaveTimeout{2000};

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
// need be creates, moves aside or migrates) the file with its own Qt SQL connection; Record only
// queues; the writer takes what is queued, a small batch of entries in one transaction, in WAL
// mode with synchronous=FULL, and reports each committed entry.
//
// Nothing recorded is dropped. A file that cannot take entries now (locked beyond the busy
// timeout, disk full, an I/O error, read-only, ...) has them wait durably in its spool
// (SpoolPath): the writer tries again after 0.5, 1, 2, 4, then every 8 seconds, and Backlog says
// how many wait and why until they are in. A fault that cannot pass (a layout newer than this
// program knows, a file that is no journal) stops writing to that file for the session: its
// entries go to the spool, which the next program recording to the file writes into it. Each
// fault is one Problem naming the file, the reason and where the entries wait. Only when even
// the spool cannot take them do entries wait in memory, tried again like the file. A damaged
// file (SQLite's header, but failing its checks) is renamed "<path>.damaged-<UTC time>", never
// deleted, and a new journal is started: one Problem says where the old one went.
//
// Threads: create and use a Journal in one thread that runs an event loop (the window's, or the
// command line's QCoreApplication). Every signal is delivered in that thread, posted by the
// writer or a server's sender; signals not yet delivered when the Journal is destroyed are
// discarded. The Journal starts both threads and joins them when destroyed (writer.h, sender.h).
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
    // Gives the writer a moment (kLeaveTimeout) to write what is queued, then has it put the rest
    // into the spool (a server's: the local queue) without waiting for another program's lock,
    // breaks off the sender's connection, and joins both threads. Entries that not even the
    // spool takes are counted in DroppedCount and logged as critical.
    ~Journal() override;

    // Queues a copy of `entry` and returns at once with its ticket (1, 2, ... in this Journal),
    // which Committed reports with the entry's id. Returns 0 when nothing was queued: the entry
    // is refused (CheckEntry finds fault with it: a mistake of the program, logged as critical),
    // or the journal has no place at all (Dropping). Never throws, never waits for the disk.
    quint64 Record(const Entry &entry);

    // Queues replacing the note of entry `id` (the only thing an entry lets change); NoteSaved
    // follows. An unknown id changes nothing and is logged as a warning. A note the journal
    // cannot take now is tried again with the entries; one still waiting when the Journal is
    // destroyed is lost (logged).
    // A note replacing one that is not empty needs a `reason`; the journal refuses it otherwise
    // (one Problem). Each change is a row of the entry's history.
    void SetNote(qint64 id, const QString &note, const QString &reason = {});

    // Waits at most `timeout` until nothing queued before or during the call is left: each entry
    // committed (its Committed posted), in the spool, or dropped, and each note tried once; on a
    // server, each entry in the local queue and one attempt made to send it. True when that
    // happened, false on timeout (an entry that not even the spool took is still in memory).
    // Safe to call at any time; the only call here that waits.
    bool Flush(std::chrono::milliseconds timeout);

    QString Path() const;
    // Where the journal is, for the operator: a file's path, or a server as
    // "user@host:port/database" (Location::Printable), never with a password. Empty when the
    // location was refused, since a refused URL may hold one.
    QString Where() const;
    qint64 CommittedCount() const; // entries this Journal committed
    qint64 DroppedCount() const;   // entries that could be kept nowhere and are lost
    bool Dropping() const;         // no place to keep entries at all: Record refuses them
    bool IsServer() const;         // the journal is on a PostgreSQL server
    // Whether the last attempt to write failed (a server not reached or refusing, a file locked,
    // full, ...: either way entries wait), and how many entries wait: in a server's local queue,
    // of every program of this computer, or in a file's spool (with any held in memory).
    bool Offline() const;
    qint64 WaitingCount() const;
    // Where waiting entries are kept: the local queue or the spool; empty when none is known.
    QString WaitingPlace() const;

    // The journal's sampling points and limits as last read: at opening, after each batch
    // written, and after RefreshNorms. Empty norms until first read (and for a journal that has
    // none). Any thread.
    std::shared_ptr<const Norms> CurrentNorms() const;
    // Has them read again soon (after the journal window or a command changed them);
    // NormsChanged follows when they differ.
    void RefreshNorms();

signals:
    // The file is open at this program's layout: a Reader may open it now.
    void Opened();
    // Entry `ticket` is durably in the file as row `id`.
    void Committed(quint64 ticket, qint64 id);
    void NoteSaved(qint64 id);
    // One sentence for the operator, naming the file and what went wrong (and, for a damaged
    // file, where it went). Emitted once per fault; the window shows it in one message box.
    void Problem(const QString &message);
    // Whenever any changes: entries waiting (WaitingCount), whether the last attempt to write
    // failed (Offline), and why in a word or two for the status line ("disk full", "locked"; empty for a
    // server, whose reason is that it is offline). Once at start when entries wait.
    void Backlog(qint64 waiting, bool offline, const QString &why);
    // CurrentNorms differs from before.
    void NormsChanged();

private:
    const QString path_;
    QString where_;
    QString place_;
    bool server_ = false;
    std::unique_ptr<detail::Relay> relay_;
    std::unique_ptr<detail::Sender> sender_; // a server's only
    std::unique_ptr<detail::Writer> writer_;
    std::thread sending_;
    std::thread writing_;
};

} // namespace journal
