#pragma once

#include "journal/location.h"

#include <QString>
#include <QStringList>

namespace journal {

// How a copy went. On failure what was copied before it stays copied: running the copy again
// goes on where it stopped.
struct CopyReport
{
    bool ok = false;
    qint64 copied = 0;  // entries the target did not hold before
    qint64 already = 0; // entries the target held already (the same uid)
    QString error;      // one sentence naming the journal and the reason, when not ok
    QStringList notices; // what went wrong but let the copy go on (a damaged target moved aside)
};

// How many entries go into one transaction of the target: few enough that a failure loses
// little work, enough that a server's round trips do not dominate.
inline constexpr int kCopyBatch = 250;

// Copies every entry of `source` that `target` does not hold yet (the same uid), oldest first
// (by instant, then id), each with its uid, origin, instant, note and every value bit for bit.
// The source must exist; a file at an older layout is first brought up to this program's (as
// opening it for recording would). The target, a file or a server, is created or migrated as
// for recording. Each is a file's path or a server's URL as ParseLocation takes it; one it
// refuses is an error. Runs in the calling thread, which needs no event loop.
CopyReport CopyJournal(const QString &source, const QString &target);

} // namespace journal
