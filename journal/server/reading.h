#pragma once

#include "journal/stores.h"

// A Reader's side of a journal on a PostgreSQL server: a read-only session, walks in batches of
// whole entries in one snapshot. Internal to the journal library.
namespace journal::detail {

// `url` is a postgresql:// URL; the server must hold a journal of this program's layout,
// otherwise its Error() says why (never with the URL, which may hold a password).
std::unique_ptr<ReadStore> ServerToRead(const QString &url);

} // namespace journal::detail
