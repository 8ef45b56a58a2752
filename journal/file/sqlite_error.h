#pragma once

#include <QSqlError>
#include <sqlite3.h>

// SQLite's own codes beneath Qt's errors: what a journal file's fault is told apart by, never the
// message's words. Internal to the journal library.
namespace journal::detail {

// The primary result code (the low byte of an extended one); -1 for an error without one.
inline int PrimaryCode(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    return ok ? code & 0xff : -1;
}

// The file is no sound database.
inline bool IsDamage(const QSqlError &error)
{
    const int code = PrimaryCode(error);
    return code == SQLITE_CORRUPT || code == SQLITE_NOTADB;
}

} // namespace journal::detail
