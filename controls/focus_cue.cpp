/*
 * Paints a dotted one-pixel black outline just inside a focused button's given rectangle, only
 * after keyboard focus movement in that window and only when the rectangle is at least 3 pixels
 * each way.
 */
#include "controls/focus_cue.h"

#include <QPainter>
#include <QWidget>

namespace controls {

void DrawFocusCue(QPainter &painter, const QWidget &button, const QRect &rect)
{
    if (!button.hasFocus() || !button.window()->testAttribute(Qt::WA_KeyboardFocusChange) ||
        rect.width() < 3 || rect.height() < 3)
        return;
    painter.save();
    // Clipping is turned off so the cue shows even where the caller clipped tighter; restore
    // returns the caller's clip state.
    painter.setClipping(false);
    // Every other pixel, counted round the outline, as the platform draws it.
    const QColor ink(Qt::black);
    for (int x = rect.left(); x <= rect.right(); x += 2) {
        painter.fillRect(x, rect.top(), 1, 1, ink);
        painter.fillRect(x, rect.bottom(), 1, 1, ink);
    }
    // Side pixels start two below the top and stop before the bottom row, because the top and
    // bottom loops already drew the corners.
    for (int y = rect.top() + 2; y < rect.bottom(); y += 2) {
        painter.fillRect(rect.left(), y, 1, 1, ink);
        painter.fillRect(rect.right(), y, 1, 1, ink);
    }
    painter.restore();
}

} // namespace controls
