#include "journal/audit_store.h"

#include "journal/chain_sql.h"
#include "journal/entry.h"

#include <QSqlQuery>
#include <QSysInfo>
#include <QVariant>
#include <sqlite3.h>

namespace journal::detail {

namespace {

const QString kColumns = QStringLiteral(
    "id, entry_id, what, subject, old_value, new_value, reason, instant, host, user_name, "
    "recorded_by, received_at");

QVariant Text(const QString &text)
{
    return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
}

QVariant Millis(const QDateTime &at)
{
    return at.isValid() ? QVariant(at.toMSecsSinceEpoch()) : QVariant(QMetaType::fromType<qint64>());
}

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

QDateTime Utc(const QVariant &millis)
{
    return millis.isNull() ? QDateTime()
                           : QDateTime::fromMSecsSinceEpoch(millis.toLongLong(), Qt::UTC);
}

// The rows `query` (kColumns, in order) gives.
std::optional<QList<Change>> Changes(QSqlQuery &query, QSqlError &error)
{
    if (!query.exec()) {
        error = query.lastError();
        return std::nullopt;
    }
    QList<Change> changes;
    while (query.next()) {
        Change change;
        change.id = query.value(0).toLongLong();
        change.entryId = query.value(1).isNull() ? 0 : query.value(1).toLongLong();
        // The table's CHECK holds the name to the five.
        change.kind = ChangeKindFromName(query.value(2).toString()).value_or(ChangeKind::Note);
        change.subject = query.value(3).toString();
        change.oldValue = query.value(4).toString();
        change.newValue = query.value(5).toString();
        change.reason = query.value(6).toString();
        change.instant = Utc(query.value(7));
        change.host = query.value(8).toString();
        change.user = query.value(9).toString();
        change.recordedBy = query.value(10).toString();
        change.receivedAt = Utc(query.value(11));
        changes.append(std::move(change));
    }
    if (query.lastError().isValid()) {
        error = query.lastError();
        return std::nullopt;
    }
    return changes;
}

} // namespace

ChangeStamp StampHere()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return {now, QSysInfo::machineHostName(), LoginName(), LoginName(), now};
}

bool IsRefusal(const QSqlError &error, Dialect dialect)
{
    const QString code = error.nativeErrorCode();
    if (dialect == Dialect::Server)
        return code == u"23000" || code == u"42501";
    bool ok = false;
    return code.toInt(&ok) == SQLITE_CONSTRAINT_TRIGGER && ok;
}

QString RefusalText(const QSqlError &error)
{
    return (error.databaseText().isEmpty() ? error.text() : error.databaseText()).simplified();
}

NoteResult InsertNote(QSqlDatabase &db, Dialect dialect, qint64 entryId, const QString &note,
                      const QString &reason, const ChangeStamp &stamp, QString &refusal,
                      QSqlError &error)
{
    // The old text by the same statement: no note written between a read and this write is lost
    // from the history. (A server's trigger reads it again under a row lock.)
    QSqlQuery query(db);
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
    count = 0;
    QSqlQuery exists(db);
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
        exists.finish();
        if (!there)
            return NoteResult::NoSuchEntry;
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
    if (!query.exec(QStringLiteral("SELECT seq, hash FROM chain ORDER BY seq DESC LIMIT 1"))) {
        error = query.lastError();
        return std::nullopt;
    }
    if (!query.next()) {
        if (query.lastError().isValid()) {
            error = query.lastError();
            return std::nullopt;
        }
        return ChainHead{};
    }
    return ChainHead{query.value(0).toLongLong(), query.value(1).toString()};
}

bool LinkPending(QSqlDatabase &db, QSqlError &error)
{
    QSqlQuery head(db);
    if (!head.exec(QStringLiteral("SELECT seq, hash FROM chain ORDER BY seq DESC LIMIT 1"))) {
        error = head.lastError();
        return false;
    }
    qint64 seq = 0;
    QString hash;
    if (head.next()) {
        seq = head.value(0).toLongLong();
        hash = head.value(1).toString();
    }
    head.finish();

    QSqlQuery link(db);
    link.prepare(QStringLiteral(
        "INSERT INTO chain (seq, entry_id, audit_id, hash) VALUES (:seq, :entry, :audit, :hash)"));
    const QVariant none(QMetaType::fromType<qint64>());
    // Entries first, then the history: a note row's entry is linked before it.
    for (const ChainTable table : {ChainTable::Entry, ChainTable::Audit}) {
        const bool entries = table == ChainTable::Entry;
        const QString sql =
            entries ? QStringLiteral("SELECT e.id, %1 FROM entry AS e WHERE e.id > "
                                     "coalesce((SELECT max(entry_id) FROM chain), 0) ORDER BY e.id LIMIT 1000")
                    : QStringLiteral("SELECT a.id, %1 FROM audit AS a WHERE a.id > "
                                     "coalesce((SELECT max(audit_id) FROM chain), 0) ORDER BY a.id LIMIT 1000");
        // A slice at a time, read whole before it is linked: the walk and the inserts never
        // meet, and a migrated journal's many entries are never all held at once.
        for (;;) {
            QList<std::pair<qint64, QString>> rows;
            QSqlQuery pending(db);
            pending.setForwardOnly(true);
            if (!pending.exec(sql.arg(ChainContent(Dialect::File, table)))) {
                error = pending.lastError();
                return false;
            }
            while (pending.next())
                rows.append({pending.value(0).toLongLong(), pending.value(1).toString()});
            if (pending.lastError().isValid()) {
                error = pending.lastError();
                return false;
            }
            pending.finish();
            if (rows.isEmpty())
                break;
            for (const auto &[id, content] : rows) {
                hash = ChainHash(hash, content);
                link.bindValue(QStringLiteral(":seq"), ++seq);
                link.bindValue(QStringLiteral(":entry"), entries ? QVariant(id) : none);
                link.bindValue(QStringLiteral(":audit"), entries ? none : QVariant(id));
                link.bindValue(QStringLiteral(":hash"), hash);
                if (!link.exec()) {
                    error = link.lastError();
                    return false;
                }
            }
        }
    }
    return true;
}

} // namespace journal::detail
