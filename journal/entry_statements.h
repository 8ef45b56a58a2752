#pragma once

#include "journal/entry.h"
#include "journal/norms.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <span>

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

// Writes `entry` and its inputs inside the caller's transaction, judged by `norms` (the journal's
// own, read in the same transaction: NormsCache) whatever judgement it carries; `added` is false
// (and `id` the entry's) when an entry of its uid is there already: a write retried or a copy run
// again, and the entry as first written stays, judgement and all. False with `error` on failure.
bool WriteEntry(const EntryStatements &statements, const Norms &norms, const Entry &entry,
                qint64 &id, bool &added, QSqlError &error);

// Whether any of `entries` names a sampling point: only then need the norms be read.
bool AnyPoint(std::span<const Entry *const> entries);

// Binds the note's statement: `note` for entry `id`.
void BindNote(const EntryStatements &statements, qint64 id, const QString &note);

} // namespace journal::detail
