#include "controls/picture.h"

#include "controls/svg_cache.h"

#include <QPainter>
#include <QSvgRenderer>

namespace controls {

Picture::Picture(const QString &resource, bool stretched, QWidget *parent)
    : QWidget(parent), resource_(resource), stretched_(stretched)
{}

void Picture::paintEvent(QPaintEvent *)
{
    QSvgRenderer *svg = CachedSvg(resource_);
    if (!svg->isValid())
        return;
    QPainter painter(this);
    painter.setClipRect(rect());
    svg->render(&painter, stretched_ ? QRectF(rect()) : QRectF(QPointF(0, 0), svg->defaultSize()));
}

} // namespace controls
