#pragma once

#include "controls/tests/modal_watchdog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>

// Answers every message box that opens while it lives, with its first button, once the box's
// modal loop runs, and records what each box said: a handler that shows several notices in a row
// runs to its end. A box left open all the same (one that opened where no log was listening)
// fails the test through the modal watchdog instead of hanging it.
class MessageLog : public QObject
{
public:
    struct Box
    {
        QString title;
        QString text;
        QMessageBox::Icon icon;
    };

    MessageLog() { qApp->installEventFilter(this); }
    ~MessageLog() override { qApp->removeEventFilter(this); }

    const QList<Box> &boxes() const { return boxes_; }
    QStringList texts() const
    {
        QStringList out;
        for (const Box &box : boxes_)
            out << box.text;
        return out;
    }
    void clear() { boxes_.clear(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(watched);
        if (box && event->type() == QEvent::Show) {
            QTimer::singleShot(0, this, [this, box = QPointer<QMessageBox>(box)] {
                if (!box || !box->isVisible())
                    return;
                boxes_.append({box->windowTitle(), box->text(), box->icon()});
                if (QAbstractButton *answer = box->buttons().value(0))
                    answer->click();
                else
                    box->close();
            });
        }
        return false;
    }

private:
    QList<Box> boxes_;
};
