#include "journal/journal.h"

#include "journal/location.h"
#include "journal/queue.h"
#include "journal/server_store.h"
#include "journal/store.h"

#include <QHash>
#include <QLockFile>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <variant>
#include <vector>

namespace journal {

namespace {

Q_LOGGING_CATEGORY(lcJournal, "drumwater.journal")

// A burst of Runs is written in transactions of at most this many entries: one sync each, and the
// write lock is never held long against another program.
constexpr std::size_t kBatch = 32;

struct EntryJob
{
    quint64 ticket;
    Entry entry;
};

struct NoteJob
{
    qint64 id;
    QString note;
};

using Job = std::variant<EntryJob, NoteJob>;

// How long the sender waits before trying an unreachable server again: doubling up to the last.
constexpr std::chrono::milliseconds kRetry[] = {std::chrono::milliseconds(500),
                                                std::chrono::seconds(1), std::chrono::seconds(2),
                                                std::chrono::seconds(4), std::chrono::seconds(8)};
// How soon to look again when another program of this computer holds the sending lock: it
// sends our entries too, and a short look keeps the backlog told close to the truth.
constexpr std::chrono::milliseconds kLockedRetry{50};

} // namespace

QString DefaultPath()
{
    const QString folder = DataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/journal.sqlite");
}

// What the caller's thread and the writer thread share. It outlives the Journal when the writer
// has to be left running at the end.
struct Journal::Shared
{
    Shared(const QString &path, std::chrono::milliseconds busyTimeout)
        : path(path), busyTimeout(busyTimeout)
    {
        QString refusal;
        location = ParseLocation(path, &refusal);
        if (!location)
            locationProblem = QStringLiteral("The journal cannot be used: %1. Runs are not being "
                                             "recorded.")
                                  .arg(refusal);
    }

    // The writer's side of either kind: a file, or a server's local queue.
    template <typename Sink> void Serve(Sink &sink);
    void Run();
    void RunServer();
    void Send();
    bool WriteEntries(detail::Store &store, std::vector<Job> &batch);
    bool WriteEntries(detail::Queue &queue, std::vector<Job> &batch);
    bool WriteNote(detail::Store &store, const NoteJob &job);
    bool WriteNote(detail::Queue &queue, const NoteJob &job);
    bool SendWaiting(detail::ServerStore &store, detail::Queue &queue, QString &problem,
                     detail::ServerState &state);
    void SendNotes(detail::ServerStore &store, std::deque<NoteJob> &notes);
    bool Idle() const; // under `mutex
    void StopRecording(std::size_t lost, const QString &problem);
    void Done();

    // Posts `emitter` to the owner's thread, unless the owner is gone.
    template <typename Emitter> void Tell(Emitter emitter)
    {
        std::lock_guard lock(emitting);
        if (owner != nullptr)
            QMetaObject::invokeMethod(
                owner, [o = owner, emitter] { emitter(*o); }, Qt::QueuedConnection);
    }

    const QString path;
    const std::chrono::milliseconds busyTimeout;
    std::optional<Location> location; // nothing when `path` is a URL ParseLocation refuses
    QString locationProblem;

    std::mutex mutex; // guards everything below up to `emitting`
    std::condition_variable changed;
    std::deque<Job> queue;
    std::size_t inFlight = 0;
    bool dropping = false;
    bool stopping = false;
    bool finished = false;
    quint64 lastTicket = 0;
    qint64 committed = 0;
    qint64 dropped = 0;
    // A server's sender: what it has to do, and how far it got.
    std::deque<NoteJob> notes;
    quint64 pushed = 1;    // pushes into the local queue (1: entries left by an earlier run)
    quint64 attempted = 0; // pushes the sender has made an attempt after
    bool sending = false;
    bool senderFinished = true;
    bool offline = false;
    qint64 waiting = 0;
    QHash<QString, quint64> tickets; // uid -> ticket, for this program's entries in the queue

    std::mutex emitting; // held while posting, so the owner cannot leave half-way
    Journal *owner = nullptr;
};

bool Journal::Shared::Idle() const
{
    return queue.empty() && inFlight == 0 &&
           (!location || !location->IsServer() ||
            senderFinished || (notes.empty() && !sending && attempted >= pushed));
}

void Journal::Shared::Run()
{
    if (!location) {
        StopRecording(0, locationProblem);
    } else if (location->IsServer()) {
        RunServer();
    } else {
        detail::Store store(path, busyTimeout);
        const detail::OpenReport report = store.Open();
        if (report.usable) {
            if (!report.problem.isEmpty())
                Tell([problem = report.problem](Journal &j) { emit j.Problem(problem); });
            Tell([](Journal &j) { emit j.Opened(); });
            Serve(store);
        } else {
            StopRecording(0, report.problem);
        }
    }
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
}

void Journal::Shared::RunServer()
{
    detail::Queue queue(QueuePath(*location->server));
    QString problem;
    if (queue.Open(problem))
        Serve(queue);
    else
        StopRecording(0, problem);
}

template <typename Sink> void Journal::Shared::Serve(Sink &sink)
{
    for (;;) {
        std::vector<Job> batch;
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [this] { return !queue.empty() || stopping; });
            if (queue.empty())
                return;
            // A note goes alone; entries go together up to kBatch.
            do {
                batch.push_back(std::move(queue.front()));
                queue.pop_front();
            } while (std::holds_alternative<EntryJob>(batch.front()) && batch.size() < kBatch &&
                     !queue.empty() && std::holds_alternative<EntryJob>(queue.front()));
            inFlight = batch.size();
        }
        const bool written = std::holds_alternative<NoteJob>(batch.front())
                                 ? WriteNote(sink, std::get<NoteJob>(batch.front()))
                                 : WriteEntries(sink, batch);
        Done();
        if (!written)
            return;
    }
}

bool Journal::Shared::WriteEntries(detail::Store &store, std::vector<Job> &batch)
{
    std::vector<const Entry *> entries;
    for (const Job &job : batch)
        entries.push_back(&std::get<EntryJob>(job).entry);
    QList<qint64> ids;
    QString problem;
    if (!store.Write(entries, ids, problem)) {
        StopRecording(batch.size(), problem);
        return false;
    }
    {
        std::lock_guard lock(mutex);
        committed += qint64(batch.size());
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Tell([ticket = std::get<EntryJob>(batch[i]).ticket, id = ids[qsizetype(i)]](Journal &j) {
            emit j.Committed(ticket, id);
        });
    }
    return true;
}

// Into the local queue, where they wait (durably) for the sender.
bool Journal::Shared::WriteEntries(detail::Queue &queue, std::vector<Job> &batch)
{
    std::vector<const Entry *> entries;
    for (const Job &job : batch)
        entries.push_back(&std::get<EntryJob>(job).entry);
    QString problem;
    if (!queue.Push(entries, problem)) {
        StopRecording(batch.size(), problem);
        return false;
    }
    std::lock_guard lock(mutex);
    for (const Job &job : batch)
        tickets.insert(std::get<EntryJob>(job).entry.uid, std::get<EntryJob>(job).ticket);
    ++pushed;
    changed.notify_all();
    return true;
}

// Notes are the server's to keep: the sender takes them after the entries before them.
bool Journal::Shared::WriteNote(detail::Queue &, const NoteJob &job)
{
    std::lock_guard lock(mutex);
    notes.push_back(job);
    changed.notify_all();
    return true;
}

// Every entry in the local queue, oldest first, in batches, while the server takes them. Only
// one program of this computer sends at a time, so that the server gets them in their order.
bool Journal::Shared::SendWaiting(detail::ServerStore &store, detail::Queue &queue,
                                  QString &problem, detail::ServerState &state)
{
    for (;;) {
        QList<detail::Waiting> waiting;
        if (!queue.Oldest(int(kBatch), waiting, problem)) {
            state = detail::ServerState::Refused;
            return false;
        }
        if (waiting.isEmpty())
            return true;
        std::vector<const Entry *> entries;
        for (const detail::Waiting &w : waiting)
            entries.push_back(&w.entry);
        QList<qint64> ids;
        state = store.Write(entries, ids, problem);
        if (state != detail::ServerState::Ready)
            return false;
        if (!queue.RemoveThrough(waiting.back().seq, problem)) {
            state = detail::ServerState::Refused;
            return false;
        }
        std::vector<std::pair<quint64, qint64>> ours;
        {
            std::lock_guard lock(mutex);
            for (qsizetype i = 0; i < waiting.size(); ++i) {
                if (const quint64 ticket = tickets.take(waiting[i].entry.uid); ticket != 0)
                    ours.emplace_back(ticket, ids[i]);
            }
            committed += qint64(ours.size());
        }
        for (const auto &[ticket, id] : ours)
            Tell([ticket, id](Journal &j) { emit j.Committed(ticket, id); });
    }
}

void Journal::Shared::SendNotes(detail::ServerStore &store, std::deque<NoteJob> &pending)
{
    while (!pending.empty()) {
        const NoteJob job = pending.front();
        pending.pop_front();
        QString problem;
        switch (store.SetNote(job.id, job.note, problem)) {
        case detail::NoteResult::Saved:
            Tell([id = job.id](Journal &j) { emit j.NoteSaved(id); });
            break;
        case detail::NoteResult::NoSuchEntry:
            qCWarning(lcJournal, "no entry %lld on %s to take a note", job.id,
                      qUtf8Printable(location->Name()));
            break;
        case detail::NoteResult::Failed:
            Tell([problem = QStringLiteral("%1 The note was not saved.").arg(problem)](Journal &j) {
                emit j.Problem(problem);
            });
            break;
        }
    }
}

// The sender thread of a server: takes what waits in the local queue to the server whenever
// something was pushed, a note is to be saved, or the time to try again has come.
void Journal::Shared::Send()
{
    const Server &server = *location->server;
    detail::ServerStore store(server);
    detail::Queue queue(QueuePath(server));
    QString problem;
    bool usable = false;
    QLockFile sendLock(queue.Path() + QStringLiteral(".lock"));
    sendLock.setStaleLockTime(60000);
    bool opened = false;
    std::size_t failures = 0;
    QString lastRefusal;
    auto retryAt = std::chrono::steady_clock::time_point::max();
    qint64 told = -1;
    bool toldOffline = false;

    for (;;) {
        quint64 generation = 0;
        std::deque<NoteJob> pending;
        {
            std::unique_lock lock(mutex);
            changed.wait_until(lock, retryAt, [this] {
                return stopping || !notes.empty() || attempted < pushed;
            });
            if (stopping)
                break;
            generation = pushed;
            pending.swap(notes);
            sending = true;
        }

        detail::ServerState state = detail::ServerState::Ready;
        bool locked = false;
        problem.clear();
        if (!usable) {
            usable = queue.Open(problem);
            if (!usable)
                state = detail::ServerState::Refused;
        }
        // Connected (and the journal made) before anything is sent, so that Opened means a
        // Reader finds the journal, and an idle program still knows whether the server answers.
        if (usable)
            state = store.Open(problem);
        if (usable && state == detail::ServerState::Ready) {
            locked = sendLock.tryLock(0);
            if (locked) {
                SendWaiting(store, queue, problem, state);
                sendLock.unlock();
            }
        }
        if (!pending.empty() && state == detail::ServerState::Ready)
            SendNotes(store, pending);
        if (state == detail::ServerState::Ready && !opened) {
            opened = true;
            Tell([](Journal &j) { emit j.Opened(); });
        }
        if (state == detail::ServerState::Refused && problem != lastRefusal) {
            lastRefusal = problem;
            Tell([problem](Journal &j) { emit j.Problem(problem); });
        }
        if (state == detail::ServerState::Ready)
            lastRefusal.clear();
        if (!pending.empty() && state != detail::ServerState::Ready) {
            Tell([problem = QStringLiteral("%1 The note was not saved.").arg(problem)](Journal &j) {
                emit j.Problem(problem);
            });
        }

        const qint64 count = usable ? std::max<qint64>(queue.Count(), 0) : 0;
        const bool offline = state != detail::ServerState::Ready;
        const auto now = std::chrono::steady_clock::now();
        if (offline) {
            retryAt = now + kRetry[std::min(failures, std::size(kRetry) - 1)];
            ++failures;
        } else {
            failures = 0;
            // Another program holds the lock and sends for this computer: look again soon.
            retryAt = count > 0 ? now + kLockedRetry : std::chrono::steady_clock::time_point::max();
        }
        // Told before Flush can return, so that whoever flushed finds it on its way.
        if (count != told || offline != toldOffline) {
            told = count;
            toldOffline = offline;
            Tell([count, offline](Journal &j) { emit j.Backlog(count, offline); });
        }
        {
            std::lock_guard lock(mutex);
            this->offline = offline;
            waiting = count;
            attempted = generation;
            sending = false;
            changed.notify_all();
        }
    }
    std::lock_guard lock(mutex);
    senderFinished = true;
    changed.notify_all();
}

bool Journal::Shared::WriteNote(detail::Store &store, const NoteJob &job)
{
    QString problem;
    switch (store.SetNote(job.id, job.note, problem)) {
    case detail::NoteResult::Saved:
        Tell([id = job.id](Journal &j) { emit j.NoteSaved(id); });
        return true;
    case detail::NoteResult::NoSuchEntry:
        qCWarning(lcJournal, "no entry %lld in %s to take a note", job.id, qUtf8Printable(path));
        return true;
    case detail::NoteResult::Failed:
        break;
    }
    StopRecording(0, problem);
    return false;
}

// From now on entries are dropped: those in `lost` (being written) and all still queued. The
// problem is posted after, so that whoever hears of it finds Record already refusing.
void Journal::Shared::StopRecording(std::size_t lost, const QString &problem)
{
    {
        std::lock_guard lock(mutex);
        dropping = true;
        qint64 queued = 0;
        for (const Job &job : queue)
            queued += std::holds_alternative<EntryJob>(job) ? 1 : 0;
        dropped += qint64(lost) + queued;
        queue.clear();
        changed.notify_all();
    }
    if (!problem.isEmpty())
        Tell([problem](Journal &j) { emit j.Problem(problem); });
}

// After the batch's signals are posted, so that a Flush that returns has them all on their way.
void Journal::Shared::Done()
{
    std::lock_guard lock(mutex);
    inFlight = 0;
    changed.notify_all();
}

Journal::Journal(QObject *parent) : Journal(DefaultPath(), kBusyTimeout, parent) {}

Journal::Journal(const QString &path, std::chrono::milliseconds busyTimeout, QObject *parent)
    : QObject(parent), shared_(std::make_shared<Shared>(path, busyTimeout))
{
    shared_->owner = this;
    try {
        if (shared_->location && shared_->location->IsServer()) {
            shared_->senderFinished = false;
            sender_ = std::thread([shared = shared_] { shared->Send(); });
        }
        writer_ = std::thread([shared = shared_] { shared->Run(); });
    } catch (const std::system_error &error) {
        shared_->finished = true;
        shared_->StopRecording(0, QStringLiteral("The journal %1 cannot be written: no thread "
                                                 "could be started for it (%2). Runs are not "
                                                 "being recorded.")
                                      .arg(path, QString::fromLocal8Bit(error.what())));
    }
}

Journal::~Journal()
{
    // Only the local side is waited for: entries not yet on a server wait in its queue for the
    // next start, and leaving never hangs on the network.
    {
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait_for(lock, kLeaveTimeout, [this] {
            return shared_->queue.empty() && shared_->inFlight == 0;
        });
    }
    {
        std::lock_guard lock(shared_->emitting);
        shared_->owner = nullptr;
    }
    std::unique_lock lock(shared_->mutex);
    shared_->stopping = true;
    for (const Job &job : shared_->queue)
        shared_->dropped += std::holds_alternative<EntryJob>(job) ? 1 : 0;
    shared_->queue.clear();
    shared_->changed.notify_all();
    const bool ended = shared_->changed.wait_for(lock, kLeaveTimeout, [this] {
        return shared_->finished && shared_->senderFinished;
    });
    lock.unlock();
    for (std::thread *thread : {&writer_, &sender_}) {
        if (!thread->joinable())
            continue;
        if (ended)
            thread->join();
        else
            thread->detach();
    }
}

quint64 Journal::Record(const Entry &entry)
{
    EntryJob job{0, entry};
    StampOrigin(job.entry);
    const QString refusal = CheckEntry(job.entry);
    if (!refusal.isEmpty()) {
        qCCritical(lcJournal, "entry refused: %s", qUtf8Printable(refusal));
        return 0;
    }
    std::lock_guard lock(shared_->mutex);
    if (shared_->dropping || shared_->stopping) {
        ++shared_->dropped;
        return 0;
    }
    job.ticket = ++shared_->lastTicket;
    const quint64 ticket = job.ticket;
    shared_->queue.push_back(std::move(job));
    shared_->changed.notify_all();
    return ticket;
}

void Journal::SetNote(qint64 id, const QString &note)
{
    std::lock_guard lock(shared_->mutex);
    if (shared_->dropping || shared_->stopping)
        return;
    shared_->queue.push_back(NoteJob{id, note});
    shared_->changed.notify_all();
}

bool Journal::Flush(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(shared_->mutex);
    return shared_->changed.wait_for(lock, timeout, [this] { return shared_->Idle(); });
}

QString Journal::Path() const
{
    return shared_->path;
}

qint64 Journal::CommittedCount() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->committed;
}

qint64 Journal::DroppedCount() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->dropped;
}

bool Journal::Dropping() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->dropping;
}

bool Journal::IsServer() const
{
    return shared_->location && shared_->location->IsServer();
}

bool Journal::Offline() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->offline;
}

qint64 Journal::WaitingCount() const
{
    std::lock_guard lock(shared_->mutex);
    return shared_->waiting;
}

} // namespace journal
