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
// start of the program on the same display (see single_instance.hpp), and
// nothing else: the menu's pop-up sends none, so every notice is the user's
// own request and shows the menu, however soon after the last pop-up. The
// corner radius follows the running window manager. Points are device pixels
// (scale 1.0); the effects' scale follows Xft.dpi.
//
// This class only joins the parts: the window scan (client_scan.hpp), the
// screens (screens.hpp) and the overlays (overlays.hpp).
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/overlays.hpp"
#include "platform/platform.hpp"
#include "platform/power.hpp"
#include "platform/rules.hpp"
#include "platform/x11_connection.hpp"

namespace zuvano {

class LinuxPlatform final : public Platform {
public:
    // `program` is the program's own path as read at start, which Open at
    // Login writes into the autostart entry (see autostart.hpp).
    LinuxPlatform(std::shared_ptr<XConnection> connection, std::optional<std::filesystem::path> program);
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

private:
    void on_event(const _XEvent& event);

    std::shared_ptr<XConnection> m_x;
    std::optional<std::filesystem::path> m_program;
    int m_listener = 0;
    long m_own_pid;
    std::vector<GRect> m_dock_rects;  // panels' frames from the last window scan, root coordinates
    std::map<std::string, GRect> m_monitor_frames;  // by monitor name, root coordinates
    double m_origin_x = 0.0;  // the first screen's corner in root coordinates
    double m_origin_y = 0.0;
    std::function<void()> m_on_activated;
    SessionWatch m_session;
    std::unique_ptr<Overlays> m_overlays;
    bool m_dpms = false;  // the server can tell whether the display sleeps
};

}  // namespace zuvano
