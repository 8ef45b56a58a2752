#pragma once

#include "journal/reader.h"

#include <QIdentityProxyModel>
#include <QSqlQuery>
#include <memory>

class QSqlQueryModel;

namespace journal {

// A Reader's listing as a table model: every ViewColumn of the entries a filter selects, in a
// sort order, fetched as its view scrolls (canFetchMore, fetchMore). From a file through
// Reader::Show's lazy query, exactly as a QSqlQueryModel of it; from a server a page of kPage
// rows at a time (Reader::Page), since Qt's PostgreSQL driver would fetch a whole query before its
// first row, and a laboratory's journal holds millions.
class Listing : public QIdentityProxyModel
{
    Q_OBJECT

public:
    static constexpr int kPage = 256;
    // Sorted by anything but time, a server sorts every selected entry for each page: fewer,
    // larger pages then.
    static constexpr int kSortedPage = 8 * kPage;

    explicit Listing(QObject *parent = nullptr);
    ~Listing() override;

    // Lists what `filter` selects of `reader`'s journal, ordered as Reader::Show orders it. The
    // rows are read through `reader`, which must outlive them: Clear before destroying it. False
    // (the reader's Error() says why) on failure, and the listing is then empty.
    bool Show(const Reader &reader, const Filter &filter, int sortColumn, Qt::SortOrder order);

    // No rows and no columns, and no hold on any Reader.
    void Clear();

signals:
    // Fetching more rows failed: the reader's Error() says why. The rows listed stay; no more come.
    void Failed();

private:
    class Pages;

    QSqlQueryModel *file_;
    Pages *server_;
};

// A row may hold, after its ViewColumns, the entry as recorded (Reader::Read): the inputs' fields
// and full values, which the view's columns give only as captions. Two queries a row: a window
// reads them for the rows it shows.
using ListedEntry = std::shared_ptr<const Entry>;
inline constexpr int kEntryColumn = ViewColumnCount;
// The role in which a window's model gives a row's ListedEntry, in any column.
inline constexpr int kEntryRole = Qt::UserRole + 1;

// The same rows read forward a batch at a time by whoever holds the Reader, with no model: what
// a thread that reads for a window hands on to it. From a file one query stepped as rows are
// asked for; from a server page after page (Reader::Page), each after the last row read. Lives
// and dies in its Reader's thread, before its Reader.
class ListingRows
{
public:
    // `entries`: each row gets its ListedEntry at kEntryColumn.
    ListingRows(const Reader &reader, const Filter &filter, int sortColumn, Qt::SortOrder order,
                bool entries = false);

    // Appends the next rows (as many as one page of a Listing) to `rows`, each every
    // ViewColumn (and its ListedEntry when asked for). False (the reader's Error() says why) on failure, and nothing more comes.
    bool Next(QList<QVariantList> &rows);
    // Whether every row has been read, or reading failed.
    bool AtEnd() const { return atEnd_; }

private:
    // Each row of `rows` from `first` on gets its ListedEntry, when asked for.
    bool AddEntries(QList<QVariantList> &rows, qsizetype first);


    const Reader &reader_;
    Filter filter_;
    int sortColumn_;
    Qt::SortOrder order_;
    QSqlQuery file_;
    QVariantList last_; // a server's last row read
    qint64 read_ = 0;
    bool started_ = false;
    bool atEnd_ = false;
    bool entries_ = false;
};

} // namespace journal

Q_DECLARE_METATYPE(journal::ListedEntry)

namespace journal {
// The ListedEntry of each of `ids`, in order, read through `reader` (null for one not found);
// fewer when reading fails (the reader's Error() says why).
QVariantList ReadEntries(const Reader &reader, const QList<qint64> &ids);
} // namespace journal
