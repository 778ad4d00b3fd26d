#pragma once

#include "platform/desktop/WindowCloser.h"

#include <QByteArray>
#include <QList>

struct xcb_connection_t;

// Closes windows of an X11 display. The windows are the window manager's
// client list (EWMH _NET_CLIENT_LIST) or, without a window manager that keeps
// one, the children of the root window in stacking order. A title is
// _NET_WM_NAME, else WM_NAME. A window that takes WM_DELETE_WINDOW gets that
// request; another one is handed to the window manager (_NET_CLOSE_WINDOW)
// when there is one that supports it, and is left alone otherwise.
//
// The connection is opened on first use and opened again after the server
// went away; without a display nothing is closed. After the requests have
// been sent, one round trip makes sure the server has passed them on.
class X11WindowCloser final : public WindowCloser {
public:
    // An empty display name means $DISPLAY.
    explicit X11WindowCloser(QByteArray displayName = {});
    ~X11WindowCloser() override;
    X11WindowCloser(const X11WindowCloser&) = delete;
    X11WindowCloser& operator=(const X11WindowCloser&) = delete;

    int closeWindowsTitled(const QString& text) override;

private:
    bool connect();
    void disconnect();

    QByteArray m_displayName;
    xcb_connection_t* m_connection = nullptr;
    int m_screen = 0;
    QList<quint32> m_atoms; // interned once per connection
};
