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
        if (!std::isfinite(i->value)) {
            ++i;
            continue;
        }
        const qint64 column = columnOf(i->instant);
        auto first = i, last = i, low = i, high = i;
        for (++i; i != end && columnOf(i->instant) == column; ++i) {
            if (!std::isfinite(i->value))
                continue;
            last = i;
            if (i->value < low->value)
                low = i;
            if (i->value > high->value)
                high = i;
        }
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
