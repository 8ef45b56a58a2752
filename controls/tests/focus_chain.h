#pragma once

#include <QStringList>
#include <QWidget>

// The names of the widgets that Tab visits in `window`, from the first one.
inline QStringList TabOrder(QWidget *window)
{
    QStringList names;
    QWidget *w = window;
    do {
        w = w->nextInFocusChain();
        if (w != window && (w->focusPolicy() & Qt::TabFocus))
            names << w->objectName();
    } while (w != window);
    return names;
}
