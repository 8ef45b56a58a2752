#pragma once

#include <QAbstractButton>
#include <QString>

namespace controls {

// A caption-less button: a raised button frame with an SVG plate centred in it, sunken while
// pressed. The plate carries the visible text; `text` is the button's accessible name only. Like
// the platform's speed buttons a click leaves the focus where it was; Tab reaches it, and then it
// shows a focus frame inside its plate and Space presses it.
class PictureButton : public QAbstractButton
{
public:
    PictureButton(const QString &plate, const QString &text, QWidget *parent);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString plate_;
};

} // namespace controls
