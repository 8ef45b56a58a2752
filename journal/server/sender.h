#pragma once

#include "journal/location.h"
#include "journal/norms_store.h"
#include "journal/writing.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace journal::detail {

class Queue;
class ServerStore;
enum class ServerState;

// The second thread of a server's Journal: it takes what waits in the local queue to the server,
// oldest first and each entry idempotently by its uid, whenever the writer pushed something, a
// note is to be saved, or the time to try again has come (0.5, 1, 2, 4, then every 8 seconds while
// the server cannot be reached). One program of this computer sends at a time: it holds a lock
// file beside the queue, and the others look again soon. It tells Opened once the server
// answered, a refusal once as a Problem, Committed for this program's entries, and the backlog
// after every attempt.
//
// Run is the thread's body; the other calls are for the owner's and the writer's threads. Its
// state is its own, under its own lock; the Sender outlives its thread, the Events outlive it.
class Sender
{
public:
    Sender(const Server &server, const QString &queuePath, Events &events);
    Sender(const Sender &) = delete;
    Sender &operator=(const Sender &) = delete;

    void Run();
    // The thread could not be started: Run never comes, and nothing waits for it.
    void NotStarted();

    // This program's entries, before they go into the queue: Committed is told when they are sent.
    void Expect(const std::vector<EntryJob> &batch);
    // Something went into the queue, and `notes` are to be saved after it.
    void Pushed(std::deque<NoteJob> notes);

    // The norms are read again soon (once connected), and told when they differ.
    void RefreshNorms();

    // An attempt was made after every push so far (or Run ended); `pushes` is how many pushes that
    // counted. WaitIdle waits until `deadline` for that.
    bool WaitIdle(std::chrono::steady_clock::time_point deadline, quint64 &pushes) const;
    quint64 Pushes() const;

    // Run ends: at once between two attempts; an attempt still going on after `grace` (a server
    // that does not answer) has its connection broken off.
    void Stop(std::chrono::milliseconds grace);

    qint64 Committed() const;
    qint64 Dropped() const; // this program's entries set aside in the queue, unreadable

private:
    bool Idle() const; // under mutex_
    bool SendWaiting(ServerStore &store, Queue &queue, QString &problem, ServerState &state);
    void SendNotes(ServerStore &store, std::deque<NoteJob> &pending, ServerState &state,
                   QString &problem);

    const Server server_;
    const QString queuePath_;
    Events &events_;

    mutable std::mutex mutex_; // guards everything below
    mutable std::condition_variable changed_;
    QHash<QString, quint64> tickets_; // uid -> ticket, for this program's entries in the queue
    std::deque<NoteJob> notes_;
    quint64 pushed_ = 1;    // pushes into the local queue and notes (1: what an earlier run left)
    quint64 attempted_ = 0; // pushes the sender has made an attempt after
    bool sending_ = false;
    bool stopping_ = false;
    bool refresh_ = false; // RefreshNorms asked
    bool finished_ = false;
    ServerStore *store_ = nullptr; // while Run has it, for Stop to break off its connection
    qint64 committed_ = 0;
    qint64 dropped_ = 0;
    NormsStamp toldNorms_; // Run's alone
};

} // namespace journal::detail
