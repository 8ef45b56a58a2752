#include "controls/svg_cache.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSvgRenderer>

namespace controls {

QSvgRenderer *CachedSvg(const QString &path)
{
    // Owned by the application object so they die with it, not in static destruction after it.
    static QHash<QString, QPointer<QSvgRenderer>> cache;
    QPointer<QSvgRenderer> &slot = cache[path];
    if (!slot)
        slot = new QSvgRenderer(path, QCoreApplication::instance());
    return slot;
}

} // namespace controls
