#pragma once

#include "journal/columns.h"
#include "journal/stores.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

// What a file's and a server's Reader side share: their connection through Qt SQL, the filter's
// terms and the calls whose statements differ only in the dialect's words. Internal to the
// journal library.
namespace journal::detail {

// The filter's terms, fixed text whose values Bind binds. Each names only columns that the table
// entry and the view entry_view share.
QStringList Terms(const Filter &filter, Dialect dialect);
// " WHERE " and the terms, or nothing.
QString Where(const Filter &filter, Dialect dialect);
void Bind(QSqlQuery &query, const Filter &filter);
// LIKE's pattern for a note containing the filter's text literally.
QString NoteLike(const Filter &filter);

// The input's columns of a StoredEntry: field, caption and the stored decimal.
QString StoredInputList(const QString &prefix);

class SqlReading : public ReadStore
{
public:
    ~SqlReading() override;
    QString Error() const override;
    bool IsServer() const override;
    QList<qint64> Ids(const Filter &filter) override;
    std::optional<Entry> Read(qint64 id) override;
    bool List(QSqlQuery &rows, const Filter &filter, int sortColumn, Qt::SortOrder order,
              bool forwardOnly) override;
    bool Page(const Filter &filter, int sortColumn, Qt::SortOrder order, qint64 offset, int count,
              QList<QVariantList> &rows, const QVariantList &previous) override;
    bool Trend(const Filter &filter, std::vector<TrendPoint> &points) override;
    bool Trend(const Filter &filter, int columns, ReducedTrend &trend) override;
    qint64 Count(const Filter &filter) override;
    std::optional<Norms> ReadNorms() override;
    std::optional<QList<Change>> History(qint64 id) override;
    std::optional<QList<Change>> NormsHistory() override;
    std::optional<QList<Change>> Changes(const Filter &filter) override; // history_reading.cpp
    std::optional<ChainHead> Head() override;
    std::optional<Rights> ReadRights() override;
    void Interrupt() override;

protected:
    // `path` names the journal in messages: the file's path, or the server's Name().
    SqlReading(Dialect dialect, const QString &path);

    // The listing, ordered by `sortColumn` (a ViewColumn), for a query that fetches as it goes.
    virtual QString ListingSql(const Filter &filter, int sortColumn, Qt::SortOrder order) const = 0;
    // The same for Page, which appends LIMIT and OFFSET; with `after`, only the rows after
    // :afterInstant and :afterId, as Continues allows.
    virtual QString PageSql(const Filter &filter, int sortColumn, Qt::SortOrder order,
                            bool after) const = 0;
    // Whether a page in this order can go on from the previous page's last row.
    virtual bool Continues(int sortColumn) const = 0;
    // A result's number for the trend, from the entry's columns: the text as its box showed it
    // for a finite value, an infinity for one beyond double's range or recorded infinite, NULL
    // for a NaN. For rows whose outcome is 'result'.
    virtual QString TrendNumber() const = 0;
    // The reduction of the results rows `where` selects (its terms bound by Bind) to the columns
    // of :periodFrom to :periodTo, the column of an instant being (instant - :periodFrom) *
    // :columns / :span: each column's first and last row by (instant, id) and its earliest lowest
    // and highest number, each row once, as (instant, number) ordered by (instant, id).
    virtual QString ReducedTrendSql(const QString &where) const = 0;
    // Entry `id` could not be read.
    virtual void FailEntry(qint64 id, const QString &why, const QSqlError &error);
    // What Interrupt does to the connection now open: set by the store's own thread.
    void SetCut(std::function<void()> cut);

    Dialect dialect_;
    QString path_;
    QString name_; // the connection's
    QSqlDatabase db_;
    QString error_;

private:
    struct Line;
    std::unique_ptr<Line> line_; // what Interrupt reaches from another thread
};

} // namespace journal::detail
