/*
 * Finds the top-level windows of an X display through XCB and asks those whose titles contain a
 * text to close. The connection and its interned atoms are opened lazily and kept between calls.
 * Each call reads the window list and the manager's supported actions from the root window and
 * reads each window's title. It then sends a WM_DELETE_WINDOW message to the window itself, or a
 * _NET_CLOSE_WINDOW request to the root. It ends with a round trip and drains the pending events.
 */
#include "platform/desktop/X11WindowCloser.h"

#include <QList>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

// A reply that frees itself.
template <typename T> struct Reply {
    T* p = nullptr;
    explicit Reply(T* reply) : p(reply) {}
    // xcb replies are allocated with malloc, so free() releases them; a null pointer from a failed
    // request is fine to free.
    ~Reply() { std::free(p); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// The atoms the closer uses, asked for together once per connection.
enum Atom { ClientList, NetWmName, Utf8, Protocols, DeleteWindow, Supported, CloseWindow, Count };
// The order must match the Atom enum: m_atoms is filled in this order and indexed by the enum.
const char* const kAtomNames[Count] = {"_NET_CLIENT_LIST", "_NET_WM_NAME",     "UTF8_STRING",
                                       "WM_PROTOCOLS",     "WM_DELETE_WINDOW", "_NET_SUPPORTED",
                                       "_NET_CLOSE_WINDOW"};

// The property's bytes, or an empty array when it is missing or of another type.
QByteArray property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
    // Asks for up to 4096 32-bit units from offset 0. A missing property comes back typed NONE; a
    // property of another type comes back with no value bytes, so both read as empty.
    Reply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, name, type, 0, 4096), nullptr));
    if (!r || r->type == XCB_ATOM_NONE)
        return {};
    const int length = xcb_get_property_value_length(r.p);
    return QByteArray(static_cast<const char*>(xcb_get_property_value(r.p)), length);
}

QList<xcb_atom_t> atomList(const QByteArray& bytes) {
    QList<xcb_atom_t> list;
    // Copies each whole 32-bit value out in host order; trailing bytes short of four are ignored.
    // Window IDs are 32-bit too, so this also decodes the client list.
    for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
        uint32_t v;
        std::memcpy(&v, bytes.constData() + i, 4);
        list << v;
    }
    return list;
}

} // namespace

X11WindowCloser::X11WindowCloser(QByteArray displayName) : m_displayName(std::move(displayName)) {}

X11WindowCloser::~X11WindowCloser() {
    disconnect();
}

bool X11WindowCloser::connect() {
    // A live connection is reused; a broken one is dropped and a new one opened.
    if (m_connection && !xcb_connection_has_error(m_connection))
        return true;
    disconnect();
    m_connection =
        xcb_connect(m_displayName.isEmpty() ? nullptr : m_displayName.constData(), &m_screen);
    // xcb_connect returns a connection object even when it fails, so the error flag is checked and
    // the object is released.
    if (xcb_connection_has_error(m_connection)) {
        disconnect();
        return false;
    }
    // All intern requests are sent before any reply is awaited, so the atoms cost one round trip
    // rather than one per name.
    xcb_intern_atom_cookie_t cookies[Count];
    for (int i = 0; i < Count; ++i)
        cookies[i] =
            xcb_intern_atom(m_connection, 0, uint16_t(std::strlen(kAtomNames[i])), kAtomNames[i]);
    m_atoms.clear();
    for (int i = 0; i < Count; ++i) {
        Reply<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(m_connection, cookies[i], nullptr));
        // A failed lookup stores XCB_ATOM_NONE, so the list keeps one slot per enum value and the
        // indexes below stay valid.
        m_atoms << (r ? r->atom : xcb_atom_t(XCB_ATOM_NONE));
    }
    return true;
}

void X11WindowCloser::disconnect() {
    if (m_connection)
        xcb_disconnect(m_connection);
    m_connection = nullptr;
}

int X11WindowCloser::closeWindowsTitled(const QString& text) {
    if (text.isEmpty() || !connect())
        return 0;
    xcb_connection_t* c = m_connection;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // m_screen was set by xcb_connect from the display name; the root iterator is advanced to that
    // screen.
    for (int i = 0; i < m_screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return 0;
    const xcb_window_t root = it.data->root;

    const xcb_atom_t clientList = m_atoms[ClientList];
    const xcb_atom_t netWmName = m_atoms[NetWmName];
    const xcb_atom_t utf8 = m_atoms[Utf8];
    const xcb_atom_t protocols = m_atoms[Protocols];
    const xcb_atom_t deleteWindow = m_atoms[DeleteWindow];
    const xcb_atom_t netSupported = m_atoms[Supported];
    const xcb_atom_t netCloseWindow = m_atoms[CloseWindow];

    // An empty or missing client list means no usable window manager, so the root's children are
    // used instead.
    QList<xcb_window_t> windows = atomList(property(c, root, clientList, XCB_ATOM_WINDOW));
    if (windows.isEmpty()) {
        Reply<xcb_query_tree_reply_t> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.p);
            windows =
                QList<xcb_window_t>(children, children + xcb_query_tree_children_length(tree.p));
        }
    }
    const bool managerCloses =
        atomList(property(c, root, netSupported, XCB_ATOM_ATOM)).contains(netCloseWindow);

    int asked = 0;
    for (xcb_window_t w : windows) {
        // Tries titles in this order: _NET_WM_NAME as UTF-8, then WM_NAME of type STRING as
        // Latin-1, then WM_NAME of type UTF8_STRING.
        QString title = QString::fromUtf8(property(c, w, netWmName, utf8));
        if (title.isEmpty())
            title = QString::fromLatin1(property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING));
        if (title.isEmpty())
            title = QString::fromUtf8(property(c, w, XCB_ATOM_WM_NAME, utf8));
        // An empty title never matches. A window titled exactly "Default IME" is skipped even
        // though it may contain the text.
        if (title.isEmpty() || title == QStringLiteral("Default IME") ||
            !title.contains(text, Qt::CaseSensitive))
            continue;

        xcb_client_message_event_t ev{};
        ev.response_type = XCB_CLIENT_MESSAGE;
        ev.format = 32;
        // A window that lists WM_DELETE_WINDOW in WM_PROTOCOLS gets the message directly. The
        // empty event mask delivers it to the client that made the window.
        if (atomList(property(c, w, protocols, XCB_ATOM_ATOM)).contains(deleteWindow)) {
            ev.window = w;
            ev.type = protocols;
            ev.data.data32[0] = deleteWindow;
            ev.data.data32[1] = XCB_CURRENT_TIME;
            xcb_send_event(c, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ev));
        } else if (managerCloses) {
            ev.window = w;
            ev.type = netCloseWindow;
            ev.data.data32[0] = XCB_CURRENT_TIME;
            ev.data.data32[1] = 2; // the request comes from a tool, not the window's program
            xcb_send_event(c, 0, root,
                           XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY |
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                           reinterpret_cast<const char*>(&ev));
        } else {
            continue;
        }
        ++asked;
    }
    if (asked > 0) {
        // A round trip: the server has handled the requests when it answers.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }
    // Errors of windows that went away meanwhile arrive as events; nobody
    // reads them, so they are dropped here rather than piling up.
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
    return asked;
}
