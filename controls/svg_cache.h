#pragma once

#include <QString>

class QSvgRenderer;

namespace controls {

// One renderer per resource path for the life of the application. Never null; a missing or broken
// resource gives an invalid renderer, which callers skip, so it draws nothing.
QSvgRenderer *CachedSvg(const QString &path);

} // namespace controls
