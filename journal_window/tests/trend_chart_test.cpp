// The trend chart tells the truth: time ticks at round instants with labels that never repeat, a
// value axis from the data that a conductivity never takes below zero, outliers and results that
// are no finite number marked at the axis's edge with their value, never dropped; the point under
// the pointer, zoom by dragging and back, a logarithmic scale; a sampling point's limits as they
// were in force, and each result beyond normal marked by its level.

#include "journal_window/trend_chart.h"

#include <QApplication>
#include <QChart>
#include <QDateTime>
#include <QImage>
#include <QScatterSeries>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTimeZone>
#include <cmath>
#include <limits>
#include <vector>

using journal::TrendPoint;
using trend_axis::TimeTicks;

namespace {

// Local time in the test's zone (CET/CEST), as the chart's ticks are.
qint64 Local(int year, int month, int day, int hour = 0, int minute = 0)
{
    // A QDateTime built without a zone is local time, here the zone set through TZ in
    // initTestCase.
    return QDateTime(QDate(year, month, day), QTime(hour, minute)).toMSecsSinceEpoch();
}

// The kinds of instant a tick may fall on, from finest to coarsest.
enum Round
{
    FiveMinutes, // hh:m5:00.000
    Hours,       // hh:00:00.000
    Midnights,   // 00:00 local
    Firsts,      // the 1st of a month, 00:00 local
};

// Judged in local time. Midnights and Firsts compare the whole time, so milliseconds must be zero
// as well.
bool IsRound(qint64 instant, Round round)
{
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(instant);
    const QTime time = at.time();
    switch (round) {
    case FiveMinutes:
        return time.second() == 0 && time.msec() == 0 && time.minute() % 5 == 0;
    case Hours:
        return time.minute() == 0 && time.second() == 0 && time.msec() == 0;
    case Midnights:
        return time == QTime(0, 0);
    case Firsts:
        return time == QTime(0, 0) && at.date().day() == 1;
    }
    // Reached only for a value outside the enum.
    return false;
}

// Deterministic noise: (n*37)%11 runs from 0 to 10, so each value lies within centre±0.5. For
// example, n=0 gives centre-0.5 and n=1 gives 37%11=4, so centre-0.1. Instants are from + n*every.
std::vector<TrendPoint> Noisy(qint64 from, int count, qint64 every, double centre)
{
    std::vector<TrendPoint> points;
    for (int n = 0; n < count; ++n)
        points.push_back({from + n * every, centre + 0.1 * ((n * 37) % 11 - 5)});
    return points;
}

// Limits of pH-before at B2D: version 1 a day before `start`, version 2 (a narrower normal range)
// at `change`, version 3 after it changing another quantity only.
std::shared_ptr<const journal::Norms> PhLimits(qint64 start, qint64 change)
{
    // A single sampling point, B2D, with no retirement set.
    auto norms = std::make_shared<journal::Norms>();
    journal::SamplingPoint point;
    point.code = QStringLiteral("B2D");
    point.name = QStringLiteral("Boiler 2 drum");
    norms->points << point;
    // Every set built here belongs to B2D and carries the reason "plant norms"; only the quantity
    // and the six limits differ.
    const auto set = [](const char *quantity, std::array<QString, journal::LimitCount> limits) {
        return journal::LimitSet{QStringLiteral("B2D"), QString::fromLatin1(quantity), limits,
                                 QStringLiteral("plant norms")};
    };
    // Version times are held in UTC; the chart must compare them with the results' instants as
    // instants, whatever the zone.
    const auto at = [](qint64 instant) { return QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC); };
    // 86,400,000 ms is one day, so version 1 is already in force at the first result.
    norms->versions << journal::LimitsVersion{
        1, at(start - 86'400'000), "chemist", "lab1",
        {set("ph-before", {"9.0", "9.6", "8.8", "9.8", "8.5", "10"})}};
    // The same as version 1 except the second limit, narrowed from 9.6 to 9.5.
    norms->versions << journal::LimitsVersion{
        2, at(change), "chemist", "lab1", {set("ph-before", {"9.0", "9.5", "8.8", "9.8", "8.5", "10"})}};
    // 600,000 ms, ten minutes, after the change; it sets sodium only, so pH-before limits stay as
    // version 2 left them.
    norms->versions << journal::LimitsVersion{
        3, at(change + 600'000), "chemist", "lab1", {set("sodium", {"", "5", "", "10", "", "20"})}};
    return norms;
}

} // namespace

// Lets Round serve as a column type in QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(Round)

class TrendChartTest : public QObject
{
    Q_OBJECT

private slots:
    // Sets the zone that Local, IsRound and the chart's ticks all share.
    void initTestCase();
    void timeTicks_data();
    void timeTicks();
    void valueAxis_data();
    void valueAxis();
    void outliersAndInfinitiesMarked();
    void conductivityNeverBelowZero();
    void fewPointsAsDots();
    void pointUnderThePointer();
    void zoomByDraggingAndBack();
    void logScale();
    void pointsReducedForANarrowerPlotAskedAgain();
    void limitsFollowTheirVersions();
    void resultsMarkedByTheirLevel();
    void withoutLimitsAsBefore();

private:
    void Show(TrendChart &chart);
};

void TrendChartTest::initTestCase()
{
    // POSIX zone string: CET at UTC+1, summer time from the last Sunday of March to the last
    // Sunday of October, ending at 03:00. The summer-time and winter-time rows depend on it.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
}

void TrendChartTest::Show(TrendChart &chart)
{
    // A fixed size, so pixel positions and widths are the same on every run.
    chart.resize(900, 400);
    chart.show();
    QVERIFY(QTest::qWaitForWindowExposed(&chart));
}

void TrendChartTest::timeTicks_data()
{
    QTest::addColumn<qint64>("from");
    QTest::addColumn<qint64>("to");
    QTest::addColumn<int>("width");
    QTest::addColumn<Round>("round");
    QTest::addColumn<QStringList>("labels"); // empty: not checked one by one

    // Odd instants at both ends, as a filter or the first and last results give them.
    const qint64 odd = 17 * 60'000 + 23'456;
    QTest::newRow("30 minutes") << Local(2026, 12, 17, 14, 2) + odd % 60'000
                                << Local(2026, 12, 17, 14, 32) + odd % 60'000 << 800
                                << FiveMinutes
                                << QStringList{"17 Dec 14:05", "14:10", "14:15", "14:20",
                                               "14:25", "14:30"};
    // From midnight to one millisecond before the next one; six-hourly ticks at 00:00, 06:00,
    // 12:00 and 18:00, the first labelled with the date alone.
    QTest::newRow("a day, as its filter gives it")
        << Local(2026, 12, 17) << Local(2026, 12, 18) - 1 << 800 << Hours
        << QStringList{"17 Dec", "06:00", "12:00", "18:00"};
    // Starts at 23:48:23.456 on the 16th, so the first six-hourly round hour is midnight on the
    // 17th, which gets the date label.
    QTest::newRow("a day from an odd instant")
        << Local(2026, 12, 16, 23, 31) + odd << Local(2026, 12, 17, 23, 31) + odd << 800 << Hours
        << QStringList{"17 Dec", "06:00", "12:00", "18:00"};
    // Width 2000 at a spacing of 90 allows at most 22 ticks.
    QTest::newRow("three days of six-hourly ticks")
        << Local(2026, 12, 17) + odd << Local(2026, 12, 20) - odd << 2000 << Hours
        << QStringList{};
    // 29 March 2026 is the last Sunday of March, a 23-hour day; ticks must stay on whole local
    // hours across the jump.
    QTest::newRow("a day with the change to summer time")
        << Local(2026, 3, 29) << Local(2026, 3, 30) - 1 << 2400 << Hours << QStringList{};
    // 25 October 2026 is a 25-hour day, with one local hour repeated; labels must still not
    // repeat.
    QTest::newRow("a day with the change to winter time")
        << Local(2026, 10, 25) << Local(2026, 10, 26) - 1 << 2400 << Hours << QStringList{};
    QTest::newRow("40 days") << Local(2026, 11, 20, 9, 13) << Local(2026, 12, 30, 17, 2) << 800
                             << Midnights << QStringList{};
    QTest::newRow("40 days, wide") << Local(2026, 11, 20, 9, 13) << Local(2026, 12, 30, 17, 2)
                                   << 4000 << Midnights << QStringList{};
    QTest::newRow("2 years") << Local(2025, 12, 17, 8, 0) + odd << Local(2027, 12, 17) << 800
                             << Firsts << QStringList{};
    QTest::newRow("2 years, wide") << Local(2025, 12, 17, 8, 0) + odd << Local(2027, 12, 17)
                                   << 3000 << Firsts << QStringList{};
}

void TrendChartTest::timeTicks()
{
    QFETCH(qint64, from);
    QFETCH(qint64, to);
    QFETCH(int, width);
    QFETCH(Round, round);
    QFETCH(QStringList, labels);
    // At least 90 pixels per tick, so at most width/90 ticks; 800 pixels allow 8.
    const int spacing = 90;
    const std::vector<trend_axis::Tick> ticks = TimeTicks(from, to, width, spacing);
    QVERIFY2(ticks.size() >= 3, qPrintable(QString::number(ticks.size())));
    QVERIFY(qsizetype(ticks.size()) <= width / spacing);
    QSet<QString> seen;
    // Starting one below from lets a tick fall exactly on from, while every later tick must be
    // strictly after the one before.
    qint64 previous = from - 1;
    QStringList got;
    for (const trend_axis::Tick &tick : ticks) {
        got << tick.label;
        QVERIFY2(!seen.contains(tick.label), qPrintable(tick.label + " twice"));
        seen.insert(tick.label);
        QVERIFY(tick.instant > previous && tick.instant <= to);
        previous = tick.instant;
        QVERIFY2(IsRound(tick.instant, round),
                 qPrintable(QDateTime::fromMSecsSinceEpoch(tick.instant).toString(Qt::ISODate)));
    }
    if (!labels.isEmpty())
        QCOMPARE(got, labels);
}

void TrendChartTest::valueAxis_data()
{
    QTest::addColumn<std::vector<double>>("values");
    QTest::addColumn<bool>("conductivity");
    QTest::addColumn<double>("atLeast"); // the axis's low end may not be below this
    QTest::addColumn<double>("mustHoldLow");
    QTest::addColumn<double>("mustHoldHigh");
    QTest::addColumn<double>("atMost"); // nor its high end above this

    constexpr double inf = std::numeric_limits<double>::infinity();
    std::vector<double> spiked;
    for (int n = 0; n < 200; ++n)
        spiked.push_back(4 + (n % 7) * 0.25);
    // 200 values from 4 to 5.5 and one spike of 199,886; the axis must hold the ordinary values
    // but stay at or below 100, so the spike does not set the range.
    spiked.push_back(199'886);
    QTest::newRow("a conductivity with a spike")
        << spiked << true << 0.0 << 4.0 << 5.5 << 100.0;
    QTest::newRow("a conductivity near zero")
        << std::vector<double>{0.01, 0.02, 0.015, 0.03, 0.012} << true << 0.0 << 0.01 << 0.03
        << 1.0;
    // All values equal: low < high is still required, so the range must open up, here within 0 to
    // 1.
    QTest::newRow("a constant conductivity")
        << std::vector<double>{0.0, 0.0, 0.0} << true << 0.0 << 0.0 << 0.0 << 1.0;
    // Not a conductivity, so a negative low end is allowed.
    QTest::newRow("pH may go below zero")
        << std::vector<double>{-0.5, 0.2, 1.0} << false << -10.0 << -0.5 << 1.0 << 10.0;
    QTest::newRow("infinities do not stretch it")
        << std::vector<double>{9.1, 9.3, inf, -inf, 9.2} << false << 8.0 << 9.1 << 9.3 << 10.0;
    // Nothing finite to fit; only a valid, ordered range is asked for.
    QTest::newRow("no finite value") << std::vector<double>{inf} << true << 0.0 << 0.0 << 0.0
                                     << 1e9;
}

void TrendChartTest::valueAxis()
{
    QFETCH(std::vector<double>, values);
    QFETCH(bool, conductivity);
    QFETCH(double, atLeast);
    QFETCH(double, mustHoldLow);
    QFETCH(double, mustHoldHigh);
    QFETCH(double, atMost);
    const trend_axis::ValueRange range = trend_axis::ValueAxisRange(values, conductivity);
    // low must be strictly below high, even for the constant and the no-finite-value rows.
    QVERIFY2(range.low >= atLeast && range.high <= atMost && range.low < range.high,
             qPrintable(QStringLiteral("%1 to %2").arg(range.low).arg(range.high)));
    QVERIFY(range.low <= mustHoldLow && range.high >= mustHoldHigh);
    QVERIFY(range.step > 0);
    // The step must split the span into a whole number of intervals, at most 12; for example, 0 to
    // 6 with step 1 gives 6.
    const double intervals = (range.high - range.low) / range.step;
    QVERIFY(std::abs(intervals - std::round(intervals)) < 1e-6 && intervals <= 12);
}

void TrendChartTest::outliersAndInfinitiesMarked()
{
    TrendChart chart;
    Show(chart);
    const qint64 from = Local(2026, 12, 17, 8, 0);
    // 120 results one minute apart around 5; the spike, the infinity and the NaN are placed at
    // indexes 40, 80 and 100.
    std::vector<TrendPoint> points = Noisy(from, 120, 60'000, 5);
    points[40].value = 199'886;
    points[80].value = std::numeric_limits<double>::infinity();
    points[100].value = std::numeric_limits<double>::quiet_NaN();
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("µS/cm"));
    // Every result counts as drawn, the three that cannot be placed on the axis included.
    QCOMPARE(chart.DrawnCount(), qsizetype(points.size()));
    // The labels follow the order of the results: the spike, then infinity, then NaN.
    QCOMPARE(chart.ClippedLabels(), (QStringList{"199886", "∞", "NaN"}));
    const auto [low, high] = chart.ValueAxis();
    QVERIFY2(low >= 0 && high < 10, qPrintable(QStringLiteral("%1 to %2").arg(low).arg(high)));
    // Series 2 holds the edge marks; each sits at the axis's top, whatever value it stands for.
    auto *marks = qobject_cast<QScatterSeries *>(chart.chart()->series().at(2));
    QCOMPARE(marks->count(), 3);
    for (const QPointF &mark : marks->points())
        QCOMPARE(mark.y(), high);
    const QStringList labels = chart.TimeLabels();
    QVERIFY(labels.size() >= 3);
    QCOMPARE(QSet<QString>(labels.begin(), labels.end()).size(), labels.size());
}

void TrendChartTest::conductivityNeverBelowZero()
{
    TrendChart chart;
    Show(chart);
    const qint64 from = Local(2026, 12, 17, 8, 0);
    // Values from 0.0 to 1.0; the same data under both units, where only the conductivity must
    // keep a low end of zero or more.
    std::vector<TrendPoint> points = Noisy(from, 30, 60'000, 0.5);
    for (const QString &unit : {QStringLiteral("µS/cm"), QStringLiteral("pH")}) {
        chart.SetPoints(points, from, points.back().instant, unit);
        QVERIFY(chart.ValueAxis().first >= 0 || unit == u"pH");
        QVERIFY(chart.ValueAxis().second <= 2);
    }
}

void TrendChartTest::fewPointsAsDots()
{
    TrendChart chart;
    Show(chart);
    const qint64 from = Local(2026, 12, 17, 8, 0);
    // Series 1 holds the dots.
    auto *dots = qobject_cast<QScatterSeries *>(chart.chart()->series().at(1));
    // Twelve hourly results are each drawn as a dot; 20,000 results one second apart get none.
    const std::vector<TrendPoint> few = Noisy(from, 12, 3'600'000, 7);
    chart.SetPoints(few, from, few.back().instant, QStringLiteral("pH"));
    QCOMPARE(dots->count(), qsizetype(few.size()));
    const std::vector<TrendPoint> many = Noisy(from, 20'000, 1'000, 7);
    chart.SetPoints(many, from, many.back().instant, QStringLiteral("pH"));
    QCOMPARE(dots->count(), 0);
}

void TrendChartTest::pointUnderThePointer()
{
    TrendChart chart;
    Show(chart);
    const qint64 from = Local(2026, 12, 17, 14, 0);
    // Five results 15 minutes apart from 14:00, so index 2 falls at 14:30.
    std::vector<TrendPoint> points = Noisy(from, 5, 15 * 60'000, 7);
    points[2].value = 7.6543;
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("pH"));
    // Data point to scene position, then to widget coordinates.
    const QPointF at = chart.mapFromScene(chart.chart()->mapToPosition(
        QPointF(double(points[2].instant), points[2].value)));
    // Three pixels right and forty below still finds the result, so the lookup tolerates that
    // distance. The text is the date and time, a line break, then the value and unit.
    QCOMPARE(chart.TextAt(at.toPoint() + QPoint(3, 40)), QStringLiteral("17 Dec 2026 14:30:00\n7.6543 pH"));
    // A spot near the widget's corner, away from any result, gives no text.
    QCOMPARE(chart.TextAt(QPoint(2, 2)), QString());
}

void TrendChartTest::zoomByDraggingAndBack()
{
    TrendChart chart;
    Show(chart);
    QSignalSpy wanted(&chart, &TrendChart::PointsWanted);
    const qint64 from = Local(2026, 12, 1);
    // 720 hourly results, thirty days from 1 December.
    const std::vector<TrendPoint> points = Noisy(from, 30 * 24, 3'600'000, 7);
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("pH"));
    const QStringList whole = chart.TimeLabels();
    const QRect plot = chart.mapFromScene(chart.chart()->plotArea()).boundingRect();
    const int y = plot.center().y();
    // The drag runs from a third to a half of the plot's width.
    const int left = plot.left() + plot.width() / 3, right = plot.left() + plot.width() / 2;
    QWidget *viewport = chart.viewport();
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(left, y));
    QTest::mouseMove(viewport, QPoint((left + right) / 2, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(right, y));
    // Releasing the drag asks once for the points of the chosen period.
    QCOMPARE(wanted.count(), 1);
    const auto zoom = chart.Zoom();
    QVERIFY(zoom.has_value());
    // About the middle sixth of the month.
    const qint64 month = points.back().instant - from;
    QVERIFY(zoom->first > from + month / 4 && zoom->first < from + month * 5 / 12);
    QVERIFY(zoom->second > from + month * 5 / 12 && zoom->second < from + month * 7 / 12);
    QVERIFY(chart.TimeLabels() != whole);
    QVERIFY(chart.findChild<QWidget *>("wholePeriod")->isVisible());
    // A click is no period.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(left, y));
    QCOMPARE(wanted.count(), 1);
    // A right click leaves the zoom and asks again for the whole period.
    QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(left, y));
    QCOMPARE(wanted.count(), 2);
    QVERIFY(!chart.Zoom());
    QVERIFY(!chart.findChild<QWidget *>("wholePeriod")->isVisible());
    // Another selection forgets a zoom.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(left, y));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(right, y));
    QVERIFY(chart.Zoom());
    chart.SetSelection(QStringLiteral("another"));
    QVERIFY(!chart.Zoom());
}

void TrendChartTest::logScale()
{
    TrendChart chart;
    Show(chart);
    QSignalSpy changed(&chart, &TrendChart::LogScaleChanged);
    const qint64 from = Local(2026, 12, 17, 8, 0);
    std::vector<TrendPoint> points = Noisy(from, 60, 60'000, 5);
    points[30].value = 199'886;
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("µS/cm"));
    QCOMPARE(chart.ClippedLabels(), QStringList{"199886"});
    // One signal for the switch to the logarithmic scale.
    chart.SetLogScale(true);
    QCOMPARE(changed.count(), 1);
    QVERIFY(chart.LogScale());
    // Decades that hold every positive value: nothing clipped.
    QCOMPARE(chart.ValueAxis(), (std::pair<double, double>(1, 1e6)));
    QVERIFY(chart.ClippedLabels().isEmpty());
    chart.SetLogScale(false);
    // Back on the linear scale the spike is clipped again.
    QCOMPARE(chart.ClippedLabels(), QStringList{"199886"});
}

void TrendChartTest::pointsReducedForANarrowerPlotAskedAgain()
{
    TrendChart chart;
    Show(chart);
    QSignalSpy wanted(&chart, &TrendChart::PointsWanted);
    const qint64 from = Local(2026, 12, 17, 8, 0);
    const std::vector<TrendPoint> points = Noisy(from, 40, 60'000, 7);
    // Points already reduced for the plot's current column count: nothing more to ask for.
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("pH"), {},
                    chart.Columns());
    QCOMPARE(wanted.count(), 0);
    // Read before the layout gave the plot its width.
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("pH"), {}, 1);
    QCOMPARE(wanted.count(), 1);
    // Widened since.
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("pH"), {},
                    chart.Columns());
    // Wider than the columns the points were reduced for; the request follows the new layout, so
    // it is awaited for up to five seconds.
    chart.resize(1800, 400);
    QTRY_COMPARE_WITH_TIMEOUT(wanted.count(), 2, 5000);
}

void TrendChartTest::limitsFollowTheirVersions()
{
    TrendChart chart;
    Show(chart);
    // The change comes 30 minutes after the first result.
    const qint64 from = Local(2026, 12, 17, 8, 0), change = from + 30 * 60'000;
    std::vector<TrendPoint> points = Noisy(from, 60, 60'000, 9.3);
    for (TrendPoint &point : points)
        point.value = 9.3 + (point.value - 9.3) / 5; // 9.2 to 9.4
    // Limits are set before the points, so the stretches are built when the points arrive.
    chart.SetLimits(PhLimits(from, change), QStringLiteral("B2D"), QStringLiteral("ph-before"));
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("pH"));
    // Two stretches: the other quantity's version leaves these limits as they were.
    const std::vector<TrendChart::LimitStretch> &stretches = chart.LimitStretches();
    // Three versions but two stretches, because version 3 leaves pH-before as it was.
    QCOMPARE(stretches.size(), size_t(2));
    QVERIFY(stretches[0].from < from);
    QCOMPARE(stretches[0].to, change);
    QCOMPARE(stretches[0].set.limits[journal::Level1High], QStringLiteral("9.6"));
    QCOMPARE(stretches[1].from, change);
    // The last stretch runs past the last result, since no later version replaces it.
    QVERIFY(stretches[1].to > points.back().instant);
    QCOMPARE(stretches[1].set.limits[journal::Level1High], QStringLiteral("9.5"));
    // Every limit in force on the axis, though the results keep to a narrow range.
    const auto [low, high] = chart.ValueAxis();
    // The axis reaches from 8.5 to 10, the outermost limits, although the results stay between 9.2
    // and 9.4.
    QVERIFY2(low <= 8.5 && high >= 10, qPrintable(QStringLiteral("%1 to %2").arg(low).arg(high)));
    // Zoomed to the first version's half: the second is not drawn.
    chart.SetPoints(points, from, change - 15 * 60'000, QStringLiteral("pH"));
    QCOMPARE(chart.LimitStretches().size(), size_t(1));
}

void TrendChartTest::resultsMarkedByTheirLevel()
{
    TrendChart chart;
    Show(chart);
    const qint64 from = Local(2026, 12, 17, 8, 0), change = from + 30 * 60'000;
    struct Case
    {
        int minute;
        double value;
        int level; // journal::kNotJudged: not marked
    };
    const Case cases[] = {
        {0, 9.3, 0},
        {2, 9.55, 0},  // within version 1's normal range
        {4, 9.7, 1},   // above level1_high 9.6
        {6, 9.8, 1},   // equal to level2_high: within it, as its box showed it
        {8, 9.85, 2},  // above level2_high
        {10, 10.5, 3}, // above level3_high
        {12, 8.4, 3},  // below level3_low
        {14, 8.9, 1},  // below level1_low, within level2_low
        {40, 9.55, 1}, // version 2: above its level1_high 9.5
        {42, 9.0, 0},  // equal to level1_low
    };
    // Only results with level above 0 are expected among the marks, in the order of their
    // instants.
    std::vector<TrendPoint> points;
    std::vector<std::pair<qint64, int>> marked;
    for (const Case &c : cases) {
        points.push_back({from + c.minute * 60'000, c.value});
        if (c.level > 0)
            marked.emplace_back(points.back().instant, c.level);
    }
    chart.SetLimits(PhLimits(from, change), QStringLiteral("B2D"), QStringLiteral("ph-before"));
    chart.SetPoints(points, from, points.back().instant, QStringLiteral("pH"));
    // Marks gives (instant, level) pairs for the judged results beyond normal.
    QCOMPARE(chart.Marks(), marked);
    // Drawn over the line, each level in a colour of its own.
    const QImage picture = chart.grab().toImage();
    const auto colourAt = [&](size_t index) {
        const QPointF at = chart.mapFromScene(chart.chart()->mapToPosition(
            QPointF(double(points[index].instant), points[index].value)));
        return picture.pixelColor(at.toPoint());
    };
    // Pixels at index 0 (normal, on the line), 2 (level 1), 4 (level 2) and 5 (level 3) must all
    // differ.
    const QColor line = colourAt(0);
    const QSet<QRgb> colours{line.rgb(), colourAt(2).rgb(), colourAt(4).rgb(), colourAt(5).rgb()};
    QCOMPARE(colours.size(), 4);

    // The pointer says the level and the limit crossed, a normal result says so too.
    const auto textAt = [&](size_t index) {
        const QPointF at = chart.mapFromScene(chart.chart()->mapToPosition(
            QPointF(double(points[index].instant), points[index].value)));
        return chart.TextAt(at.toPoint());
    };
    // Index 4 is 9.85, above version 1's 9.8; the text names the level, the point and the limit
    // crossed.
    QVERIFY2(textAt(4).endsWith(QStringLiteral("9.85 pH\nlevel 2 at B2D (above 9.8)")),
             qPrintable(textAt(4)));
    // Index 6 is 8.4, below 8.5.
    QVERIFY2(textAt(6).endsWith(QStringLiteral("\nlevel 3 at B2D (below 8.5)")), qPrintable(textAt(6)));
    QVERIFY2(textAt(0).endsWith(QStringLiteral("9.3 pH\nnormal at B2D")), qPrintable(textAt(0)));

    // Before any version was in force nothing is judged.
    const qint64 early = from - 2 * 86'400'000;
    chart.SetPoints({{early, 11.0}, {from, 11.0}}, early, from, QStringLiteral("pH"));
    QCOMPARE(chart.Marks(), (std::vector<std::pair<qint64, int>>{{from, 3}}));
}

void TrendChartTest::withoutLimitsAsBefore()
{
    // No point, or a point without limits for this quantity: the chart as it always was.
    const qint64 from = Local(2026, 12, 17, 8, 0);
    std::vector<TrendPoint> points = Noisy(from, 30, 60'000, 9.3);
    points[10].value = 12;
    // A new chart for every picture. A null point skips SetLimits entirely, while an empty but
    // non-null point still calls it.
    const auto picture = [&](const QString &point, const QString &quantity) {
        TrendChart chart;
        chart.resize(900, 400);
        if (!point.isNull())
            chart.SetLimits(PhLimits(from, from + 60'000), point, quantity);
        chart.SetPoints(points, from, points.back().instant, QStringLiteral("pH"));
        chart.show();
        // Wrapped in a void lambda because QVERIFY returns on failure, which cannot compile inside
        // a lambda that returns an image.
        [&] { QVERIFY(QTest::qWaitForWindowExposed(&chart)); }();
        return chart.grab().toImage();
    };
    const QImage before = picture(QString(), QString());
    // An empty point code draws the same as no limits at all.
    QCOMPARE(picture(QStringLiteral(""), QStringLiteral("ph-before")), before);
    // A known point with no limits for this quantity also draws as without limits.
    QCOMPARE(picture(QStringLiteral("B2D"), QStringLiteral("ph-after")), before);
    // Only a point with limits for the quantity changes the picture.
    QVERIFY(picture(QStringLiteral("B2D"), QStringLiteral("ph-before")) != before);
}

// The moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TrendChartTest)
#include "trend_chart_test.moc"
