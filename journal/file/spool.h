#pragma once

#include "journal/server/queue.h"
#include "journal/stores.h"

#include <QString>
#include <functional>

// A file journal's spool (SpoolPath): the entries recorded while the file could not take them.
// Internal to the journal library: the writer and `journal copy` both empty it into the file.
namespace journal::detail {

// Writes every entry waiting in `spool` into `store` (open and usable), oldest first, in
// transactions of `batch`; a row leaves the spool only once the file has it, so a failure half-way
// loses nothing and a retry adds nothing twice (an entry is known by its uid). `written` is told
// each entry's uid and id in the file; `setAside` the message for rows the spool could not read
// (kept in the spool's table set_aside) with their uids. False with `problem` when the spool or the
// file failed; what was written stays written.
bool DrainSpool(WriteStore &store, Queue &spool, int batch, QString &problem,
                const std::function<void(const QString &uid, qint64 id)> &written,
                const std::function<void(const SetAside &setAside)> &setAside);

} // namespace journal::detail
