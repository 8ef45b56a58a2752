#pragma once

#include <QFrame>

namespace controls {

// A container with a lowered outer and a raised inner 1-pixel bevel; its children are placed
// relative to its top-left corner.
class Panel : public QFrame
{
public:
    explicit Panel(QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;
};

} // namespace controls
