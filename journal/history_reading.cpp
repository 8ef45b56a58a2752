#include "journal/reading.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace journal::detail {

namespace {

QDateTime Utc(const QVariant &msecs)
{
    return msecs.isNull() ? QDateTime()
                          : QDateTime::fromMSecsSinceEpoch(msecs.toLongLong(), Qt::UTC);
}

} // namespace

std::optional<QList<Change>> SqlReading::Changes(const Filter &filter)
{
    if (!error_.isEmpty())
        return std::nullopt;
    // The entries' own terms in a subquery: audit has an instant of its own.
    QSqlQuery rows(db_);
    rows.setForwardOnly(true);
    if (!rows.prepare(QStringLiteral("SELECT entry_id, id, what, subject, old_value, new_value, "
                                     "reason, instant, host, user_name, recorded_by, received_at "
                                     "FROM audit WHERE entry_id IN (SELECT id FROM entry%1) "
                                     "ORDER BY entry_id, id")
                          .arg(Where(filter, dialect_)))) {
        Fail(rows.lastError());
        return std::nullopt;
    }
    Bind(rows, filter);
    if (!rows.exec()) {
        Fail(rows.lastError());
        return std::nullopt;
    }
    QList<Change> changes;
    while (rows.next()) {
        Change change;
        change.entryId = rows.value(0).toLongLong();
        change.id = rows.value(1).toLongLong();
        const std::optional<ChangeKind> kind = ChangeKindFromName(rows.value(2).toString());
        if (!kind) {
            error_ = QStringLiteral("The journal %1 cannot be read: history row %2 is of no "
                                    "kind this program knows")
                         .arg(path_)
                         .arg(change.id);
            return std::nullopt;
        }
        change.kind = *kind;
        change.subject = rows.value(3).toString();
        change.oldValue = rows.value(4).toString();
        change.newValue = rows.value(5).toString();
        change.reason = rows.value(6).toString();
        change.instant = Utc(rows.value(7));
        change.host = rows.value(8).toString();
        change.user = rows.value(9).toString();
        change.recordedBy = rows.value(10).toString();
        change.receivedAt = Utc(rows.value(11));
        changes.append(std::move(change));
    }
    if (rows.lastError().isValid()) {
        Fail(rows.lastError());
        return std::nullopt;
    }
    return changes;
}

} // namespace journal::detail
