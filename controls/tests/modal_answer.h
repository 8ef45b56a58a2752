#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <functional>

// Hands the next modal window to `act` from inside its modal loop (a zero-delay timer fires once
// the loop runs), so that a test can look at it and answer it. If `act` leaves it open it is
// closed, so no test can hang on a forgotten box.
inline void AnswerNextModal(std::function<void(QWidget *)> act)
{
    QTimer::singleShot(0, [act = std::move(act)] {
        QWidget *modal = QApplication::activeModalWidget();
        act(modal);
        if (modal && modal->isVisible())
            QTimer::singleShot(0, modal, &QWidget::close);
    });
}
