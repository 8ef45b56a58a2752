#include "journal/journal.h"

#include "journal/location.h"
#include "journal/server/queue.h"
#include "journal/server/store.h"
#include "journal/file/spool.h"
#include "journal/file/store.h"

#include <QFileInfo>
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
// How long a program leaving lets the sender finish what it is sending before breaking it off.
constexpr std::chrono::milliseconds kSenderGrace{1000};

} // namespace

QString DefaultPath()
{
    const QString folder = DataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/journal.sqlite");
}

// What the caller's thread and the writer thread share.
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
        else if (location->IsServer())
            place = QueuePath(*location->server);
        else
            place = SpoolPath(path);
    }

    void Run();
    void RunFile();
    void RunServer();
    void Send();
    // Takes what Record and SetNote queued: entries (at most kBatch) into `batch`, notes into
    // `notes`. False when leaving and nothing is left.
    bool Take(std::vector<EntryJob> &batch, std::deque<NoteJob> &notes,
              std::chrono::steady_clock::time_point retryAt);
    bool DrainSpool(detail::Store &store, detail::Queue &spool, QString &problem);
    bool ReadOldest(detail::Queue &queue, QList<detail::Waiting> &waiting, QString &problem,
                    const QString &journalName);
    void SetAsideTold(const detail::SetAside &aside, const QString &journalName);
    void CommitAll(const std::vector<EntryJob> &batch, const QList<qint64> &ids);
    void Remember(const std::vector<EntryJob> &batch);
    bool SendWaiting(detail::ServerStore &store, detail::Queue &queue, QString &problem,
                     detail::ServerState &state);
    void SendNotes(detail::ServerStore &store, std::deque<NoteJob> &notes,
                   detail::ServerState &state, QString &problem);
    bool Idle() const; // under `mutex
    void Drop(const QString &problem);
    void TellBacklog(qint64 count, bool offline, const QString &why);
    void Done(std::size_t held);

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
    QString place; // the spool or the local queue

    // Set once the owner leaves: waits for another program's lock and the network are cut short.
    std::atomic<bool> leaving = false;

    std::mutex mutex; // guards everything below up to `emitting`
    std::condition_variable changed;
    std::deque<Job> queue;
    std::size_t inFlight = 0;
    std::size_t held = 0; // entries the writer keeps in memory: neither journal nor spool took them
    bool dropping = false;
    bool stopping = false;
    bool finished = false;
    quint64 lastTicket = 0;
    qint64 committed = 0;
    qint64 dropped = 0;
    bool offline = false;
    qint64 waiting = 0;
    QString lastWhy;
    bool backlogTold = false;
    QHash<QString, quint64> tickets; // uid -> ticket, for this program's entries in a queue
    // A server's sender: what it has to do, and how far it got.
    std::deque<NoteJob> notes;
    quint64 pushed = 1;    // pushes into the local queue and notes (1: what an earlier run left)
    quint64 attempted = 0; // pushes the sender has made an attempt after
    bool sending = false;
    bool senderFinished = true;
    detail::ServerStore *sender = nullptr; // while the sender thread has it, for Interrupt

    std::mutex emitting; // held while posting, so the owner cannot leave half-way
    Journal *owner = nullptr;
};

namespace {

std::chrono::steady_clock::time_point RetryAfter(std::size_t &failures)
{
    const auto wait = kRetry[std::min(failures, std::size(kRetry) - 1)];
    ++failures;
    return std::chrono::steady_clock::now() + wait;
}

constexpr auto kNever = std::chrono::steady_clock::time_point::max();

std::vector<const Entry *> Pointers(const std::vector<EntryJob> &batch)
{
    std::vector<const Entry *> entries;
    for (const EntryJob &job : batch)
        entries.push_back(&job.entry);
    return entries;
}

} // namespace

bool Journal::Shared::Idle() const
{
    return queue.empty() && inFlight == 0 && held == 0 &&
           (!location || !location->IsServer() || senderFinished ||
            (!sending && attempted >= pushed));
}

void Journal::Shared::Run()
{
    if (!location)
        Drop(locationProblem);
    else if (location->IsServer())
        RunServer();
    else
        RunFile();
    std::lock_guard lock(mutex);
    finished = true;
    changed.notify_all();
}

bool Journal::Shared::Take(std::vector<EntryJob> &batch, std::deque<NoteJob> &notes,
                           std::chrono::steady_clock::time_point retryAt)
{
    std::unique_lock lock(mutex);
    changed.wait_until(lock, retryAt, [this] { return !queue.empty() || stopping; });
    std::size_t noted = 0;
    while (!queue.empty() && batch.size() < kBatch) {
        if (auto *entry = std::get_if<EntryJob>(&queue.front())) {
            batch.push_back(std::move(*entry));
        } else {
            notes.push_back(std::move(std::get<NoteJob>(queue.front())));
            ++noted;
        }
        queue.pop_front();
    }
    // A note taken is in flight too, until it has been tried: Flush waits for it.
    inFlight = batch.size() + noted;
    return !(stopping && batch.empty() && queue.empty());
}

void Journal::Shared::CommitAll(const std::vector<EntryJob> &batch, const QList<qint64> &ids)
{
    {
        std::lock_guard lock(mutex);
        committed += qint64(batch.size());
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Tell([ticket = batch[i].ticket, id = ids[qsizetype(i)]](Journal &j) {
            emit j.Committed(ticket, id);
        });
    }
}

// This program's entries in a queue or spool: Committed is told when they are written.
void Journal::Shared::Remember(const std::vector<EntryJob> &batch)
{
    std::lock_guard lock(mutex);
    for (const EntryJob &job : batch)
        tickets.insert(job.entry.uid, job.ticket);
}

// Rows of a queue or spool this program cannot read are set aside in that file (kept, never
// deleted) rather than holding the rows behind them: told once, their tickets never committed.
void Journal::Shared::SetAsideTold(const detail::SetAside &aside, const QString &journalName)
{
    {
        std::lock_guard lock(mutex);
        for (const QString &uid : aside.uids) {
            if (tickets.remove(uid) > 0)
                ++dropped;
        }
    }
    Tell([message = QStringLiteral("%1 They were not written into %2.")
                        .arg(aside.message, journalName)](Journal &j) { emit j.Problem(message); });
}

bool Journal::Shared::ReadOldest(detail::Queue &queue, QList<detail::Waiting> &waiting,
                                 QString &problem, const QString &journalName)
{
    detail::SetAside aside;
    if (!queue.Oldest(int(kBatch), waiting, aside, problem))
        return false;
    if (aside.count > 0)
        SetAsideTold(aside, journalName);
    return true;
}

// The spool into the file; this program's entries among them are Committed.
bool Journal::Shared::DrainSpool(detail::Store &store, detail::Queue &spool, QString &problem)
{
    return detail::DrainSpool(
        store, spool, int(kBatch), problem,
        [this](const QString &uid, qint64 id) {
            quint64 ticket = 0;
            {
                std::lock_guard lock(mutex);
                ticket = tickets.take(uid);
                committed += ticket != 0 ? 1 : 0;
            }
            if (ticket != 0)
                Tell([ticket, id](Journal &j) { emit j.Committed(ticket, id); });
        },
        [this](const detail::SetAside &aside) { SetAsideTold(aside, path); });
}

// The writer of a file. Entries go straight into the file while it takes them; when it does not,
// into the spool, and from there into the file once it does again, before any newer entry, so
// that the file keeps the order they were recorded in.
void Journal::Shared::RunFile()
{
    // The full check after a crash runs beside the writer and tells what it finds from its thread.
    detail::Store store(path, busyTimeout, &leaving, [this](const QString &message) {
        Tell([message](Journal &j) { emit j.Problem(message); });
    });
    detail::Queue spool(place);
    bool spoolOpen = false;
    // A spool left by an earlier program (or this one) may hold entries for the file.
    bool spoolMayHold = !place.isEmpty() && QFileInfo::exists(place);
    bool ready = false;   // the file is open
    bool told = false;    // Opened
    bool lasting = false; // a fault that cannot pass: the file is not tried again
    QString lastingWhy;   // its few words, for the status line for the rest of the session
    QString toldProblem;  // the last fault told, so that each is told once
    std::size_t failures = 0;
    // The first round opens the file (Opened, a damaged file's Problem) and writes in what a
    // spool holds, before anything is recorded.
    auto retryAt = std::chrono::steady_clock::now();
    std::vector<EntryJob> held; // taken by neither the file nor the spool
    std::deque<NoteJob> notes;  // waiting for the file

    const auto openSpool = [&](QString &problem) {
        if (!spoolOpen && !place.isEmpty())
            spoolOpen = spool.Open(problem);
        else if (place.isEmpty())
            problem = QStringLiteral("no folder for application data is known for a spool");
        return spoolOpen;
    };

    for (;;) {
        std::vector<EntryJob> batch = std::move(held);
        held.clear();
        if (!Take(batch, notes, retryAt) && batch.empty())
            break;
        const bool leavingNow = leaving.load();

        QString fault, why;
        if (!lasting && !ready && !leavingNow) {
            const detail::OpenReport report = store.Open();
            if (report.usable) {
                ready = true;
                if (!report.problem.isEmpty())
                    Tell([problem = report.problem](Journal &j) { emit j.Problem(problem); });
                if (!told) {
                    told = true;
                    Tell([](Journal &j) { emit j.Opened(); });
                }
            } else {
                fault = report.problem;
                why = report.brief;
                lasting = report.lasting;
            }
        }
        if (ready && spoolMayHold && !leavingNow) {
            QString problem;
            if (openSpool(problem) && DrainSpool(store, spool, problem)) {
                spoolMayHold = false;
            } else {
                fault = problem;
                why = store.LastFault().brief;
                store.Close();
                ready = false;
            }
        }
        bool written = false;
        if (ready && !spoolMayHold && !batch.empty()) {
            const std::vector<const Entry *> entries = Pointers(batch);
            QList<qint64> ids;
            QString problem;
            written = store.Write(entries, ids, problem);
            if (written) {
                CommitAll(batch, ids);
            } else {
                fault = problem;
                const detail::WriteFault writeFault = store.LastFault();
                why = writeFault.brief;
                lasting = writeFault.lasting;
                store.Close();
                ready = false;
            }
        }
        if (!written && !batch.empty()) {
            const std::vector<const Entry *> entries = Pointers(batch);
            QString problem;
            if (openSpool(problem) && spool.Push(entries, problem)) {
                Remember(batch);
                spoolMayHold = true;
            } else {
                held = std::move(batch);
                if (fault.isEmpty())
                    fault = QStringLiteral("The journal %1 cannot be written now.").arg(path);
                fault += QStringLiteral(" Its spool %1 cannot take the entries either: %2. They "
                                        "wait in memory and are lost if the program ends before "
                                        "one of the two takes them.")
                             .arg(place, problem);
            }
        }
        while (ready && !notes.empty()) {
            QString problem;
            const NoteJob job = notes.front();
            const detail::NoteResult result = store.SetNote(job.id, job.note, problem);
            if (result == detail::NoteResult::Failed) {
                fault = problem;
                why = store.LastFault().brief;
                store.Close();
                ready = false;
                break;
            }
            notes.pop_front();
            if (result == detail::NoteResult::Saved)
                Tell([id = job.id](Journal &j) { emit j.NoteSaved(id); });
            else
                qCWarning(lcJournal, "no entry %lld in %s to take a note", job.id,
                          qUtf8Printable(path));
        }

        const qint64 waiting = (spoolOpen ? std::max<qint64>(spool.Count(), 0) : 0) +
                               qint64(held.size());
        if (!fault.isEmpty() && fault != toldProblem) {
            toldProblem = fault;
            // Another program's lock passes by itself: the status line says it, no box.
            if (why != detail::LockedBrief() || lasting) {
                // Where Runs go from now on, whether or not one has come yet.
                const QString where =
                    !place.isEmpty() && held.empty()
                        ? (lasting ? QStringLiteral(" Runs are kept in %1 and written into the "
                                                    "journal by the next program that records to "
                                                    "it once it can take them.")
                                         .arg(place)
                                   : QStringLiteral(" Runs wait in %1 and are written into the "
                                                    "journal as soon as it takes them.")
                                         .arg(place))
                        : QString();
                Tell([message = fault + where](Journal &j) { emit j.Problem(message); });
            }
        }
        if (fault.isEmpty())
            toldProblem.clear();
        const bool offline = !fault.isEmpty() || lasting;
        if (lasting && lastingWhy.isEmpty())
            lastingWhy = why.isEmpty() ? QStringLiteral("cannot be used") : why;
        if (lasting)
            why = lastingWhy;
        TellBacklog(waiting, offline && (waiting > 0 || !notes.empty()), why);
        if ((waiting > 0 || !notes.empty()) && !lasting && !leavingNow)
            retryAt = RetryAfter(failures);
        else if (!held.empty() && !leavingNow)
            retryAt = RetryAfter(failures);
        else {
            failures = 0;
            retryAt = kNever;
        }
        if (leavingNow && !held.empty()) {
            Drop({});
            std::lock_guard lock(mutex);
            dropped += qint64(held.size());
            qCCritical(lcJournal, "%zu entries for %s are lost: neither the journal nor its spool "
                                  "%s took them",
                       held.size(), qUtf8Printable(path), qUtf8Printable(place));
            held.clear();
        }
        Done(held.size());
    }
    if (!notes.empty())
        qCWarning(lcJournal, "%zu notes for %s were not saved", notes.size(), qUtf8Printable(path));
}

// The writer of a server: entries go durably into the local queue, for the sender.
void Journal::Shared::RunServer()
{
    detail::Queue local(place);
    bool open = false;
    QString toldProblem;
    std::size_t failures = 0;
    auto retryAt = kNever;
    std::vector<EntryJob> held;
    std::deque<NoteJob> notes;
    for (;;) {
        std::vector<EntryJob> batch = std::move(held);
        held.clear();
        if (!Take(batch, notes, retryAt) && batch.empty())
            break;
        QString problem;
        if (!open)
            open = local.Open(problem);
        if (!batch.empty()) {
            const std::vector<const Entry *> entries = Pointers(batch);
            if (open && local.Push(entries, problem)) {
                Remember(batch);
                std::lock_guard lock(mutex);
                ++pushed;
                changed.notify_all();
            } else {
                held = std::move(batch);
            }
        }
        if (!notes.empty()) {
            // Notes are the server's to keep: the sender takes them after the entries before them.
            std::lock_guard lock(mutex);
            for (NoteJob &note : notes)
                this->notes.push_back(std::move(note));
            notes.clear();
            ++pushed;
            changed.notify_all();
        }
        if (held.empty()) {
            toldProblem.clear();
            failures = 0;
            retryAt = kNever;
        } else {
            const QString message = QStringLiteral("%1 The entries wait in memory and are lost if "
                                                   "the program ends before it takes them.")
                                        .arg(problem);
            if (message != toldProblem) {
                toldProblem = message;
                Tell([message](Journal &j) { emit j.Problem(message); });
            }
            retryAt = RetryAfter(failures);
            if (leaving.load()) {
                std::lock_guard lock(mutex);
                dropped += qint64(held.size());
                qCCritical(lcJournal, "%zu entries for %s are lost: the local queue %s did not "
                                      "take them",
                           held.size(), qUtf8Printable(location->Name()), qUtf8Printable(place));
                held.clear();
            }
        }
        Done(held.size());
    }
}

// Every entry in the local queue, oldest first, in batches, while the server takes them. Only
// one program of this computer sends at a time, so that the server gets them in their order.
bool Journal::Shared::SendWaiting(detail::ServerStore &store, detail::Queue &queue,
                                  QString &problem, detail::ServerState &state)
{
    for (;;) {
        QList<detail::Waiting> waiting;
        // The queue's own faults (busy, I/O, a full disk) pass: tried again like an outage.
        if (!ReadOldest(queue, waiting, problem, location->Name())) {
            state = detail::ServerState::Unreachable;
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
            state = detail::ServerState::Unreachable;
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

// A note the server does not take now goes back, to be tried with the next attempt.
void Journal::Shared::SendNotes(detail::ServerStore &store, std::deque<NoteJob> &pending,
                                detail::ServerState &state, QString &problem)
{
    while (!pending.empty() && state == detail::ServerState::Ready) {
        const NoteJob job = pending.front();
        QString why;
        switch (store.SetNote(job.id, job.note, why)) {
        case detail::NoteResult::Saved:
            Tell([id = job.id](Journal &j) { emit j.NoteSaved(id); });
            break;
        case detail::NoteResult::NoSuchEntry:
            qCWarning(lcJournal, "no entry %lld on %s to take a note", job.id,
                      qUtf8Printable(location->Name()));
            break;
        case detail::NoteResult::Failed:
            state = detail::ServerState::Unreachable;
            problem = why;
            return;
        }
        pending.pop_front();
    }
}

// The sender thread of a server: takes what waits in the local queue to the server whenever
// something was pushed, a note is to be saved, or the time to try again has come.
void Journal::Shared::Send()
{
    const Server &server = *location->server;
    detail::ServerStore store(server);
    {
        std::lock_guard lock(mutex);
        sender = &store;
    }
    detail::Queue queue(QueuePath(server));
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
            std::unique_lock lock(mutex);
            changed.wait_until(lock, retryAt, [this] { return stopping || attempted < pushed; });
            if (stopping)
                break;
            generation = pushed;
            pending.swap(notes);
            sending = true;
        }

        detail::ServerState state = detail::ServerState::Ready;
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
        if (usable && state == detail::ServerState::Ready && sendLock.tryLock(0)) {
            SendWaiting(store, queue, problem, state);
            sendLock.unlock();
        }
        SendNotes(store, pending, state, problem);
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

        const qint64 count = usable ? std::max<qint64>(queue.Count(), 0) : 0;
        const bool offline = state != detail::ServerState::Ready;
        if (offline) {
            retryAt = RetryAfter(failures);
        } else {
            failures = 0;
            // Another program holds the lock and sends for this computer: look again soon.
            retryAt = count > 0 ? std::chrono::steady_clock::now() + kLockedRetry : kNever;
        }
        // Told before Flush can return, so that whoever flushed finds it on its way.
        TellBacklog(count, offline, {});
        {
            std::lock_guard lock(mutex);
            for (auto note = pending.rbegin(); note != pending.rend(); ++note)
                notes.push_front(std::move(*note));
            attempted = generation;
            sending = false;
            changed.notify_all();
        }
    }
    std::lock_guard lock(mutex);
    sender = nullptr;
    senderFinished = true;
    changed.notify_all();
}

// Posted whenever the count, the state or the reason changes, and only then.
void Journal::Shared::TellBacklog(qint64 count, bool offline, const QString &why)
{
    {
        std::lock_guard lock(mutex);
        if (backlogTold && count == waiting && offline == this->offline && why == lastWhy)
            return;
        backlogTold = true;
        waiting = count;
        this->offline = offline;
        lastWhy = why;
    }
    Tell([count, offline, why](Journal &j) { emit j.Backlog(count, offline, why); });
}

// No place at all for entries: from now on Record refuses them. The problem is posted after, so
// that whoever hears of it finds Record already refusing.
void Journal::Shared::Drop(const QString &problem)
{
    {
        std::lock_guard lock(mutex);
        dropping = true;
        qint64 queued = 0;
        for (const Job &job : queue)
            queued += std::holds_alternative<EntryJob>(job) ? 1 : 0;
        dropped += queued;
        queue.clear();
        changed.notify_all();
    }
    if (!problem.isEmpty())
        Tell([problem](Journal &j) { emit j.Problem(problem); });
}

// After the batch's signals are posted, so that a Flush that returns has them all on their way.
void Journal::Shared::Done(std::size_t heldNow)
{
    std::lock_guard lock(mutex);
    inFlight = 0;
    held = heldNow;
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
        shared_->Drop(QStringLiteral("The journal %1 cannot be written: no thread could be "
                                     "started for it (%2). Runs are not being recorded.")
                          .arg(path, QString::fromLocal8Bit(error.what())));
        if (sender_.joinable()) {
            {
                std::lock_guard lock(shared_->mutex);
                shared_->stopping = true;
                shared_->changed.notify_all();
            }
            sender_.join();
        }
    }
}

Journal::~Journal()
{
    // The local side is given a moment; what is left then goes to the spool (a server's: its
    // queue) without waiting for anyone's lock, and leaving never hangs on the network.
    {
        std::unique_lock lock(shared_->mutex);
        shared_->changed.wait_for(lock, kLeaveTimeout, [this] {
            return shared_->queue.empty() && shared_->inFlight == 0 && shared_->held == 0;
        });
    }
    {
        std::lock_guard lock(shared_->emitting);
        shared_->owner = nullptr;
    }
    shared_->leaving = true;
    {
        std::unique_lock lock(shared_->mutex);
        shared_->stopping = true;
        shared_->changed.notify_all();
        // A sender between two attempts ends at once; one waiting on a server that does not
        // answer has its connection broken off.
        if (!shared_->changed.wait_for(lock, kSenderGrace, [this] { return shared_->senderFinished; }) &&
            shared_->sender)
            shared_->sender->Interrupt();
    }
    for (std::thread *thread : {&writer_, &sender_}) {
        if (thread->joinable())
            thread->join();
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

QString Journal::WaitingPlace() const
{
    return shared_->place;
}

} // namespace journal
