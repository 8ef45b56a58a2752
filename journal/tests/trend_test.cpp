// The trend chart's reduction: what a chart so many pixels wide keeps of a series.

#include "journal/trend.h"

#include <QTest>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

using journal::Reduce;
using journal::TrendPoint;
using Points = QList<TrendPoint>;

// Registers TrendPoint with Qt's meta-type system, which QTest needs before a data column can hold
// Points.
Q_DECLARE_METATYPE(TrendPoint)

class TrendTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void smallSeries_data();
    void smallSeries();
    void millionPoints();
};

void TrendTest::smallSeries_data()
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    QTest::addColumn<Points>("points");
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Points>("kept");

    const Points five = {{0, 5}, {1, 9}, {2, 1}, {3, 7}, {4, 4}};
    QTest::newRow("no points") << Points{} << qint64(0) << qint64(10) << 3 << Points{};
    QTest::newRow("no columns") << five << qint64(0) << qint64(4) << 0 << Points{};
    QTest::newRow("period backwards") << five << qint64(4) << qint64(0) << 3 << Points{};
    // All five share the one column: first {0,5}, highest {1,9}, lowest {2,1} and last {4,4}.
    // Reduce gives them in instant order, so 9 comes before 1.
    QTest::newRow("one column keeps first, low, high, last in order")
        << five << qint64(0) << qint64(4) << 1 << Points{{0, 5}, {1, 9}, {2, 1}, {4, 4}};
    // Column = instant * 5 / 5 = instant, so each point is alone in its column and is given once,
    // not four times.
    QTest::newRow("as many columns as points keeps all")
        << five << qint64(0) << qint64(4) << 5 << five;
    // Instant * 1000 / 5 puts the points in columns 0, 200, 400, 600 and 800, still one point
    // each; the empty columns add nothing.
    QTest::newRow("more columns than points keeps all")
        << five << qint64(0) << qint64(4) << 1000 << five;
    // The point is first, lowest, highest and last at once; a pick equal to the one just before it
    // is skipped.
    QTest::newRow("a column of one point gives it once")
        << Points{{0, 3}} << qint64(0) << qint64(0) << 1 << Points{{0, 3}};
    QTest::newRow("the low before the high stays before it")
        << Points{{0, 5}, {1, 1}, {2, 9}, {3, 4}} << qint64(0) << qint64(3) << 1
        << Points{{0, 5}, {1, 1}, {2, 9}, {3, 4}};
    // The 1s are equal, so the lowest is the earliest, instant 0, which is also the first and is
    // not repeated.
    QTest::newRow("a spike in the middle survives")
        << Points{{0, 1}, {1, 1}, {2, 1}, {3, 80}, {4, 1}, {5, 1}, {6, 1}} << qint64(0) << qint64(6)
        << 1 << Points{{0, 1}, {3, 80}, {6, 1}};
    QTest::newRow("points outside the period are left out")
        << five << qint64(1) << qint64(3) << 3 << Points{{1, 9}, {2, 1}, {3, 7}};
    // Column = instant * 2 / 5 puts instants 0, 1 and 2 in column 0 and 3 and 4 in column 1, so
    // the instant equal to `to` lands in the last column.
    QTest::newRow("both ends of the period are in it")
        << five << qint64(0) << qint64(4) << 2 << Points{{0, 5}, {1, 9}, {2, 1}, {3, 7}, {4, 4}};
    // A chart marks them, so they stay: infinities are the highest and lowest there are.
    QTest::newRow("infinities are the highest and lowest, a NaN first or last")
        << Points{{0, nan}, {1, 2}, {2, inf}, {3, -inf}, {4, 3}} << qint64(0) << qint64(4) << 1
        << Points{{0, nan}, {2, inf}, {3, -inf}, {4, 3}};
    // Skipping the NaNs leaves 5 at instant 2 as the highest and 1 at instant 3 as the lowest.
    QTest::newRow("a NaN is never the lowest or highest")
        << Points{{0, 4}, {1, nan}, {2, 5}, {3, 1}, {4, nan}, {5, 2}} << qint64(0) << qint64(5) << 1
        << Points{{0, 4}, {2, 5}, {3, 1}, {5, 2}};
    // With no number in the column, lowest and highest fall back to the first point, leaving only
    // the first and last.
    QTest::newRow("a column of NaN keeps its first and last")
        << Points{{0, nan}, {1, nan}, {2, nan}} << qint64(0) << qint64(2) << 1
        << Points{{0, nan}, {2, nan}};
    // Strict comparisons keep the 1 at instant 1 and the 9 at instant 2, not their later equals.
    QTest::newRow("the earliest of equal lowest and highest")
        << Points{{0, 3}, {1, 1}, {2, 9}, {3, 1}, {4, 9}, {5, 3}} << qint64(0) << qint64(5) << 1
        << Points{{0, 3}, {1, 1}, {2, 9}, {5, 3}};
    // The span, 2^64, is too large for qint64. Instant 0 gives 1.5, column 1, and the maximum
    // gives just under 3, column 2.
    QTest::newRow("instants far apart land in their own columns")
        << Points{{std::numeric_limits<qint64>::min(), 1},
                  {0, 2},
                  {std::numeric_limits<qint64>::max(), 3}}
        << std::numeric_limits<qint64>::min() << std::numeric_limits<qint64>::max() << 3
        << Points{{std::numeric_limits<qint64>::min(), 1},
                  {0, 2},
                  {std::numeric_limits<qint64>::max(), 3}};
}

// Sizes are compared first, so the loop indexes reduced only in range. Comparing field by field
// names the index and the field that differ.
void TrendTest::smallSeries()
{
    QFETCH(Points, points);
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, columns);
    QFETCH(Points, kept);
    const Points reduced = Reduce(points, from, to, columns);
    QCOMPARE(reduced.size(), kept.size());
    for (qsizetype i = 0; i < kept.size(); ++i) {
        QCOMPARE(reduced[i].instant, kept[i].instant);
        QCOMPARE(reduced[i].value, kept[i].value);
    }
}

// A year at one point every 31.5 s, noisy, with rare spikes both ways: whatever the chart's width,
// each pixel column keeps its extremes, and nothing is invented or reordered.
void TrendTest::millionPoints()
{
    constexpr qsizetype count = 1'000'000;
    constexpr qint64 start = 1'767'225'600'000; // 2026-01-01
    constexpr qint64 step = 31'536;
    // A fixed seed makes the series the same on every run, so a failure repeats.
    std::mt19937_64 random(20261216);
    std::normal_distribution<double> noise(8.0, 0.3);
    std::vector<TrendPoint> points(count);
    for (qsizetype i = 0; i < count; ++i) {
        // Several points share an instant now and then, as Runs in one millisecond would.
        points[i].instant = start + (i - i % 7 / 6) * step;
        points[i].value = noise(random);
        // About one point in 50,000 gets a spike, far beyond noise of 0.3 around 8; a second draw
        // picks its sign.
        if (random() % 50'000 == 0)
            points[i].value += (random() % 2 ? 40 : -40);
    }
    const qint64 from = points.front().instant;
    const qint64 to = points.back().instant;

    for (const int columns : {1, 7, 800, 1920, 3840}) {
        const Points kept = Reduce(points, from, to, columns);
        QVERIFY2(kept.size() <= 4 * qsizetype(columns), qPrintable(QString::number(kept.size())));

        // Each kept point is one of the input's, in the input's order: a subsequence.
        qsizetype at = 0;
        // The greedy scan starts just past the previous match. Equality includes the value, since
        // points with equal instants carry different values.
        for (const TrendPoint &point : kept) {
            while (at < count && !(points[at] == point))
                ++at;
            QVERIFY2(at < count, "a kept point is not in the input, or is out of order");
            ++at;
        }

        // Each column's lowest and highest values, computed here independently, are kept.
        const long double span = static_cast<long double>(to - from) + 1;
        // A column with no points keeps these starting values in both tables and still compares
        // equal.
        std::vector<double> low(columns, std::numeric_limits<double>::infinity());
        std::vector<double> high(columns, -std::numeric_limits<double>::infinity());
        for (const TrendPoint &point : points) {
            // Reduce's formula, recomputed here; the qint64 product stays far from overflow at
            // these sizes.
            const auto column = static_cast<qsizetype>((point.instant - from) * columns / span);
            low[column] = std::min(low[column], point.value);
            high[column] = std::max(high[column], point.value);
        }
        std::vector<double> keptLow(columns, std::numeric_limits<double>::infinity());
        std::vector<double> keptHigh(columns, -std::numeric_limits<double>::infinity());
        for (const TrendPoint &point : kept) {
            const auto column = static_cast<qsizetype>((point.instant - from) * columns / span);
            keptLow[column] = std::min(keptLow[column], point.value);
            keptHigh[column] = std::max(keptHigh[column], point.value);
        }
        // Kept is a subset of the input, so equality means each column's true extremes were kept.
        QVERIFY(keptLow == low);
        QVERIFY(keptHigh == high);
        QCOMPARE(kept.first(), points.front());
        QCOMPARE(kept.last(), points.back());
    }
}

QTEST_GUILESS_MAIN(TrendTest)
#include "trend_test.moc"
