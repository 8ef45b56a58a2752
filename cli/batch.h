#pragma once

#include "cli/options.h"
#include "cli/status.h"

#include <QString>

namespace cli {

enum class BatchFormat
{
    Csv,       // RFC 4180, a header row first
    JsonLines, // one JSON object a row, under the CSV's column names
};

// `calc --csv INPUT [-o OUTPUT] [--format csv|json]`: each row of INPUT ("-": stdin) one fresh
// calculation, the rows as given with the answer after them to OUTPUT (empty or "-": stdout), in
// `format`, written whole or not at all. The answer's columns, after the input's: result, exact,
// notices, outcome, message (the window's text, or the batch's own "line N: ..."), field (the
// input column the row stopped at: a refused or faulting text, a field the calculator has not,
// "calculator" for an unknown one), unit (the row's calculator's, "µS/cm" or "pH", whatever the
// outcome; empty when the row names no calculator known) and level (journal::LevelText of the
// Run judged at the row's point by the limits of `journal`; empty where nothing was judged).
// A point column needs a journal, read once before the first row; a row whose point the journal
// has not in use gives no result (field "point"). Returns kResult when every row gave a result,
// kIncomplete otherwise, kUsage when the header or a file is wrong.
Status RunBatch(const QString &input, const QString &output, BatchFormat format,
                const JournalChoice &journal);

} // namespace cli
