#pragma once

#include <QImage>
#include <QList>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QString>

class QPainter;

namespace controls {

// The size a picture resource is drawn at by default, in logical pixels, from the table made when
// the pictures were built, so without reading the picture; empty for an unknown resource.
QSize PictureSize(const QString &resource);

// Where in its window a picture with gradients (Qt draws one a little differently at each place)
// must be drawn, and clipped, for its images to stand for it: its corner and the part of it shown;
// empty for one drawn from them anywhere.
QRect PicturePlace(const QString &resource);

// The images rasterised at build time for `ratio` device pixels per logical pixel, at the
// picture's default size, to be drawn one over the other, each at its offset() (device pixels from
// the picture's corner); empty where there are none (any other ratio, an unknown resource, or a
// picture no images draw exactly as its SVG does).
QList<QImage> PictureLayers(const QString &resource, qreal ratio);

// The window icon `resource` drawn at build time at each side title and task bars ask for, as its
// SVG draws into a transparent pixmap; empty for a picture that is no window icon.
QList<QImage> PictureIconImages(const QString &resource);

// Makes ready what drawing `resource` at the screen's ratio will take: its SVG parsed where it has
// no images (those are read in place when drawn).
void PreparePicture(const QString &resource);

// Draws picture `resource` over `target` (logical coordinates of `painter`'s device). Where the
// picture keeps its default size at a whole device pixel, the painter clips (as the windows'
// controls do: Qt strokes thin lines a little differently without a clip), and build-time images
// exist for the device's pixel ratio, those are drawn: over an opaque background (for a placed
// picture, where its window draws it and clips it as there) the very pixels the SVG gives. Anything
// else renders the SVG. An unknown or broken resource draws nothing.
void DrawPicture(QPainter &painter, const QString &resource, const QRectF &target);

} // namespace controls
