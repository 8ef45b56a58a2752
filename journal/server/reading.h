#pragma once

#include "journal/reading.h"

// A Reader's side of a journal on a PostgreSQL server: a read-only session, walks in batches of
// whole entries in one snapshot. Internal to the journal library.
namespace journal::detail {

class ServerReading final : public SqlReading
{
public:
    // `url` is a postgresql:// URL; the server must hold a journal of this program's layout,
    // otherwise Error() says why (never with the URL, which may hold a password).
    explicit ServerReading(const QString &url);

    bool Each(const Filter &filter,
              const std::function<bool(const Entry &entry, qint64 id)> &visit) override;
    bool EachStored(const Filter &filter,
                    const std::function<bool(const StoredEntry &entry)> &visit) override;
    bool Fail(const QSqlError &error) override;

private:
    QString ListingSql(const Filter &filter, int sortColumn, Qt::SortOrder order) const override;
    QString PageSql(const Filter &filter, int sortColumn, Qt::SortOrder order,
                    bool after) const override;
    bool Continues(int sortColumn) const override;
    QString TrendSql(const Filter &filter) const override;
    void FailEntry(qint64 id, const QString &why, const QSqlError &error) override;
    bool Walk(const Filter &filter, const QString &columns, const QString &inputColumns,
              const std::function<bool(QSqlQuery &rows)> &batch);
};

} // namespace journal::detail
