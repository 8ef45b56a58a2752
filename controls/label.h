#pragma once

#include <QLabel>

namespace controls {

// A caption: opaque (the parent's button face) unless transparent, sized to its text unless fixed,
// word-wrapped where asked. A carriage return (code 13) in the text is a line break; text() gives
// the text back exactly as set.
class Label : public QLabel
{
public:
    Label(const QString &text, unsigned flags, QWidget *parent);
    void setText(const QString &text); // resizes to the new text unless fixed

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    unsigned flags_;
};

} // namespace controls
