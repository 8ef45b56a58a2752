#pragma once

#include <QStringList>

namespace cli {

// `drumwater journal check [--full] [--journal PATH]`: one line with the verdict on stdout;
// 0 sound, 5 not sound or not readable, 2 wrong usage.
int CheckJournal(const QStringList &arguments);

} // namespace cli
