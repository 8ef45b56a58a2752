#pragma once

#include "journal/schema_steps.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <span>

// The shared journal's layout on a PostgreSQL server and the steps that bring a database up to
// it. Internal to the journal library (and its tests).
namespace journal::detail {

// The layout this program writes, kept in the table journal_layout.
inline constexpr int kServerSchemaVersion = 4;

// Every step from the first on. A released step is never edited.
std::span<const Migration> ServerMigrations();

// The database's layout: 0 when it holds no journal yet; -1 with `error` set when it cannot be
// read.
int ServerSchemaVersion(QSqlDatabase &db, QSqlError &error);

// Runs the steps after the database's layout in one transaction that first takes an advisory
// lock, so that programs starting at once on several computers migrate it once. On failure
// nothing changes and `error` says why. A layout newer than this program's is left alone (the
// caller refuses it).
bool MigrateServer(QSqlDatabase &db, QSqlError &error);

} // namespace journal::detail
