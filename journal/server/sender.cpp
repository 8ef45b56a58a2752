#include "journal/server/sender.h"

#include "journal/server/queue.h"
#include "journal/server/store.h"

#include <QLockFile>
#include <QLoggingCategory>
#include <algorithm>

namespace journal::detail {

namespace {

Q_LOGGING_CATEGORY(lcSender, "drumwater.journal")

// How soon to look again when another program of this computer holds the sending lock: it
// sends our entries too, and a short look keeps the backlog told close to the truth.
constexpr std::chrono::milliseconds kLockedRetry{50};

} // namespace

Sender::Sender(const Server &server, const QString &queuePath, Events &events)
    : server_(server), queuePath_(queuePath), events_(events)
{
}

void Sender::NotStarted()
{
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void Sender::Expect(const std::vector<EntryJob> &batch)
{
    std::lock_guard lock(mutex_);
    for (const EntryJob &job : batch)
        tickets_.insert(job.entry.uid, job.ticket);
}

void Sender::Pushed(std::deque<NoteJob> notes)
{
    std::lock_guard lock(mutex_);
    for (NoteJob &note : notes)
        notes_.push_back(std::move(note));
    ++pushed_;
    changed_.notify_all();
}

bool Sender::Idle() const
{
    return finished_ || (!sending_ && attempted_ >= pushed_);
}

bool Sender::WaitIdle(std::chrono::steady_clock::time_point deadline, quint64 &pushes) const
{
    std::unique_lock lock(mutex_);
    const bool idle = changed_.wait_until(lock, deadline, [this] { return Idle(); });
    pushes = pushed_;
    return idle;
}

quint64 Sender::Pushes() const
{
    std::lock_guard lock(mutex_);
    return pushed_;
}

void Sender::Stop(std::chrono::milliseconds grace)
{
    std::unique_lock lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    if (!changed_.wait_for(lock, grace, [this] { return finished_; }) && store_)
        store_->Interrupt();
}

qint64 Sender::Committed() const
{
    std::lock_guard lock(mutex_);
    return committed_;
}

qint64 Sender::Dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

// Every entry in the local queue, oldest first, in batches, while the server takes them. Only
// one program of this computer sends at a time, so that the server gets them in their order.
bool Sender::SendWaiting(ServerStore &store, Queue &queue, QString &problem, ServerState &state)
{
    for (;;) {
        QList<Waiting> waiting;
        SetAside aside;
        // The queue's own faults (busy, I/O, a full disk) pass: tried again like an outage.
        const bool read = queue.Oldest(int(kBatch), waiting, aside, problem);
        if (aside.count > 0) {
            // Rows this program cannot read are kept aside in the queue rather than holding the
            // rows behind them: told once, their tickets never committed.
            {
                std::lock_guard lock(mutex_);
                for (const QString &uid : aside.uids)
                    dropped_ += tickets_.remove(uid) > 0 ? 1 : 0;
            }
            events_.Problem(QStringLiteral("%1 They were not written into %2.")
                                .arg(aside.message, server_.Name()));
        }
        if (!read) {
            state = ServerState::Unreachable;
            return false;
        }
        if (waiting.isEmpty())
            return true;
        std::vector<const Entry *> entries;
        for (const Waiting &w : waiting)
            entries.push_back(&w.entry);
        QList<qint64> ids;
        state = store.Write(entries, ids, problem);
        if (state != ServerState::Ready)
            return false;
        if (!queue.RemoveThrough(waiting.back().seq, problem)) {
            state = ServerState::Unreachable;
            return false;
        }
        std::vector<std::pair<quint64, qint64>> ours;
        {
            std::lock_guard lock(mutex_);
            for (qsizetype i = 0; i < waiting.size(); ++i) {
                if (const quint64 ticket = tickets_.take(waiting[i].entry.uid); ticket != 0)
                    ours.emplace_back(ticket, ids[i]);
            }
            committed_ += qint64(ours.size());
        }
        for (const auto &[ticket, id] : ours)
            events_.Committed(ticket, id);
    }
}

// A note the server does not take now goes back, to be tried with the next attempt.
void Sender::SendNotes(ServerStore &store, std::deque<NoteJob> &pending, ServerState &state,
                       QString &problem)
{
    while (!pending.empty() && state == ServerState::Ready) {
        const NoteJob job = pending.front();
        QString why;
        switch (store.SetNote(job.id, job.note, job.reason, why)) {
        case NoteResult::Saved:
            events_.NoteSaved(job.id);
            break;
        case NoteResult::NoSuchEntry:
            qCWarning(lcSender, "no entry %lld on %s to take a note", job.id,
                      qUtf8Printable(server_.Name()));
            break;
        case NoteResult::Refused:
            events_.Problem(why); // tried again it would be refused again
            break;
        case NoteResult::Failed:
            state = ServerState::Unreachable;
            problem = why;
            return;
        }
        pending.pop_front();
    }
}

void Sender::RefreshNorms()
{
    std::lock_guard lock(mutex_);
    refresh_ = true;
    changed_.notify_all();
}

void Sender::Run()
{
    ServerStore store(server_);
    {
        std::lock_guard lock(mutex_);
        store_ = &store;
    }
    Queue queue(queuePath_);
    QString problem;
    bool usable = false;
    QLockFile sendLock(queue.Path() + QStringLiteral(".lock"));
    sendLock.setStaleLockTime(60000);
    bool opened = false;
    std::size_t failures = 0;
    QString lastRefusal;
    auto retryAt = kNever;

    for (;;) {
        quint64 generation = 0;
        std::deque<NoteJob> pending;
        {
            std::unique_lock lock(mutex_);
            changed_.wait_until(lock, retryAt, [this] {
                return stopping_ || attempted_ < pushed_ || refresh_;
            });
            if (stopping_)
                break;
            refresh_ = false;
            generation = pushed_;
            pending.swap(notes_);
            sending_ = true;
        }

        ServerState state = ServerState::Ready;
        problem.clear();
        if (!usable) {
            usable = queue.Open(problem);
            if (!usable)
                state = ServerState::Refused;
        }
        // Connected (and the journal made) before anything is sent, so that Opened means a
        // Reader finds the journal, and an idle program still knows whether the server answers.
        if (usable)
            state = store.Open(problem);
        if (usable && state == ServerState::Ready && sendLock.tryLock(0)) {
            SendWaiting(store, queue, problem, state);
            sendLock.unlock();
        }
        SendNotes(store, pending, state, problem);
        // After connecting and after each batch: a cheap look whether the norms changed.
        if (state == ServerState::Ready)
            TellNorms(store.FreshNorms(), toldNorms_, events_);
        if (state == ServerState::Ready && !opened) {
            opened = true;
            events_.Opened();
        }
        if (state == ServerState::Refused && problem != lastRefusal) {
            lastRefusal = problem;
            events_.Problem(problem);
        }
        if (state == ServerState::Ready)
            lastRefusal.clear();

        const qint64 count = usable ? std::max<qint64>(queue.Count(), 0) : 0;
        const bool offline = state != ServerState::Ready;
        if (offline) {
            retryAt = RetryAfter(failures);
        } else {
            failures = 0;
            // Another program holds the lock and sends for this computer: look again soon.
            retryAt = count > 0 ? std::chrono::steady_clock::now() + kLockedRetry : kNever;
        }
        // Told before Flush can return, so that whoever flushed finds it on its way.
        events_.Backlog(count, offline, {});
        {
            std::lock_guard lock(mutex_);
            for (auto note = pending.rbegin(); note != pending.rend(); ++note)
                notes_.push_front(std::move(*note));
            attempted_ = generation;
            sending_ = false;
            changed_.notify_all();
        }
    }
    std::lock_guard lock(mutex_);
    store_ = nullptr;
    finished_ = true;
    changed_.notify_all();
}

} // namespace journal::detail
