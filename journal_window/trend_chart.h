#pragma once

#include "journal/norms.h"
#include "journal/trend.h"

#include <QChartView>
#include <QString>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QCategoryAxis;
class QGraphicsPathItem;
class QGraphicsSimpleTextItem;
class QLineSeries;
class QLogValueAxis;
class QRubberBand;
class QScatterSeries;
class QToolButton;
class QValueAxis;

namespace trend_axis {

// A tick of the time axis: a round instant (UTC milliseconds) and its label.
struct Tick
{
    qint64 instant = 0;
    QString label;
};

// The time axis of a chart `width` pixels wide showing `from` to `to` (UTC milliseconds): ticks
// at round instants of local time (every so many seconds, minutes or hours, days at 00:00, the
// 1st of months, the 1st of January), at least `spacing` pixels apart, as many as fit. Each label
// shows what changed since the tick before ("14:30", "17 Dec" at midnight, "Mar", "2027"), the
// first one its context too ("17 Dec 14:30", "17 Dec 2026"), and a label that would repeat
// another says the larger unit as well, so no two are the same. English month names, whatever
// the locale. Empty when `to` < `from`; never fails.
std::vector<Tick> TimeTicks(qint64 from, qint64 to, int width, int spacing);

// The value axis's range for `values` (those that are finite are looked at): what holds every
// value but the outliers, with a little margin, rounded to `step` (a 1, 2 or 5 times a power of
// ten giving four to eight intervals). An outlier is a value further from the median than ten
// times the median absolute deviation, scaled to a standard deviation (1.4826 MAD): a robust
// measure that a few wild values do not move, unlike the mean and the standard deviation they
// would inflate. With no deviation at all (half the values equal), nothing is an outlier.
// `nonNegative` (a conductivity) keeps the range at or above zero.
struct ValueRange
{
    double low = 0;
    double high = 1;
    double step = 0.2;
};
ValueRange ValueAxisRange(const std::vector<double> &values, bool nonNegative);

} // namespace trend_axis

// A calculator's results over a period: a line through them, and a dot on each while they are few
// enough to tell apart. With more points than pixel columns it draws what journal::Reduce keeps,
// so a year costs no more than a day; the window reads that reduction from the store, for the
// period shown, on Columns() columns. Time ticks fall on round instants; the value axis fits the
// data, and a value outside it (an outlier, an infinity, a NaN) is drawn at its edge with a
// triangle and its value as a label, never left out. The pointer shows the nearest point's time
// and value; dragging across the plot zooms to that period, a right-click or "Whole period" goes
// back. A conductivity may be drawn on a logarithmic scale. Given a sampling point with limits, it
// draws their normal band and action-level lines as they were in force over the period, and marks
// each result beyond normal with its level's shape and colour.
class TrendChart : public QChartView
{
    Q_OBJECT

public:
    explicit TrendChart(QWidget *parent = nullptr);

    // `points` sorted by instant, between `from` and `to` (UTC milliseconds); `unit` titles the
    // value axis. An empty `unit` shows `message` instead of a chart. `columns`: how many columns
    // the points were reduced to (Reduce, or a store's Trend), 0 for every point; a plot much
    // wider asks for them again (PointsWanted).
    void SetPoints(std::vector<journal::TrendPoint> points, qint64 from, qint64 to,
                   const QString &unit, const QString &message = {}, int columns = 0);
    // The norms to draw for the results of `quantity` (a calculator's) at `point` from the next
    // SetPoints on: the normal band (between level1_low and level1_high) and the level-2 and
    // level-3 lines present, each set from the instant its version came into force, and each
    // result beyond normal marked by its level. No norms or an empty `point`: none drawn, the
    // chart as without limits.
    void SetLimits(std::shared_ptr<const journal::Norms> norms, const QString &point,
                   const QString &quantity);
    // A stretch of the period over which one set of limits was in force, as drawn (UTC
    // milliseconds, `to` excluded unless it ends the axis).
    struct LimitStretch
    {
        qint64 from = 0;
        qint64 to = 0;
        journal::LimitSet set;
    };
    const std::vector<LimitStretch> &LimitStretches() const { return stretches_; }
    // The results marked beyond normal, in time order: each one's instant and level.
    std::vector<std::pair<qint64, int>> Marks() const;

    // How many points the line draws now.
    qsizetype DrawnCount() const;
    // The plot's width in pixels: how many columns the points are worth reducing to.
    int Columns() const;

    // What the window selects (its filters, in any words): another selection forgets the zoom.
    void SetSelection(const QString &selection);
    // The period zoomed to (both ends included), or nothing for the selection's whole period.
    std::optional<std::pair<qint64, qint64>> Zoom() const;
    // Back to the selection's whole period.
    void ZoomOut();

    // A logarithmic value axis for a conductivity (pH keeps its linear one).
    void SetLogScale(bool on);
    bool LogScale() const;

    // The labels of the time axis's ticks, left to right; and of the clipped points' markers.
    QStringList TimeLabels() const;
    QStringList ClippedLabels() const;
    // The value axis now shown: its lowest and highest value.
    std::pair<double, double> ValueAxis() const;
    // What the pointer at `position` (the view's coordinates) shows: the nearest point's time and
    // value, and its level where limits were in force, or nothing when no point is near.
    QString TextAt(QPoint position) const;

signals:
    // The points should be read again: the zoom changed, or the plot grew wider than the
    // points were reduced for.
    void PointsWanted();
    void LogScaleChanged(bool on);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void Draw();
    void PlaceLabels();
    void PlaceLimits();
    // The stretches of limits in force between `first` and `last`.
    void FindStretches(qint64 first, qint64 last);
    // The level of `value` at `instant` by the stretch in force then (kNotJudged when none) in
    // `level`; returned, what the pointer says of it ("level 2 at B2D (below 8.8)").
    QString LevelAt(qint64 instant, double value, int *level) const;
    bool Conductivity() const;

    std::vector<journal::TrendPoint> points_;
    qint64 from_ = 0;
    qint64 to_ = 0;
    QString unit_;
    int reducedFor_ = 0; // the columns the points were reduced to; 0 once asked again
    void AskIfNarrow();
    QString selection_;
    std::optional<std::pair<qint64, qint64>> zoom_;
    bool log_ = false;

    struct Clipped
    {
        QPointF at; // in the series' values
        QString label;
    };
    std::vector<Clipped> clipped_;
    std::vector<QGraphicsSimpleTextItem *> clippedLabels_;
    QList<QPointF> drawn_;

    std::shared_ptr<const journal::Norms> norms_;
    QString point_;
    QString quantity_;
    std::vector<LimitStretch> stretches_;
    // Per drawn point: its level (kNotJudged without limits) and what the pointer says of it.
    std::vector<int> levels_;
    std::vector<QString> judged_;
    QGraphicsPathItem *normalBand_ = nullptr; // made with the first limits
    std::array<QGraphicsPathItem *, journal::kHighestLevel> limitLines_{};
    std::array<QGraphicsPathItem *, journal::kHighestLevel> levelMarks_{};

    QLineSeries *line_;
    QScatterSeries *dots_;
    QScatterSeries *outliers_;
    QCategoryAxis *time_;
    QValueAxis *value_;
    QLogValueAxis *logValue_;
    QRubberBand *band_;
    QToolButton *whole_;
    QToolButton *logButton_; // shown for a conductivity, whose values span decades
    int bandStart_ = -1;
    QTimer redraw_;
};
