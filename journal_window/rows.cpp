/*
 * Serves the journal table as a lazily filled Qt table model. Rows arrive a page at a time from a
 * JournalReading through Post, which pairs work done with the reading's `Here` and a reply handled
 * by this object. Each request is stamped with listing_, which Show and Clear advance, so replies
 * to an older listing are dropped. At most one page request is in flight: fetchMore is refused
 * while reading, and Show only flags again_ while waiting. Each row's entry is fetched separately
 * in blocks of kBlock rows, the first time data() is asked for kEntryRole on a row of that block.
 */
#include "journal_window/rows.h"

#include "journal_window/reading.h"

JournalRows::JournalRows(QObject *parent) : QAbstractTableModel(parent) {}

void JournalRows::Show(JournalReading *reading, const journal::Filter &filter, int sortColumn,
                       Qt::SortOrder order, bool reopen)
{
    // Remembered so ReadingChanged is emitted only when the reading state actually flips.
    const bool was = Reading();
    if (reading != reading_) {
        Clear();
        reading_ = reading;
    }
    filter_ = filter;
    sortColumn_ = sortColumn;
    order_ = order;
    reopen_ = reopen;
    // Advancing the stamp makes every page or entry reply still on its way stale.
    ++listing_;
    if (!reading_) {
        Clear();
        return;
    }
    // One listing at a time on its way: a burst of changes is one more listing, the last.
    if (waiting_)
        again_ = true;
    else
        Ask(true, reopen);
    if (was != Reading())
        emit ReadingChanged(Reading());
}

void JournalRows::Clear()
{
    const bool was = Reading();
    ++listing_;
    // Also empties asked_, so each block's entries can be asked for again under the next listing.
    waiting_ = again_ = false;
    asked_.clear();
    entriesWaiting_ = 0;
    beginResetModel();
    rows_.clear();
    atEnd_ = true;
    endResetModel();
    if (was)
        emit ReadingChanged(false);
}

void JournalRows::Ask(bool first, bool reopen)
{
    waiting_ = true;
    const quint64 listing = listing_;
    // The filter, sort and stamp are captured by value because the work runs later, after Show may
    // have changed the members.
    const auto read = [listing, first, filter = filter_, sortColumn = sortColumn_,
                       order = order_](JournalReading::Here &here) {
        Page page;
        if (first) {
            // A first page always discards the old listing. On a reader error none is made, and
            // the reply carries that error.
            here.listing.reset();
            if (here.reader->Error().isEmpty()) {
                here.listing = std::make_unique<journal::ListingRows>(*here.reader, filter,
                                                                      sortColumn, order);
                here.listed = listing;
            }
        }
        // A listing replaced by a newer Show fails this check. The reply is then dropped in Take
        // because its stamp differs.
        if (!here.listing || here.listed != listing) {
            page.error = here.reader->Error();
            return page;
        }
        if (!here.listing->Next(page.rows))
            page.error = here.reader->Error();
        page.atEnd = here.listing->AtEnd();
        return page;
    };
    reading_->Post(read, [this, listing, first](Page page) { Take(listing, first, std::move(page)); },
                   reopen);
}

void JournalRows::Take(quint64 listing, bool first, Page page)
{
    waiting_ = false;
    // A Show arrived while waiting, so this reply is stale; the latest listing is asked for from
    // its first page instead.
    if (again_) {
        again_ = false;
        Ask(true, reopen_);
        return;
    }
    if (listing != listing_) {
        emit ReadingChanged(false);
        return;
    }
    if (first) {
        beginResetModel();
        asked_.clear();
        entriesWaiting_ = 0;
        // On error the table is emptied and marked at its end, so canFetchMore stops asking for
        // more pages.
        rows_ = page.error.isEmpty() ? std::move(page.rows) : QList<QVariantList>();
        atEnd_ = page.atEnd || !page.error.isEmpty();
        endResetModel();
        emit ReadingChanged(false);
        emit Listed(page.error);
        return;
    }
    atEnd_ = page.atEnd || !page.error.isEmpty();
    if (!page.rows.isEmpty()) {
        // Appends only a non-empty page, since beginInsertRows needs last ≥ first.
        beginInsertRows({}, int(rows_.size()), int(rows_.size() + page.rows.size() - 1));
        rows_.append(std::move(page.rows));
        endInsertRows();
    }
    emit ReadingChanged(false);
    if (!page.error.isEmpty())
        emit Failed(page.error);
}

int JournalRows::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(rows_.size());
}

int JournalRows::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : journal::ViewColumnCount;
}

// As QSqlQueryModel gives its values: the display and edit roles only; and the entry.
QVariant JournalRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rows_.size() ||
        index.column() >= journal::ViewColumnCount)
        return {};
    if (role == journal::kEntryRole) {
        const QVariantList &row = rows_[index.row()];
        // An entry that has been read is appended after the view columns, at kEntryColumn.
        if (row.size() > journal::kEntryColumn)
            return row[journal::kEntryColumn];
        // Asking is no change of what the model holds.
        const_cast<JournalRows *>(this)->AskEntries(index.row() / kBlock);
        return {};
    }
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return {};
    return rows_[index.row()].value(index.column());
}

bool JournalRows::canFetchMore(const QModelIndex &parent) const
{
    // False while a request is on its way, so the view triggers at most one page fetch at a time.
    return !parent.isValid() && reading_ && !atEnd_ && !Reading();
}

void JournalRows::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    Ask(false, false);
    emit ReadingChanged(true);
}

void JournalRows::AskEntries(int block)
{
    // asked_ stops repeated data() calls for rows of the same block from posting the same read
    // again.
    if (!reading_ || asked_.contains(block))
        return;
    asked_.insert(block);
    const int first = block * kBlock;
    // The last block is cut at the current row count, so it may be shorter than kBlock.
    const int last = std::min(int(rows_.size()), first + kBlock) - 1;
    QList<qint64> ids;
    for (int row = first; row <= last; ++row)
        ids << rows_[row].value(journal::ViewId).toLongLong();
    ++entriesWaiting_;
    const quint64 listing = listing_;
    reading_->Post(
        [ids](JournalReading::Here &here) {
            return here.reader->Error().isEmpty() ? journal::ReadEntries(*here.reader, ids)
                                                  : QVariantList();
        },
        [this, listing, first, last](QVariantList entries) {
            // A reply from an earlier listing is ignored. entriesWaiting_ was already reset by the
            // Clear or first page that started the new listing.
            if (listing != listing_)
                return;
            --entriesWaiting_;
            // One that could not be read stays null: asked for again it would fail again.
            for (int row = first; row <= last && row < rows_.size(); ++row)
                if (rows_[row].size() == journal::kEntryColumn)
                    rows_[row].append(entries.value(row - first));
            // The whole block is reported changed so views ask again for kEntryRole and now get
            // the entry.
            emit dataChanged(index(first, 0), index(last, journal::ViewColumnCount - 1));
            emit EntriesCame(first, last);
            emit ReadingChanged(Reading());
        },
        false);
}
