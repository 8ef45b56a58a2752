/*
 * Lists a journal's entries for views and reader threads. Listing is an identity proxy whose
 * source switches between two models: a QSqlQueryModel that Reader::Show fills for a file, and
 * Pages, which asks Reader::Page for one page at a time for a server. Whichever model is not in
 * use is emptied, and after any failure the source goes back to the empty query model. ListingRows
 * steps through the same rows without a model, from a query it selects on its first Next or from
 * server pages, and can append each row's recorded entry read by ReadEntries. PageSize sets how
 * many rows a page or batch holds in both cases.
 */
#include "journal_window/listing.h"

#include <QAbstractTableModel>
#include <QSqlError>
#include <QSqlQueryModel>

namespace journal {

namespace {

// Sorted by anything but time, a server sorts every selected entry for each page.
int PageSize(int sortColumn)
{
    // Time order covers ViewTime, ViewInstant and any column outside the view's range, including a
    // negative one for unsorted, and gives kPage (256) rows; any other column gives kSortedPage
    // (2048).
    const bool byTime = sortColumn == ViewTime || sortColumn == ViewInstant || sortColumn < 0 ||
                        sortColumn >= ViewColumnCount;
    return byTime ? Listing::kPage : Listing::kSortedPage;
}

} // namespace

// A server's listing, page by page.
class Listing::Pages : public QAbstractTableModel
{
public:
    explicit Pages(Listing *listing) : QAbstractTableModel(listing), listing_(listing) {}

    // The first page at once, so that a failure shows before any row is shown.
    bool Show(const Reader &reader, const Filter &filter, int sortColumn, Qt::SortOrder order)
    {
        // The whole reset wraps the first read, so a view sees either the first page or, on
        // failure, no rows and (with reader_ cleared) no columns.
        beginResetModel();
        reader_ = &reader;
        filter_ = filter;
        sortColumn_ = sortColumn;
        order_ = order;
        rows_.clear();
        QList<QVariantList> page;
        const bool read = reader.Page(filter, sortColumn, order, 0, PageSize(), page);
        rows_ = std::move(page);
        // A first page shorter than the page size means there is nothing more: 100 rows read of
        // 256 ends fetching at once.
        atEnd_ = !read || rows_.size() < PageSize();
        if (!read)
            reader_ = nullptr;
        endResetModel();
        return read;
    }

    void Clear()
    {
        beginResetModel();
        reader_ = nullptr;
        rows_.clear();
        atEnd_ = true;
        endResetModel();
    }

    int rowCount(const QModelIndex &parent) const override
    {
        return parent.isValid() ? 0 : int(rows_.size());
    }

    int columnCount(const QModelIndex &parent) const override
    {
        // Without a reader the model has no columns, so an empty or failed listing shows no
        // headings either.
        return parent.isValid() || !reader_ ? 0 : ViewColumnCount;
    }

    // As QSqlQueryModel gives its values: the display and edit roles only.
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole) ||
            index.row() >= rows_.size() || index.column() >= ViewColumnCount)
            return {};
        return rows_[index.row()][index.column()];
    }

    bool canFetchMore(const QModelIndex &parent) const override
    {
        return !parent.isValid() && reader_ && !atEnd_;
    }

    void fetchMore(const QModelIndex &parent) override
    {
        if (!canFetchMore(parent))
            return;
        QList<QVariantList> page;
        // Asks from the offset of the rows already held and hands over the last row listed, or an
        // empty list when none is held yet.
        if (!reader_->Page(filter_, sortColumn_, order_, rows_.size(), PageSize(), page,
                           rows_.isEmpty() ? QVariantList() : rows_.last())) {
            // A failure stops fetching for good but keeps the rows listed; Failed lets the
            // listing's owner read the reader's Error().
            atEnd_ = true;
            emit listing_->Failed();
            return;
        }
        atEnd_ = page.size() < PageSize();
        // An empty page only ends the listing, because beginInsertRows must not be given a last
        // row before its first.
        if (page.isEmpty())
            return;
        beginInsertRows({}, int(rows_.size()), int(rows_.size() + page.size() - 1));
        rows_.append(std::move(page));
        endInsertRows();
    }

private:
    int PageSize() const { return journal::PageSize(sortColumn_); }

    Listing *listing_;
    const Reader *reader_ = nullptr;
    Filter filter_;
    int sortColumn_ = ViewTime;
    Qt::SortOrder order_ = Qt::DescendingOrder;
    QList<QVariantList> rows_;
    bool atEnd_ = true;
};

// Starts on the empty query model, the same state Clear returns to.
Listing::Listing(QObject *parent)
    : QIdentityProxyModel(parent), file_(new QSqlQueryModel(this)), server_(new Pages(this))
{
    setSourceModel(file_);
}

Listing::~Listing() = default;

bool Listing::Show(const Reader &reader, const Filter &filter, int sortColumn,
                   Qt::SortOrder order)
{
    bool shown = false;
    // The model not in use is emptied first, so neither keeps rows or a reader from an earlier
    // listing; the source is set only when it differs, since setSourceModel resets the proxy each
    // time.
    if (reader.IsServer()) {
        file_->clear();
        if (sourceModel() != server_)
            setSourceModel(server_);
        shown = server_->Show(reader, filter, sortColumn, order);
    } else {
        server_->Clear();
        if (sourceModel() != file_)
            setSourceModel(file_);
        shown = reader.Show(*file_, filter, sortColumn, order);
    }
    // On failure both models are emptied and the proxy is left on the query model.
    if (!shown)
        Clear();
    return shown;
}

void Listing::Clear()
{
    server_->Clear();
    file_->clear();
    if (sourceModel() != file_)
        setSourceModel(file_);
}

ListingRows::ListingRows(const Reader &reader, const Filter &filter, int sortColumn,
                         Qt::SortOrder order, bool entries)
    : reader_(reader), filter_(filter), sortColumn_(sortColumn), order_(order), entries_(entries)
{
}

QVariantList ReadEntries(const Reader &reader, const QList<qint64> &ids)
{
    QVariantList entries;
    for (const qint64 id : ids) {
        std::optional<Entry> entry = reader.Read(id);
        // A missing entry with no error stays a null QVariant in its place. A missing entry with
        // an error stops the list, so its length shows how far reading got: of ids 5, 6 and 7,
        // with 6 failing, one entry comes back.
        if (!entry && !reader.Error().isEmpty())
            break;
        entries << (entry ? QVariant::fromValue(
                                ListedEntry(std::make_shared<const Entry>(std::move(*entry))))
                          : QVariant());
    }
    return entries;
}

bool ListingRows::AddEntries(QList<QVariantList> &rows, qsizetype first)
{
    if (!entries_)
        return true;
    QList<qint64> ids;
    for (qsizetype row = first; row < rows.size(); ++row)
        ids << rows[row].value(ViewId).toLongLong();
    const QVariantList entries = ReadEntries(reader_, ids);
    // Entries go onto the rows in order from `first`; when reading stopped early, the rows past
    // the last entry get none and the batch ends with false.
    for (qsizetype i = 0; i < entries.size(); ++i)
        rows[first + i].append(entries[i]);
    if (entries.size() < ids.size()) {
        atEnd_ = true;
        return false;
    }
    return true;
}

bool ListingRows::Next(QList<QVariantList> &rows)
{
    // Once at the end nothing is appended and true is returned, so a failure is reported only by
    // the call in which it happened.
    if (atEnd_)
        return true;
    const qsizetype first = rows.size();
    const int count = PageSize(sortColumn_);
    if (reader_.IsServer()) {
        QList<QVariantList> page;
        // read_ counts the rows read so far and last_ holds the last of them; both tell the server
        // where the next page starts.
        if (!reader_.Page(filter_, sortColumn_, order_, read_, count, page, last_)) {
            atEnd_ = true;
            return false;
        }
        atEnd_ = page.size() < count;
        read_ += page.size();
        if (!page.isEmpty())
            last_ = page.last();
        rows.append(std::move(page));
        return AddEntries(rows, first);
    }
    if (!started_) {
        started_ = true;
        // The query is selected lazily, on the first Next, and kept so that later calls step on
        // from where it stopped.
        if (!reader_.Select(file_, filter_, sortColumn_, order_)) {
            atEnd_ = true;
            return false;
        }
    }
    for (int n = 0; n < count; ++n) {
        if (!file_.next()) {
            atEnd_ = true;
            const QSqlError error = file_.lastError();
            file_.finish(); // no read snapshot held past the last row
            // next() also returns false on a failed step, so lastError tells the end apart from a
            // failure, and an error goes to reader_.Fail, whose answer decides the result. Entries
            // are added for whatever rows were appended before the end, for example 100 rows of a
            // 256-row batch.
            return (!error.isValid() || reader_.Fail(error)) && AddEntries(rows, first);
        }
        QVariantList row;
        // Each row takes the query's first ViewColumnCount columns, by position.
        row.reserve(ViewColumnCount);
        for (int column = 0; column < ViewColumnCount; ++column)
            row.append(file_.value(column));
        rows.append(std::move(row));
    }
    return AddEntries(rows, first);
}

} // namespace journal
