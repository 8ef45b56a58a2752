#include "controls/form.h"

#include "controls/control_factory.h"
#include "controls/picture_art.h"

#include <QAbstractButton>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace controls {

namespace {

bool SameHolder(const char *a, const char *b)
{
    if (!a || !b)
        return a == b;
    return std::strcmp(a, b) == 0;
}

// The icon as title bars and task bars ask for it: drawn at build time at their sizes, or else
// from its picture at its own size.
QIcon PictureIcon(const QString &resource)
{
    QIcon icon;
    for (const QImage &image : PictureIconImages(resource))
        icon.addPixmap(QPixmap::fromImage(image));
    const QSize size = PictureSize(resource);
    if (icon.isNull() && !size.isEmpty()) {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        DrawPicture(painter, resource, QRectF(QPointF(0, 0), size));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

Form::Form(const FormLayout &form, std::span<const ControlRow> controls, QWidget *owner)
    : QDialog(owner)
{
    setWindowTitle(QString::fromUtf8(form.caption));
    if (form.frame == Frame::FixedDialog) {
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowCloseButtonHint);
        setFixedSize(form.clientSize);
    } else {
        setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                       Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
        resize(form.clientSize);
    }
    move(form.position);
    if (form.icon)
        setWindowIcon(PictureIcon(QString::fromUtf8(form.icon)));

    setFont(FormFont(form.baseFont, font()));

    QPalette palette = this->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, QPalette::Window, palette.color(group, QPalette::Button));
    setPalette(palette);

    std::vector<QWidget *> built(controls.size(), nullptr);
    build(controls, nullptr, this, built);

    // Picture buttons join the Tab chain at their place in the table, but the window still opens
    // with the focus on its first edit box or button, as it always did.
    QWidget *previous = nullptr;
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const bool pictureButton = controls[i].kind == Kind::PictureButton;
        if (!built[i] || !(TakesFocus(controls[i].kind) || pictureButton))
            continue;
        if (previous)
            setTabOrder(previous, built[i]);
        previous = built[i];
        if (!firstFocus_ && !pictureButton)
            firstFocus_ = built[i];
        if (controls[i].kind == Kind::CancelButton && !cancel_)
            cancel_ = static_cast<QAbstractButton *>(built[i]);
    }
}

void Form::build(std::span<const ControlRow> controls, const char *holderName, QWidget *holder,
                 std::vector<QWidget *> &built)
{
    for (bool drawnPass : {true, false}) {
        for (std::size_t i = 0; i < controls.size(); ++i) {
            const ControlRow &row = controls[i];
            if (IsDrawn(row.kind) != drawnPass || !SameHolder(row.parent, holderName))
                continue;
            built[i] = CreateControl(row, holder, this);
            if (row.kind == Kind::Panel)
                build(controls, row.name, built[i], built);
        }
    }
}

void Form::NoSuchControl(const char *name) const
{
    qFatal("Window \"%s\" has no control \"%s\" of the kind its code expects",
           qPrintable(windowTitle().trimmed()), name);
    std::abort(); // should a message handler return
}

void Form::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        // Only a Cancel button answers Esc; QDialog's own Esc-rejects must not happen.
        if (cancel_ && cancel_->isEnabled())
            cancel_->click();
        event->accept();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // A focused button answers Enter as it answers Space; anywhere else Enter presses
        // nothing, since no button is a default button.
        if (auto *button = qobject_cast<QAbstractButton *>(focusWidget());
            button && button->isEnabled() && !event->isAutoRepeat())
            button->click();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

void Form::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (firstFocus_)
        firstFocus_->setFocus(Qt::ActiveWindowFocusReason);
}

} // namespace controls
