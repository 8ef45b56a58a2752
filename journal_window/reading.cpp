#include "journal_window/reading.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <limits>

namespace {

// How long closing waits for the reading thread once its Reader is interrupted: a read lets go
// at once; only a connect that is still going on takes longer, and is joined at the end.
constexpr int kJoinMs = 500;

// Reading threads still connecting when their window went, each joined when the application
// ends, before Qt SQL is torn down: never left running on their own.
QList<QThread *> &Parked()
{
    static QList<QThread *> parked;
    return parked;
}

void JoinParked()
{
    for (QThread *thread : std::exchange(Parked(), {})) {
        thread->wait();
        delete thread;
    }
}

} // namespace

class JournalReading::Thread : public QThread
{
public:
    Thread(const QString &where, ReadingShared *shared) : where_(where), shared_(shared)
    {
        here_.shared = shared;
    }

    const QString where_;
    ReadingShared *const shared_;
    Here here_;        // the reading thread's own
    QObject *receiver_ = nullptr; // the jobs' context, living on the reading thread

protected:
    void run() override
    {
        exec();
        here_.listing.reset();
        std::unique_ptr<journal::Reader> reader;
        {
            const std::lock_guard hold(shared_->lock);
            shared_->reader = nullptr;
            reader = std::move(here_.reader);
        }
        reader.reset();
        delete receiver_;
        receiver_ = nullptr;
    }
};

bool JournalReadingHere::Stopped() const
{
    return shared->stoppedUpTo >= ticket;
}

JournalReading::JournalReading(const QString &where, QObject *parent)
    : QObject(parent), shared_(std::make_shared<ReadingShared>())
{
    shared_->owner = this;
    thread_ = new Thread(where, shared_.get());
    thread_->receiver_ = new QObject;
    thread_->receiver_->moveToThread(thread_);
    thread_->start();
}

JournalReading::~JournalReading()
{
    {
        const std::lock_guard hold(shared_->lock);
        shared_->owner = nullptr;
        shared_->stoppedUpTo = std::numeric_limits<quint64>::max();
        if (shared_->reader)
            shared_->reader->Interrupt();
    }
    thread_->quit();
    if (thread_->wait(QDeadlineTimer(kJoinMs))) {
        delete thread_;
        return;
    }
    // The shared state goes with the thread, which still reaches it.
    auto *keep = new std::shared_ptr<ReadingShared>(shared_);
    connect(thread_, &QThread::finished, thread_, [keep] { delete keep; }, Qt::DirectConnection);
    if (Parked().isEmpty())
        qAddPostRoutine(JoinParked);
    Parked() << thread_;
}

JournalReading::Here &JournalReading::Ready(Thread *thread, quint64 ticket, bool reopen)
{
    Here &here = thread->here_;
    here.ticket = ticket;
    if (here.reader && (!reopen || here.reader->Error().isEmpty()))
        return here;
    here.listing.reset();
    {
        const std::lock_guard hold(thread->shared_->lock);
        thread->shared_->reader = nullptr;
    }
    here.reader.reset();
    // May wait for a server to answer, up to its connect timeout.
    auto reader = std::make_unique<journal::Reader>(thread->where_);
    const std::lock_guard hold(thread->shared_->lock);
    here.reader = std::move(reader);
    thread->shared_->reader = here.reader.get();
    if (here.Stopped())
        here.reader->Interrupt();
    return here;
}

void JournalReading::Reply(const std::shared_ptr<ReadingShared> &shared, quint64 ticket,
                           std::function<void(JournalReading *)> answer)
{
    const std::lock_guard hold(shared->lock);
    if (JournalReading *owner = shared->owner)
        QMetaObject::invokeMethod(
            owner, [owner, ticket, answer = std::move(answer)] { owner->Answered(ticket, answer); },
            Qt::QueuedConnection);
}

void JournalReading::PostToThread(std::function<void()> job)
{
    QMetaObject::invokeMethod(thread_->receiver_, std::move(job), Qt::QueuedConnection);
}

void JournalReading::Posted()
{
    ++pending_;
    emit PendingChanged(pending_);
}

void JournalReading::Answered(quint64 ticket, const std::function<void(JournalReading *)> &answer)
{
    if (ticket <= cancelledUpTo_)
        return;
    --pending_;
    emit PendingChanged(pending_);
    // Last: the answer may end this object.
    if (answer)
        answer(this);
}

void JournalReading::Cancel()
{
    cancelledUpTo_ = posted_;
    pending_ = 0;
    {
        const std::lock_guard hold(shared_->lock);
        shared_->stoppedUpTo = posted_;
        if (shared_->reader)
            shared_->reader->Interrupt();
    }
    emit PendingChanged(pending_);
}
