#include "platform/client_scan.hpp"

#include <xcb/xcb.h>

#include <algorithm>

#include "platform/window_manager.hpp"
#include "platform/xcb_reply.hpp"

namespace zuvano {
namespace {

// Windows of this process: its pid, its overlays, or made through this
// connection (they carry its resource-id base).
bool is_own(XConnection& x, unsigned long xid, long pid, long own_pid, const std::set<unsigned long>& own_windows) {
    if (pid == own_pid || own_windows.count(xid)) return true;
    const xcb_setup_t* setup = xcb_get_setup(x.xcb());
    return (xid & ~static_cast<unsigned long>(setup->resource_id_mask)) == setup->resource_id_base;
}

}  // namespace

std::vector<Client> scan_clients(XConnection& x, bool with_struts, long own_pid,
                                 const std::set<unsigned long>& own_windows) {
    xcb_connection_t* c = x.xcb();
    const auto root = static_cast<xcb_window_t>(x.root());

    // The window manager's list, bottom to top; without one, the root's
    // children. A list left behind by a window manager that is gone is stale.
    std::vector<xcb_window_t> windows;
    bool managed = false;
    const auto stacking = ask(c, root, x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 65536);
    const bool window_manager = live_window_manager(x) != 0;
    if (auto list = answer(c, stacking); window_manager && list && list->type != XCB_NONE) {
        managed = true;
        const auto ids = values32(list.get());
        windows.assign(ids.begin(), ids.end());
    } else if (XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
               tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    std::reverse(windows.begin(), windows.end());

    // Every question about every window goes out at once; the answers are
    // then read in order, so the whole scan costs one round trip.
    struct Asked {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t position;
        xcb_get_property_cookie_t type, state, pid, opacity, extents, strut_partial, strut;
    };
    const auto atom_type = XCB_ATOM_ATOM;
    const auto cardinal = XCB_ATOM_CARDINAL;
    const auto type_property = x.atom("_NET_WM_WINDOW_TYPE");
    const auto state_property = x.atom("_NET_WM_STATE");
    const auto pid_property = x.atom("_NET_WM_PID");
    const auto opacity_property = x.atom("_NET_WM_WINDOW_OPACITY");
    const auto extents_property = x.atom("_NET_FRAME_EXTENTS");
    const auto strut_partial_property = x.atom("_NET_WM_STRUT_PARTIAL");
    const auto strut_property = x.atom("_NET_WM_STRUT");
    std::vector<Asked> asked;
    asked.reserve(windows.size());
    for (xcb_window_t w : windows) {
        Asked a{};
        a.attributes = xcb_get_window_attributes(c, w);
        a.geometry = xcb_get_geometry(c, w);
        a.position = xcb_translate_coordinates(c, w, root, 0, 0);
        a.type = ask(c, w, type_property, atom_type, 32);
        a.state = ask(c, w, state_property, atom_type, 32);
        a.pid = ask(c, w, pid_property, cardinal, 1);
        a.opacity = ask(c, w, opacity_property, cardinal, 1);
        a.extents = ask(c, w, extents_property, cardinal, 4);
        if (with_struts) {
            a.strut_partial = ask(c, w, strut_partial_property, cardinal, 12);
            a.strut = ask(c, w, strut_property, cardinal, 4);
        }
        asked.push_back(a);
    }

    const auto normal = x.atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const auto dialog = x.atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const auto dock = x.atom("_NET_WM_WINDOW_TYPE_DOCK");
    const auto hidden = x.atom("_NET_WM_STATE_HIDDEN");
    static const char* const kOtherTypes[] = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_COMBO",         "_NET_WM_WINDOW_TYPE_DND"};
    std::set<unsigned long> other_types;
    for (const char* name : kOtherTypes) other_types.insert(x.atom(name));

    std::vector<Client> clients;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const Asked& a = asked[i];
        XcbReply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c, a.attributes, nullptr));
        XcbReply<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c, a.geometry, nullptr));
        XcbReply<xcb_translate_coordinates_reply_t> position(
            xcb_translate_coordinates_reply(c, a.position, nullptr));
        auto type = answer(c, a.type);
        auto state = answer(c, a.state);
        auto pid = answer(c, a.pid);
        auto opacity = answer(c, a.opacity);
        auto extents = answer(c, a.extents);
        XcbReply<xcb_get_property_reply_t> strut_partial, strut;
        if (with_struts) {
            strut_partial = answer(c, a.strut_partial);
            strut = answer(c, a.strut);
        }
        if (!attributes || !geometry || !position) continue;  // gone meanwhile

        Client client;
        client.xid = windows[i];
        WindowFacts& f = client.facts;
        // The first type this program knows decides; none means normal.
        f.type = WindowType::Normal;
        for (std::uint32_t t : values32(type.get())) {
            if (t == normal) break;
            if (t == dialog) {
                f.type = WindowType::Dialog;
                break;
            }
            if (t == dock) {
                f.type = WindowType::Dock;
                break;
            }
            if (other_types.count(t)) {
                f.type = WindowType::Other;
                break;
            }
        }
        if (!managed && attributes->override_redirect) f.type = WindowType::Other;
        f.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const auto states = values32(state.get());
        f.hidden = std::find(states.begin(), states.end(), hidden) != states.end();
        const auto pids = values32(pid.get());
        f.own = is_own(x, windows[i], pids.empty() ? -1 : long(pids[0]), own_pid, own_windows);
        if (const auto o = values32(opacity.get()); !o.empty()) f.alpha = double(o[0]) / 4294967295.0;
        std::optional<FrameExtents> frame_extents;
        if (const auto e = values32(extents.get()); e.size() == 4) {
            frame_extents = FrameExtents{double(e[0]), double(e[1]), double(e[2]), double(e[3])};
        }
        f.frame = decorated_frame({double(position->dst_x), double(position->dst_y), double(geometry->width),
                                   double(geometry->height)},
                                  frame_extents, window_manager);
        if (with_struts) {
            const auto p = values32(strut_partial.get());
            const auto s = values32(strut.get());
            if (p.size() == 12) {
                client.strut = Strut{double(p[0]), double(p[1]), double(p[2]),  double(p[3]),
                                     double(p[4]), double(p[5]), double(p[6]),  double(p[7]),
                                     double(p[8]), double(p[9]), double(p[10]), double(p[11])};
            } else if (s.size() == 4) {
                // A plain strut spans the whole edge.
                constexpr double kWhole = 1e9;
                client.strut = Strut{double(s[0]), double(s[1]), double(s[2]), double(s[3]), 0, kWhole, 0, kWhole,
                                     0, kWhole, 0, kWhole};
            }
        }
        clients.push_back(std::move(client));
    }
    return clients;
}

}  // namespace zuvano
