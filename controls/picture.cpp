/*
 * Paints its picture resource through DrawPicture, either over the whole widget when stretched or
 * at the picture's table size from the corner.
 */
#include "controls/picture.h"

#include "controls/picture_art.h"

#include <QPainter>

namespace controls {

Picture::Picture(const QString &resource, bool stretched, QWidget *parent)
    : QWidget(parent), resource_(resource), stretched_(stretched)
{}

void Picture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The clip keeps the picture inside the widget, and DrawPicture draws build-time images only
    // for a clipping painter.
    painter.setClipRect(rect());
    DrawPicture(painter, resource_,
                stretched_ ? QRectF(rect()) : QRectF(QPointF(0, 0), PictureSize(resource_)));
}

} // namespace controls
