#pragma once

#include "journal/trend.h"

#include <QChartView>
#include <QTimer>
#include <span>
#include <vector>

class QDateTimeAxis;
class QLineSeries;
class QScatterSeries;
class QValueAxis;

// A calculator's results over a period: a line through them, and a dot on each while they are few
// enough to tell apart. With more points than pixel columns it draws what journal::Reduce keeps,
// redone when its width changes, so a year costs no more than a day.
class TrendChart : public QChartView
{
public:
    explicit TrendChart(QWidget *parent = nullptr);

    // `points` sorted by instant, between `from` and `to` (UTC milliseconds); `unit` titles the
    // value axis. An empty `unit` shows `message` instead of a chart.
    void SetPoints(std::vector<journal::TrendPoint> points, qint64 from, qint64 to,
                   const QString &unit, const QString &message = {});
    // How many points the line draws now.
    qsizetype DrawnCount() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void Draw();

    std::vector<journal::TrendPoint> points_;
    qint64 from_ = 0;
    qint64 to_ = 0;
    QLineSeries *line_;
    QScatterSeries *dots_;
    QDateTimeAxis *time_;
    QValueAxis *value_;
    QTimer redraw_;
};
