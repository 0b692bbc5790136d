/*
 * Implements the platform interface over one shared X connection, translating between X root
 * coordinates and the global space whose origin is the first screen's corner. The constructor
 * subscribes to root substructure events and routes every event through on_event to the overlays,
 * which keeps overlay stacking and the overlay list current. monitors() records the origin and the
 * per-screen frames, and visible_windows() records panel frames. Each uses what the other last
 * stored: monitors must run before configure_layer_window and cursor_position, and a window scan
 * before monitors supplies the Dock areas. Power comes from sysfs, the logind session watch and,
 * when the server supports it, DPMS.
 */
#include "platform/linux_platform.hpp"

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>
#include <unistd.h>

#include "platform/autostart.hpp"
#include "platform/client_scan.hpp"
#include "platform/screens.hpp"
#include "platform/single_instance.hpp"
#include "platform/window_manager.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::platform::linux"};
}  // namespace

// The process id is kept so every client scan can leave out this program's own windows.
LinuxPlatform::LinuxPlatform(std::shared_ptr<XConnection> connection, std::optional<std::filesystem::path> program)
    : m_x(std::move(connection)), m_program(std::move(program)), m_own_pid(getpid()) {
    // Stacking and destruction of the other top-level windows keep the
    // overlays above them and the overlay list current.
    m_x->select_root_events(SubstructureNotifyMask);
    // The lambda captures this, so the destructor removes the listener by the id kept in
    // m_listener.
    m_listener = m_x->add_listener([this](const XEvent& event) { on_event(event); });
    int event_base = 0, error_base = 0;
    // DPMS counts only when the extension is present and the server reports the display capable;
    // otherwise power_state never queries it.
    m_dpms = DPMSQueryExtension(m_x->display(), &event_base, &error_base) && DPMSCapable(m_x->display());
    m_overlays = std::make_unique<Overlays>(m_x);
}

// Removing the listener first stops on_event from reaching a destroyed object.
LinuxPlatform::~LinuxPlatform() { m_x->remove_listener(m_listener); }

std::vector<Monitor> LinuxPlatform::monitors() {
    // Off the main thread it returns empty and leaves the stored origin and frames untouched.
    if (!on_main_thread()) return {};
    Display* display = m_x->display();
    const Window root = m_x->root();

    const ScreenScan scan = read_screens(display, root);
    const std::vector<XScreen>& screens = scan.screens;
    const unsigned root_w = scan.root_w, root_h = scan.root_h;
    // The struts come from a fresh client scan that excludes this process and the overlay windows,
    // so the overlays never count as panels.
    const std::vector<Strut> struts = panel_struts(scan_clients(*m_x, true, m_own_pid, m_overlays->windows()));
    const double effect_scale = read_effect_scale(display, root);

    // The first screen's corner becomes the global origin, and every coordinate leaving this class
    // subtracts it. Example: with the first screen at root (1920, 0), a second screen at (0, 0)
    // reports x = -1920.
    m_origin_x = screens.front().frame.x;
    m_origin_y = screens.front().frame.y;
    // The frames are rebuilt on each call, so a removed screen drops out of
    // configure_layer_window's lookup.
    m_monitor_frames.clear();
    std::vector<Monitor> list;
    for (const XScreen& s : screens) {
        const GRect visible = visible_area(s.frame, root_w, root_h, struts);
        // The Dock is matched against the panel frames stored by the last visible_windows, which
        // are in root coordinates, and is then shifted to global ones.
        std::optional<GRect> dock = dock_rect(s.frame, visible, m_dock_rects);
        if (dock) {
            dock->x -= m_origin_x;
            dock->y -= m_origin_y;
        }
        kLog.debug("monitor {}: Dock {}", s.name, debug_text(dock));
        // Kept in root coordinates, keyed by name, for configure_layer_window.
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
    // Starts from the shared overlay attributes for the screen, which are in global coordinates.
    WindowAttributes a = overlay_attributes(monitor);
    // Never shown, not even for a moment, while it would show black.
    a.visible = m_overlays->visible();
    // The windowing layer places windows in root coordinates.
    a.x += m_origin_x;
    a.y += m_origin_y;
    return a;
}

void LinuxPlatform::configure_layer_window(OverlayWindow& window, const Monitor& monitor) {
    // A name the last monitors call did not see passes no frame, so the overlay stays where it is.
    const auto frame = m_monitor_frames.find(monitor.name);
    m_overlays->configure(window, monitor,
                          frame == m_monitor_frames.end() ? std::nullopt : std::optional<GRect>(frame->second));
}

// Every screen gets the same answer, because it depends only on whether a compositing manager
// runs.
bool LinuxPlatform::overlays_visible(const Monitor&) const { return m_overlays->visible(); }

std::vector<WindowInfo> LinuxPlatform::visible_windows() {
    std::vector<WindowInfo> list;
    // Each scan replaces the panel list, so a closed panel stops shaping the next monitors call.
    m_dock_rects.clear();
    for (const Client& client : scan_clients(*m_x, false, m_own_pid, m_overlays->windows())) {
        const GRect& f = client.facts.frame;
        // Docks stay in root coordinates for monitors. Listed windows are shifted to global
        // coordinates and carry their X id as number. Skipped ones are dropped.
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
    // Only the root-relative position is used; the child window, the window-relative position and
    // the button mask are ignored.
    if (!XQueryPointer(m_x->display(), m_x->root(), &root, &child, &root_x, &root_y, &x, &y, &mask)) {
        return std::nullopt;  // on another X screen
    }
    // Example: with origin (1920, 0) and the pointer at root (2000, 50), the result is (80, 50).
    return CursorPoint{root_x - m_origin_x, root_y - m_origin_y};
}

PowerState LinuxPlatform::power_state() {
    PowerState state;
    state.on_battery = on_battery(read_power_supplies());
    state.low_power_mode = low_power_profile();
    state.session_locked = m_session.locked();
    // Without DPMS the display is always reported awake.
    if (m_dpms) {
        CARD16 level = DPMSModeOn;
        BOOL enabled = False;
        // Asleep only when DPMS is enabled and the mode is not on; a failed query leaves it false.
        if (DPMSInfo(m_x->display(), &level, &enabled)) state.display_asleep = enabled && level != DPMSModeOn;
    }
    return state;
}

bool LinuxPlatform::autostart_enabled() { return autostart_entry_exists(autostart_entry_path()); }

Result<void> LinuxPlatform::set_autostart(bool enable) {
    const auto entry = autostart_entry_path();
    // With no entry path there is no home folder, so turning autostart on and off both fail.
    if (!entry) return make_error("sem pasta pessoal");
    // The path kept from the start, never the system's answer now: after an
    // install replaced this copy's bundle that names a removed folder.
    if (enable && !m_program) return make_error("o caminho do programa é desconhecido");
    // Turning autostart off passes an empty program string.
    return set_autostart_entry(entry, enable, enable ? m_program->string() : std::string());
}

bool LinuxPlatform::autostart_supported() { return true; }

void LinuxPlatform::popup_menu_at_cursor(NativeMenu* menu) {
    if (!menu || !on_main_thread()) return;
    menu->popup_at_pointer();
}

// Replaces any earlier callback; only one is kept.
void LinuxPlatform::on_app_activated(std::function<void()> callback) { m_on_activated = std::move(callback); }

double LinuxPlatform::default_corner_radius() const {
    // The window manager is looked up on every call, so the radius follows a change of window
    // manager.
    return corner_radius_for_window_manager(window_manager_name(*m_x));
}

void LinuxPlatform::on_event(const XEvent& event) {
    // Every event reaches the overlays first, whatever else it turns out to be.
    m_overlays->on_event(event);
    // Another start of the program on this display asks for the menu.
    if (event.type == ClientMessage && is_activation_notice(*m_x, event)) {
        kLog.info("o programa foi iniciado outra vez: a mostrar o menu");
        // With no registered callback, the notice is only logged.
        if (m_on_activated) m_on_activated();
    }
}

}  // namespace zuvano
