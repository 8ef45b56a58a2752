/*
 * Gives every Reader call to the ReadStore that OpenToRead chose for the location, a file or a
 * server; the only work of its own is checking the sort column and handing Show's query to a
 * model.
 */
#include "journal/reader.h"

#include "journal/stores.h"

#include <QSqlQuery>
#include <QSqlQueryModel>

namespace journal {

namespace {

// Any value outside the ViewColumn range falls back to time: -1, as a view without sorting gives,
// or ViewColumnCount both sort by ViewTime.
int SortColumn(int sortColumn)
{
    return sortColumn < 0 || sortColumn >= ViewColumnCount ? int(ViewTime) : sortColumn;
}

} // namespace

Reader::Reader(const QString &where) : store_(detail::OpenToRead(where)) {}

Reader::~Reader() = default;

QString Reader::Error() const
{
    return store_->Error();
}

bool Reader::IsServer() const
{
    return store_->IsServer();
}

std::optional<Norms> Reader::ReadNorms() const
{
    return store_->ReadNorms();
}

std::optional<QList<Change>> Reader::History(qint64 id) const
{
    return store_->History(id);
}

std::optional<QList<Change>> Reader::Changes(const Filter &filter) const
{
    return store_->Changes(filter);
}

std::optional<QList<Change>> Reader::NormsHistory() const
{
    return store_->NormsHistory();
}

std::optional<ChainHead> Reader::Head() const
{
    return store_->Head();
}

std::optional<Rights> Reader::ReadRights() const
{
    return store_->ReadRights();
}

void Reader::Interrupt() const
{
    store_->Interrupt();
}

// Lets ListingRows record in the store a failure of the query Select started, so that Error
// reports it and later calls return their empty answers.
bool Reader::Fail(const QSqlError &error) const
{
    return store_->Fail(error);
}

QList<qint64> Reader::Ids(const Filter &filter) const
{
    return store_->Ids(filter);
}

std::optional<Entry> Reader::Read(qint64 id) const
{
    return store_->Read(id);
}

bool Reader::Show(QSqlQueryModel &model, const Filter &filter, int sortColumn,
                  Qt::SortOrder order) const
{
    // The store fills the query on its own connection; the last argument, false here and true in
    // Select, asks for the forward-only form only for Select, since a model scrolls back.
    QSqlQuery query;
    if (!store_->List(query, filter, SortColumn(sortColumn), order, false))
        return false;
    // Moving the query into the model lets it fetch rows as its view scrolls, on this Reader's
    // connection.
    model.setQuery(std::move(query));
    return true;
}

bool Reader::Select(QSqlQuery &rows, const Filter &filter, int sortColumn,
                    Qt::SortOrder order) const
{
    return store_->List(rows, filter, SortColumn(sortColumn), order, true);
}

bool Reader::Page(const Filter &filter, int sortColumn, Qt::SortOrder order, qint64 offset,
                  int count, QList<QVariantList> &rows, const QVariantList &previous) const
{
    return store_->Page(filter, SortColumn(sortColumn), order, offset, count, rows, previous);
}

bool Reader::Trend(const Filter &filter, std::vector<TrendPoint> &points) const
{
    return store_->Trend(filter, points);
}

bool Reader::Trend(const Filter &filter, int columns, ReducedTrend &trend) const
{
    return store_->Trend(filter, columns, trend);
}

qint64 Reader::Count(const Filter &filter) const
{
    return store_->Count(filter);
}

bool Reader::Each(const Filter &filter,
                  const std::function<bool(const Entry &entry, qint64 id)> &visit) const
{
    return store_->Each(filter, visit);
}

bool Reader::EachStored(const Filter &filter,
                        const std::function<bool(const StoredEntry &entry)> &visit) const
{
    return store_->EachStored(filter, visit);
}

} // namespace journal
