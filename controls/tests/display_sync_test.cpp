// On a real X server (the test runs under Xvfb): WaitForDisplay returns only once the server has
// carried out what the program sent before it. A request left in Qt's connection is seen by
// another client afterwards.
#include "controls/display_sync.h"

#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

constexpr char kName[] = "DRUMWATER_DISPLAY_SYNC_TEST";
constexpr char kValue[] = "sent before the wait";

xcb_atom_t Atom(xcb_connection_t *connection)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(kName)), kName), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// The property as another client reads it now.
QByteArray PropertySeenByAnother(xcb_window_t window)
{
    xcb_connection_t *other = xcb_connect(nullptr, nullptr);
    QByteArray value;
    if (!xcb_connection_has_error(other)) {
        const auto cookie = xcb_get_property(other, 0, window, Atom(other), XCB_ATOM_STRING, 0, 64);
        if (xcb_get_property_reply_t *reply = xcb_get_property_reply(other, cookie, nullptr)) {
            value = QByteArray(static_cast<const char *>(xcb_get_property_value(reply)),
                               xcb_get_property_value_length(reply));
            std::free(reply);
        }
    }
    xcb_disconnect(other);
    return value;
}

} // namespace

class DisplaySyncTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void waitsUntilTheServerHasCarriedOutWhatWasSent();
};

void DisplaySyncTest::waitsUntilTheServerHasCarriedOutWhatWasSent()
{
    const auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        QSKIP("needs an X server");
    QWidget window;
    window.setGeometry(40, 40, 100, 50);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    xcb_connection_t *connection = x11->connection();
    const xcb_atom_t atom = Atom(connection);
    QVERIFY(atom != XCB_ATOM_NONE);
    const auto id = xcb_window_t(window.winId());
    // Left in the connection's buffer, not flushed: only the wait sends it on.
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom, XCB_ATOM_STRING, 8,
                        uint32_t(std::strlen(kValue)), kValue);
    controls::WaitForDisplay();
    QCOMPARE(PropertySeenByAnother(id), QByteArray(kValue));
}

QTEST_MAIN(DisplaySyncTest)
#include "display_sync_test.moc"
