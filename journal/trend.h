#pragma once

#include <QList>
#include <QtGlobal>
#include <span>

namespace journal {

// One result on the trend chart: when (UTC milliseconds since 1970) and its value.
struct TrendPoint
{
    qint64 instant = 0;
    double value = 0;
    friend bool operator==(const TrendPoint &, const TrendPoint &) = default;
};

// What a chart `columns` pixels wide draws of `points` (sorted by instant) between `from` and
// `to` (both included, from <= to): the period is cut into `columns` equal columns, and of the
// points in each column only the first, the lowest, the highest and the last are kept, in their
// order. So a spike stays visible and the line looks as it would with every point, while a
// year of entries costs no more to draw than a day.
//
// Returns at most 4 * columns points, each one of `points`, in their order; for each column that
// holds any, its first and last point and a lowest and a highest one. Points outside the period
// and values that are not finite are left out. Empty for columns < 1 or from > to. Never fails;
// one pass over `points`.
QList<TrendPoint> Reduce(std::span<const TrendPoint> points, qint64 from, qint64 to, int columns);

} // namespace journal
