/*
 * Writes and reads the journal's history table, and links a file journal's rows into its hash
 * chain. Note and signature rows go in through prepared statements bound with a ChangeStamp, and a
 * failed write is sorted into a refusal (a journal rule or a missing right, told by its native
 * error code) or a plain failure. Every read uses the one select list from ChangeColumns, decoded
 * by position in ReadChange, so the two must keep the same column order. LinkPending registers a
 * SQLite function that computes ChainHash, then extends the chain table with one recursive
 * statement per table, entries before history rows. All of it runs on the caller's connection,
 * inside the caller's transaction.
 */
#include "journal/audit_store.h"

#include "journal/chain_sql.h"
#include "journal/entry.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>
#include <sqlite3.h>

namespace journal::detail {

namespace {

// Built once and used by both history reads below.
const QString kColumns = ChangeColumns();

// A null string is bound as '' rather than SQL NULL, so reason, host and user never receive NULL
// from this file.
QVariant Text(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

// An invalid time is bound as a typed NULL (qint64), so received_at stays empty rather than
// holding a made-up number.
QVariant Millis(const QDateTime &at)
{
    return at.isValid() ? QVariant(at.toMSecsSinceEpoch()) : QVariant(QMetaType::fromType<qint64>());
}

// Binds the five stamp placeholders shared by the note and signature inserts. Unlike host and
// user, an empty recordedBy is bound as NULL rather than ''.
void BindStamp(QSqlQuery &query, const ChangeStamp &stamp)
{
    query.bindValue(QStringLiteral(":instant"), stamp.instant.toMSecsSinceEpoch());
    query.bindValue(QStringLiteral(":host"), Text(stamp.host));
    query.bindValue(QStringLiteral(":user"), Text(stamp.user));
    query.bindValue(QStringLiteral(":recordedBy"),
                    stamp.recordedBy.isEmpty() ? QVariant(QMetaType::fromType<QString>())
                                               : QVariant(stamp.recordedBy));
    query.bindValue(QStringLiteral(":receivedAt"), Millis(stamp.receivedAt));
}

// The reverse of Millis: a NULL column reads back as an invalid QDateTime, anything else as
// milliseconds since the epoch in UTC.
QDateTime Utc(const QVariant &millis)
{
    return millis.isNull() ? QDateTime()
                           : QDateTime::fromMSecsSinceEpoch(millis.toLongLong(), Qt::UTC);
}

// The rows `query` (ChangeColumns, in order) gives.
std::optional<QList<Change>> Changes(QSqlQuery &query, QSqlError &error)
{
    if (!query.exec()) {
        error = query.lastError();
        return std::nullopt;
    }
    QList<Change> changes;
    while (query.next()) {
        Change change;
        ReadChange(query, change); // the table's CHECK holds the kind to the five
        changes.append(std::move(change));
    }
    // An error met while stepping through the rows discards what was already read, so a caller
    // never gets a partial history.
    if (query.lastError().isValid()) {
        error = query.lastError();
        return std::nullopt;
    }
    return changes;
}

} // namespace

QString ChangeColumns()
{
    // ReadChange reads these columns by index 0 to 11, so a column added here must be added there
    // at the same place.
    return QStringLiteral("id, entry_id, what, subject, old_value, new_value, reason, instant, "
                          "host, user_name, recorded_by, received_at");
}

bool ReadChange(const QSqlQuery &row, Change &change)
{
    change.id = row.value(0).toLongLong();
    // A NULL entry_id (a norms row) reads as 0. An unknown kind is kept as a Note and reported
    // only through the return value, which Changes does not look at.
    change.entryId = row.value(1).isNull() ? 0 : row.value(1).toLongLong();
    const std::optional<ChangeKind> kind = ChangeKindFromName(row.value(2).toString());
    change.kind = kind.value_or(ChangeKind::Note);
    change.subject = row.value(3).toString();
    change.oldValue = row.value(4).toString();
    change.newValue = row.value(5).toString();
    change.reason = row.value(6).toString();
    change.instant = Utc(row.value(7));
    change.host = row.value(8).toString();
    change.user = row.value(9).toString();
    change.recordedBy = row.value(10).toString();
    change.receivedAt = Utc(row.value(11));
    return kind.has_value();
}

ChangeStamp StampHere()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // A single clock reading serves as both the program's instant and the file's receivedAt, and
    // the login as both user and recordedBy, so in a file the two attributions agree.
    return {now, QSysInfo::machineHostName(), LoginName(), LoginName(), now};
}

bool IsRefusal(const QSqlError &error, Dialect dialect)
{
    const QString code = error.nativeErrorCode();
    // On a server, only these two SQLSTATE codes count as refusals: 23000 (integrity constraint
    // violation) and 42501 (insufficient privilege). Every other code is a failure.
    if (dialect == Dialect::Server)
        return code == u"23000" || code == u"42501";
    bool ok = false;
    // In a file, the native code must parse as the extended code SQLITE_CONSTRAINT_TRIGGER. A code
    // that is not a number gives false.
    return code.toInt(&ok) == SQLITE_CONSTRAINT_TRIGGER && ok;
}

QString RefusalText(const QSqlError &error)
{
    // A server's text is libpq's "ERROR:  message" with its context on lines of their own.
    QString text = error.databaseText().section(u'\n', 0, 0);
    // For example, "ERROR:  a note needs a reason" followed by a CONTEXT line keeps only the first
    // line, then the text after the first colon-and-two-spaces. If nothing is left, Qt's own text
    // is used.
    if (const qsizetype colon = text.indexOf(QStringLiteral(":  ")); colon >= 0)
        text = text.mid(colon + 3);
    text = text.simplified();
    return text.isEmpty() ? error.text().simplified() : text;
}

NoteResult InsertNote(QSqlDatabase &db, Dialect dialect, qint64 entryId, const QString &note,
                      const QString &reason, const ChangeStamp &stamp, QString &refusal,
                      QSqlError &error)
{
    // The old text by the same statement: no note written between a read and this write is lost
    // from the history. (A server's trigger reads it again under a row lock.)
    QSqlQuery query(db);
    // The INSERT ... SELECT writes no row when no entry has this id; the affected-row count below
    // turns that into NoSuchEntry.
    query.prepare(QStringLiteral(
        "INSERT INTO audit (entry_id, what, old_value, new_value, reason, instant, host, "
        "user_name, recorded_by, received_at) "
        "SELECT e.id, 'note', e.note, :note, :reason, :instant, :host, :user, :recordedBy, "
        ":receivedAt FROM entry AS e WHERE e.id = :id"));
    query.bindValue(QStringLiteral(":note"), Text(note));
    query.bindValue(QStringLiteral(":reason"), Text(reason));
    query.bindValue(QStringLiteral(":id"), entryId);
    BindStamp(query, stamp);
    if (!query.exec()) {
        error = query.lastError();
        if (IsRefusal(error, dialect)) {
            refusal = RefusalText(error);
            return NoteResult::Refused;
        }
        return NoteResult::Failed;
    }
    return query.numRowsAffected() > 0 ? NoteResult::Saved : NoteResult::NoSuchEntry;
}

NoteResult InsertSignatures(QSqlDatabase &db, Dialect dialect, std::span<const qint64> ids,
                            Meaning meaning, const QString &comment, const ChangeStamp &stamp,
                            const QString &who, qint64 &count, QString &refusal, QSqlError &error)
{
    // Reset first, so that on an early return the count tells how many rows this call wrote before
    // stopping.
    count = 0;
    QSqlQuery exists(db);
    // One query answers both questions for each id: whether this signer already signed with this
    // meaning, and whether the entry exists. It is prepared once and rebound on each pass of the
    // loop.
    exists.prepare(QStringLiteral("SELECT EXISTS (SELECT 1 FROM audit WHERE entry_id = :id AND "
                                  "what = 'signature' AND new_value = :meaning AND "
                                  "recorded_by = :who), EXISTS (SELECT 1 FROM entry WHERE id = :id)"));
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO audit (entry_id, what, new_value, reason, instant, host, user_name, "
        "recorded_by, received_at) "
        "VALUES (:id, 'signature', :meaning, :comment, :instant, :host, :user, :recordedBy, "
        ":receivedAt)"));
    const QString name = MeaningName(meaning);
    for (const qint64 id : ids) {
        exists.bindValue(QStringLiteral(":id"), id);
        exists.bindValue(QStringLiteral(":meaning"), name);
        exists.bindValue(QStringLiteral(":who"), Text(who));
        if (!exists.exec() || !exists.next()) {
            error = exists.lastError();
            return NoteResult::Failed;
        }
        const bool signedBefore = exists.value(0).toBool();
        const bool there = exists.value(1).toBool();
        // Releases the select's result, so it does not stay open during the insert and the same
        // prepared query can run again for the next id.
        exists.finish();
        // A missing id ends the whole call, even after earlier rows were written; the caller's
        // rollback removes them.
        if (!there)
            return NoteResult::NoSuchEntry;
        // A signature already present is skipped and not counted. Since the check sees this
        // transaction's own inserts, ids [3, 3] write one row and give count 1.
        if (signedBefore)
            continue;
        insert.bindValue(QStringLiteral(":id"), id);
        insert.bindValue(QStringLiteral(":meaning"), name);
        insert.bindValue(QStringLiteral(":comment"), Text(comment));
        BindStamp(insert, stamp);
        if (!insert.exec()) {
            error = insert.lastError();
            if (IsRefusal(error, dialect)) {
                refusal = RefusalText(error);
                return NoteResult::Refused;
            }
            return NoteResult::Failed;
        }
        ++count;
    }
    return NoteResult::Saved;
}

std::optional<QList<Change>> ReadHistory(QSqlDatabase &db, qint64 entryId, QSqlError &error)
{
    QSqlQuery query(db);
    // The rows are read once, front to back, so the query need not keep them for scrolling back.
    query.setForwardOnly(true);
    query.prepare(QStringLiteral("SELECT %1 FROM audit WHERE entry_id = :id ORDER BY id")
                      .arg(kColumns));
    query.bindValue(QStringLiteral(":id"), entryId);
    return Changes(query, error);
}

std::optional<QList<Change>> ReadNormsHistory(QSqlDatabase &db, QSqlError &error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    query.prepare(
        QStringLiteral("SELECT %1 FROM audit WHERE entry_id IS NULL ORDER BY id").arg(kColumns));
    return Changes(query, error);
}

std::optional<ChainHead> ReadHead(QSqlDatabase &db, QSqlError &error)
{
    QSqlQuery query(db);
    // The link with the highest seq is the head. An empty chain has no row and gives ChainHead{},
    // whose seq is 0.
    if (!query.exec(QStringLiteral("SELECT seq, hash FROM chain ORDER BY seq DESC LIMIT 1"))) {
        error = query.lastError();
        return std::nullopt;
    }
    if (!query.next()) {
        // next() returns false both at an empty result and on an error; only the error sets
        // `error`.
        if (query.lastError().isValid()) {
            error = query.lastError();
            return std::nullopt;
        }
        return ChainHead{};
    }
    return ChainHead{query.value(0).toLongLong(), query.value(1).toString()};
}

namespace {

// journal_chain_hash(previous, content) = ChainHash, for the links made in SQL: a million
// migrated entries are linked in seconds rather than row by row through Qt.
void ChainHashFunction(sqlite3_context *context, int, sqlite3_value **values)
{
    const auto text = [](sqlite3_value *value) {
        const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(value));
        // A NULL argument has no text pointer and is read as an empty string.
        return QString::fromUtf8(bytes, bytes ? sqlite3_value_bytes(value) : 0);
    };
    const QByteArray hash = ChainHash(text(values[0]), text(values[1])).toLatin1();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because `hash` is freed when this function
    // returns.
    sqlite3_result_text(context, hash.constData(), int(hash.size()), SQLITE_TRANSIENT);
}

sqlite3 *Handle(const QSqlDatabase &db)
{
    // The raw SQLite handle behind Qt's driver. Any other driver, such as a server's, gives
    // nullptr, and LinkPending then fails.
    const QVariant handle = db.driver()->handle();
    if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(handle.constData());
    return nullptr;
}

} // namespace

bool LinkPending(QSqlDatabase &db, QSqlError &error)
{
    sqlite3 *handle = Handle(db);
    if (!handle || sqlite3_create_function_v2(handle, "journal_chain_hash", 2,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              ChainHashFunction, nullptr, nullptr,
                                              nullptr) != SQLITE_OK) {
        error = QSqlError(QStringLiteral("the chain's hash cannot be computed"), {},
                          QSqlError::StatementError);
        return false;
    }
    // Entries first, then the history: a note row's entry is linked before it. Each walk goes
    // from the newest link on, one row after the other by id.
    for (const ChainTable table : {ChainTable::Entry, ChainTable::Audit}) {
        const bool entries = table == ChainTable::Entry;
        const QString rows = entries ? QStringLiteral("entry") : QStringLiteral("audit");
        const QString alias = entries ? QStringLiteral("e") : QStringLiteral("a");
        const QString key = entries ? QStringLiteral("entry_id") : QStringLiteral("audit_id");
        QSqlQuery link(db);
        // The recursion seeds from the chain's last link (its seq, the highest id of this table
        // already linked, and its hash; 0, 0 and '' for an empty chain). Each step then joins the
        // next row of the table by id and hashes its content onto the previous hash. For example:
        // the chain ends at seq 5, the highest linked entry is 3, and entries 4 and 7 exist. This
        // yields seq 6 for id 4 and seq 7 for id 7; the WHERE drops the seed row. Because the
        // audit pass seeds after the entry pass has inserted, it continues from the new head.
        const QString sql = QStringLiteral(
            "WITH RECURSIVE link(seq, id, hash) AS ("
            "SELECT coalesce((SELECT max(seq) FROM chain), 0), "
            "coalesce((SELECT max(%3) FROM chain), 0), "
            "coalesce((SELECT hash FROM chain ORDER BY seq DESC LIMIT 1), '') "
            "UNION ALL SELECT link.seq + 1, %2.id, journal_chain_hash(link.hash, %4) "
            "FROM link JOIN %1 AS %2 ON %2.id = (SELECT min(id) FROM %1 WHERE id > link.id)) "
            "INSERT INTO chain (seq, %3, hash) SELECT seq, id, hash FROM link "
            "WHERE seq > coalesce((SELECT max(seq) FROM chain), 0)")
                                .arg(rows, alias, key, ChainContent(Dialect::File, table));
        if (!link.exec(sql)) {
            error = link.lastError();
            return false;
        }
    }
    return true;
}

} // namespace journal::detail
