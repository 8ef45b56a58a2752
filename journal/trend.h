#pragma once

#include <QList>
#include <QtGlobal>
#include <cmath>
#include <span>
#include <vector>

namespace journal {

// One result on the trend chart: when (UTC milliseconds since 1970) and its value, which may be
// infinite (a result beyond double's range, or recorded as infinite) or no number at all (NaN).
struct TrendPoint
{
    qint64 instant = 0;
    double value = 0;
    // Two NaN values are the same point: the journal records what the calculator gave.
    friend bool operator==(const TrendPoint &a, const TrendPoint &b)
    {
        return a.instant == b.instant &&
               (a.value == b.value || (std::isnan(a.value) && std::isnan(b.value)));
    }
};

// A trend as a store reduced it for a chart (Reader::Trend): the period it was cut in, both ends
// included, and Reduce's points of it.
struct ReducedTrend
{
    qint64 from = 0;
    qint64 to = -1; // before `from`: no period, the selection holds no result
    std::vector<TrendPoint> points;
};

// What a chart `columns` pixels wide draws of `points` (sorted by instant) between `from` and
// `to` (both included, from <= to): the period is cut into `columns` equal columns, and of the
// points in each column only the first, the lowest, the highest and the last are kept, in their
// order. So a spike stays visible and the line looks as it would with every point, while a
// year of entries costs no more to draw than a day.
//
// Returns at most 4 * columns points, each one of `points`, in their order; for each column that
// holds any, its first and last point and its lowest and highest (the earliest of equal ones).
// Infinities take part as the lowest and highest values there are, so a chart can mark them; a
// NaN is never the lowest or highest but stays when it is first or last. Points outside the period
// are left out. Empty for columns < 1 or from > to. Never fails; one pass over `points`. A store
// gives the same answer by itself (Reader::Trend with columns).
QList<TrendPoint> Reduce(std::span<const TrendPoint> points, qint64 from, qint64 to, int columns);

} // namespace journal
