#include "journal/journal.h"

#include "journal/store.h"

#include <QLoggingCategory>
#include <QStandardPaths>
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

} // namespace

QString DefaultPath()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/journal.sqlite");
}

// What the caller's thread and the writer thread share. It outlives the Journal when the writer
// has to be left running at the end.
struct Journal::Shared
{
    Shared(const QString &path, std::chrono::milliseconds busyTimeout)
        : path(path), busyTimeout(busyTimeout)
    {}

    void Run();
    void Serve(detail::Store &store);
    bool WriteEntries(detail::Store &store, std::vector<Job> &batch);
    bool WriteNote(detail::Store &store, const NoteJob &job);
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

    std::mutex emitting; // held while posting, so the owner cannot leave half-way
    Journal *owner = nullptr;
};

void Journal::Shared::Run()
{
    {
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

void Journal::Shared::Serve(detail::Store &store)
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
                                 ? WriteNote(store, std::get<NoteJob>(batch.front()))
                                 : WriteEntries(store, batch);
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
    Flush(kLeaveTimeout);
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
    const bool ended =
        shared_->changed.wait_for(lock, kLeaveTimeout, [this] { return shared_->finished; });
    lock.unlock();
    if (!writer_.joinable())
        return;
    if (ended)
        writer_.join();
    else
        writer_.detach();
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
    return shared_->changed.wait_for(
        lock, timeout, [this] { return shared_->queue.empty() && shared_->inFlight == 0; });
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

} // namespace journal
