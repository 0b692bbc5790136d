#include "platform/linux_platform.hpp"

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/dpms.h>
#include <X11/extensions/shape.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

#include "platform/autostart.hpp"
#include "platform/single_instance.hpp"
#include "platform/window.hpp"
#include "platform/window_manager.hpp"
#include "platform/x11_handles.hpp"
#include "platform/xcb_reply.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::platform::linux"};
}  // namespace

LinuxPlatform::LinuxPlatform(std::shared_ptr<XConnection> connection)
    : m_x(std::move(connection)), m_own_pid(getpid()) {
    // Stacking and destruction of the other top-level windows keep the
    // overlays above them and the overlay list current.
    m_x->select_root_events(SubstructureNotifyMask);
    m_listener = m_x->add_listener([this](const XEvent& event) { on_event(event); });
    int event_base = 0, error_base = 0;
    m_dpms = DPMSQueryExtension(m_x->display(), &event_base, &error_base) && DPMSCapable(m_x->display());
    m_compositor = std::make_unique<CompositorWatch>(m_x, [this](bool running) { on_compositor(running); });
}

LinuxPlatform::~LinuxPlatform() { m_x->remove_listener(m_listener); }

std::vector<LinuxPlatform::Client> LinuxPlatform::scan_clients(bool with_struts) {
    xcb_connection_t* c = m_x->xcb();
    const auto root = static_cast<xcb_window_t>(m_x->root());

    // The window manager's list, bottom to top; without one, the root's
    // children. A list left behind by a window manager that is gone is stale.
    std::vector<xcb_window_t> windows;
    bool managed = false;
    const auto stacking = ask(c, root, m_x->atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 65536);
    const bool window_manager = live_window_manager(*m_x) != 0;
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
    const auto type_property = m_x->atom("_NET_WM_WINDOW_TYPE");
    const auto state_property = m_x->atom("_NET_WM_STATE");
    const auto pid_property = m_x->atom("_NET_WM_PID");
    const auto opacity_property = m_x->atom("_NET_WM_WINDOW_OPACITY");
    const auto extents_property = m_x->atom("_NET_FRAME_EXTENTS");
    const auto strut_partial_property = m_x->atom("_NET_WM_STRUT_PARTIAL");
    const auto strut_property = m_x->atom("_NET_WM_STRUT");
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

    const auto normal = m_x->atom("_NET_WM_WINDOW_TYPE_NORMAL");
    const auto dialog = m_x->atom("_NET_WM_WINDOW_TYPE_DIALOG");
    const auto dock = m_x->atom("_NET_WM_WINDOW_TYPE_DOCK");
    const auto hidden = m_x->atom("_NET_WM_STATE_HIDDEN");
    static const char* const kOtherTypes[] = {
        "_NET_WM_WINDOW_TYPE_DESKTOP",       "_NET_WM_WINDOW_TYPE_TOOLBAR", "_NET_WM_WINDOW_TYPE_MENU",
        "_NET_WM_WINDOW_TYPE_UTILITY",       "_NET_WM_WINDOW_TYPE_SPLASH",  "_NET_WM_WINDOW_TYPE_DROPDOWN_MENU",
        "_NET_WM_WINDOW_TYPE_POPUP_MENU",    "_NET_WM_WINDOW_TYPE_TOOLTIP", "_NET_WM_WINDOW_TYPE_NOTIFICATION",
        "_NET_WM_WINDOW_TYPE_COMBO",         "_NET_WM_WINDOW_TYPE_DND"};
    std::set<unsigned long> other_types;
    for (const char* name : kOtherTypes) other_types.insert(m_x->atom(name));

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
        f.own = is_own(windows[i], pids.empty() ? -1 : long(pids[0]));
        if (const auto o = values32(opacity.get()); !o.empty()) f.alpha = double(o[0]) / 4294967295.0;
        double left = 0, right = 0, top = 0, bottom = 0;
        if (const auto e = values32(extents.get()); e.size() == 4) {
            left = e[0];
            right = e[1];
            top = e[2];
            bottom = e[3];
        }
        f.frame = {double(position->dst_x) - left, double(position->dst_y) - top,
                   double(geometry->width) + left + right, double(geometry->height) + top + bottom};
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

bool LinuxPlatform::is_own(unsigned long xid, long pid) const {
    if (pid == m_own_pid || m_overlays.count(xid)) return true;
    // Windows made through this connection carry its resource-id base.
    const xcb_setup_t* setup = xcb_get_setup(m_x->xcb());
    return (xid & ~static_cast<unsigned long>(setup->resource_id_mask)) == setup->resource_id_base;
}

std::vector<Monitor> LinuxPlatform::monitors() {
    if (!on_main_thread()) return {};
    Display* display = m_x->display();
    const Window root = m_x->root();

    struct Screen {
        GRect frame;
        std::string name;
        bool primary = false;
    };
    std::vector<Screen> screens;
    int count = 0;
    const x11::Monitors infos(XRRGetMonitors(display, root, True, &count));
    const x11::ScreenResources resources(count > 0 ? XRRGetScreenResourcesCurrent(display, root) : nullptr);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = infos.get()[i];
        Screen s;
        s.frame = {double(m.x), double(m.y), double(m.width), double(m.height)};
        s.primary = m.primary;
        if (m.noutput > 0 && resources) {
            const x11::OutputInfo output(XRRGetOutputInfo(display, resources.get(), m.outputs[0]));
            if (output && output->nameLen > 0) s.name.assign(output->name, output->nameLen);
        }
        if (s.name.empty()) s.name = screen_name_fallback(s.frame);
        screens.push_back(std::move(s));
    }
    Window ignored_root;
    int ignored_xy;
    unsigned root_w = 0, root_h = 0, ignored;
    XGetGeometry(display, root, &ignored_root, &ignored_xy, &ignored_xy, &root_w, &root_h, &ignored, &ignored);
    if (screens.empty()) {
        // No RandR monitors: the whole root window is one screen.
        const GRect frame{0, 0, double(root_w), double(root_h)};
        screens.push_back({frame, screen_name_fallback(frame), true});
    }
    std::stable_partition(screens.begin(), screens.end(), [](const Screen& s) { return s.primary; });

    std::vector<Strut> struts;
    for (const Client& client : scan_clients(true)) {
        if (client.strut && classify_window(client.facts) == WindowVerdict::Dock) struts.push_back(*client.strut);
    }

    // The effects' scale follows the resources as they are now, not as they
    // were when the connection opened.
    double effect_scale = 1.0;
    {
        Atom type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* raw = nullptr;
        const int status = XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING,
                                              &type, &format, &items, &after, &raw);
        const x11::Data<unsigned char> data(raw);
        if (status == Success && data) {
            effect_scale = xft_dpi_scale({reinterpret_cast<const char*>(data.get()), items});
        }
    }

    m_origin_x = screens.front().frame.x;
    m_origin_y = screens.front().frame.y;
    m_monitor_frames.clear();
    std::vector<Monitor> list;
    for (const Screen& s : screens) {
        const GRect visible = visible_area(s.frame, root_w, root_h, struts);
        std::optional<GRect> dock = dock_rect(s.frame, visible, m_dock_rects);
        if (dock) {
            dock->x -= m_origin_x;
            dock->y -= m_origin_y;
        }
        kLog.debug("monitor {}: Dock {}", s.name, debug_text(dock));
        m_monitor_frames[s.name] = s.frame;
        Monitor m;
        m.dock = dock;
        m.name = s.name;
        m.x = s.frame.x - m_origin_x;
        m.y = s.frame.y - m_origin_y;
        m.w = s.frame.w;
        m.h = s.frame.h;
        m.scale = 1.0;  // X11 coordinates are device pixels already
        m.effect_scale = effect_scale;
        list.push_back(std::move(m));
    }
    return list;
}

WindowAttributes LinuxPlatform::layer_window_attributes(const Monitor& monitor) const {
    WindowAttributes a = overlay_attributes(monitor);
    // Never shown, not even for a moment, while it would show black.
    a.visible = m_compositor->running();
    // The windowing layer places windows in root coordinates.
    a.x += m_origin_x;
    a.y += m_origin_y;
    return a;
}

void LinuxPlatform::configure_layer_window(OverlayWindow& window, const Monitor& monitor) {
    if (!on_main_thread() || window.xid() == 0) {
        kLog.warn("sem NSWindow para a camada {}", monitor.name);
        return;
    }
    Display* display = m_x->display();
    const Window w = window.xid();
    XErrorTrap trap(display);

    XSetWindowAttributes set{};
    set.override_redirect = True;
    XChangeWindowAttributes(display, w, CWOverrideRedirect, &set);
    // An empty input shape: every click goes to the window below.
    XShapeCombineRectangles(display, w, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    // For other clients and compositors: an always-on-top, sticky window
    // outside the taskbar, on every workspace.
    std::vector<Atom> states = {m_x->atom("_NET_WM_STATE_ABOVE"), m_x->atom("_NET_WM_STATE_STICKY"),
                                m_x->atom("_NET_WM_STATE_SKIP_TASKBAR"), m_x->atom("_NET_WM_STATE_SKIP_PAGER")};
    XChangeProperty(display, w, m_x->atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(states.data()), int(states.size()));
    const long all_desktops = 0xFFFFFFFF;
    XChangeProperty(display, w, m_x->atom("_NET_WM_DESKTOP"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&all_desktops), 1);
    if (auto frame = m_monitor_frames.find(monitor.name); frame != m_monitor_frames.end()) {
        const GRect& f = frame->second;
        XMoveResizeWindow(display, w, int(f.x), int(f.y), unsigned(std::max(f.w, 1.0)), unsigned(std::max(f.h, 1.0)));
    }
    XRaiseWindow(display, w);
    if (const int code = trap.finish(); code != 0) {
        kLog.warn("sem NSWindow para a camada {}", monitor.name);
        return;
    }
    m_overlays.insert(w);

    if (!m_compositor->running()) {
        XUnmapWindow(display, w);
        XFlush(display);
        if (!m_compositor_warned) {
            m_compositor_warned = true;
            kLog.warn("nenhum gestor de composição no ecrã {}: as camadas ficam escondidas até haver um",
                      m_x->screen());
        }
    }
}

bool LinuxPlatform::overlays_visible(const Monitor&) const { return m_compositor->running(); }

void LinuxPlatform::on_compositor(bool running) {
    // One line at each change; after one, the start-up warning is stale.
    m_compositor_warned = true;
    if (running) {
        kLog.info("gestor de composição no ecrã {}: camadas mostradas", m_x->screen());
        for (unsigned long w : m_overlays) XMapRaised(m_x->display(), w);
    } else {
        kLog.warn("o gestor de composição do ecrã {} terminou: camadas escondidas", m_x->screen());
        for (unsigned long w : m_overlays) XUnmapWindow(m_x->display(), w);
    }
    XFlush(m_x->display());
}

std::vector<WindowInfo> LinuxPlatform::visible_windows() {
    std::vector<WindowInfo> list;
    m_dock_rects.clear();
    for (const Client& client : scan_clients(false)) {
        const GRect& f = client.facts.frame;
        switch (classify_window(client.facts)) {
            case WindowVerdict::Dock: m_dock_rects.push_back(f); break;
            case WindowVerdict::Listed:
                list.push_back({f.x - m_origin_x, f.y - m_origin_y, f.w, f.h, std::int64_t(client.xid)});
                break;
            case WindowVerdict::Skipped: break;
        }
    }
    return list;
}

std::optional<CursorPoint> LinuxPlatform::cursor_position() {
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned mask = 0;
    if (!XQueryPointer(m_x->display(), m_x->root(), &root, &child, &root_x, &root_y, &x, &y, &mask)) {
        return std::nullopt;  // on another X screen
    }
    return CursorPoint{root_x - m_origin_x, root_y - m_origin_y};
}

PowerState LinuxPlatform::power_state() {
    PowerState state;
    state.on_battery = on_battery(read_power_supplies());
    state.low_power_mode = low_power_profile();
    state.session_locked = m_session.locked();
    if (m_dpms) {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        if (DPMSInfo(m_x->display(), &level, &enabled)) state.display_asleep = enabled && level != DPMSModeOn;
    }
    return state;
}

bool LinuxPlatform::autostart_enabled() { return autostart_entry_exists(autostart_entry_path()); }

Result<void> LinuxPlatform::set_autostart(bool enable) {
    const auto entry = autostart_entry_path();
    if (!entry) return make_error("sem pasta pessoal");
    std::string executable;
    if (enable) executable = ZUVANO_TRY(current_executable());
    return set_autostart_entry(entry, enable, executable);
}

bool LinuxPlatform::autostart_supported() { return true; }

void LinuxPlatform::popup_menu_at_cursor(NativeMenu* menu) {
    if (!menu || !on_main_thread()) return;
    m_gate.open_quiet_period(ActivationGate::Clock::now());
    menu->popup_at_pointer();
}

void LinuxPlatform::on_app_activated(std::function<void()> callback) { m_on_activated = std::move(callback); }

void LinuxPlatform::app_became_active() {
    if (m_on_activated && m_gate.allows(ActivationGate::Clock::now())) m_on_activated();
}

double LinuxPlatform::default_corner_radius() const {
    return corner_radius_for_window_manager(window_manager_name(*m_x));
}

void LinuxPlatform::raise_overlays() {
    for (unsigned long w : m_overlays) XRaiseWindow(m_x->display(), w);
    XFlush(m_x->display());
}

void LinuxPlatform::on_event(const XEvent& event) {
    switch (event.type) {
        case DestroyNotify: m_overlays.erase(event.xdestroywindow.window); break;
        // A managed window stacked right above an overlay, or newly mapped
        // (on top): raise the overlays again. Moves that keep the stacking
        // (a drag) cost nothing; unmanaged windows (menus, tooltips) may stay
        // on top.
        case ConfigureNotify:
            if (!event.xconfigure.override_redirect && !m_overlays.count(event.xconfigure.window) &&
                m_overlays.count(event.xconfigure.above)) {
                raise_overlays();
            }
            break;
        case MapNotify:
            if (!event.xmap.override_redirect && !m_overlays.count(event.xmap.window)) raise_overlays();
            break;
        case ClientMessage:
            // Another start of the program on this display asks for the menu.
            if (is_activation_notice(*m_x, event)) {
                kLog.info("o programa foi iniciado outra vez: a mostrar o menu");
                app_became_active();
            }
            break;
        default: break;
    }
}

}  // namespace zuvano
