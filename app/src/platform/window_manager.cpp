/*
 * Both lookups go through ask and answer, so a check window that has vanished yields no reply and
 * therefore 0 rather than an X error. The name is read only from a check window that names itself.
 */
#include "platform/window_manager.hpp"

#include <X11/Xlib-xcb.h>

#include "platform/x11_connection.hpp"
#include "platform/xcb_reply.hpp"

namespace zuvano {

unsigned long live_window_manager(XConnection& x) {
    xcb_connection_t* c = x.xcb();
    const auto check = x.atom("_NET_SUPPORTING_WM_CHECK");
    const auto root_reply = answer(c, ask(c, xcb_window_t(x.root()), check, XCB_ATOM_WINDOW, 1));
    const auto on_root = values32(root_reply.get());
    // A missing, non-32-bit or zero root value means no window manager has announced itself.
    if (on_root.empty() || on_root[0] == 0) return 0;
    const xcb_window_t window = on_root[0];
    // A window id that is gone gives an error and no reply.
    const auto reply = answer(c, ask(c, window, check, XCB_ATOM_WINDOW, 1));
    const auto on_itself = values32(reply.get());
    // A stale id that now belongs to an unrelated window fails this self-reference test.
    return !on_itself.empty() && on_itself[0] == window ? window : 0;
}

std::string window_manager_name(XConnection& x) {
    const unsigned long window = live_window_manager(x);
    if (window == 0) return {};
    xcb_connection_t* c = x.xcb();
    // The length is counted in 32-bit units, so at most 1024 bytes of the name are fetched,
    // whatever its type.
    const auto reply = answer(c, ask(c, xcb_window_t(window), x.atom("_NET_WM_NAME"), XCB_GET_PROPERTY_TYPE_ANY, 256));
    if (!reply || reply->format != 8) return {};
    // The value carries no terminating NUL, so the reply's length bounds the string.
    return {static_cast<const char*>(xcb_get_property_value(reply.get())),
            static_cast<std::size_t>(xcb_get_property_value_length(reply.get()))};
}

}  // namespace zuvano
