#pragma once

#include "calculations/calculation.h"
#include "cli/options.h"
#include "journal/entry.h"

#include <QDateTime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cli {

// The entry a Run in a freshly opened window would record, from what calculations::CalculateFresh
// gave: its committed values and captions (each field in window order) and how the Run ended.
// Nothing for a Run the window would never have made (a refused text, or a text whose Save ends
// in the fault box), for which CalculateFresh commits nothing.
std::optional<journal::Entry>
RunEntry(const QDateTime &instant, const calculations::CalculatorInfo &calculator,
         const calculations::Calculated &calculated,
         const std::vector<std::pair<std::string, core::extended>> &committed,
         const std::vector<std::string> &captions);

enum class Recorded
{
    Yes,     // in the file, or on the server (or no journal was wanted)
    Waiting, // durably in the file's spool or the server's local queue, not yet in the journal
    No,      // nowhere: lost
};

// Writes `entry` into the chosen journal and waits until it is in the file, or on the server.
// Each problem is told on stderr in one line. An entry the journal could not take now (a file
// locked or full, a server unreachable or refusing) stays in the spool or the local queue, which
// the line names; the next program recording to that journal writes it in.
Recorded Record(const journal::Entry &entry, const JournalChoice &choice);

} // namespace cli
