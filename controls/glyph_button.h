#pragma once

#include <QPushButton>
#include <QString>

namespace controls {

// A push button with an SVG glyph above its caption (or left of it), glyph and caption centred
// together as one block. Without a glyph it is caption only. The caption's colour is the
// palette's ButtonText; "&" marks the Alt+letter mnemonic as on any push button.
class GlyphButton : public QPushButton
{
public:
    GlyphButton(const QString &text, const QString &glyph, bool glyphLeft, QWidget *parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QSize glyphSize() const;

    QString glyph_;
    bool glyphLeft_;
};

} // namespace controls
