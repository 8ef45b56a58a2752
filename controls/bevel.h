#pragma once

#include "controls/layout_row.h"

#include <QWidget>

class QPainter;

namespace controls {

// A box (1-pixel rectangle, lowered: shadow top-left and highlight bottom-right; raised the
// reverse) or a frame (etched double outline). Paints no interior.
class Bevel : public QWidget
{
public:
    Bevel(Kind kind, QWidget *parent); // LoweredBox, RaisedBox or RaisedFrame

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Kind kind_;
};

// Draws the 1-pixel box whose corners are the pixels r.topLeft() and r.bottomRight(): `topLeft`
// on the left and top edges, `bottomRight` on the right and bottom ones. Shared with panels and
// the status bar.
void DrawBox(QPainter &painter, const QRect &r, const QColor &topLeft, const QColor &bottomRight);

} // namespace controls
