#pragma once

#include <QColor>
#include <QWidget>

namespace controls {

// A filled rectangle or rounded rectangle with a 1-pixel black outline on its outermost pixels; the
// corners are ellipses of min(width, height) / 4.
class Shape : public QWidget
{
public:
    Shape(const QColor &fill, bool rounded, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor fill_;
    bool rounded_;
};

} // namespace controls
