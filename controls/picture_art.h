#pragma once

#include <QImage>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace controls {

// The size a picture resource is drawn at by default, in logical pixels, from the table made when
// the pictures were built, so without reading the picture; empty for an unknown resource.
QSize PictureSize(const QString &resource);

// The image rasterised at build time for `ratio` device pixels per logical pixel, at the
// picture's default size; null where there is none (any other ratio, an unknown resource, or a
// picture no image draws exactly as its SVG does).
QImage PictureImage(const QString &resource, qreal ratio);

// Draws picture `resource` over `target` (logical coordinates of `painter`'s device). Where the
// picture keeps its default size at a whole device pixel and a build-time image exists for the
// device's pixel ratio, that image is drawn: over an opaque background the very pixels the SVG
// gives. Anything else renders the SVG. An unknown or broken resource draws nothing.
void DrawPicture(QPainter &painter, const QString &resource, const QRectF &target);

} // namespace controls
