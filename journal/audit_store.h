#pragma once

#include "journal/columns.h"
#include "journal/history.h"
#include "journal/stores.h"

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <functional>
#include <optional>
#include <span>

// The history's SQL, the same for a file and a server wherever the dialects allow: rows written
// inside the caller's transaction, read in the caller's snapshot. A server's triggers replace
// the attribution a client binds (recorded_by, received_at) and fill a note's old text
// themselves; a file's take them as the writer binds them. Internal to the journal library.
namespace journal::detail {

// Who makes a change and where: what the program says (instant, host, user), and the journal's
// own attribution (a file's writer: the login and its clock; on a server its trigger's).
struct ChangeStamp
{
    QDateTime instant;
    QString host;
    QString user;
    QString recordedBy;
    QDateTime receivedAt;
};

// Now, on this computer, as this login: for a file its attribution too.
ChangeStamp StampHere();

// Whether `error` is a rule of the journal (a trigger's refusal) or a right the role lacks:
// SQLite's SQLITE_CONSTRAINT_TRIGGER, PostgreSQL's 23000 or 42501. Never by its words.
bool IsRefusal(const QSqlError &error, Dialect dialect);
// The rule's own sentence, as the journal gave it.
QString RefusalText(const QSqlError &error);

// One history row setting entry `entryId`'s note to `note`; the old text is the entry's at this
// moment, read by the same statement. NoSuchEntry when there is no such entry (nothing written);
// Refused with `refusal` when a rule refuses it; Failed with `error`.
NoteResult InsertNote(QSqlDatabase &db, Dialect dialect, qint64 entryId, const QString &note,
                      const QString &reason, const ChangeStamp &stamp, QString &refusal,
                      QSqlError &error);

// One signature row per entry of `ids` with `meaning` and `comment`, skipping each that `who`
// (as the journal attributes the signer) has already signed with that meaning; `count` says how
// many were written. Stops at the first that is refused or missing: the caller rolls back, so
// that all are signed or none.
NoteResult InsertSignatures(QSqlDatabase &db, Dialect dialect, std::span<const qint64> ids,
                            Meaning meaning, const QString &comment, const ChangeStamp &stamp,
                            const QString &who, qint64 &count, QString &refusal, QSqlError &error);

// The history's columns as a select list, in the order ReadChange takes them.
QString ChangeColumns();
// The history row `row` holds at ChangeColumns' places; false when its kind is none this program
// knows (then read as a note).
bool ReadChange(const QSqlQuery &row, Change &change);

// Entry `entryId`'s history, oldest first; nothing with `error` set when it cannot be read.
std::optional<QList<Change>> ReadHistory(QSqlDatabase &db, qint64 entryId, QSqlError &error);
// The norms' history (points added and retired, limits), oldest first.
std::optional<QList<Change>> ReadNormsHistory(QSqlDatabase &db, QSqlError &error);
// The chain's newest link; seq 0 when nothing is linked.
std::optional<ChainHead> ReadHead(QSqlDatabase &db, QSqlError &error);

// A file's links for every entry, then every history row, written after the last linked one,
// in id order: at the end of each of the writer's transactions, and once after opening (entries
// of an earlier layout). A row before the last linked that has no link stays without one, for
// VerifyChain to name. Inside the caller's write transaction.
bool LinkPending(QSqlDatabase &db, QSqlError &error);

} // namespace journal::detail
