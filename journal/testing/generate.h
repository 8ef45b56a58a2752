#pragma once

#include "journal/entry.h"

#include <QDateTime>
#include <QString>
#include <span>

// Large journals for tests and benchmarks: Record commits a few thousand entries a second, so a
// million would take minutes; this writes them in one transaction in seconds.
namespace journal {

struct Generation
{
    std::span<const Entry> samples; // cycled through in order; their instants and notes are ignored
    qint64 count = 0;
    QDateTime first;               // the first entry's instant; each next one `spacingMs` later
    qint64 spacingMs = 60'000;
    qint64 noteEvery = 1000;       // every n-th entry gets the note "generated <its number>"
};

// Appends `generation.count` entries to the journal at `path` (created, with its layout, if need
// be), after any it holds. Empty on success; otherwise the reason, and nothing was added.
QString Generate(const QString &path, const Generation &generation);

} // namespace journal
