#pragma once

#include "journal/audit.h"
#include "journal/stores.h"

#include <QString>
#include <memory>
#include <optional>

// What the synchronous changes (a note, a signature, setting a journal up) share: the journal's
// writer's side opened for one change. Internal to the journal library.
namespace journal::detail {

// The writer's side of the journal at `where`, open (created or migrated when `create`, else only
// an existing file: a change needs an entry, and a file that is not there has none); or nothing,
// with `outcome` saying why. With `password` (a server's), a connection made with it alone.
std::unique_ptr<WriteStore> OpenForChange(const QString &where, bool create, ChangeOutcome &outcome,
                                          const std::optional<QString> &password = {});

// The entry's id for the uid (a UUID's text), 0 when the journal has no such entry; nothing on
// failure, with `outcome` saying why.
std::optional<qint64> EntryIdOf(WriteStore &store, const QString &uid, ChangeOutcome &outcome);

} // namespace journal::detail
