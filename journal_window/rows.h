#pragma once

#include "journal/reader.h"

#include <QAbstractTableModel>
#include <QSet>
#include <QVariantList>

class JournalReading;

// The listing the journal window shows: every ViewColumn of the entries a filter selects, read on
// a JournalReading's thread a page at a time and added as the pages come. fetchMore asks for
// the next page and returns at once; the rows shown stay until a new listing's first page comes.
// Any column gives its row's ListedEntry in kEntryRole: asked for, a block of rows around it is
// read on the thread, and dataChanged and EntriesCame tell when it has come (null until then), so
// that only the rows a view shows are read in full.
class JournalRows : public QAbstractTableModel
{
    Q_OBJECT

public:
    explicit JournalRows(QObject *parent = nullptr);

    // Lists what `filter` selects through `reading` (null: nothing), ordered as Reader::Show
    // orders it. `reopen`: a Reader that failed may be opened again for it. A listing asked for
    // while one is on its way follows once it has come.
    void Show(JournalReading *reading, const journal::Filter &filter, int sortColumn,
              Qt::SortOrder order, bool reopen);
    // No rows, and no page awaited.
    void Clear();
    // A page (or the entries of rows) asked for has not come yet.
    bool Reading() const { return waiting_ || again_ || entriesWaiting_ > 0; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;

signals:
    // A listing's first page came: `error` is empty, or says why there are no rows.
    void Listed(const QString &error);
    // More rows could not be read: the rows listed stay; no more come.
    void Failed(const QString &error);
    void ReadingChanged(bool reading);
    // The ListedEntry of rows `first` to `last` came.
    void EntriesCame(int first, int last);

private:
    struct Page
    {
        QList<QVariantList> rows;
        bool atEnd = true;
        QString error;
    };
    void Ask(bool first, bool reopen);
    void Take(quint64 listing, bool first, Page page);
    void AskEntries(int block);
    static constexpr int kBlock = 64;

    JournalReading *reading_ = nullptr;
    journal::Filter filter_;
    int sortColumn_ = journal::ViewTime;
    Qt::SortOrder order_ = Qt::DescendingOrder;
    bool reopen_ = true;
    quint64 listing_ = 0; // the listing the rows belong to
    QList<QVariantList> rows_;
    bool atEnd_ = true;
    bool waiting_ = false; // a page is on its way
    bool again_ = false;   // a new listing follows the one on its way
    QSet<int> asked_;      // the blocks of rows whose entries were asked for
    int entriesWaiting_ = 0;
};
