#pragma once

#include "controls/tests/modal_watchdog.h"

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Hands the next modal window to `act` from inside its modal loop (a zero-delay timer fires once
// the loop runs), so that a test can look at it and answer it. If `act` leaves it open it is
// closed; a window that opens where nothing answers it (inside `act`, or none opening when
// expected and another later) fails the test through the modal watchdog instead of hanging it.
inline void AnswerNextModal(std::function<void(QWidget *)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        QWidget *modal = QApplication::activeModalWidget();
        act(modal);
        if (modal && modal->isVisible())
            QTimer::singleShot(0, modal, &QWidget::close);
    });
}
