#pragma once

#include "cli/status.h"

#include <QStringList>
#include <optional>

namespace cli {

// `drumwater journal note`, `sign`, `verify` and `setup`: the journal as a record, changed or
// checked at once, each in one transaction of its own. The status when `arguments` (the
// journal's command word first) name one of them; nothing otherwise.
std::optional<Status> JournalRecordCommand(const QStringList &arguments);

} // namespace cli
