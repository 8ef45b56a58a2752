#pragma once

#include "journal/entry.h"
#include "journal/norms.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <memory>

// What the writer thread and a server's sender share: the work that goes from one to the other,
// the pace they keep, and what they tell. Internal to the journal library.
namespace journal::detail {

struct EntryJob
{
    quint64 ticket;
    Entry entry;
};

struct NoteJob
{
    qint64 id;
    QString note;
    QString reason;
};

// A burst of Runs is written in transactions of at most this many entries: one sync each, and the
// write lock is never held long against another program.
inline constexpr std::size_t kBatch = 32;

// How long to wait before trying a file or a server that failed again: doubling up to the last.
inline constexpr std::chrono::milliseconds kRetry[] = {
    std::chrono::milliseconds(500), std::chrono::seconds(1), std::chrono::seconds(2),
    std::chrono::seconds(4), std::chrono::seconds(8)};

inline constexpr auto kNever = std::chrono::steady_clock::time_point::max();

// When to try again after `failures` failures in a row, counting this one.
inline std::chrono::steady_clock::time_point RetryAfter(std::size_t &failures)
{
    const auto wait = kRetry[std::min(failures, std::size(kRetry) - 1)];
    ++failures;
    return std::chrono::steady_clock::now() + wait;
}

// What the writer and the sender tell from their threads. The Journal posts each call to its
// owner's thread as the signal of the same name; every call is safe from any thread.
class Events
{
public:
    virtual void Opened() = 0;
    virtual void Committed(quint64 ticket, qint64 id) = 0;
    virtual void NoteSaved(qint64 id) = 0;
    virtual void Problem(const QString &message) = 0;
    // Told on to the owner only when something differs from the last call.
    virtual void Backlog(qint64 waiting, bool offline, const QString &why) = 0;
    // The journal's norms as just read; NormsChanged is told only when they differ.
    virtual void NormsRead(std::shared_ptr<const Norms> norms) = 0;

protected:
    ~Events() = default;
};

// Tells `events` the norms `cache` holds when their stamp differs from `told`, the stamp last
// told; nothing without a cache.
template <class Cache, class Stamp> void TellNorms(const Cache *cache, Stamp &told, Events &events)
{
    if (!cache || cache->stamp == told)
        return;
    told = cache->stamp;
    events.NormsRead(std::make_shared<const Norms>(cache->norms));
}

} // namespace journal::detail
