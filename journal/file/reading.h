#pragma once

#include "journal/reading.h"

// A Reader's side of a journal file: read-only (PRAGMA query_only), the export's walk through
// SQLite's own interface beneath Qt's connection. Internal to the journal library.
namespace journal::detail {

class FileReading final : public SqlReading
{
public:
    // The file must exist and have this program's layout; otherwise Error() says why.
    explicit FileReading(const QString &path);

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
    bool Failed(const QString &why);
};

} // namespace journal::detail
