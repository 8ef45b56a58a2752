#include "controls/svg_cache.h"

#include <QCoreApplication>
#include <QHash>
#include <QPointer>
#include <QSvgRenderer>

namespace controls {

namespace {

QHash<QString, QPointer<QSvgRenderer>> &Cache()
{
    static QHash<QString, QPointer<QSvgRenderer>> cache;
    return cache;
}

} // namespace

QSvgRenderer *CachedSvg(const QString &path)
{
    QPointer<QSvgRenderer> &slot = Cache()[path];
    // Owned by the application object so they die with it, not in static destruction after it.
    if (!slot)
        slot = new QSvgRenderer(path, QCoreApplication::instance());
    return slot;
}

QStringList CachedSvgPaths()
{
    QStringList paths;
    for (auto it = Cache().cbegin(); it != Cache().cend(); ++it)
        if (it.value())
            paths << it.key();
    return paths;
}

} // namespace controls
