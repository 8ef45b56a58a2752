#pragma once

#include "journal/stores.h"

// A Reader's side of a journal file: read-only (PRAGMA query_only), the export's walk through
// SQLite's own interface beneath Qt's connection. Internal to the journal library.
namespace journal::detail {

// The file must exist and have this program's layout; otherwise its Error() says why.
std::unique_ptr<ReadStore> FileToRead(const QString &path);

} // namespace journal::detail
