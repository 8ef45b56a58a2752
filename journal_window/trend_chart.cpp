/*
 * Draws one quantity's results over time on a Qt Charts view. Around the line it shows the bands
 * and lines of the limits in force, per-level marks, and labelled markers for values that fall off
 * the value axis. SetPoints stores the points and calls Draw, which reduces them to the plot's
 * width, finds the limit stretches, swaps in the linear or log value axis, rebuilds the series and
 * the time categories from trend_axis, and ends in PlaceLabels. PlaceLabels also runs on every
 * plotAreaChanged, so the scene items follow the plot. Draw refills drawn_, levels_, judged_ and
 * clipped_ in step with line_, index for index, for Marks, TextAt and PlaceLimits to read. A left
 * drag stores a period in zoom_ and emits PointsWanted for fresh points; a right click or the
 * Whole period button clears it.
 */
#include "journal_window/trend_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QGraphicsPathItem>
#include <QGraphicsSimpleTextItem>
#include <QLineSeries>
#include <QLocale>
#include <QLogValueAxis>
#include <QMouseEvent>
#include <QPen>
#include <QRubberBand>
#include <QScatterSeries>
#include <QToolButton>
#include <QToolTip>
#include <QValueAxis>
#include <algorithm>
#include <climits>
#include <cmath>
#include <map>

namespace trend_axis {

namespace {

// The units a tick step counts in; Second and Minute steps are fixed numbers of seconds laid from
// each local midnight, while the others follow the calendar.
enum class Unit
{
    Second,
    Minute, // minutes and hours: "14:30"
    Day,
    Week,
    Month,
    Year,
};

// One candidate tick spacing; `seconds` puts calendar steps on one scale (months as 30.44 days,
// years as 365.25) so that steps can be compared by length alone.
struct Step
{
    Unit unit;
    qint64 count;   // of the unit (seconds and minutes: of seconds)
    double seconds; // about how long, to choose by
};

constexpr double kDay = 86400;

// Built once on first use, in increasing order of `seconds`, which TimeTicks needs so that the
// first step that fits is also the finest.
const std::vector<Step> &Steps()
{
    static const std::vector<Step> steps = [] {
        std::vector<Step> all;
        for (qint64 s : {1, 2, 5, 10, 15, 30})
            all.push_back({Unit::Second, s, double(s)});
        // Every count here, like each seconds count above, divides 86400, so slots counted from
        // midnight repeat identically every day; the largest is 43200, half a day.
        for (qint64 m : {60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600, 43200})
            all.push_back({Unit::Minute, m, double(m)});
        all.push_back({Unit::Day, 1, kDay});
        all.push_back({Unit::Day, 2, 2 * kDay});
        all.push_back({Unit::Week, 1, 7 * kDay});
        all.push_back({Unit::Week, 2, 14 * kDay});
        for (qint64 m : {1, 2, 3, 6})
            all.push_back({Unit::Month, m, m * 30.44 * kDay});
        // y runs 1, 10, 100, 1000, 10000, so the year steps are 1, 2, 5, 10, 20, 50 … up to 50000
        // years.
        for (qint64 y = 1; y <= 10000; y *= 10)
            for (qint64 f : {1, 2, 5})
                all.push_back({Unit::Year, y * f, double(y * f) * 365.25 * kDay});
        return all;
    }();
    return steps;
}

// The instants of `step` in [from, to], local time.
std::vector<qint64> Instants(const Step &step, qint64 from, qint64 to)
{
    std::vector<qint64> instants;
    // Local dates, since fromMSecsSinceEpoch gives local time; every unit below walks these
    // calendar days.
    const QDate first = QDateTime::fromMSecsSinceEpoch(from).date();
    const QDate last = QDateTime::fromMSecsSinceEpoch(to).date();
    // Keeps only instants within [from, to] that are later than the last one kept, so the list
    // stays strictly increasing.
    const auto add = [&](const QDateTime &at) {
        const qint64 instant = at.toMSecsSinceEpoch();
        // A wall time skipped by a change to summer time lands on the next one: once.
        if (instant >= from && instant <= to && (instants.empty() || instant > instants.back()))
            instants.push_back(instant);
    };
    switch (step.unit) {
    case Unit::Second:
    case Unit::Minute:
        // On the first day the walk starts at the slot holding `from`, rounded down: from at
        // 14:37:20 with a 900 s step gives 52640 / 900 = 58, i.e. 14:30, which add() drops as too
        // early, so the first tick is 14:45.
        for (QDate day = first; day <= last; day = day.addDays(1)) {
            qint64 slot = 0;
            if (day == first) {
                const QTime time = QDateTime::fromMSecsSinceEpoch(from).time();
                slot = time.msecsSinceStartOfDay() / 1000 / step.count;
            }
            for (; slot * step.count < 86400; ++slot) {
                const QDateTime at(day, QTime::fromMSecsSinceStartOfDay(
                                            int(slot * step.count * 1000)));
                // Later slots of the day are later still, so none of them can fall in range
                // either.
                if (at.toMSecsSinceEpoch() > to)
                    break;
                add(at);
            }
        }
        break;
    case Unit::Day:
        // Multiples of count in Julian day numbers, so 2-day ticks land on the same days whatever
        // the range starts on.
        for (QDate day = first; day <= last; day = day.addDays(1))
            if (day.toJulianDay() % step.count == 0)
                add(day.startOfDay());
        break;
    case Unit::Week:
        // Mondays only; with a count of 2, every other Monday, picked by the week's Julian number
        // so the choice does not shift with the range.
        for (QDate day = first; day <= last; day = day.addDays(1))
            if (day.dayOfWeek() == 1 && (day.toJulianDay() / 7) % step.count == 0)
                add(day.startOfDay());
        break;
    case Unit::Month:
        // Starts from the first of `from`'s month; a month is kept when its number minus one
        // divides by count: count 3 gives Jan, Apr, Jul, Oct, and 6 gives Jan and Jul.
        for (QDate month(first.year(), first.month(), 1); month <= last; month = month.addMonths(1))
            if ((month.month() - 1) % step.count == 0)
                add(month.startOfDay());
        break;
    case Unit::Year:
        // Starts at the year rounded down to a multiple of count: with count 5 and a first year
        // ending in 3, the loop starts at the year ending in 0, the check skips it, and the first
        // tick is the year ending in 5.
        for (int year = int(first.year() / step.count * step.count); year <= last.year();
             year += int(step.count))
            if (year >= first.year())
                add(QDate(year, 1, 1).startOfDay());
        break;
    }
    return instants;
}

// A tick's label: what changed since `previous` (nothing for the first), or with `whole`, the
// larger unit too.
QString Label(Unit unit, const QDateTime &at, const QDateTime *previous, bool whole)
{
    // The C locale keeps month names in English whatever the system locale is.
    const QLocale english = QLocale::c();
    const auto text = [&](const char *format) { return english.toString(at, QLatin1String(format)); };
    const bool midnight = at.time() == QTime(0, 0);
    // With no previous tick both flags are true, so the first label carries the larger unit; e.g.
    // Minute ticks at 22:00, 00:00, 02:00 read "d MMM HH:mm", "d MMM", "HH:mm".
    const bool newDay = !previous || previous->date() != at.date();
    const bool newYear = !previous || previous->date().year() != at.date().year();
    switch (unit) {
    case Unit::Second:
        if (midnight && !whole)
            return text("d MMM");
        return whole || newDay ? text("d MMM HH:mm:ss") : text("HH:mm:ss");
    case Unit::Minute:
        if (midnight && !whole)
            return text("d MMM");
        return whole || newDay ? text("d MMM HH:mm") : text("HH:mm");
    case Unit::Day:
    case Unit::Week:
        return whole || newYear ? text("d MMM yyyy") : text("d MMM");
    case Unit::Month:
        return whole || newYear ? text("MMM yyyy") : text("MMM");
    case Unit::Year:
        return text("yyyy");
    }
    // Only reached for a value outside the enum.
    return {};
}

} // namespace

std::vector<Tick> TimeTicks(qint64 from, qint64 to, int width, int spacing)
{
    std::vector<Tick> ticks;
    if (to < from)
        return ticks;
    // At least 2 ticks; e.g. width 600 and spacing 100 allow 6.
    const qint64 most = std::max(2, width / std::max(1, spacing));
    const double span = double(to - from) / 1000;
    const std::vector<Step> &steps = Steps();
    // The first step giving no more ticks than allowed: a 4-hour span (14400 s) with 6 allowed
    // rejects 1800 s (9 ticks) and takes 3600 s (5 ticks).
    auto step = std::find_if(steps.begin(), steps.end(), [&](const Step &s) {
        return span / s.seconds + 1 <= double(most);
    });
    // Nothing fits: fall back to the longest step.
    if (step == steps.end())
        --step;
    std::vector<qint64> instants = Instants(*step, from, to);

    std::vector<QDateTime> times;
    for (qint64 instant : instants)
        times.push_back(QDateTime::fromMSecsSinceEpoch(instant));
    std::map<QString, int> uses;
    // Each label is made against the previous tick, and the counts in `uses` show which labels
    // came out the same.
    for (size_t i = 0; i < times.size(); ++i) {
        ticks.push_back({instants[i], Label(step->unit, times[i], i ? &times[i - 1] : nullptr,
                                            false)});
        ++uses[ticks.back().label];
    }
    // Every tick sharing a label gets the whole label instead, date and larger unit included.
    for (size_t i = 0; i < ticks.size(); ++i)
        if (uses[ticks[i].label] > 1)
            ticks[i].label = Label(step->unit, times[i], nullptr, true);
    // The hour a change to winter time repeats: its second tick goes.
    std::map<QString, int> seen;
    // Labels still equal after that name the same wall time; only the first tick of each is kept.
    std::erase_if(ticks, [&](const Tick &tick) { return seen[tick.label]++ > 0; });
    return ticks;
}

// Centres on the median and drops values more than 10 robust deviations from it. Pads what remains
// by 5%, picks a step of 1, 2 or 5 times a power of ten for about five intervals, and rounds the
// bounds out to it. E.g. 1, 2, 3, 100: median 3, sigma 1.4826 × 2, 100 dropped, padded 0.9..3.1,
// step 0.5, range 0.5..3.5.
ValueRange ValueAxisRange(const std::vector<double> &values, bool nonNegative)
{
    std::vector<double> finite;
    for (double value : values)
        if (std::isfinite(value))
            finite.push_back(value);
    // No finite value: the default ValueRange.
    if (finite.empty())
        return {};
    // Takes a copy so nth_element leaves the caller's vector alone; for an even count it returns
    // the upper of the two middle values.
    const auto median = [](std::vector<double> of) {
        const auto middle = of.begin() + of.size() / 2;
        std::nth_element(of.begin(), middle, of.end());
        return *middle;
    };
    const double centre = median(finite);
    std::vector<double> deviations;
    for (double value : finite)
        deviations.push_back(std::abs(value - centre));
    // 1.4826 times the median absolute deviation estimates a standard deviation for normally
    // distributed data; it is zero when over half the values equal the median, and then every
    // value is kept.
    const double sigma = 1.4826 * median(deviations);
    double low = HUGE_VAL, high = -HUGE_VAL;
    for (double value : finite)
        if (sigma == 0 || std::abs(value - centre) <= 10 * sigma) {
            low = std::min(low, value);
            high = std::max(high, value);
        }
    // Clamped before padding and again after, so neither an all-negative set nor the pad can take
    // the axis below zero; high follows low so they never cross.
    if (nonNegative) {
        low = std::max(low, 0.0);
        high = std::max(high, low);
    }
    // A single value gets 5% of its size, at least 0.1: all 7 gives 6.65..7.35. This makes the pad
    // positive, so `rough` below is too.
    const double pad = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.05, 0.1);
    low -= pad;
    high += pad;
    if (nonNegative)
        low = std::max(low, 0.0);
    const double rough = (high - low) / 5;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    // Used when rough exceeds 5 × power, e.g. rough 6, power 1 gives step 10.
    double step = 10 * power;
    for (double f : {1.0, 2.0, 5.0})
        if (f * power >= rough) {
            step = f * power;
            break;
        }
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step};
}

} // namespace trend_axis

namespace {

// Dots on every point only while they are this many pixels apart on average, or more.
constexpr int kDotSpacing = 6;
// How near the pointer must be to a point, in pixels, to show it.
constexpr double kNear = 12;

// Beneath the grid (2), the axes (3) and the series (4) of Qt Charts' own items; the marks above
// the line.
constexpr double kBandZ = 1.5;
constexpr double kLimitZ = 3.5;
constexpr double kMarkZ = 4.5;

// Each level's colour, its marks' shape telling it too (never colour alone).
QColor LevelColour(int level)
{
    // Any level other than 1 and 2 takes the third colour.
    switch (level) {
    case 1:
        return QColor(0xc8, 0x8a, 0x00);
    case 2:
        return QColor(0xd8, 0x50, 0x10);
    default:
        return QColor(0xb0, 0x00, 0x40);
    }
}

// Level 1 a circle, level 2 a square, level 3 a diamond.
void AddMark(QPainterPath &path, int level, QPointF at)
{
    // The square has side 1.7 r and the diamond corners 1.25 r from the point, all centred on it.
    constexpr double r = 5.5;
    switch (level) {
    case 1:
        path.addEllipse(at, r, r);
        break;
    case 2:
        path.addRect(QRectF(at.x() - r * 0.85, at.y() - r * 0.85, r * 1.7, r * 1.7));
        break;
    default:
        path.moveTo(at.x(), at.y() - r * 1.25);
        path.lineTo(at.x() + r * 1.25, at.y());
        path.lineTo(at.x(), at.y() + r * 1.25);
        path.lineTo(at.x() - r * 1.25, at.y());
        path.closeSubpath();
        break;
    }
}

// A result as the number its box showed, judged as the journal judges it: through its shortest
// decimal text, so that a result equal to a limit reads as equal here too.
int JudgeShown(const journal::LimitSet &set, double value, int *crossed)
{
    std::optional<core::extended> shown;
    // NaN and the infinities have no decimal text to judge by and are judged as they are.
    if (std::isfinite(value))
        shown = journal::LimitValue(QString::number(value, 'g', QLocale::FloatingPointShortest));
    // When the text does not parse back, the raw value is judged instead.
    return journal::LevelOf(set, shown ? *shown : core::extended(value), crossed);
}

// NaN and the infinities as symbols; finite values in the C locale with up to 8 significant
// digits.
QString ValueText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("∞") : QStringLiteral("−∞");
    return QLocale::c().toString(value, 'g', 8);
}

} // namespace

// The series and the two shown axes go to the chart below; the log axis, the rubber band and the
// buttons are parented to the view.
TrendChart::TrendChart(QWidget *parent)
    : QChartView(parent), line_(new QLineSeries), dots_(new QScatterSeries),
      outliers_(new QScatterSeries), time_(new QCategoryAxis), value_(new QValueAxis),
      logValue_(new QLogValueAxis(this)), band_(new QRubberBand(QRubberBand::Rectangle, this)),
      whole_(new QToolButton(this)), logButton_(new QToolButton(this))
{
    setObjectName(QStringLiteral("trendChart"));
    setAccessibleName(QStringLiteral("Trend of the results"));
    setRenderHint(QPainter::Antialiasing);
    // About twelve lines of text tall.
    setMinimumHeight(fontMetrics().height() * 12);
    // Tracking on the view and on its viewport, so mouseMoveEvent arrives without a button held
    // and the tooltip can follow the pointer.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);

    // The view's own chart: a chart set in its place would leave this one without an owner.
    QChart *chart = this->chart();
    chart->legend()->hide();
    chart->setTheme(QChart::ChartThemeLight);
    chart->addSeries(line_);
    chart->addSeries(dots_);
    chart->addSeries(outliers_);
    chart->addAxis(time_, Qt::AlignBottom);
    chart->addAxis(value_, Qt::AlignLeft);
    // Every series shares both axes, so mapping through line_ places limit lines, marks and labels
    // in the same coordinates as any series.
    for (QAbstractSeries *series : std::initializer_list<QAbstractSeries *>{line_, dots_, outliers_}) {
        series->attachAxis(time_);
        series->attachAxis(value_);
    }
    // Each label sits on its category's boundary value, i.e. at the tick's instant rather than
    // between two.
    time_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The log axis is set up here but joins the chart only when Draw swaps it in.
    logValue_->setBase(10);
    logValue_->setLabelFormat(QStringLiteral("%g"));
    dots_->setMarkerSize(7);
    dots_->setColor(line_->color());
    dots_->setBorderColor(line_->color());
    outliers_->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
    outliers_->setMarkerSize(11);
    outliers_->setColor(QColor(0xc0, 0x20, 0x20));
    outliers_->setBorderColor(QColor(0xc0, 0x20, 0x20));
    // The plot area moves with resizes and axis label widths; the scene items drawn by hand must
    // follow.
    connect(chart, &QChart::plotAreaChanged, this, &TrendChart::PlaceLabels);

    whole_->setObjectName(QStringLiteral("wholePeriod"));
    whole_->setText(QStringLiteral("Whole period"));
    whole_->setToolTip(QStringLiteral("Back to the whole period (or right-click the chart)"));
    whole_->hide();
    connect(whole_, &QToolButton::clicked, this, &TrendChart::ZoomOut);
    logButton_->setObjectName(QStringLiteral("logScale"));
    logButton_->setText(QStringLiteral("Log scale"));
    logButton_->setToolTip(QStringLiteral("The conductivity on a logarithmic scale"));
    logButton_->setCheckable(true);
    logButton_->hide();
    connect(logButton_, &QToolButton::toggled, this, &TrendChart::SetLogScale);

    // Resizes restart the timer, so a drag of the window edge redraws once, 50 ms after the last
    // resize.
    redraw_.setSingleShot(true);
    redraw_.setInterval(50);
    connect(&redraw_, &QTimer::timeout, this, [this] {
        Draw();
        AskIfNarrow();
    });
}

void TrendChart::AskIfNarrow()
{
    // Reduced for a plot much narrower than this one (read before the layout, or widened since):
    // too few points to draw a line on every column.
    if (reducedFor_ > 0 && Columns() > reducedFor_ * 5 / 4) {
        reducedFor_ = 0;
        emit PointsWanted();
    }
}

void TrendChart::SetPoints(std::vector<journal::TrendPoint> points, qint64 from, qint64 to,
                           const QString &unit, const QString &message, int columns)
{
    // An empty unit stands for no data: the message becomes the title, the axes hide, the points
    // and any zoom are dropped.
    points_ = std::move(points);
    from_ = from;
    // to_ is never before from_.
    to_ = std::max(from, to);
    unit_ = unit;
    // The width the caller reduced these points for, read back by AskIfNarrow.
    reducedFor_ = unit.isEmpty() ? 0 : columns;
    chart()->setTitle(unit.isEmpty() ? message : QString());
    value_->setTitleText(unit);
    logValue_->setTitleText(unit);
    time_->setVisible(!unit.isEmpty());
    value_->setVisible(!unit.isEmpty());
    logValue_->setVisible(!unit.isEmpty());
    if (unit.isEmpty()) {
        points_.clear();
        zoom_.reset();
    }
    // A zoom kept from before keeps its button.
    whole_->setVisible(zoom_.has_value());
    logButton_->setVisible(Conductivity());
    Draw();
    AskIfNarrow();
}

qsizetype TrendChart::DrawnCount() const
{
    return line_->count();
}

// At least 1, so per-column arithmetic never divides by zero.
int TrendChart::Columns() const
{
    return std::max(1, int(chart()->plotArea().width()));
}

// A new selection drops the zoom without emitting PointsWanted; the same selection keeps it.
void TrendChart::SetSelection(const QString &selection)
{
    if (selection == selection_)
        return;
    selection_ = selection;
    zoom_.reset();
    whole_->hide();
}

std::optional<std::pair<qint64, qint64>> TrendChart::Zoom() const
{
    return zoom_;
}

void TrendChart::ZoomOut()
{
    // Nothing to undo.
    if (!zoom_)
        return;
    zoom_.reset();
    whole_->hide();
    // The owner is asked to reload the whole period.
    emit PointsWanted();
}

void TrendChart::SetLogScale(bool on)
{
    // setChecked below emits toggled, which calls back here with the same value; this check ends
    // that round trip.
    if (on == log_)
        return;
    log_ = on;
    logButton_->setChecked(on);
    Draw();
    emit LogScaleChanged(on);
}

bool TrendChart::LogScale() const
{
    return log_;
}

QStringList TrendChart::TimeLabels() const
{
    return time_->categoriesLabels();
}

QStringList TrendChart::ClippedLabels() const
{
    QStringList labels;
    for (const Clipped &clipped : clipped_)
        labels << clipped.label;
    return labels;
}

std::pair<double, double> TrendChart::ValueAxis() const
{
    // Whichever value axis is attached now, log or linear.
    if (chart()->axes(Qt::Vertical).contains(logValue_))
        return {logValue_->min(), logValue_->max()};
    return {value_->min(), value_->max()};
}

bool TrendChart::Conductivity() const
{
    // pH may fall below zero; a conductivity never does.
    return !unit_.isEmpty() && unit_ != QStringLiteral("pH");
}

void TrendChart::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    whole_->adjustSize();
    // The zoom button in the top right corner, the log button in the top left.
    whole_->move(width() - whole_->width() - 4, 4);
    logButton_->adjustSize();
    logButton_->move(4, 4);
    redraw_.start();
}

void TrendChart::Draw()
{
    const int columns = Columns();
    qint64 from = from_, to = to_;
    // Intersects the loaded period with the zoom, keeping to at or after from.
    if (zoom_) {
        from = std::max(from, zoom_->first);
        to = std::max(from, std::min(to, zoom_->second));
    }
    const QList<journal::TrendPoint> kept = journal::Reduce(points_, from, to, columns);
    // Two percent of the period either side, at least 30 s: 10 hours gives 12 minutes, so end
    // points sit off the axis edges.
    const qint64 margin = std::max<qint64>((to - from) / 50, 30'000);
    const qint64 first = from - margin, last = to + margin;
    FindStretches(first, last);
    // Every limit of every stretch, so the value axis can take them in.
    std::vector<double> limits;
    for (const LimitStretch &stretch : stretches_)
        for (const QString &text : stretch.set.limits)
            if (const std::optional<core::extended> limit = journal::LimitValue(text))
                limits.push_back(double(*limit));

    const bool log = log_ && Conductivity();
    QAbstractAxis *shown = log ? static_cast<QAbstractAxis *>(logValue_) : value_;
    QAbstractAxis *hidden = log ? static_cast<QAbstractAxis *>(value_) : logValue_;
    // Only one value axis is attached at a time: the unwanted one is detached from every series
    // and removed before the other is added.
    if (chart()->axes(Qt::Vertical).contains(hidden)) {
        for (QAbstractSeries *series : chart()->series())
            series->detachAxis(hidden);
        chart()->removeAxis(hidden);
        hidden->setParent(this); // the chart gives it back unowned
    }
    if (!chart()->axes(Qt::Vertical).contains(shown)) {
        chart()->addAxis(shown, Qt::AlignLeft);
        for (QAbstractSeries *series : chart()->series())
            series->attachAxis(shown);
    }

    // The axis holds what is not an outlier; on a log scale every positive value, which is what
    // it is chosen for.
    std::vector<double> values;
    for (const journal::TrendPoint &point : kept)
        values.push_back(point.value);
    double low, high;
    // Rounded out to powers of ten over the positive finite values and limits: 3.2 to 870 gives 1
    // to 1000.
    if (log) {
        double least = HUGE_VAL, most = 0;
        for (const std::vector<double> *of : {&values, &limits})
            for (double value : *of)
                if (std::isfinite(value) && value > 0) {
                    least = std::min(least, value);
                    most = std::max(most, value);
                }
        // No positive value: 1 to 10, through the check below.
        if (most == 0)
            least = most = 1;
        low = std::pow(10.0, std::floor(std::log10(least)));
        high = std::pow(10.0, std::ceil(std::log10(most)));
        if (high <= low)
            high = low * 10;
        logValue_->setRange(low, high);
    } else {
        trend_axis::ValueRange range = trend_axis::ValueAxisRange(values, Conductivity());
        // The limits in force are shown whole: a band off the axis would say nothing.
        if (!limits.empty()) {
            const bool data = std::any_of(values.begin(), values.end(),
                                          [](double value) { return std::isfinite(value); });
            double least = *std::min_element(limits.begin(), limits.end());
            double most = *std::max_element(limits.begin(), limits.end());
            // Without data, or with a limit outside the data's range, the range is remade from the
            // two extremes alone: data 0..20 with a limit of 50 gives 0..60 in steps of 20.
            if (!data || least < range.low || most > range.high) {
                if (data) {
                    least = std::min(least, range.low);
                    most = std::max(most, range.high);
                }
                range = trend_axis::ValueAxisRange({least, most}, Conductivity());
            }
        }
        low = range.low;
        high = range.high;
        value_->setRange(low, high);
        // Intervals plus one: 0..60 in steps of 20 gives 4 ticks.
        value_->setTickCount(int(std::lround((high - low) / range.step)) + 1);
        // As many decimals as the step has, so no two labels read the same.
        const int decimals = std::max(0, int(-std::floor(std::log10(range.step) + 1e-9)));
        value_->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
    }

    QList<QPointF> line, dots, outliers;
    line.reserve(kept.size());
    clipped_.clear();
    drawn_.clear();
    levels_.clear();
    judged_.clear();
    for (const journal::TrendPoint &point : kept) {
        const double x = double(point.instant);
        const double y = point.value;
        // drawn_ keeps the true value for the tooltip, while line may hold a clipped one.
        drawn_.append(QPointF(x, y));
        int level = journal::kNotJudged;
        judged_.push_back(LevelAt(point.instant, y, &level));
        levels_.push_back(level);
        // In range: on the line and a dot candidate.
        if (std::isfinite(y) && y >= low && y <= high) {
            line.append(QPointF(x, y));
            dots.append(line.back());
            continue;
        }
        // At the edge it is beyond, a NaN at the top: marked and labelled, never left out.
        const bool below = y < low;
        const QPointF at(x, below ? low : high);
        line.append(at);
        outliers.append(at);
        clipped_.push_back({at, ValueText(y)});
    }
    line_->replace(line);
    // Reduced, the points are no longer each a Run: no dots then.
    const bool sparse =
        qsizetype(points_.size()) == kept.size() && kept.size() * kDotSpacing <= columns;
    dots_->replace(sparse ? dots : QList<QPointF>());
    outliers_->replace(outliers);

    // The time axis is rebuilt from nothing on every draw.
    for (const QString &label : time_->categoriesLabels())
        time_->remove(label);
    time_->setStartValue(double(first));
    // Room for a long label plus four characters between ticks.
    const int spacing = fontMetrics().horizontalAdvance(QStringLiteral("28 Sep 23:59")) +
                        fontMetrics().averageCharWidth() * 4;
    for (const trend_axis::Tick &tick : trend_axis::TimeTicks(first, last, columns, spacing))
        time_->append(tick.label, double(tick.instant));
    time_->setRange(double(first), double(last));
    PlaceLabels();
}

void TrendChart::SetLimits(std::shared_ptr<const journal::Norms> norms, const QString &point,
                           const QString &quantity)
{
    // Without a point there is nothing to judge against. Nothing is redrawn here; the next Draw
    // uses these.
    norms_ = point.isEmpty() ? nullptr : std::move(norms);
    point_ = point;
    quantity_ = quantity;
}

std::vector<std::pair<qint64, int>> TrendChart::Marks() const
{
    std::vector<std::pair<qint64, int>> marks;
    // Instant and level of each drawn point above normal, in drawn order.
    for (size_t i = 0; i < levels_.size(); ++i)
        if (levels_[i] > journal::kNormal)
            marks.emplace_back(qint64(drawn_[qsizetype(i)].x()), levels_[i]);
    return marks;
}

// Splits [first, last] where a limits version came into force, and judges each piece by the
// version in force at its start. Joins neighbours whose limits match and skips pieces with no set,
// so stretches_ stays ordered by from.
void TrendChart::FindStretches(qint64 first, qint64 last)
{
    stretches_.clear();
    if (!norms_ || point_.isEmpty() || unit_.isEmpty())
        return;
    const auto at = [](qint64 instant) {
        return QDateTime::fromMSecsSinceEpoch(instant, Qt::UTC);
    };
    // Where a version came into force within the period, and the one in force at its start.
    std::vector<qint64> starts{first};
    for (const journal::LimitsVersion &version : norms_->versions) {
        const qint64 made = version.madeAt.toMSecsSinceEpoch();
        if (made > first && made <= last)
            starts.push_back(made);
    }
    std::sort(starts.begin(), starts.end());
    // Versions made at the same instant give one start.
    starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
    for (size_t i = 0; i < starts.size(); ++i) {
        // Each stretch ends where the next begins, the last at `last`.
        const qint64 end = i + 1 < starts.size() ? starts[i + 1] : last;
        const std::optional<journal::LimitSet> set =
            norms_->SetIn(norms_->VersionAt(at(starts[i])), point_, quantity_);
        if (!set)
            continue;
        // A version that changed other limits leaves these as they were: one stretch.
        if (!stretches_.empty() && stretches_.back().to == starts[i] &&
            stretches_.back().set.limits == set->limits) {
            stretches_.back().to = end;
            continue;
        }
        stretches_.push_back({starts[i], end, *set});
    }
}

// Sets *level and returns a line for the tooltip, empty when the point is not judged.
QString TrendChart::LevelAt(qint64 instant, double value, int *level) const
{
    *level = journal::kNotJudged;
    // The last stretch begun at or before the instant, if it still lasts then.
    const auto after = std::upper_bound(
        stretches_.begin(), stretches_.end(), instant,
        [](qint64 at, const LimitStretch &stretch) { return at < stretch.from; });
    // Before the first stretch, or in the gap left by a skipped piece, the point is not judged.
    if (after == stretches_.begin() || instant >= std::prev(after)->to)
        return {};
    const journal::LimitSet &set = std::prev(after)->set;
    int crossed = -1;
    *level = JudgeShown(set, value, &crossed);
    if (*level == journal::kNormal)
        return QStringLiteral("normal at %1").arg(point_);
    // Levels below normal, or no crossed limit, leave the line empty.
    if (*level < journal::kNormal || crossed < 0)
        return {};
    // An even crossed index reads as below its limit, an odd one as above.
    return QStringLiteral("%1 at %2 (%3 %4)")
        .arg(journal::LevelText(*level), point_,
             crossed % 2 == 0 ? QStringLiteral("below") : QStringLiteral("above"),
             set.limits[crossed].trimmed());
}

// Creates its items on first need, then reshapes them on every call from stretches_ and levels_.
void TrendChart::PlaceLimits()
{
    if (stretches_.empty() && !normalBand_)
        return; // never had limits: not one item more than without them
    if (!normalBand_) {
        normalBand_ = new QGraphicsPathItem(chart());
        normalBand_->setZValue(kBandZ);
        normalBand_->setPen(Qt::NoPen);
        normalBand_->setBrush(QColor(0x30, 0xa0, 0x50, 0x38));
        // One lines item and one marks item per level, at index level - 1; line style and mark
        // shape tell levels apart besides colour.
        for (int level = 1; level <= journal::kHighestLevel; ++level) {
            auto *lines = new QGraphicsPathItem(chart());
            lines->setZValue(kLimitZ);
            QPen pen(LevelColour(level), level == 1 ? 1.0 : 1.5);
            pen.setCosmetic(true);
            pen.setStyle(level == 1 ? Qt::SolidLine : level == 2 ? Qt::DashLine : Qt::DashDotLine);
            lines->setPen(pen);
            limitLines_[level - 1] = lines;
            auto *marks = new QGraphicsPathItem(chart());
            marks->setZValue(kMarkZ);
            marks->setPen(QPen(Qt::white, 1));
            marks->setBrush(LevelColour(level));
            levelMarks_[level - 1] = marks;
        }
    }
    const QRectF plot = chart()->plotArea();
    const auto [low, high] = ValueAxis();
    // y is clamped into the axis so a side of the band beyond it lands on the plot's edge.
    const auto position = [&](double x, double y) {
        return chart()->mapToPosition(QPointF(x, std::clamp(y, low, high)), line_);
    };
    QPainterPath band;
    std::array<QPainterPath, journal::kHighestLevel> lines;
    std::array<std::optional<double>, journal::LimitCount> before{};
    qint64 beforeEnd = LLONG_MIN;
    for (const LimitStretch &stretch : stretches_) {
        std::array<std::optional<double>, journal::LimitCount> value{};
        for (int i = 0; i < journal::LimitCount; ++i)
            if (const auto limit = journal::LimitValue(stretch.set.limits[i]))
                value[i] = double(*limit);
        const double x0 = double(stretch.from), x1 = double(stretch.to);
        // The normal band lies between the level 1 limits; a missing side runs to the axis edge.
        if (value[journal::Level1Low] || value[journal::Level1High]) {
            const QPointF top = position(x0, value[journal::Level1High].value_or(high));
            const QPointF bottom = position(x1, value[journal::Level1Low].value_or(low));
            // Cut to the plot, so a stretch reaching into the margins is not painted outside it.
            band.addRect(QRectF(top, bottom).normalized().intersected(plot));
        }
        for (int i = 0; i < journal::LimitCount; ++i) {
            // A limit off the value axis gets no line.
            if (!value[i] || *value[i] < low || *value[i] > high)
                continue;
            // Limits come in pairs per level, so limit i goes on level i / 2 + 1's path.
            QPainterPath &path = lines[i / 2];
            const QPointF start = position(x0, *value[i]);
            // A step where the new version came into force.
            if (before[i] && beforeEnd == stretch.from && *before[i] >= low && *before[i] <= high)
                path.moveTo(position(x0, *before[i]));
            else
                path.moveTo(start);
            path.lineTo(start);
            path.lineTo(position(x1, *value[i]));
        }
        before = value;
        beforeEnd = stretch.to;
    }
    normalBand_->setPath(band);
    for (int level = 0; level < journal::kHighestLevel; ++level)
        limitLines_[level]->setPath(lines[level]);

    std::array<QPainterPath, journal::kHighestLevel> marks;
    // Marks sit where the line is drawn, at the axis edge for a clipped value.
    for (size_t i = 0; i < levels_.size(); ++i)
        if (levels_[i] > journal::kNormal)
            AddMark(marks[levels_[i] - 1], levels_[i],
                    chart()->mapToPosition(line_->at(qsizetype(i)), line_));
    for (int level = 0; level < journal::kHighestLevel; ++level)
        levelMarks_[level]->setPath(marks[level]);
}

void TrendChart::PlaceLabels()
{
    PlaceLimits();
    // One text item per clipped value: extras deleted, missing ones made.
    while (clippedLabels_.size() > clipped_.size()) {
        delete clippedLabels_.back();
        clippedLabels_.pop_back();
    }
    while (clippedLabels_.size() < clipped_.size()) {
        auto *label = new QGraphicsSimpleTextItem(chart());
        label->setBrush(QColor(0xc0, 0x20, 0x20));
        // Above the band, the limit lines, the series and the marks.
        label->setZValue(20);
        clippedLabels_.push_back(label);
    }
    const QRectF plot = chart()->plotArea();
    for (size_t i = 0; i < clipped_.size(); ++i) {
        QGraphicsSimpleTextItem *label = clippedLabels_[i];
        label->setText(clipped_[i].label);
        const QPointF at = chart()->mapToPosition(clipped_[i].at, line_);
        const QRectF box = label->boundingRect();
        // Inside the plot, beside its marker.
        const double x = std::clamp(at.x() + 6, plot.left(), plot.right() - box.width());
        // Screen y grows downward: in the upper half the label goes below its marker, in the lower
        // half above.
        const double y = at.y() <= plot.center().y() ? at.y() + 2 : at.y() - box.height() - 2;
        label->setPos(x, y);
    }
}

QString TrendChart::TextAt(QPoint position) const
{
    // The nearest point by horizontal distance alone, within kNear pixels; on a tie the earlier
    // point stays.
    qsizetype nearest = -1;
    double best = kNear;
    for (qsizetype i = 0; i < drawn_.size(); ++i) {
        // The drawn position, clipped or not, places the point; drawn_ gives its true value for
        // the text.
        const QPointF value = line_->at(i);
        const QPointF at = mapFromScene(chart()->mapToPosition(value, line_));
        const double distance = std::abs(at.x() - position.x());
        if (distance < best) {
            best = distance;
            nearest = i;
        }
    }
    if (nearest < 0)
        return {};
    const QDateTime when = QDateTime::fromMSecsSinceEpoch(qint64(drawn_[nearest].x()));
    QString text = QStringLiteral("%1\n%2 %3")
                       .arg(QLocale::c().toString(when, QStringLiteral("d MMM yyyy HH:mm:ss")),
                            ValueText(drawn_[nearest].y()), unit_);
    if (!judged_[size_t(nearest)].isEmpty())
        text += u'\n' + judged_[size_t(nearest)];
    return text;
}

void TrendChart::mousePressEvent(QMouseEvent *event)
{
    const QPointF scene = mapToScene(event->position().toPoint());
    // A left press inside the plot with points loaded starts a period, as a one-pixel band the
    // plot's height.
    if (event->button() == Qt::LeftButton && !points_.empty() &&
        chart()->plotArea().contains(scene)) {
        bandStart_ = event->position().toPoint().x();
        band_->setGeometry(QRect(bandStart_, int(mapFromScene(chart()->plotArea().topLeft()).y()),
                                 1, int(chart()->plotArea().height())));
        band_->show();
        event->accept();
        return;
    }
    QChartView::mousePressEvent(event);
}

void TrendChart::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint at = event->position().toPoint();
    // While a period is being dragged the band stretches from its start, and no tooltip shows.
    if (bandStart_ >= 0) {
        const QRect band = band_->geometry();
        band_->setGeometry(QRect(std::min(bandStart_, at.x()), band.top(),
                                 std::abs(at.x() - bandStart_) + 1, band.height()));
        event->accept();
        return;
    }
    const QString text = TextAt(at);
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(event->globalPosition().toPoint(), text, this);
    QChartView::mouseMoveEvent(event);
}

void TrendChart::mouseReleaseEvent(QMouseEvent *event)
{
    // A right click anywhere returns to the whole period.
    if (event->button() == Qt::RightButton) {
        ZoomOut();
        event->accept();
        return;
    }
    if (event->button() == Qt::LeftButton && bandStart_ >= 0) {
        // bandStart_ goes back to -1, ending the drag for mouseMoveEvent.
        const int start = std::exchange(bandStart_, -1);
        band_->hide();
        const int end = event->position().toPoint().x();
        // A click is no period.
        if (std::abs(end - start) >= 4) {
            const auto instant = [this](int x) {
                // View x to scene to chart value; the y used does not matter, only x is read.
                const QPointF value = chart()->mapToValue(mapToScene(QPoint(x, 0)), line_);
                return qint64(std::llround(value.x()));
            };
            // Kept within the loaded period; from < to below rules out an empty one.
            const qint64 from = std::max(instant(std::min(start, end)), from_);
            const qint64 to = std::min(instant(std::max(start, end)), to_);
            if (from < to) {
                zoom_ = {from, to};
                whole_->show();
                // Draws the loaded points for the period at once, then asks the owner for finer
                // ones.
                Draw();
                emit PointsWanted();
            }
        }
        event->accept();
        return;
    }
    QChartView::mouseReleaseEvent(event);
}
