/*
 * Paints a style-drawn bevel, raised or sunken with the button, then the plate picture centred and
 * clipped inside the frame, then a focus cue inset within the plate.
 */
#include "controls/picture_button.h"

#include "controls/focus_cue.h"
#include "controls/picture_art.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace controls {

PictureButton::PictureButton(const QString &plate, const QString &text, QWidget *parent)
    : QAbstractButton(parent), plate_(plate)
{
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text);
}

QSize PictureButton::sizeHint() const
{
    // This adds 12 pixels across and 8 down around the plate; an unknown plate gives just 12 by 8.
    return PictureSize(plate_) + QSize(12, 8);
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::None;
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QSize size = PictureSize(plate_);
    if (size.isEmpty())
        return;
    // Integer halving means an odd surplus puts the extra pixel right of and below the plate.
    QPoint corner((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (isDown())
        corner += QPoint(1, 1); // the plate sinks with the frame
    // The clip keeps the plate off the frame's outer line, and a clipping painter lets DrawPicture
    // use its images.
    painter.setClipRect(rect().adjusted(1, 1, -1, -1));
    DrawPicture(painter, plate_, QRectF(corner, size));

    DrawFocusCue(painter, *this, QRect(corner, size).adjusted(3, 3, -3, -3));
}

} // namespace controls
