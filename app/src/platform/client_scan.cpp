#include "platform/client_scan.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <span>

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

// The windows to scan, top first: the window manager's list or, without
// one, the root's children. A list left behind by a window manager that is
// gone is stale.
struct Stacking {
    std::vector<xcb_window_t> windows;
    bool managed = false;         // the list is the window manager's
    bool window_manager = false;  // a window manager runs
};

Stacking read_stacking(XConnection& x) {
    xcb_connection_t* c = x.xcb();
    const auto root = static_cast<xcb_window_t>(x.root());
    Stacking stacking;
    const auto asked = ask(c, root, x.atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 65536);
    stacking.window_manager = live_window_manager(x) != 0;
    if (auto list = answer(c, asked); stacking.window_manager && list && list->type != XCB_NONE) {
        stacking.managed = true;
        const auto ids = values32(list.get());
        stacking.windows.assign(ids.begin(), ids.end());
    } else if (XcbReply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr));
               tree) {
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        stacking.windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
    // Both lists run bottom to top.
    std::reverse(stacking.windows.begin(), stacking.windows.end());
    return stacking;
}

// The properties asked of every window.
struct Properties {
    unsigned long type, state, pid, opacity, extents, strut_partial, strut;
};

Properties properties(XConnection& x) {
    return {x.atom("_NET_WM_WINDOW_TYPE"),    x.atom("_NET_WM_STATE"),          x.atom("_NET_WM_PID"),
            x.atom("_NET_WM_WINDOW_OPACITY"), x.atom("_NET_FRAME_EXTENTS"),     x.atom("_NET_WM_STRUT_PARTIAL"),
            x.atom("_NET_WM_STRUT")};
}

// The questions about one window, sent and not yet answered.
struct Asked {
    xcb_get_window_attributes_cookie_t attributes;
    xcb_get_geometry_cookie_t geometry;
    xcb_translate_coordinates_cookie_t position;
    xcb_get_property_cookie_t type, state, pid, opacity, extents, strut_partial, strut;
};

Asked ask_about(xcb_connection_t* c, xcb_window_t w, xcb_window_t root, const Properties& p, bool with_struts) {
    const auto atom_type = XCB_ATOM_ATOM;
    const auto cardinal = XCB_ATOM_CARDINAL;
    Asked a{};
    a.attributes = xcb_get_window_attributes(c, w);
    a.geometry = xcb_get_geometry(c, w);
    a.position = xcb_translate_coordinates(c, w, root, 0, 0);
    a.type = ask(c, w, p.type, atom_type, 32);
    a.state = ask(c, w, p.state, atom_type, 32);
    a.pid = ask(c, w, p.pid, cardinal, 1);
    a.opacity = ask(c, w, p.opacity, cardinal, 1);
    a.extents = ask(c, w, p.extents, cardinal, 4);
    if (with_struts) {
        a.strut_partial = ask(c, w, p.strut_partial, cardinal, 12);
        a.strut = ask(c, w, p.strut, cardinal, 4);
    }
    return a;
}

// The answers about one window; every question is answered (and so taken
// off the connection) even when the window has gone meanwhile.
struct Answers {
    XcbReply<xcb_get_window_attributes_reply_t> attributes;
    XcbReply<xcb_get_geometry_reply_t> geometry;
    XcbReply<xcb_translate_coordinates_reply_t> position;
    XcbReply<xcb_get_property_reply_t> type, state, pid, opacity, extents, strut_partial, strut;

    bool gone() const { return !attributes || !geometry || !position; }
};

Answers read_answers(xcb_connection_t* c, const Asked& a, bool with_struts) {
    Answers r;
    r.attributes.reset(xcb_get_window_attributes_reply(c, a.attributes, nullptr));
    r.geometry.reset(xcb_get_geometry_reply(c, a.geometry, nullptr));
    r.position.reset(xcb_translate_coordinates_reply(c, a.position, nullptr));
    r.type = answer(c, a.type);
    r.state = answer(c, a.state);
    r.pid = answer(c, a.pid);
    r.opacity = answer(c, a.opacity);
    r.extents = answer(c, a.extents);
    if (with_struts) {
        r.strut_partial = answer(c, a.strut_partial);
        r.strut = answer(c, a.strut);
    }
    return r;
}

// The values the answers are compared with.
struct Kinds {
    unsigned long normal, dialog, dock, hidden;
    std::set<unsigned long> other_types;
};

Kinds kinds(XConnection& x) {
    Kinds k{x.atom("_NET_WM_WINDOW_TYPE_NORMAL"), x.atom("_NET_WM_WINDOW_TYPE_DIALOG"),
            x.atom("_NET_WM_WINDOW_TYPE_DOCK"), x.atom("_NET_WM_STATE_HIDDEN"), {}};
    static const char* const kOtherTypes[] = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_COMBO",         "_NET_WM_WINDOW_TYPE_DND"};
    for (const char* name : kOtherTypes) k.other_types.insert(x.atom(name));
    return k;
}

// The first type this program knows decides; none means normal.
WindowType window_type(std::span<const std::uint32_t> types, const Kinds& k) {
    for (std::uint32_t t : types) {
        if (t == k.normal) break;
        if (t == k.dialog) return WindowType::Dialog;
        if (t == k.dock) return WindowType::Dock;
        if (k.other_types.count(t)) return WindowType::Other;
    }
    return WindowType::Normal;
}

// The partial strut when set, else the plain one, which spans the whole edge.
std::optional<Strut> read_strut(std::span<const std::uint32_t> p, std::span<const std::uint32_t> s) {
    if (p.size() == 12) {
        return Strut{double(p[0]), double(p[1]), double(p[2]),  double(p[3]),
                     double(p[4]), double(p[5]), double(p[6]),  double(p[7]),
                     double(p[8]), double(p[9]), double(p[10]), double(p[11])};
    }
    if (s.size() == 4) {
        constexpr double kWhole = 1e9;
        return Strut{double(s[0]), double(s[1]), double(s[2]), double(s[3]), 0, kWhole, 0, kWhole,
                     0, kWhole, 0, kWhole};
    }
    return std::nullopt;
}

}  // namespace

std::vector<Client> scan_clients(XConnection& x, bool with_struts, long own_pid,
                                 const std::set<unsigned long>& own_windows) {
    xcb_connection_t* c = x.xcb();
    const auto root = static_cast<xcb_window_t>(x.root());
    const Stacking stacking = read_stacking(x);

    // Every question about every window goes out at once; the answers are
    // then read in order, so the whole scan costs one round trip.
    const Properties asked_properties = properties(x);
    std::vector<Asked> asked;
    asked.reserve(stacking.windows.size());
    for (xcb_window_t w : stacking.windows) asked.push_back(ask_about(c, w, root, asked_properties, with_struts));

    const Kinds k = kinds(x);
    std::vector<Client> clients;
    for (std::size_t i = 0; i < stacking.windows.size(); ++i) {
        const Answers a = read_answers(c, asked[i], with_struts);
        if (a.gone()) continue;

        Client client;
        client.xid = stacking.windows[i];
        WindowFacts& f = client.facts;
        f.type = window_type(values32(a.type.get()), k);
        if (!stacking.managed && a.attributes->override_redirect) f.type = WindowType::Other;
        f.viewable = a.attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        const auto states = values32(a.state.get());
        f.hidden = std::find(states.begin(), states.end(), k.hidden) != states.end();
        const auto pids = values32(a.pid.get());
        f.own = is_own(x, client.xid, pids.empty() ? -1 : long(pids[0]), own_pid, own_windows);
        if (const auto o = values32(a.opacity.get()); !o.empty()) f.alpha = double(o[0]) / 4294967295.0;
        std::optional<FrameExtents> frame_extents;
        if (const auto e = values32(a.extents.get()); e.size() == 4) {
            frame_extents = FrameExtents{double(e[0]), double(e[1]), double(e[2]), double(e[3])};
        }
        f.frame = decorated_frame({double(a.position->dst_x), double(a.position->dst_y),
                                   double(a.geometry->width), double(a.geometry->height)},
                                  frame_extents, stacking.window_manager);
        if (with_struts) client.strut = read_strut(values32(a.strut_partial.get()), values32(a.strut.get()));
        clients.push_back(std::move(client));
    }
    return clients;
}

}  // namespace zuvano
