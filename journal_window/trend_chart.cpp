#include "journal_window/trend_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QScatterSeries>
#include <QValueAxis>
#include <algorithm>

namespace {

// Dots on every point only while they are this many pixels apart on average, or more.
constexpr int kDotSpacing = 6;

} // namespace

TrendChart::TrendChart(QWidget *parent)
    : QChartView(parent), line_(new QLineSeries), dots_(new QScatterSeries),
      time_(new QDateTimeAxis), value_(new QValueAxis)
{
    setObjectName(QStringLiteral("trendChart"));
    setAccessibleName(QStringLiteral("Trend of the results"));
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(fontMetrics().height() * 12);

    // The view's own chart: a chart set in its place would leave this one without an owner.
    QChart *chart = this->chart();
    chart->legend()->hide();
    chart->setTheme(QChart::ChartThemeLight);
    chart->addSeries(line_);
    chart->addSeries(dots_);
    chart->addAxis(time_, Qt::AlignBottom);
    chart->addAxis(value_, Qt::AlignLeft);
    for (QAbstractSeries *series :
         {static_cast<QAbstractSeries *>(line_), static_cast<QAbstractSeries *>(dots_)}) {
        series->attachAxis(time_);
        series->attachAxis(value_);
    }
    dots_->setMarkerSize(7);
    dots_->setColor(line_->color());
    dots_->setBorderColor(line_->color());
    time_->setTickCount(6);

    redraw_.setSingleShot(true);
    redraw_.setInterval(50);
    connect(&redraw_, &QTimer::timeout, this, &TrendChart::Draw);
}

void TrendChart::SetPoints(std::vector<journal::TrendPoint> points, qint64 from, qint64 to,
                           const QString &unit, const QString &message)
{
    points_ = std::move(points);
    from_ = from;
    to_ = std::max(from, to);
    chart()->setTitle(unit.isEmpty() ? message : QString());
    value_->setTitleText(unit);
    time_->setVisible(!unit.isEmpty());
    value_->setVisible(!unit.isEmpty());
    if (unit.isEmpty())
        points_.clear();
    Draw();
}

qsizetype TrendChart::DrawnCount() const
{
    return line_->count();
}

void TrendChart::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    redraw_.start();
}

void TrendChart::Draw()
{
    const int columns = std::max(1, int(chart()->plotArea().width()));
    const QList<journal::TrendPoint> kept = journal::Reduce(points_, from_, to_, columns);
    QList<QPointF> line;
    line.reserve(kept.size());
    double low = 0, high = 0;
    for (const journal::TrendPoint &point : kept) {
        if (line.isEmpty())
            low = high = point.value;
        low = std::min(low, point.value);
        high = std::max(high, point.value);
        line.append(QPointF(double(point.instant), point.value));
    }
    line_->replace(line);
    // Reduced, the points are no longer each a Run: no dots then.
    const bool sparse =
        qsizetype(points_.size()) == kept.size() && kept.size() * kDotSpacing <= columns;
    dots_->replace(sparse ? line : QList<QPointF>());

    const qint64 margin = std::max<qint64>((to_ - from_) / 50, 60'000);
    time_->setRange(QDateTime::fromMSecsSinceEpoch(from_ - margin),
                    QDateTime::fromMSecsSinceEpoch(to_ + margin));
    const qint64 span = to_ - from_;
    time_->setFormat(span > 2LL * 24 * 3600 * 1000 ? QStringLiteral("dd MMM yyyy")
                                                   : QStringLiteral("dd MMM HH:mm"));
    const double pad = high > low ? (high - low) * 0.08 : std::max(std::abs(high) * 0.05, 0.1);
    value_->setRange(low - pad, high + pad);
    value_->applyNiceNumbers();
}
