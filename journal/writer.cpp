#include "journal/writer.h"

#include "journal/file/spool.h"
#include "journal/file/store.h"
#include "journal/server/queue.h"
#include "journal/server/sender.h"

#include <QFileInfo>
#include <QLoggingCategory>

namespace journal::detail {

namespace {

Q_LOGGING_CATEGORY(lcWriter, "drumwater.journal")

std::vector<const Entry *> Pointers(const std::vector<EntryJob> &batch)
{
    std::vector<const Entry *> entries;
    for (const EntryJob &job : batch)
        entries.push_back(&job.entry);
    return entries;
}

} // namespace

Writer::Writer(const QString &path, std::optional<Location> location, const QString &refusal,
               const QString &place, std::chrono::milliseconds busyTimeout, Events &events,
               Sender *sender)
    : path_(path), location_(std::move(location)), refusal_(refusal), place_(place),
      busyTimeout_(busyTimeout), events_(events), sender_(sender)
{
}

void Writer::Run()
{
    if (!location_)
        Drop(refusal_);
    else if (location_->IsServer())
        RunServer();
    else
        RunFile();
}

quint64 Writer::Record(Entry entry)
{
    std::lock_guard lock(mutex_);
    if (dropping_ || stopping_) {
        ++dropped_;
        return 0;
    }
    const quint64 ticket = ++lastTicket_;
    queue_.push_back(EntryJob{ticket, std::move(entry)});
    changed_.notify_all();
    return ticket;
}

void Writer::SetNote(qint64 id, const QString &note, const QString &reason)
{
    std::lock_guard lock(mutex_);
    if (dropping_ || stopping_)
        return;
    queue_.push_back(NoteJob{id, note, reason});
    changed_.notify_all();
}

bool Writer::Idle() const
{
    std::lock_guard lock(mutex_);
    return queue_.empty() && inFlight_ == 0 && held_ == 0;
}

bool Writer::WaitIdle(std::chrono::steady_clock::time_point deadline) const
{
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline,
                               [this] { return queue_.empty() && inFlight_ == 0 && held_ == 0; });
}

void Writer::RefreshNorms()
{
    std::lock_guard lock(mutex_);
    refresh_ = true;
    changed_.notify_all();
}

void Writer::Leave()
{
    leaving_ = true;
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
}

// The problem is told after, so that whoever hears of it finds Record already refusing.
void Writer::Drop(const QString &problem)
{
    {
        std::lock_guard lock(mutex_);
        dropping_ = true;
        for (const Job &job : queue_)
            dropped_ += std::holds_alternative<EntryJob>(job) ? 1 : 0;
        queue_.clear();
        changed_.notify_all();
    }
    if (!problem.isEmpty())
        events_.Problem(problem);
}

qint64 Writer::Committed() const
{
    std::lock_guard lock(mutex_);
    return committed_;
}

qint64 Writer::Dropped() const
{
    std::lock_guard lock(mutex_);
    return dropped_;
}

bool Writer::Dropping() const
{
    std::lock_guard lock(mutex_);
    return dropping_;
}

// Takes what Record and SetNote queued: entries (at most kBatch) into `batch`, notes into `notes`.
// False when leaving and nothing is left.
bool Writer::Take(std::vector<EntryJob> &batch, std::deque<NoteJob> &notes,
                  std::chrono::steady_clock::time_point retryAt)
{
    std::unique_lock lock(mutex_);
    changed_.wait_until(lock, retryAt,
                        [this] { return !queue_.empty() || stopping_ || refresh_; });
    refresh_ = false;
    std::size_t noted = 0;
    while (!queue_.empty() && batch.size() < kBatch) {
        if (auto *entry = std::get_if<EntryJob>(&queue_.front())) {
            batch.push_back(std::move(*entry));
        } else {
            notes.push_back(std::move(std::get<NoteJob>(queue_.front())));
            ++noted;
        }
        queue_.pop_front();
    }
    // A note taken is in flight too, until it has been tried: Flush waits for it.
    inFlight_ = batch.size() + noted;
    return !(stopping_ && batch.empty() && queue_.empty());
}

// After the batch's events are told, so that a Flush that returns has them all on their way.
void Writer::Done(std::size_t held)
{
    std::lock_guard lock(mutex_);
    inFlight_ = 0;
    held_ = held;
    changed_.notify_all();
}

void Writer::CommitAll(const std::vector<EntryJob> &batch, const QList<qint64> &ids)
{
    {
        std::lock_guard lock(mutex_);
        committed_ += qint64(batch.size());
    }
    for (std::size_t i = 0; i < batch.size(); ++i)
        events_.Committed(batch[i].ticket, ids[qsizetype(i)]);
}

void Writer::Spooled(const std::vector<EntryJob> &batch)
{
    for (const EntryJob &job : batch)
        spooled_.insert(job.entry.uid, job.ticket);
}

// Rows of the spool this program cannot read are set aside in it (kept, never deleted) rather
// than holding the rows behind them: told once, their tickets never committed.
void Writer::SetAsideTold(const SetAside &aside)
{
    qint64 lost = 0;
    for (const QString &uid : aside.uids)
        lost += spooled_.remove(uid) > 0 ? 1 : 0;
    {
        std::lock_guard lock(mutex_);
        dropped_ += lost;
    }
    events_.Problem(QStringLiteral("%1 They were not written into %2.").arg(aside.message, path_));
}

// The spool into the file; this program's entries among them are Committed.
bool Writer::DrainSpool(Store &store, Queue &spool, QString &problem)
{
    return detail::DrainSpool(
        store, spool, int(kBatch), problem,
        [this](const QString &uid, qint64 id) {
            const quint64 ticket = spooled_.take(uid);
            if (ticket == 0)
                return;
            {
                std::lock_guard lock(mutex_);
                ++committed_;
            }
            events_.Committed(ticket, id);
        },
        [this](const SetAside &aside) { SetAsideTold(aside); });
}

void Writer::Lost(std::size_t count)
{
    std::lock_guard lock(mutex_);
    dropped_ += qint64(count);
}

// The writer of a file. Entries go straight into the file while it takes them; when it does not,
// into the spool, and from there into the file once it does again, before any newer entry, so
// that the file keeps the order they were recorded in.
void Writer::RunFile()
{
    // The full check after a crash runs beside the writer and tells what it finds from its thread.
    Store store(path_, busyTimeout_, &leaving_,
                [this](const QString &message) { events_.Problem(message); });
    Queue spool(place_);
    bool spoolOpen = false;
    // A spool left by an earlier program (or this one) may hold entries for the file.
    bool spoolMayHold = !place_.isEmpty() && QFileInfo::exists(place_);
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
        if (!spoolOpen && !place_.isEmpty())
            spoolOpen = spool.Open(problem);
        else if (place_.isEmpty())
            problem = QStringLiteral("no folder for application data is known for a spool");
        return spoolOpen;
    };

    for (;;) {
        std::vector<EntryJob> batch = std::move(held);
        held.clear();
        if (!Take(batch, notes, retryAt) && batch.empty())
            break;
        const bool leavingNow = leaving_.load();

        QString fault, why;
        if (!lasting && !ready && !leavingNow) {
            const OpenReport report = store.Open();
            if (report.usable) {
                ready = true;
                if (!report.problem.isEmpty())
                    events_.Problem(report.problem);
                if (!told) {
                    told = true;
                    events_.Opened();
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
                const WriteFault writeFault = store.LastFault();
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
                Spooled(batch);
                spoolMayHold = true;
            } else {
                held = std::move(batch);
                if (fault.isEmpty())
                    fault = QStringLiteral("The journal %1 cannot be written now.").arg(path_);
                fault += QStringLiteral(" Its spool %1 cannot take the entries either: %2. They "
                                        "wait in memory and are lost if the program ends before "
                                        "one of the two takes them.")
                             .arg(place_, problem);
            }
        }
        while (ready && !notes.empty()) {
            QString problem;
            const NoteJob job = notes.front();
            const NoteResult result = store.SetNote(job.id, job.note, job.reason, problem);
            if (result == NoteResult::Failed) {
                fault = problem;
                why = store.LastFault().brief;
                store.Close();
                ready = false;
                break;
            }
            notes.pop_front();
            if (result == NoteResult::Saved)
                events_.NoteSaved(job.id);
            else if (result == NoteResult::Refused)
                events_.Problem(problem); // tried again it would be refused again
            else
                qCWarning(lcWriter, "no entry %lld in %s to take a note", job.id,
                          qUtf8Printable(path_));
        }

        // After opening and after each batch: a cheap look whether the norms changed.
        if (ready && !leavingNow)
            TellNorms(store.FreshNorms(), toldNorms_, events_);

        const qint64 waiting = (spoolOpen ? std::max<qint64>(spool.Count(), 0) : 0) +
                               qint64(held.size());
        if (!fault.isEmpty() && fault != toldProblem) {
            toldProblem = fault;
            // Another program's lock passes by itself: the status line says it, no box.
            if (why != LockedBrief() || lasting) {
                // Where Runs go from now on, whether or not one has come yet.
                const QString where =
                    !place_.isEmpty() && held.empty()
                        ? (lasting ? QStringLiteral(" Runs are kept in %1 and written into the "
                                                    "journal by the next program that records to "
                                                    "it once it can take them.")
                                         .arg(place_)
                                   : QStringLiteral(" Runs wait in %1 and are written into the "
                                                    "journal as soon as it takes them.")
                                         .arg(place_))
                        : QString();
                events_.Problem(fault + where);
            }
        }
        if (fault.isEmpty())
            toldProblem.clear();
        const bool offline = !fault.isEmpty() || lasting;
        if (lasting && lastingWhy.isEmpty())
            lastingWhy = why.isEmpty() ? QStringLiteral("cannot be used") : why;
        if (lasting)
            why = lastingWhy;
        events_.Backlog(waiting, offline && (waiting > 0 || !notes.empty()), why);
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
            Lost(held.size());
            qCCritical(lcWriter, "%zu entries for %s are lost: neither the journal nor its spool "
                                 "%s took them",
                       held.size(), qUtf8Printable(path_), qUtf8Printable(place_));
            held.clear();
        }
        Done(held.size());
    }
    if (!notes.empty())
        qCWarning(lcWriter, "%zu notes for %s were not saved", notes.size(),
                  qUtf8Printable(path_));
}

// The writer of a server: entries go durably into the local queue, for the sender.
void Writer::RunServer()
{
    Queue local(place_);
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
        bool pushed = false;
        if (!batch.empty()) {
            // Known to the sender before they are in the queue, where it may find them at once.
            sender_->Expect(batch);
            const std::vector<const Entry *> entries = Pointers(batch);
            if (open && local.Push(entries, problem))
                pushed = true;
            else
                held = std::move(batch);
        }
        // Notes are the server's to keep: the sender takes them after the entries before them.
        if (pushed || !notes.empty())
            sender_->Pushed(std::exchange(notes, {}));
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
                events_.Problem(message);
            }
            retryAt = RetryAfter(failures);
            if (leaving_.load()) {
                Lost(held.size());
                qCCritical(lcWriter, "%zu entries for %s are lost: the local queue %s did not "
                                     "take them",
                           held.size(), qUtf8Printable(location_->Name()), qUtf8Printable(place_));
                held.clear();
            }
        }
        Done(held.size());
    }
}

} // namespace journal::detail
