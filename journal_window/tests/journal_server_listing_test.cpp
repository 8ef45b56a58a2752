// The window's listing of a journal on a PostgreSQL server, fetched page after page as a view
// scrolls, shows what Reader::Show gives for the same entries in a file, under every sort and
// filter; and a page fetched while another computer records goes on after the last row shown.

#include "journal/journal.h"
#include "journal/reader.h"
#include "journal/tests/same_entries.h"
#include "journal/tests/test_support.h"
#include "journal_window/listing.h"
#include "test_server.h"

#include <QSqlQueryModel>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

using namespace journal;
using namespace journal_test;
using namespace std::chrono_literals;

namespace {

// Every row of a model, fetched as a view would, page after page; each value as text, NULL told
// apart from empty.
QList<QStringList> AllRows(QAbstractItemModel &model)
{
    while (model.canFetchMore({}))
        model.fetchMore({});
    QList<QStringList> rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList texts;
        for (int c = 0; c < ViewColumnCount; ++c) {
            const QVariant value = model.index(row, c).data();
            // Who and when each journal attributes its own way: the file its login and clock,
            // the server its role and clock. That there is one is the same.
            if ((c == ViewRecordedBy || c == ViewReceivedAt) && !value.isNull())
                texts << QStringLiteral("<attributed>");
            else
                texts << (value.isNull() ? QStringLiteral("<NULL>") : value.toString());
        }
        rows << texts;
    }
    return rows;
}

// The listing Reader::Show gives.
QList<QStringList> Shown(const Reader &reader, const Filter &filter, int column,
                         Qt::SortOrder order)
{
    QSqlQueryModel model;
    if (!reader.Show(model, filter, column, order))
        return {};
    const QList<QStringList> rows = AllRows(model);
    model.clear();
    return rows;
}

// The listing a window's Listing gives.
QList<QStringList> Listed(const Reader &reader, const Filter &filter, int column,
                          Qt::SortOrder order)
{
    Listing listing;
    if (!listing.Show(reader, filter, column, order))
        return {};
    const QList<QStringList> rows = AllRows(listing);
    listing.Clear();
    return rows;
}

} // namespace

class ServerListingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void sameListings_data();
    void sameListings();
    void pagesGoOnWhileOthersRecord();

private:
    QTemporaryDir home_;
    std::unique_ptr<Reader> fromFile_;
    std::unique_ptr<Reader> fromServer_;
};

void ServerListingTest::initTestCase()
{
    test_server::Server &server = test_server::Shared();
    if (!server.Skip().isEmpty())
        QSKIP(qPrintable(server.Skip()));
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    // The server journal's local queue goes beside the default journal: here, not the user's.
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toLocal8Bit());
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");

    const QString database = server.CreateDatabase(QStringLiteral("listing"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    const QString url = server.Url(database);
    const QString file = home_.filePath(QStringLiteral("journal.sqlite"));

    RecordBoth(file, url, fromFile_, fromServer_);
}

void ServerListingTest::sameListings_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<Qt::SortOrder>("order");
    QTest::addColumn<Filter>("filter");
    for (int column = 0; column < ViewColumnCount; ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            QTest::addRow("column %d %s", column, order == Qt::AscendingOrder ? "up" : "down")
                << column << order << Filter();
        }
    }
    QTest::newRow("by result, one calculator, a note")
        << int(ViewResult) << Qt::AscendingOrder
        << Select(QStringLiteral("ph-before"), {}, {}, QStringLiteral("spike"));
    QTest::newRow("newest first, noted") << int(ViewTime) << Qt::DescendingOrder
                                         << Select({}, {}, {}, QStringLiteral("routine"));
}

void ServerListingTest::sameListings()
{
    QFETCH(int, column);
    QFETCH(Qt::SortOrder, order);
    QFETCH(Filter, filter);
    const QList<QStringList> want = Shown(*fromFile_, filter, column, order);
    QVERIFY(!want.isEmpty());
    const QList<QStringList> got = Listed(*fromServer_, filter, column, order);
    QVERIFY2(fromServer_->Error().isEmpty(), qPrintable(fromServer_->Error()));
    QCOMPARE(got.size(), want.size());
    for (qsizetype row = 0; row < want.size(); ++row)
        QCOMPARE(got[row], want[row]);
    // The file's pages and a server's whole listing are the same again.
    QCOMPARE(Listed(*fromFile_, filter, column, order), want);
    QCOMPARE(Shown(*fromServer_, filter, column, order), want);
}

// Another computer records while the window lists newest first: the next page goes on after
// the last row shown, never showing one twice.
void ServerListingTest::pagesGoOnWhileOthersRecord()
{
    test_server::Server &server = test_server::Shared();
    const QString url = server.Url(server.CreateDatabase(QStringLiteral("pages")));
    QList<Entry> entries = Entries().mid(0, Listing::kPage + 50);
    const QList<Entry> later = entries.mid(Listing::kPage + 40);
    entries = entries.mid(0, Listing::kPage + 40);
    Journal journal(url);
    for (const Entry &entry : entries)
        QVERIFY(journal.Record(entry) > 0);
    QVERIFY(journal.Flush(60s));
    const Reader reader(url);
    QList<qint64> want = reader.Ids();
    std::reverse(want.begin(), want.end());

    Listing listing;
    QVERIFY(listing.Show(reader, {}, ViewTime, Qt::DescendingOrder));
    QCOMPARE(listing.rowCount(), Listing::kPage);
    for (const Entry &entry : later)
        QVERIFY(journal.Record(entry) > 0);
    QVERIFY(journal.Flush(60s));
    QCOMPARE(reader.Count(), qint64(entries.size() + later.size()));
    while (listing.canFetchMore({}))
        listing.fetchMore({});
    QList<qint64> listed;
    for (int row = 0; row < listing.rowCount(); ++row)
        listed << listing.index(row, ViewId).data().toLongLong();
    QCOMPARE(listed, want);
    listing.Clear();
}

QTEST_GUILESS_MAIN(ServerListingTest)
#include "journal_server_listing_test.moc"
