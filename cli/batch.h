#pragma once

#include <QString>

namespace cli {

// `calc --csv INPUT [-o OUTPUT]`: each row of INPUT ("-": stdin) one fresh calculation, the rows
// as given with the answer after them to OUTPUT (empty or "-": stdout), written whole or not at
// all. Returns the exit status: 0 when every row gave a result, 4 otherwise, 2 when the header
// or a file is wrong.
int RunBatch(const QString &input, const QString &output);

} // namespace cli
