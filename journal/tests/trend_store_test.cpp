// The trend reduced by the store: a file's SQL and a server's give, for the same entries, exactly
// what journal::Reduce keeps of every result, in every period and on every width, infinities and
// results that are no number included.

#include "journal/columns.h"
#include "journal/journal.h"
#include "journal/location.h"
#include "journal/reader.h"
#include "journal/server/schema.h"
#include "journal/server/store.h"
#include "journal/tests/same_entries.h"
#include "journal/tests/test_support.h"
#include "journal/trend.h"
#include "test_server.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>
#include <cmath>
#include <limits>
#include <random>

using namespace journal;
using namespace journal_test;

// Lets Filter serve as a QTest data column and be read back with QFETCH.
Q_DECLARE_METATYPE(journal::Filter)

namespace {

using Limits = std::numeric_limits<core::extended>;

// pH results of one calculator (and one of another) with what makes a reduction go wrong: equal values in a column,
// several at one instant, a spike, one beyond double's range, infinities and no number.
QList<Entry> VariedResults()
{
    // Samples()[3] is a ph-after entry with a result; each varied entry copies it and replaces
    // only its instant, value and text.
    const Entry sample = Samples()[3]; // ph-after with a result
    // A fixed seed gives the same 1500 results on every run, so a failing row can be reproduced.
    std::mt19937 random(25);
    // Steps between instants are up to 400,000 ms. Values 0 to 40 map below to 7.0 through 12.0 in
    // eighths, so equal values within one column are common.
    std::uniform_int_distribution<int> step(0, 400'000), value(0, 40);
    QList<Entry> entries;
    qint64 instant = Utc(2026, 12, 20, 0, 0, 0, 0).toMSecsSinceEpoch();
    for (int n = 0; n < 1500; ++n) {
        Entry entry = sample;
        // Every fifth entry (n = 0, 5, 10, ...) keeps the instant before it, so several entries
        // share one instant.
        if (n % 5 != 0)
            instant += step(random);
        entry.instant = QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC);
        // For example, a value of 12 gives 7 + 12/8 = 8.5, written as "8.500".
        const core::extended number = 7 + value(random) / 8.0L;
        entry.resultValue = number;
        entry.resultText = QString::number(double(number), 'f', 3);
        // With 1500 entries taken mod 97, residues 0 to 44 occur 16 times and the rest 15 times.
        // That makes 16 entries beyond double's range, 16 of plus infinity and 16 of minus
        // infinity, plus 15 NaNs and 15 spikes.
        switch (n % 97) {
        case 11:
            // Finite in the extended type but beyond double's range.
            entry.resultValue = 2.15e403L;
            entry.resultText = QStringLiteral("2.15e403");
            break;
        case 23:
            entry.resultValue = Limits::infinity();
            entry.resultText = QStringLiteral("INF");
            break;
        case 31:
            entry.resultValue = -Limits::infinity();
            entry.resultText = QStringLiteral("-INF");
            break;
        case 47:
            entry.resultValue = Limits::quiet_NaN();
            entry.resultText = QStringLiteral("NAN");
            break;
        case 60:
            // A spike far above the 7 to 12 band of the other values.
            entry.resultValue = 199'886;
            entry.resultText = QStringLiteral("199886.000");
            break;
        }
        entry.uid.clear();
        entries << entry;
    }
    // A text with words after its number: a server reads its leading number, as a file does.
    Entry odd = Samples()[2]; // ph-before with a result
    // Placed at the last varied instant; its text starts with a number and goes on with words.
    odd.instant = QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC);
    odd.resultText = QStringLiteral("9.5 approx.");
    odd.resultValue = 9.5L;
    odd.uid.clear();
    entries << odd;
    return entries;
}

} // namespace

// Both readers see the same entries, so each test holds the file's answers and the server's to one
// standard.
class TrendStoreTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void reducedAsReduce_data();
    void reducedAsReduce();
    void markedValuesReachTheChart();
    void olderLayoutsResultsReadAlike();

private:
    QTemporaryDir home_;
    std::unique_ptr<Reader> fromFile_;
    // Filled by RecordBoth in initTestCase; without a server the whole class is skipped and
    // neither reader is used.
    std::unique_ptr<Reader> fromServer_;
};

void TrendStoreTest::initTestCase()
{
    test_server::Server &server = test_server::Shared();
    // QSKIP in initTestCase skips every test of the class.
    if (!server.Skip().isEmpty())
        QSKIP(qPrintable(server.Skip()));
    QVERIFY2(server.Error().isEmpty(), qPrintable(server.Error()));
    qputenv("XDG_DATA_HOME", home_.filePath(QStringLiteral("data")).toLocal8Bit());
    const QString database = server.CreateDatabase(QStringLiteral("trend"));
    QVERIFY2(!database.isEmpty(), qPrintable(server.Error()));
    const QString url = server.Url(database);
    const QString file = home_.filePath(QStringLiteral("journal.sqlite"));
    // RecordBoth writes one set of entries to both stores and opens a reader on each; if it
    // failed, nothing is added on top.
    RecordBoth(file, url, fromFile_, fromServer_);
    if (QTest::currentTestFailed())
        return;
    const QList<Entry> varied = VariedResults();
    // The varied results go to both stores through a Journal, which must accept each one (a
    // positive Record) and commit them all within two minutes.
    for (const QString &where : {file, url}) {
        Journal journal(where);
        for (const Entry &entry : varied)
            QVERIFY(journal.Record(entry) > 0);
        QVERIFY(journal.Flush(std::chrono::seconds(120)));
    }
}

void TrendStoreTest::reducedAsReduce_data()
{
    QTest::addColumn<Filter>("filter");
    QTest::addColumn<int>("columns");
    const QDateTime varied = Utc(2026, 12, 20, 0, 0, 0, 0);
    const QString ph = QStringLiteral("ph-after");
    QTest::newRow("one calculator, few columns") << Select(ph, {}, {}, {}) << 5;
    QTest::newRow("one calculator, a chart's width") << Select(ph, {}, {}, {}) << 640;
    // More columns than the 1,501 varied results.
    QTest::newRow("one calculator, more columns than results") << Select(ph, {}, {}, {}) << 20'000;
    // The varied instants span about 2.8 days (1200 steps averaging 200 s), so a start one day in
    // and an end two days in both fall among them.
    QTest::newRow("a period open at its end") << Select(ph, varied.addDays(1), {}, {}) << 300;
    QTest::newRow("a period open at its start") << Select(ph, {}, varied.addDays(2), {}) << 300;
    QTest::newRow("a day") << Select(ph, varied.addDays(1), varied.addDays(2), {}) << 450;
    // An hour from two to three hours after the first varied instant.
    QTest::newRow("a zoomed hour") << Select(ph, varied.addSecs(7200), varied.addSecs(10800), {})
                                   << 900;
    // With the text of ph-before that has words after its number.
    QTest::newRow("every result, one column") << Filter{} << 1;
    QTest::newRow("every result, a chart's width") << Filter{} << 700;
    QTest::newRow("noted entries") << Select({}, {}, {}, QStringLiteral("spike")) << 50;
    // A period years before any entry, which must give no points.
    QTest::newRow("a period without results")
        << Select(ph, Utc(2020, 1, 1, 0, 0, 0, 0), Utc(2020, 1, 2, 0, 0, 0, 0), {}) << 300;
}

void TrendStoreTest::reducedAsReduce()
{
    QFETCH(Filter, filter);
    QFETCH(int, columns);
    std::vector<TrendPoint> every;
    // The file's unreduced trend is the reference that both readers' reductions are held to.
    QVERIFY(fromFile_->Trend(filter, every));
    for (Reader *reader : {fromFile_.get(), fromServer_.get()}) {
        ReducedTrend trend;
        QVERIFY2(reader->Trend(filter, columns, trend), qPrintable(reader->Error()));
        // The range handed to Reduce is the filter's bound when set, else the first and last
        // result. `to` is filter.to less 1 ms, so the filter's end is exclusive: the day row, for
        // example, ends at 2026-12-21 23:59:59.999. With no results and no bounds, `to` is from -
        // 1, an empty range.
        const qint64 from = filter.from.isValid() ? filter.from.toMSecsSinceEpoch()
                            : every.empty()       ? trend.from
                                                  : every.front().instant;
        const qint64 to = filter.to.isValid() ? filter.to.toMSecsSinceEpoch() - 1
                          : every.empty()     ? from - 1
                                              : every.back().instant;
        QCOMPARE(trend.from, from);
        QCOMPARE(trend.to, to);
        // Reduce over that same range and width is what each store's SQL must give back, point for
        // point.
        const QList<TrendPoint> want = Reduce(every, from, to, columns);
        QCOMPARE(qsizetype(trend.points.size()), want.size());
        for (qsizetype i = 0; i < want.size(); ++i)
            QVERIFY2(trend.points[i] == want[i],
                     qPrintable(QStringLiteral("%1: point %2 is (%3, %4), Reduce keeps (%5, %6)")
                                    .arg(reader->IsServer() ? "server" : "file")
                                    .arg(i)
                                    .arg(trend.points[i].instant)
                                    .arg(trend.points[i].value)
                                    .arg(want[i].instant)
                                    .arg(want[i].value)));
    }
}

// Every result reaches the chart: the spike, the one beyond double's range and the infinite ones
// as infinities, the one that is no number as NaN; none is left out.
void TrendStoreTest::markedValuesReachTheChart()
{
    const QString ph = QStringLiteral("ph-after");
    // What each result's full value says it is, as a double.
    QList<Entry> recorded = Entries() + VariedResults();
    std::vector<double> values;
    for (const Entry &entry : recorded)
        if (entry.calculator == ph && entry.outcome == u"result")
            values.push_back(double(*entry.resultValue));
    const auto count = [](const std::vector<double> &of, auto is) {
        return std::count_if(of.begin(), of.end(), is);
    };
    const auto nan = [](double v) { return std::isnan(v); };
    // HUGE_VAL is double's positive infinity, so these pick out infinities after conversion to
    // double.
    const auto plus = [](double v) { return v == HUGE_VAL; };
    const auto minus = [](double v) { return v == -HUGE_VAL; };
    const auto spike = [](double v) { return v == 199'886; };
    // Without at least one NaN and one infinity of each sign, the counts below would prove
    // nothing.
    QVERIFY(count(values, nan) > 0 && count(values, plus) > 0 && count(values, minus) > 0);
    for (Reader *reader : {fromFile_.get(), fromServer_.get()}) {
        std::vector<TrendPoint> every;
        QVERIFY2(reader->Trend(Select(ph, {}, {}, {}), every), qPrintable(reader->Error()));
        // No result may be dropped from the unreduced trend.
        QCOMPARE(every.size(), values.size());
        std::vector<double> got;
        for (const TrendPoint &point : every)
            got.push_back(point.value);
        // Compared by counts per kind, since NaN equals nothing; the order of points is not
        // checked here.
        QCOMPARE(count(got, nan), count(values, nan));
        QCOMPARE(count(got, plus), count(values, plus));
        QCOMPARE(count(got, minus), count(values, minus));
        QCOMPARE(count(got, spike), count(values, spike));
    }
}

namespace {

// A new database of `stem` holding `entries`, written before the layout's later steps when
// `firstLayoutOnly`; then brought up to date as a program opening it would. Empty on failure.
QString ServerWith(const QString &stem, const QList<Entry> &entries, bool firstLayoutOnly)
{
    test_server::Server &server = test_server::Shared();
    const QString database = server.CreateDatabase(stem);
    const std::optional<Location> location = ParseLocation(server.Url(database));
    // A missing database, or an address without a server part, gives up before connecting.
    if (database.isEmpty() || !location || !location->server)
        return {};
    bool done = true;
    {
        // The connection is named after `stem` and lives only in this block, so no QSqlDatabase
        // handle remains when removeDatabase runs after it.
        QSqlDatabase db = detail::AddServerDatabase(*location->server, stem);
        QSqlError error;
        // Everything up to the commit runs in one transaction, and each step is chained with &&,
        // so nothing further is tried after the first failure.
        done = db.open() && db.transaction();
        // The first layout is the first migration only, with its layout table written by hand as
        // version 1.
        if (firstLayoutOnly)
            done = done && detail::RunStatements(db, detail::ServerMigrations()[0], error) &&
                   detail::Run(
                       db, QStringLiteral("CREATE TABLE journal_layout (version integer NOT NULL)"),
                       error) &&
                   detail::Run(db, QStringLiteral("INSERT INTO journal_layout VALUES (1)"), error);
        else
            done = done && detail::MigrateServer(db, error);
        // The first layout lacks the later columns: the entries pass through a table that has
        // them all, and go on with the first layout's own.
        if (firstLayoutOnly)
            done = done &&
                   detail::Run(db, QStringLiteral("CREATE TEMP TABLE staged AS SELECT * FROM entry "
                                                  "WITH NO DATA"),
                               error) &&
                   detail::Run(db, QStringLiteral("ALTER TABLE staged ADD COLUMN point text, "
                                                  "ADD COLUMN level integer, ADD COLUMN "
                                                  "result_level integer, ADD COLUMN limits_version "
                                                  "bigint, ADD COLUMN recorded_by text, ADD "
                                                  "COLUMN received_at bigint, ADD COLUMN "
                                                  "staged_order bigserial"),
                               error);
        QSqlQuery insert(db);
        // With the first layout, rows are bound into the staged table, which has every column the
        // current InsertSql names.
        done = done && insert.prepare(firstLayoutOnly ? InsertSql(Table::Entry, QStringLiteral("staged"))
                                                      : InsertSql(Table::Entry));
        // Each entry is copied so that every row can get its own fresh uid.
        for (Entry entry : entries) {
            entry.uid = QUuid::createUuid().toString(QUuid::WithoutBraces);
            BindEntry(insert, entry);
            done = done && insert.exec();
        }
        const QString firstColumns = QStringLiteral(
            "uid, instant, calculator, result_text, result_value, result_decimal, unit, "
            "chloride_notices, chloride_left, chloride_left_decimal, stop, steps, outcome, "
            "message, program_version, note, host, user_name");
        // Copies only the first layout's columns into entry, in the order the rows were bound, as
        // kept by staged_order.
        if (firstLayoutOnly)
            done = done && detail::Run(db,
                                       QStringLiteral("INSERT INTO entry (%1) SELECT %1 FROM staged "
                                                      "ORDER BY staged_order")
                                           .arg(firstColumns),
                                       error);
        // For the first layout the migration runs after the commit, over rows already in the
        // table, which is the case this test compares.
        done = done && db.commit() && (!firstLayoutOnly || detail::MigrateServer(db, error));
    }
    QSqlDatabase::removeDatabase(stem);
    // Callers treat an empty result as failure.
    return done ? server.Url(database) : QString();
}

} // namespace

// Results written before the server kept their numbers reach the chart as those written after.
void TrendStoreTest::olderLayoutsResultsReadAlike()
{
    const QList<Entry> varied = VariedResults();
    // The same varied results go into an old-layout database that is migrated afterwards and into
    // one created at the current layout.
    const QString older = ServerWith(QStringLiteral("trend_older"), varied, true);
    const QString newer = ServerWith(QStringLiteral("trend_newer"), varied, false);
    QVERIFY(!older.isEmpty() && !newer.isEmpty());
    const Reader migrated(older), fresh(newer);
    std::vector<TrendPoint> got, want;
    QVERIFY2(migrated.Trend(Filter{}, got), qPrintable(migrated.Error()));
    QVERIFY2(fresh.Trend(Filter{}, want), qPrintable(fresh.Error()));
    QCOMPARE(got.size(), want.size());
    // Both the unreduced trends and the 640-column ones must agree exactly, not just in size.
    QVERIFY(std::equal(got.begin(), got.end(), want.begin()));
    ReducedTrend reducedGot, reducedWant;
    QVERIFY2(migrated.Trend(Filter{}, 640, reducedGot), qPrintable(migrated.Error()));
    QVERIFY2(fresh.Trend(Filter{}, 640, reducedWant), qPrintable(fresh.Error()));
    // A non-empty reference keeps the last comparison from passing on two empty results.
    QVERIFY(!reducedWant.points.empty());
    QVERIFY(reducedGot.points == reducedWant.points);
}

QTEST_GUILESS_MAIN(TrendStoreTest)
#include "trend_store_test.moc"
