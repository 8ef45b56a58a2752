/*
 * Prepares and runs the statements that write an entry, its inputs and its note, for any store
 * holding an EntryStatements. PrepareEntryStatements has to succeed before WriteEntry or BindNote
 * are used. WriteEntry inserts a judged copy of the entry and, when its uid is already there,
 * reports the existing id instead. It writes inputs only for a newly added entry.
 */
#include "journal/entry_statements.h"

#include "journal/columns.h"

#include <QVariant>
#include <algorithm>

namespace journal::detail {

bool PrepareEntryStatements(QSqlDatabase &db, const EntryStatements &s, QSqlError &error)
{
    // The struct holds references, so these assignments replace the caller's own queries with new
    // ones on `db`.
    s.insertEntry = QSqlQuery(db);
    s.insertInput = QSqlQuery(db);
    s.findEntry = QSqlQuery(db);
    s.setNote = QSqlQuery(db);
    const bool prepared =
        s.insertEntry.prepare(InsertSql(Table::Entry) +
                              QStringLiteral(" ON CONFLICT (uid) DO NOTHING RETURNING id")) &&
        s.findEntry.prepare(QStringLiteral("SELECT id FROM entry WHERE uid = :uid")) &&
        s.insertInput.prepare(InsertSql(Table::Input)) &&
        s.setNote.prepare(QStringLiteral("UPDATE entry SET note = :note WHERE id = :id"));
    if (prepared)
        return true;
    // When several statements fail, the last one in this list with an error is the one reported.
    for (const QSqlQuery *query : {&s.insertEntry, &s.insertInput, &s.setNote, &s.findEntry}) {
        if (query->lastError().isValid())
            error = query->lastError();
    }
    return false;
}

bool AnyPoint(std::span<const Entry *const> entries)
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const Entry *entry) { return !entry->point.isEmpty(); });
}

bool WriteEntry(const EntryStatements &s, const Norms &norms, const Entry &given, qint64 &id,
                bool &added, QSqlError &error)
{
    // The journal's own judgement: a queued or copied entry's is never taken as it came.
    Entry entry = given;
    Judge(norms, entry);
    // A file's attribution: the login that recorded it and this writer's clock. A server's
    // trigger replaces both with its own.
    entry.recordedBy = entry.user;
    entry.receivedAt = QDateTime::currentDateTimeUtc();
    QSqlQuery &q = s.insertEntry;
    BindEntry(q, entry);
    if (!q.exec()) {
        error = q.lastError();
        return false;
    }
    // RETURNING yields a row only when the insert happened; ON CONFLICT DO NOTHING yields none, so
    // a row here means a new entry.
    added = q.next();
    if (!added) {
        // The insert's result is released before findEntry runs on the same connection.
        q.finish();
        s.findEntry.bindValue(QStringLiteral(":uid"), entry.uid);
        if (!s.findEntry.exec() || !s.findEntry.next()) {
            error = s.findEntry.lastError();
            return false;
        }
        id = s.findEntry.value(0).toLongLong();
        s.findEntry.finish();
        return true;
    }
    id = q.value(0).toLongLong();
    q.finish();

    QSqlQuery &in = s.insertInput;
    // Each input's index is stored as its position, which keeps the calculator's field order. A
    // duplicate entry returned earlier, so its first inputs stay.
    for (qsizetype position = 0; position < entry.inputs.size(); ++position) {
        BindInput(in, id, position, entry.inputs[position]);
        if (!in.exec()) {
            error = in.lastError();
            return false;
        }
        in.finish();
    }
    return true;
}

void BindNote(const EntryStatements &s, qint64 id, const QString &note)
{
    // The note column is NOT NULL: no note is ''.
    s.setNote.bindValue(QStringLiteral(":note"), note.isNull() ? QStringLiteral("") : note);
    // The statement is only bound here; the caller executes it.
    s.setNote.bindValue(QStringLiteral(":id"), id);
}

} // namespace journal::detail
