#include "journal/journal.h"

#include "journal/location.h"
#include "journal/norms_store.h"
#include "journal/server/sender.h"
#include "journal/writer.h"

#include <QLoggingCategory>
#include <system_error>

namespace journal {

namespace {

Q_LOGGING_CATEGORY(lcJournal, "drumwater.journal")

// How long a program leaving lets the sender finish what it is sending before breaking it off.
constexpr std::chrono::milliseconds kSenderGrace{1000};

} // namespace

QString DefaultPath()
{
    const QString folder = DataFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/journal.sqlite");
}

namespace detail {

// Posts what the writer and the sender tell to the owner's thread as its signals, until the
// owner leaves; keeps the backlog last told, which the owner reads.
class Relay final : public Events
{
public:
    explicit Relay(Journal &owner) : owner_(&owner) {}

    // Nothing is posted after this returns.
    void Detach()
    {
        std::lock_guard lock(posting_);
        owner_ = nullptr;
    }

    void Opened() override
    {
        Post([](Journal &j) { emit j.Opened(); });
    }
    void Committed(quint64 ticket, qint64 id) override
    {
        Post([ticket, id](Journal &j) { emit j.Committed(ticket, id); });
    }
    void NoteSaved(qint64 id) override
    {
        Post([id](Journal &j) { emit j.NoteSaved(id); });
    }
    void Problem(const QString &message) override
    {
        Post([message](Journal &j) { emit j.Problem(message); });
    }
    // Posted whenever the count, the state or the reason changes, and only then.
    void Backlog(qint64 waiting, bool offline, const QString &why) override
    {
        {
            std::lock_guard lock(mutex_);
            if (told_ && waiting == waiting_ && offline == offline_ && why == why_)
                return;
            told_ = true;
            waiting_ = waiting;
            offline_ = offline;
            why_ = why;
        }
        Post([waiting, offline, why](Journal &j) { emit j.Backlog(waiting, offline, why); });
    }

    // Posted only when they differ from those last read.
    void NormsRead(std::shared_ptr<const Norms> norms) override
    {
        {
            std::lock_guard lock(mutex_);
            if (SameNorms(*norms, *norms_))
                return;
            norms_ = std::move(norms);
        }
        Post([](Journal &j) { emit j.NormsChanged(); });
    }
    std::shared_ptr<const Norms> CurrentNorms() const
    {
        std::lock_guard lock(mutex_);
        return norms_;
    }

    bool Offline() const
    {
        std::lock_guard lock(mutex_);
        return offline_;
    }
    qint64 Waiting() const
    {
        std::lock_guard lock(mutex_);
        return waiting_;
    }

private:
    template <typename Emitter> void Post(Emitter emitter)
    {
        // Held while posting, so that the owner cannot leave half-way.
        std::lock_guard lock(posting_);
        if (owner_ != nullptr)
            QMetaObject::invokeMethod(
                owner_, [o = owner_, emitter] { emitter(*o); }, Qt::QueuedConnection);
    }

    std::mutex posting_; // guards owner_
    Journal *owner_;
    mutable std::mutex mutex_; // guards the backlog and the norms below
    bool told_ = false;
    qint64 waiting_ = 0;
    bool offline_ = false;
    QString why_;
    std::shared_ptr<const Norms> norms_ = std::make_shared<const Norms>();
};

} // namespace detail

Journal::Journal(QObject *parent) : Journal(DefaultPath(), kBusyTimeout, parent) {}

Journal::Journal(const QString &path, std::chrono::milliseconds busyTimeout, QObject *parent)
    : QObject(parent), path_(path), relay_(std::make_unique<detail::Relay>(*this))
{
    QString refusal;
    std::optional<Location> location = ParseLocation(path, &refusal);
    if (!location)
        refusal = QStringLiteral("The journal cannot be used: %1. Runs are not being recorded.")
                      .arg(refusal);
    else
        where_ = location->Printable();
    if (location && location->IsServer())
        place_ = QueuePath(*location->server);
    else
        place_ = SpoolPath(path);
    server_ = location && location->IsServer();
    if (server_)
        sender_ = std::make_unique<detail::Sender>(*location->server, place_, *relay_);
    writer_ = std::make_unique<detail::Writer>(path, std::move(location), refusal, place_,
                                               busyTimeout, *relay_, sender_.get());
    try {
        if (sender_)
            sending_ = std::thread([sender = sender_.get()] { sender->Run(); });
        writing_ = std::thread([writer = writer_.get()] { writer->Run(); });
    } catch (const std::system_error &error) {
        writer_->Drop(QStringLiteral("The journal %1 cannot be written: no thread could be "
                                     "started for it (%2). Runs are not being recorded.")
                          .arg(path, QString::fromLocal8Bit(error.what())));
        if (sending_.joinable()) {
            sender_->Stop(kSenderGrace);
            sending_.join();
        } else if (sender_) {
            sender_->NotStarted();
        }
    }
}

Journal::~Journal()
{
    // The local side is given a moment; what is left then goes to the spool (a server's: its
    // queue) without waiting for anyone's lock, and leaving never hangs on the network.
    writer_->WaitIdle(std::chrono::steady_clock::now() + kLeaveTimeout);
    relay_->Detach();
    writer_->Leave();
    // A sender between two attempts ends at once; one waiting on a server that does not answer
    // has its connection broken off.
    if (sender_)
        sender_->Stop(kSenderGrace);
    for (std::thread *thread : {&writing_, &sending_}) {
        if (thread->joinable())
            thread->join();
    }
}

quint64 Journal::Record(const Entry &entry)
{
    Entry stamped = entry;
    StampOrigin(stamped);
    const QString refusal = CheckEntry(stamped);
    if (!refusal.isEmpty()) {
        qCCritical(lcJournal, "entry refused: %s", qUtf8Printable(refusal));
        return 0;
    }
    return writer_->Record(std::move(stamped));
}

void Journal::SetNote(qint64 id, const QString &note, const QString &reason)
{
    writer_->SetNote(id, note, reason);
}

bool Journal::Flush(std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!writer_->WaitIdle(deadline))
            return false;
        if (!sender_)
            return true;
        quint64 pushes = 0;
        if (!sender_->WaitIdle(deadline, pushes))
            return false;
        // Nothing taken by the writer and pushed since: both were idle at once.
        if (writer_->Idle() && sender_->Pushes() == pushes)
            return true;
    }
}

QString Journal::Path() const
{
    return path_;
}

QString Journal::Where() const
{
    return where_;
}

qint64 Journal::CommittedCount() const
{
    return writer_->Committed() + (sender_ ? sender_->Committed() : 0);
}

qint64 Journal::DroppedCount() const
{
    return writer_->Dropped() + (sender_ ? sender_->Dropped() : 0);
}

bool Journal::Dropping() const
{
    return writer_->Dropping();
}

bool Journal::IsServer() const
{
    return server_;
}

bool Journal::Offline() const
{
    return relay_->Offline();
}

qint64 Journal::WaitingCount() const
{
    return relay_->Waiting();
}

QString Journal::WaitingPlace() const
{
    return place_;
}

std::shared_ptr<const Norms> Journal::CurrentNorms() const
{
    return relay_->CurrentNorms();
}

void Journal::RefreshNorms()
{
    if (sender_)
        sender_->RefreshNorms();
    else
        writer_->RefreshNorms();
}

} // namespace journal
