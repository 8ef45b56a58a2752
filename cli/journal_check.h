#pragma once

#include "cli/status.h"

#include <QStringList>

namespace cli {

// `drumwater journal check [--full] [--journal PATH]`: one line with the verdict on stdout;
// kResult sound, kJournalFailed not sound or not readable, kUsage wrong usage.
Status CheckJournal(const QStringList &arguments);

} // namespace cli
