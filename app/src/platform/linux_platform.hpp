// `Platform` on Linux with X11.
//
// Screens come from RandR (the primary first), panels (dock-type windows with
// struts) play the Dock, windows come from the window manager's stacking
// list (or, with no window manager, the root window's children), power from
// sysfs, the lock state from logind and display sleep from DPMS. Overlays are
// unmanaged 32-bit windows with an empty input shape, kept above the managed
// windows.
//
// The overlays are shown only while a compositing manager runs (without one
// they would paint the desktop black). The activation notice is another
// start of the program on the same display (see single_instance.hpp). The
// corner radius follows the running window manager. Points are device pixels
// (scale 1.0); the effects' scale follows Xft.dpi.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/compositor.hpp"
#include "platform/platform.hpp"
#include "platform/power.hpp"
#include "platform/rules.hpp"
#include "platform/x11_connection.hpp"

namespace zuvano {

class LinuxPlatform final : public Platform {
public:
    explicit LinuxPlatform(std::shared_ptr<XConnection> connection);
    ~LinuxPlatform() override;
    LinuxPlatform(const LinuxPlatform&) = delete;
    LinuxPlatform& operator=(const LinuxPlatform&) = delete;

    std::vector<Monitor> monitors() override;
    WindowAttributes layer_window_attributes(const Monitor& monitor) const override;
    void configure_layer_window(OverlayWindow& window, const Monitor& monitor) override;
    std::vector<WindowInfo> visible_windows() override;
    std::optional<CursorPoint> cursor_position() override;
    PowerState power_state() override;
    bool autostart_enabled() override;
    Result<void> set_autostart(bool enable) override;
    bool autostart_supported() override;
    void popup_menu_at_cursor(NativeMenu* menu) override;
    void on_app_activated(std::function<void()> callback) override;
    double default_corner_radius() const override;
    bool overlays_visible(const Monitor& monitor) const override;

    // The application became active: runs the callback outside the quiet
    // period. For whatever source of such notices the desktop offers.
    void app_became_active();

    // One top-level window as the last scan saw it (root coordinates).
    struct Client {
        unsigned long xid = 0;
        WindowFacts facts;
        std::optional<Strut> strut;
    };

private:
    std::vector<Client> scan_clients(bool with_struts);
    bool is_own(unsigned long xid, long pid) const;
    void raise_overlays();
    void on_event(const _XEvent& event);
    void on_compositor(bool running);

    std::shared_ptr<XConnection> m_x;
    int m_listener = 0;
    long m_own_pid;
    std::set<unsigned long> m_overlays;  // configured overlay windows, kept on top
    std::vector<GRect> m_dock_rects;     // panels' frames from the last window scan, root coordinates
    std::map<std::string, GRect> m_monitor_frames;  // by monitor name, root coordinates
    double m_origin_x = 0.0;  // the first screen's corner in root coordinates
    double m_origin_y = 0.0;
    ActivationGate m_gate;
    std::function<void()> m_on_activated;
    SessionWatch m_session;
    std::unique_ptr<CompositorWatch> m_compositor;
    bool m_compositor_warned = false;  // the missing compositor has been logged
    bool m_dpms = false;  // the server can tell whether the display sleeps
};

}  // namespace zuvano
