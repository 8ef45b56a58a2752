#pragma once

#include <QPushButton>

namespace controls {

// A plain push button ("Save", "New") that shows the platform's dotted focus cue inside its
// frame: the style's own cue, a darker border, is all but invisible on the coloured panels.
class PushButton : public QPushButton
{
public:
    PushButton(const QString &text, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace controls
