/*
 * Reads the audit rows of the entries a filter selects, as Change values grouped by entry and in
 * writing order; any failure leaves a message in error_ and returns nullopt.
 */
#include "journal/audit_store.h"
#include "journal/reading.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace journal::detail {

std::optional<QList<Change>> SqlReading::Changes(const Filter &filter)
{
    // Once error_ is set, every later call returns nullopt at once.
    if (!error_.isEmpty())
        return std::nullopt;
    // The entries' own terms in a subquery: audit has an instant of its own.
    QSqlQuery rows(db_);
    rows.setForwardOnly(true);
    if (!rows.prepare(QStringLiteral("SELECT %1 FROM audit WHERE entry_id IN "
                                     "(SELECT id FROM entry%2) ORDER BY entry_id, id")
                          .arg(ChangeColumns(), Where(filter, dialect_)))) {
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
        // A row of unknown kind stops the read with a message naming its id.
        if (!ReadChange(rows, change)) {
            error_ = QStringLiteral("The journal %1 cannot be read: history row %2 is of no "
                                    "kind this program knows")
                         .arg(path_)
                         .arg(change.id);
            return std::nullopt;
        }
        changes.append(std::move(change));
    }
    // next() returns false on an error as well as at the end, so the error is checked after the
    // loop.
    if (rows.lastError().isValid()) {
        Fail(rows.lastError());
        return std::nullopt;
    }
    return changes;
}

} // namespace journal::detail
