#pragma once

#include "journal/reader.h"
#include "journal_window/listing.h"

#include <QObject>
#include <QPointer>
#include <QThread>
#include <atomic>
#include <memory>
#include <functional>
#include <mutex>
#include <type_traits>

// A journal's Reader on a thread of its own, so that the window's thread never waits for a
// server or a disk: jobs posted here run there one after the other, each answer comes back to
// this object's thread. The Reader is opened by the first job, and again by a job after one that
// failed when the job allows it. Destroying this object drops every answer, interrupts the
// Reader and joins the thread; a thread still connecting to a server is joined when the
// application ends instead (libpq's connect cannot be interrupted; its timeout bounds it).
class JournalReading;

// What a job is handed on the reading thread.
struct JournalReadingHere
{
    std::unique_ptr<journal::Reader> reader; // never null in a job
    // A listing read a batch at a time by successive jobs; ended before the reader.
    std::unique_ptr<journal::ListingRows> listing;
    quint64 listed = 0; // whose listing it is (the poster's own count)
    // Whether the job should stop: Cancel, or the end of its JournalReading, came after it was
    // posted.
    bool Stopped() const;

    quint64 ticket = 0;
    struct ReadingShared *shared = nullptr;
};

class JournalReading : public QObject
{
    Q_OBJECT

public:
    // What a job is handed on the reading thread.
    using Here = JournalReadingHere;

    explicit JournalReading(const QString &where, QObject *parent = nullptr);
    ~JournalReading() override;

    // Runs `work(Here &)` on the reading thread (with a Reader opened, or opened again after a
    // failure when `reopen`), then `done(result)` on this object's thread, unless Cancel or the
    // end of this object came in between.
    template <typename Work, typename Done>
    void Post(Work work, Done done, bool reopen = true);

    // Jobs posted and not answered yet.
    int Pending() const { return pending_; }

    // Drops the answers of every job posted so far; the running one's Reader is interrupted.
    void Cancel();

signals:
    void PendingChanged(int pending);

private:
    class Thread;

    // On the reading thread: the Here for a job, its Reader opened as needed.
    static Here &Ready(Thread *thread, quint64 ticket, bool reopen);
    void Answered(quint64 ticket, const std::function<void(JournalReading *)> &answer);
    void PostToThread(std::function<void()> job);
    void Posted();
    // On the reading thread: hands `answer` to this object's thread unless it is gone.
    static void Reply(const std::shared_ptr<ReadingShared> &shared, quint64 ticket,
                      std::function<void(JournalReading *)> answer);

    std::shared_ptr<ReadingShared> shared_;
    Thread *thread_;
    quint64 posted_ = 0;
    quint64 cancelledUpTo_ = 0;
    int pending_ = 0;
};

// What the GUI thread and the reading thread share, under its lock.
struct ReadingShared
{
    std::mutex lock;
    JournalReading *owner = nullptr;          // null once it is gone
    const journal::Reader *reader = nullptr; // the one a job reads through now
    std::atomic<quint64> stoppedUpTo = 0;     // jobs up to this ticket should stop
};

template <typename Work, typename Done>
void JournalReading::Post(Work work, Done done, bool reopen)
{
    const quint64 ticket = ++posted_;
    Posted();
    PostToThread([thread = thread_, shared = shared_, ticket, reopen, work = std::move(work),
                  done = std::move(done)]() mutable {
        if (shared->stoppedUpTo >= ticket)
            return Reply(shared, ticket, {});
        Here &here = Ready(thread, ticket, reopen);
        auto result = work(here);
        Reply(shared, ticket,
              [done = std::move(done), result = std::move(result)](JournalReading *) mutable {
                  done(std::move(result));
              });
    });
}
