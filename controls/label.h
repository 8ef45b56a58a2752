#pragma once

#include <QFont>
#include <QLabel>
#include <QSize>
#include <QStringList>

class QFontMetrics;

namespace controls {

// A caption: opaque (the parent's button face) unless transparent, sized to its text unless fixed,
// word-wrapped where asked. A carriage return (code 13) in the text is a line break; text() gives
// the text back exactly as set. Its colour is the palette's WindowText.
class Label : public QLabel
{
public:
    Label(const QString &text, unsigned flags, QWidget *parent);
    // Sets the text and resizes to it unless fixed. (Named apart from QLabel::setText, which is not
    // virtual: a caption changed through a QLabel pointer would keep its old size.)
    void setCaption(const QString &text);

    // Sizes the label to its text from its present position: the width of the widest line and one
    // font height per line; a word-wrapped label keeps its width and grows downwards; a
    // right-aligned one keeps its right edge. Nothing happens for a fixed-size label.
    void fitToText();

    // The lines as drawn at the present width.
    QStringList lines() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    // The last measurement: the text, font, wrap width and dpi it was made for, and the size it
    // gave.
    struct Fit
    {
        bool valid = false;
        QString text;
        QFont font;
        int wrapWidth = 0;
        int dpi = 0;
        QSize size;
    };

    unsigned flags_;
    Fit fit_;
};

// The text's lines, split at "\r", "\n" or "\r\n"; with a positive wrapWidth each line is also
// broken between words so that it fits that width where a word allows it.
QStringList CaptionLines(const QString &text, const QFontMetrics &metrics, int wrapWidth = 0);

} // namespace controls
