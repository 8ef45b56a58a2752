#include "controls/picture_button.h"

#include "controls/focus_cue.h"
#include "controls/svg_cache.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <QSvgRenderer>

namespace controls {

PictureButton::PictureButton(const QString &plate, const QString &text, QWidget *parent)
    : QAbstractButton(parent), plate_(plate)
{
    setFocusPolicy(Qt::TabFocus);
    setAccessibleName(text);
}

QSize PictureButton::sizeHint() const
{
    return CachedSvg(plate_)->defaultSize() + QSize(12, 8);
}

void PictureButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    option.initFrom(this);
    option.features = QStyleOptionButton::None;
    option.state |= isDown() ? QStyle::State_Sunken : QStyle::State_Raised;
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QSvgRenderer *svg = CachedSvg(plate_);
    if (!svg->isValid())
        return;
    const QSize size = svg->defaultSize();
    QPoint corner((width() - size.width()) / 2, (height() - size.height()) / 2);
    if (isDown())
        corner += QPoint(1, 1); // the plate sinks with the frame
    painter.setClipRect(rect().adjusted(1, 1, -1, -1));
    svg->render(&painter, QRectF(corner, size));

    DrawFocusCue(painter, *this, QRect(corner, size).adjusted(3, 3, -3, -3));
}

} // namespace controls
