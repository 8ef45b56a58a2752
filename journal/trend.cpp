#include "journal/trend.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace journal {

QList<TrendPoint> Reduce(std::span<const TrendPoint> points, qint64 from, qint64 to, int columns)
{
    QList<TrendPoint> kept;
    if (columns < 1 || from > to)
        return kept;
    // Points are sorted, so the period is one contiguous run of them.
    const auto begin = std::lower_bound(
        points.begin(), points.end(), from,
        [](const TrendPoint &point, qint64 instant) { return point.instant < instant; });
    const auto end =
        std::upper_bound(begin, points.end(), to, [](qint64 instant, const TrendPoint &point) {
            return instant < point.instant;
        });

    // 80-bit arithmetic holds every 64-bit difference exactly, so no instant lands in the wrong
    // column, whatever the period's length, and nothing overflows.
    const long double span = static_cast<long double>(to) - static_cast<long double>(from) + 1;
    const auto columnOf = [&](qint64 instant) {
        const auto column =
            static_cast<qint64>((static_cast<long double>(instant) - from) * columns / span);
        return std::min<qint64>(column, columns - 1); // a product rounded up at the very end
    };

    kept.reserve(std::min<qsizetype>(end - begin, qsizetype(4) * columns));
    auto i = begin;
    while (i != end) {
        const qint64 column = columnOf(i->instant);
        // A NaN is no candidate for lowest or highest: those start at the column's first number.
        auto first = i, last = i, low = end, high = end;
        for (; i != end && columnOf(i->instant) == column; ++i) {
            last = i;
            if (std::isnan(i->value))
                continue;
            if (low == end || i->value < low->value)
                low = i;
            if (high == end || i->value > high->value)
                high = i;
        }
        if (low == end)
            low = high = first;
        // In their order, each once: a column of one point gives one.
        auto previous = end;
        for (const auto point : {first, std::min(low, high), std::max(low, high), last}) {
            if (point != previous)
                kept.append(*point);
            previous = point;
        }
    }
    return kept;
}

} // namespace journal
