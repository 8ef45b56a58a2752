#pragma once

#include "journal/reader.h"

#include <QSqlError>
#include <QString>
#include <functional>

typedef struct pg_conn PGconn;

// The export's walk on a server through libpq beneath Qt's connection: one COPY ... TO STDOUT of
// whole entries (each with its inputs on its own row), streamed a row at a time, which a million
// entries leave several times faster than Qt's values do. Internal to the journal library.
namespace journal::detail {

struct CopyFailure
{
    QSqlError error; // the server's or libpq's, with its SQLSTATE as the native code
    QString content; // or a stored row this program cannot have written; empty otherwise
};

// Calls `visit` with each entry `filter` selects, oldest first (by time, then id), in one read
// snapshot, until `visit` returns false; then the server is told to stop sending. The filter's
// values travel as bound parameters, never in the statement's text. `connection` is idle and no
// transaction is open; it is so again afterwards unless it broke. True when every entry was
// visited or `visit` stopped; false with `failure` set otherwise. A connection shut down from
// another thread (Interrupt) ends the walk as a failure.
bool CopyStored(PGconn *connection, const Filter &filter,
                const std::function<bool(const StoredEntry &entry)> &visit, CopyFailure &failure);

} // namespace journal::detail
