// The status-window closer against a real X server: Xvfb on a display of its
// own choosing, and a small X client made here that owns the windows and
// answers like a program (or a window manager) would.
#include "platform/desktop/X11WindowCloser.h"
#include "support/Xvfb.h"

#include <QDeadlineTimer>
#include <QList>
#include <QProcess>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// A client with its own windows; it notes the close requests it receives.
class Client {
public:
    // Connects to the given display; on error m_ok stays false and root() stays 0. The root comes
    // from the first screen in the setup.
    explicit Client(const QByteArray& display) {
        m_c = xcb_connect(display.constData(), nullptr);
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        m_ok = true;
    }
    ~Client() { xcb_disconnect(m_c); }
    bool ok() const { return m_ok; }
    xcb_window_t root() const { return m_root; }

    // Interns the atom with only_if_exists set to 0, so it is created if missing; it returns
    // XCB_ATOM_NONE only if the reply fails.
    xcb_atom_t atom(const char* name) {
        auto* r = xcb_intern_atom_reply(
            m_c, xcb_intern_atom(m_c, 0, uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }

    enum Naming { NetWmName, WmNameOnly };
    // Makes a mapped 50x50 top-level window with its title either in _NET_WM_NAME as UTF8_STRING
    // or only in the legacy WM_NAME as STRING; takesDelete lists WM_DELETE_WINDOW in WM_PROTOCOLS.
    xcb_window_t window(const QByteArray& title, Naming naming, bool takesDelete) {
        const xcb_window_t w = xcb_generate_id(m_c);
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, w, m_root, 0, 0, 50, 50, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        if (naming == NetWmName)
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"),
                                atom("UTF8_STRING"), 8, uint32_t(title.size()), title.constData());
        else
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                                uint32_t(title.size()), title.constData());
        if (takesDelete) {
            const xcb_atom_t del = atom("WM_DELETE_WINDOW");
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, w, atom("WM_PROTOCOLS"), XCB_ATOM_ATOM,
                                32, 1, &del);
        }
        xcb_map_window(m_c, w);
        // Round trip so the window and its properties exist on the server before the closer's own
        // connection looks for them.
        sync();
        return w;
    }

    // Replaces a root property with a list of 32-bit values, such as window ids for
    // _NET_CLIENT_LIST or atoms for _NET_SUPPORTED.
    void setRootWindows(const char* property, xcb_atom_t type, const QList<uint32_t>& values) {
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_root, atom(property), type, 32,
                            uint32_t(values.size()), values.constData());
        sync();
    }

    // Act as a window manager: receive the requests sent to the root window.
    void redirectRoot() {
        // Only the client holding substructure redirect on the root receives client messages sent
        // to the root with that mask, as EWMH's _NET_CLOSE_WINDOW is.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        sync();
    }

    // Everything the server has sent so far: (message type, window) pairs of
    // the client messages. A program closes a window asked with
    // WM_DELETE_WINDOW, as the closer expects.
    QList<QPair<xcb_atom_t, xcb_window_t>> requests() {
        sync();
        QList<QPair<xcb_atom_t, xcb_window_t>> list;
        const xcb_atom_t protocols = atom("WM_PROTOCOLS");
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
            // The mask clears the 0x80 bit that the server sets on events delivered through
            // SendEvent, which is how these messages arrive.
            if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
                auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                // A WM_PROTOCOLS message is recorded by its first data word (the protocol asked,
                // such as WM_DELETE_WINDOW); any other message is recorded by its own type, such
                // as _NET_CLOSE_WINDOW.
                const xcb_atom_t what = m->type == protocols ? m->data.data32[0] : m->type;
                list << qMakePair(what, m->window);
                // Only a delete request destroys the window; a _NET_CLOSE_WINDOW sent to the root
                // leaves it in place.
                if (m->type == protocols)
                    xcb_destroy_window(m_c, m->window);
            }
            std::free(e);
        }
        // Round trip so the destroys are done before exists() is asked.
        sync();
        return list;
    }

    // Once a window is destroyed, the attributes request fails and the reply is null; with no
    // error pointer given, the BadWindow error goes to the event queue and is drained so a later
    // requests() does not see it.
    bool exists(xcb_window_t w) {
        auto* r = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, w), nullptr);
        std::free(r);
        while (xcb_generic_event_t* e = xcb_poll_for_event(m_c))
            std::free(e);
        return r != nullptr;
    }

private:
    // GetInputFocus is used only as a round trip: its reply comes after the server has handled
    // every earlier request on this connection.
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }

    xcb_connection_t* m_c = nullptr;
    xcb_window_t m_root = 0;
    bool m_ok = false;
};

// Each test gets its own Xvfb, and SetUp stops the test if it did not start.
struct X11Closer : ::testing::Test {
    Xvfb server;
    void SetUp() override { ASSERT_FALSE(server.display().isEmpty()) << "Xvfb did not start"; }
};

// Matching is a case-sensitive substring: "Xvid Status" and "Encoder - Xvid Status 2" (WM_NAME
// only) are closed, giving 2; "xvid status" and "Kelvor" are left alone.
TEST_F(X11Closer, ClosesEveryWindowWhoseTitleHoldsTheTextWithItsCase) {
    Client client(server.display());
    ASSERT_TRUE(client.ok());
    const xcb_window_t status = client.window("Xvid Status", Client::NetWmName, true);
    const xcb_window_t lower = client.window("xvid status", Client::NetWmName, true);
    const xcb_window_t oldName = client.window("Encoder - Xvid Status 2", Client::WmNameOnly, true);
    const xcb_window_t other = client.window("Kelvor", Client::NetWmName, true);

    X11WindowCloser closer(server.display());
    EXPECT_EQ(closer.closeWindowsTitled(QStringLiteral("Xvid Status")), 2);
    const xcb_atom_t del = client.atom("WM_DELETE_WINDOW");
    const auto asked = client.requests();
    EXPECT_EQ(asked.size(), 2);
    EXPECT_TRUE(asked.contains(qMakePair(del, status)));
    EXPECT_TRUE(asked.contains(qMakePair(del, oldName)));
    EXPECT_FALSE(client.exists(status));
    EXPECT_FALSE(client.exists(oldName));
    EXPECT_TRUE(client.exists(lower));
    EXPECT_TRUE(client.exists(other));

    // The client destroyed both windows when it read the requests, so a second pass finds no match
    // and returns 0.
    EXPECT_EQ(closer.closeWindowsTitled(QStringLiteral("Xvid Status")), 0) << "nothing left";
}

// With _NET_CLIENT_LIST on the root, only listed windows are considered, so the unlisted window
// with the same title is never asked.
TEST_F(X11Closer, UsesTheWindowManagersClientListWhenThereIsOne) {
    Client client(server.display());
    ASSERT_TRUE(client.ok());
    const xcb_window_t listed = client.window("Xvid Status", Client::NetWmName, true);
    const xcb_window_t unlisted = client.window("Xvid Status", Client::NetWmName, true);
    client.setRootWindows("_NET_CLIENT_LIST", XCB_ATOM_WINDOW, {listed});

    X11WindowCloser closer(server.display());
    EXPECT_EQ(closer.closeWindowsTitled(QStringLiteral("Xvid Status")), 1);
    const auto asked = client.requests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0].second, listed);
    EXPECT_TRUE(client.exists(unlisted));
}

// A window without WM_DELETE_WINDOW can only be closed through a window manager: with no
// _NET_SUPPORTED it is left alone; once the client redirects the root and advertises
// _NET_CLOSE_WINDOW, one request names that window.
TEST_F(X11Closer, AWindowWithoutTheDeleteProtocolGoesToTheWindowManager) {
    Client client(server.display());
    ASSERT_TRUE(client.ok());
    const xcb_window_t plain = client.window("Xvid Status", Client::NetWmName, false);
    X11WindowCloser closer(server.display());
    EXPECT_EQ(closer.closeWindowsTitled(QStringLiteral("Xvid Status")), 0)
        << "no window manager: left alone";

    client.redirectRoot();
    client.setRootWindows("_NET_SUPPORTED", XCB_ATOM_ATOM, {client.atom("_NET_CLOSE_WINDOW")});
    EXPECT_EQ(closer.closeWindowsTitled(QStringLiteral("Xvid Status")), 1);
    const auto asked = client.requests();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked[0], qMakePair(client.atom("_NET_CLOSE_WINDOW"), plain));
}

// No server answers on display 65000; the closer reports 0 windows closed.
TEST(X11CloserWithoutDisplay, ClosesNothing) {
    X11WindowCloser closer(":65000");
    EXPECT_EQ(closer.closeWindowsTitled(QStringLiteral("Xvid Status")), 0);
}

} // namespace
