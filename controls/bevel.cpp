#include "controls/bevel.h"

#include <QPainter>

namespace controls {

void DrawBox(QPainter &painter, const QRect &r, const QColor &topLeft, const QColor &bottomRight)
{
    // The bottom-left corner belongs to the top-left colour and the top-right one to the
    // bottom-right colour, as the platform's polylines leave them.
    painter.fillRect(QRect(r.left(), r.top(), 1, r.height()), topLeft);
    painter.fillRect(QRect(r.left(), r.top(), r.width() - 1, 1), topLeft);
    painter.fillRect(QRect(r.right(), r.top(), 1, r.height()), bottomRight);
    painter.fillRect(QRect(r.left() + 1, r.bottom(), r.width() - 1, 1), bottomRight);
}

Bevel::Bevel(Kind kind, QWidget *parent) : QWidget(parent), kind_(kind) {}

void Bevel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    const QRect all = rect();
    // A raised frame (an etched ridge) is two one-colour outlines, the lower-right one offset by a
    // pixel: the highlight outline on top of the shadow.
    const QRect inner = all.adjusted(1, 1, 0, 0);
    const QRect outer = all.adjusted(0, 0, -1, -1);
    switch (kind_) {
    case Kind::LoweredBox:
        DrawBox(painter, all, shadow, highlight);
        break;
    case Kind::RaisedBox:
        DrawBox(painter, all, highlight, shadow);
        break;
    case Kind::RaisedFrame:
        DrawBox(painter, inner, shadow, shadow);
        DrawBox(painter, outer, highlight, highlight);
        break;
    default:
        break;
    }
}

} // namespace controls
