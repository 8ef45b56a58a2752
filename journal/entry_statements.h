#pragma once

#include "journal/entry.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

// The statements that write entries, made from the column table: the same for a file and a
// server. Internal to the journal library.
namespace journal::detail {

// A store's own queries, which these functions prepare and run.
struct EntryStatements
{
    QSqlQuery &insertEntry; // the entry, unless its uid is there: gives its new id
    QSqlQuery &insertInput;
    QSqlQuery &findEntry; // the id of the entry of a uid
    QSqlQuery &setNote;
};

// Prepares every statement on `db`; false with `error` when one cannot be prepared.
bool PrepareEntryStatements(QSqlDatabase &db, const EntryStatements &statements, QSqlError &error);

// Writes `entry` and its inputs inside the caller's transaction; `added` is false (and `id` the
// entry's) when an entry of its uid is there already: a write retried or a copy run again, and
// the entry as first written stays. False with `error` on failure.
bool WriteEntry(const EntryStatements &statements, const Entry &entry, qint64 &id, bool &added,
                QSqlError &error);

// Binds the note's statement: `note` for entry `id`.
void BindNote(const EntryStatements &statements, qint64 id, const QString &note);

} // namespace journal::detail
