#pragma once

#include <QString>
#include <QStringList>

class QSvgRenderer;

namespace controls {

// One renderer per resource path for the life of the application. Never null; a missing or broken
// resource gives an invalid renderer, which callers skip, so it draws nothing.
QSvgRenderer *CachedSvg(const QString &path);

// The paths that have a renderer in the cache, in no particular order: what a window opened now
// would find parsed.
QStringList CachedSvgPaths();

} // namespace controls
