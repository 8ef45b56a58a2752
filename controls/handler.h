#pragma once

#include "controls/message.h"
#include "core/fpu_fault.h"

#include <QAbstractButton>
#include <exception>

namespace controls {

// Runs a handler the way the platform's top-level handler would: a fault abandons the rest of the
// handler and shows the fault box; what the handler did before the fault stays.
template <class Fn> void RunHandler(Fn &&fn)
{
    try {
        fn();
    } catch (const core::FloatingPointFault &fault) {
        ShowFaultBox(QString::fromUtf8(fault.what()));
    } catch (const std::exception &error) {
        ShowFaultBox(QString::fromUtf8(error.what()));
    }
}

// Wires a button's click to a window's handler (Button7Click and the like) through RunHandler.
template <class W> void ConnectClick(QAbstractButton *button, W *window, void (W::*handler)())
{
    QObject::connect(button, &QAbstractButton::clicked, window,
                     [window, handler] { RunHandler([&] { (window->*handler)(); }); });
}

} // namespace controls
