#pragma once

#include "cli/status.h"
#include "journal/reader.h"

#include <optional>

class QCommandLineParser;

namespace cli {

// The entries a journal command names: --from and --to (a day or a date and time, as journal
// export takes them), --calculator and, `withPoint`, --point. A usage error told and its status
// when one of them cannot be; nothing when the filter is set.
std::optional<Status> ReadFilter(const QCommandLineParser &parser, journal::Filter &filter,
                                 bool withPoint = false);

} // namespace cli
