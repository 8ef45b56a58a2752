#pragma once

#include "journal/columns.h"

#include <QString>

// The journal's hash chain (audit.h): one link per entry and per history row, in the order they
// were written, each the SHA-256 of the link before and the row's content. The content is an SQL
// expression of the row's stored columns, one per dialect, the same text wherever that dialect
// computes it (a file's writer and any check of a file; a server's trigger and any check of a
// server), so that a row changed afterwards no longer gives its link's hash. Internal to the
// journal library.
namespace journal::detail {

enum class ChainTable
{
    Entry, // the row of `entry` aliased "e", its inputs and its note as first recorded
    Audit, // the row of `audit` aliased "a"
};

// The content of a row of `table` as one text, an expression over the alias above.
QString ChainContent(Dialect dialect, ChainTable table);
QString FileChainContent(ChainTable table);   // file/chain_sql.cpp
QString ServerChainContent(ChainTable table); // server/chain_sql.cpp

// A link's hash: SHA-256 of the UTF-8 of `previous` (the link before's hash, empty for the first),
// a line feed and `content`, as 64 lower-case hex digits. A server's trigger computes the same as
// encode(sha256(convert_to(previous || E'\n' || content, 'UTF8')), 'hex').
QString ChainHash(const QString &previous, const QString &content);

} // namespace journal::detail
