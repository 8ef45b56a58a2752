/*
 * Paints a frameless container that fills its own background, then draws two nested 1-pixel boxes
 * with the shadow and highlight colours swapped, giving the lowered-then-raised bevel.
 */
#include "controls/panel.h"

#include "controls/bevel.h"

#include <QPainter>

namespace controls {

Panel::Panel(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    setAutoFillBackground(true);
}

void Panel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QColor shadow = palette().color(QPalette::Dark);
    const QColor highlight = palette().color(QPalette::Light);
    DrawBox(painter, rect(), shadow, highlight);
    DrawBox(painter, rect().adjusted(1, 1, -1, -1), highlight, shadow);
}

} // namespace controls
