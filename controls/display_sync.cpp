#include "controls/display_sync.h"

#include <QGuiApplication>
#include <cstdlib>
#include <xcb/xcb.h>

namespace controls {

void WaitForDisplay()
{
    const auto *x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || xcb_connection_has_error(connection))
        return;
    // The server answers requests in order: the reply comes after all sent before it. Only the
    // reply is waited for; no event is handled here.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

} // namespace controls
