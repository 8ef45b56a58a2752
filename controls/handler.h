#pragma once

#include "controls/message.h"

#include <QAbstractButton>
#include <cstddef>
#include <exception>

namespace controls {

// Runs a handler the way the platform's top-level handler would: a fault abandons the rest of the
// handler and shows the fault box; what the handler did before the fault stays.
template <class Fn> void RunHandler(Fn &&fn)
{
    try {
        fn();
    } catch (const std::exception &error) { // core::FloatingPointFault above all
        ShowFaultBox(QString::fromUtf8(error.what()));
    }
}

// Wires a button's click to a window's handler (Button7Click and the like) through RunHandler.
template <class W> void ConnectClick(QAbstractButton *button, W *window, void (W::*handler)())
{
    QObject::connect(button, &QAbstractButton::clicked, window,
                     [window, handler] { RunHandler([&] { (window->*handler)(); }); });
}

// One row of a window's click table: a button by name and the handler its click runs.
template <class W> struct Click
{
    const char *button;
    void (W::*handler)();
};

// Wires every row of a window's click table.
template <class W, std::size_t N> void ConnectClicks(W *window, const Click<W> (&clicks)[N])
{
    for (const Click<W> &click : clicks)
        ConnectClick(window->template control<QAbstractButton>(click.button), window,
                     click.handler);
}

} // namespace controls
