/*
 * Paints the standard push button first, then overlays the cue from DrawFocusCue, inset three
 * pixels from its edges.
 */
#include "controls/push_button.h"

#include "controls/focus_cue.h"

#include <QPainter>

namespace controls {

PushButton::PushButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

void PushButton::paintEvent(QPaintEvent *event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    DrawFocusCue(painter, *this, rect().adjusted(3, 3, -3, -3));
}

} // namespace controls
