#pragma once

#include "journal/schema_steps.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <span>

// The journal file's layout and the steps that bring any earlier file up to it. Internal to the
// journal library (and its tests).
namespace journal::detail {

// The layout this program writes, kept in the file's PRAGMA user_version. 0 is a new, empty file.
inline constexpr int kSchemaVersion = 6;

// SQL for a new random (version 4) UUID in its 36-character text form, evaluated per row.
#define JOURNAL_RANDOM_UUID                                                                       \
    "(lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || "                  \
    "substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + (random() & 3), 1) || "    \
    "substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6))))"

// Every step from the first version on. A released step is never edited: files made by every
// earlier program are brought up to date by replaying what follows their version.
std::span<const Migration> Migrations();

// The file's user_version; -1 with `error` set when it cannot be read.
int SchemaVersion(QSqlDatabase &db, QSqlError &error);

// Runs the steps after the file's version, each in a write transaction of its own that first
// re-reads the version (another program may have just done the same step). On failure the step
// is rolled back, `error` says why, and the file stays at the last completed version. Must run
// outside any transaction.
bool Migrate(QSqlDatabase &db, QSqlError &error);

} // namespace journal::detail
