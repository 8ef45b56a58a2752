/*
 * A QPushButton that lets the style draw only its bevel, then lays out an SVG glyph and the
 * caption itself, stacked or side by side and centred as one block. sizeHint and paintEvent use
 * the same measurements and spacing, so the hinted size matches what is painted.
 */
#include "controls/glyph_button.h"

#include "controls/focus_cue.h"
#include "controls/picture_art.h"

#include <QStyleOptionButton>
#include <QStylePainter>
#include <algorithm>

namespace controls {

namespace {

constexpr int kSpacing = 4; // between glyph and caption, the platform's default

} // namespace

GlyphButton::GlyphButton(const QString &text, const QString &glyph, bool glyphLeft, QWidget *parent)
    : QPushButton(text, parent), glyph_(glyph), glyphLeft_(glyphLeft)
{}

QSize GlyphButton::glyphSize() const
{
    if (glyph_.isEmpty())
        return {};
    return PictureSize(glyph_);
}

QSize GlyphButton::sizeHint() const
{
    const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    const QSize glyph = glyphSize();
    // The spacing is dropped when either part is missing, so a caption-only button centres just
    // its text.
    const int gap = glyph.isEmpty() || text().isEmpty() ? 0 : kSpacing;
    const QSize block = glyphLeft_ ? QSize(glyph.width() + gap + caption.width(),
                                           std::max(glyph.height(), caption.height()))
                                   : QSize(std::max(glyph.width(), caption.width()),
                                           glyph.height() + gap + caption.height());
    // Adds a 16 by 10 pixel margin: a 16×16 glyph left of a 40×14 caption gives a 60×16 block, so
    // the hint is 76×26.
    return block + QSize(16, 10);
}

void GlyphButton::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Text and icon are cleared so the style paints only the frame; glyph and caption are placed
    // below.
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    const QSize caption = fontMetrics().size(Qt::TextShowMnemonic, text());
    const QSize glyph = glyphSize();
    const int gap = glyph.isEmpty() || text().isEmpty() ? 0 : kSpacing;
    QPoint glyphAt;
    QRect captionRect;
    if (glyphLeft_) {
        const int left = (width() - (glyph.width() + gap + caption.width())) / 2;
        glyphAt = QPoint(left, (height() - glyph.height()) / 2);
        captionRect = QRect(left + glyph.width() + gap, (height() - caption.height()) / 2,
                            caption.width(), caption.height());
    } else {
        const int top = (height() - (glyph.height() + gap + caption.height())) / 2;
        glyphAt = QPoint((width() - glyph.width()) / 2, top);
        // When stacked, the caption rectangle spans the full width and drawItemText centres it, so
        // only its top comes from the block layout.
        captionRect = QRect(0, top + glyph.height() + gap, width(), caption.height());
    }
    if (isDown() || isChecked()) {
        // Glyph and caption sink with the frame.
        glyphAt += QPoint(1, 1);
        captionRect.translate(1, 1);
    }
    painter.save();
    // Clipping one pixel in keeps glyph and caption off the frame's outer edge.
    painter.setClipRect(rect().adjusted(1, 1, -1, -1));
    if (!glyph.isEmpty())
        DrawPicture(painter, glyph_, QRectF(glyphAt, glyph));
    painter.setFont(font());
    painter.drawItemText(captionRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                         isEnabled(), text(), QPalette::ButtonText);
    painter.restore();

    // Drawn after restore, inset three pixels so it sits inside the bevel.
    DrawFocusCue(painter, *this, rect().adjusted(3, 3, -3, -3));
}

} // namespace controls
