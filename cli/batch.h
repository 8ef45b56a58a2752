#pragma once

#include "cli/status.h"

#include <QString>

namespace cli {

// `calc --csv INPUT [-o OUTPUT]`: each row of INPUT ("-": stdin) one fresh calculation, the rows
// as given with the answer after them to OUTPUT (empty or "-": stdout), written whole or not at
// all. Returns kResult when every row gave a result, kIncomplete otherwise, kUsage when the header
// or a file is wrong.
Status RunBatch(const QString &input, const QString &output);

} // namespace cli
