#pragma once

#include <QString>
#include <QWidget>

namespace controls {

// An SVG resource drawn at its own size from the top-left corner and clipped to the control, or
// stretched to the control, through DrawPicture: crisp at any device pixel ratio.
class Picture : public QWidget
{
public:
    Picture(const QString &resource, bool stretched, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString resource_;
    bool stretched_;
};

} // namespace controls
