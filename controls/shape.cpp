#include "controls/shape.h"

#include <QPainter>
#include <algorithm>

namespace controls {

Shape::Shape(const QColor &fill, bool rounded, QWidget *parent)
    : QWidget(parent), fill_(fill), rounded_(rounded)
{}

void Shape::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill_.isValid() ? QBrush(fill_) : QBrush(Qt::white));
    // Half-pixel inset: the 1-pixel pen then covers exactly the outermost row and column.
    const QRectF outline = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (rounded_) {
        const qreal ellipse = std::min(width(), height()) / 4; // integer division
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawRoundedRect(outline, ellipse / 2, ellipse / 2);
    } else {
        painter.drawRect(outline);
    }
}

} // namespace controls
