#pragma once

#include "journal/location.h"
#include "journal/norms_store.h"
#include "journal/writing.h"

#include <QHash>
#include <QString>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace journal::detail {

class Queue;
class Sender;
class Store;
struct SetAside;

// The writer thread of a Journal. It takes what Record and SetNote queued, a batch of entries in
// one transaction, and writes it into the file, or for a server durably into the local queue,
// telling the Sender. What the file cannot take now goes to its spool and is written in later,
// before anything newer, trying again after 0.5, 1, 2, 4, then every 8 seconds; what neither the
// file nor the spool (nor the local queue) takes is held in memory and tried again the same way.
//
// Run is the thread's body; every other call is for the owner's thread and never waits for the
// disk, apart from WaitIdle. Its state is its own, under its own lock; the Writer outlives its
// thread and the Events and Sender it is given outlive the Writer.
class Writer
{
public:
    // No `location`: Run drops everything, telling `refusal`. `place` is the spool, or the
    // local queue for a server, whose `sender` is told of every push.
    Writer(const QString &path, std::optional<Location> location, const QString &refusal,
           const QString &place, std::chrono::milliseconds busyTimeout, Events &events,
           Sender *sender);
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void Run();

    // Queues `entry` (stamped and checked) and returns its ticket: 1, 2, ...; 0, counted as
    // dropped, once the writer drops everything or is leaving.
    quint64 Record(Entry entry);
    void SetNote(qint64 id, const QString &note, const QString &reason);

    // Nothing queued, taken or held in memory: written, spooled or dropped. WaitIdle waits until
    // `deadline` for that.
    bool Idle() const;
    bool WaitIdle(std::chrono::steady_clock::time_point deadline) const;

    // The norms are read again soon, and told when they differ.
    void RefreshNorms();

    // The owner leaves: what is queued and held goes to the spool (the local queue) without
    // waiting for another program's lock or trying the file again, and Run returns after that.
    void Leave();

    // From now on Record refuses entries and what is queued is dropped; `problem`, unless empty,
    // is told after that.
    void Drop(const QString &problem);

    qint64 Committed() const;
    qint64 Dropped() const;
    bool Dropping() const;

private:
    using Job = std::variant<EntryJob, NoteJob>;

    void RunFile();
    void RunServer();
    bool Take(std::vector<EntryJob> &batch, std::deque<NoteJob> &notes,
              std::chrono::steady_clock::time_point retryAt);
    void Done(std::size_t held);
    bool DrainSpool(Store &store, Queue &spool, QString &problem);
    void CommitAll(const std::vector<EntryJob> &batch, const QList<qint64> &ids);
    void Spooled(const std::vector<EntryJob> &batch);
    void SetAsideTold(const SetAside &aside);
    void Lost(std::size_t count);

    const QString path_;
    const std::optional<Location> location_;
    const QString refusal_;
    const QString place_;
    const std::chrono::milliseconds busyTimeout_;
    Events &events_;
    Sender *const sender_;
    // Cuts waits for another program's lock short: the Store reads it.
    std::atomic<bool> leaving_ = false;
    // This program's entries in the spool, by uid: Committed is told when they are in the file.
    // The thread's alone.
    QHash<QString, quint64> spooled_;
    NormsStamp toldNorms_; // the thread's alone

    mutable std::mutex mutex_; // guards everything below
    mutable std::condition_variable changed_;
    std::deque<Job> queue_;
    std::size_t inFlight_ = 0; // taken and not yet done: entries and notes
    std::size_t held_ = 0;     // entries neither the journal nor the spool took
    bool dropping_ = false;
    bool stopping_ = false;
    bool refresh_ = false; // RefreshNorms asked
    quint64 lastTicket_ = 0;
    qint64 committed_ = 0;
    qint64 dropped_ = 0;
};

} // namespace journal::detail
