#pragma once

#include "cli/status.h"

#include <QStringList>
#include <string>
#include <vector>

// The commands, each given the program's arguments without the command's own word(s), and
// returning the exit status.
namespace cli {

// `raw` holds the same arguments as the bytes the program was given: a field's text is read as
// given, bytes that are not UTF-8 included.
Status Calc(const QStringList &arguments, const std::vector<std::string> &raw);
Status JournalCommand(const QStringList &arguments);
Status LimitsCommand(const QStringList &arguments);

} // namespace cli
