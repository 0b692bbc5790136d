// The operating-system services the application core calls, as one
// interface: screens and their Dock areas, the other applications' visible
// windows, the mouse, power and session state, overlay window set-up, the
// menu pop-up, the activation notice, open at login, two geometry answers and
// whether the overlays can be seen at all.
//
// Geometry crossing this interface is in points in one global space whose
// origin is the top-left corner of the first screen, y downward. Operations
// that find nothing return empty lists or defaults; only `set_autostart`
// reports an error. Every operation is meant for the main thread (the one
// running the event loop).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/window.hpp"
#include "result.hpp"

namespace zuvano {

// A rectangle in global points: top-left corner and size.
struct GRect {
    double x = 0.0;
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    friend bool operator==(const GRect&, const GRect&) = default;
};

// One screen.
struct Monitor {
    std::optional<GRect> dock;  // the Dock (panel) area on this screen, if any
    std::string name;           // recognises the same screen across calls
    double x = 0.0;             // the whole screen, in global points
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    double scale = 1.0;         // device pixels per point
    double effect_scale = 1.0;  // the scene scale handed to the effects
    friend bool operator==(const Monitor&, const Monitor&) = default;
};

// One visible window of another application.
struct WindowInfo {
    double x = 0.0;  // frame in global points
    double y = 0.0;
    double w = 0.0;
    double h = 0.0;
    std::int64_t number = 0;  // stable for a window across calls; 0 when unknown
    friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

struct PowerState {
    bool on_battery = false;
    bool low_power_mode = false;
    bool session_locked = false;  // screen locked, or another session is on the console
    bool display_asleep = false;
    friend bool operator==(const PowerState&, const PowerState&) = default;
};

struct CursorPoint {
    double x = 0.0;
    double y = 0.0;
    friend bool operator==(const CursorPoint&, const CursorPoint&) = default;
};

// Debug texts, in the record's own field order:
// GRect { x: 0.0, y: 1010.0, w: 1920.0, h: 70.0 }; an optional one prints as
// None or Some(GRect { ... }).
std::string debug_text(double value);
std::string debug_text(const GRect& rect);
std::string debug_text(const std::optional<GRect>& rect);
std::string debug_text(const Monitor& monitor);
std::string debug_text(const WindowInfo& window);
std::string debug_text(const PowerState& power);

// True when at least one window's x, y, w and h each lie within 2.0 points
// of the monitor's (a full-screen window). NaN never matches.
bool covers_monitor(const Monitor& monitor, std::span<const WindowInfo> windows);

// The root menu of the menu-bar item as the menu toolkit shows it. The menu
// layer implements it; the platform only pops it up.
class NativeMenu {
public:
    virtual ~NativeMenu() = default;
    virtual void popup_at_pointer() = 0;
};

// The operations stay in this order, that of the table of virtual functions;
// a new one goes after the last.
class Platform {
public:
    virtual ~Platform() = default;

    // One entry per screen, the first screen first. Empty off the main
    // thread. Remembers what `configure_layer_window` and `cursor_position`
    // need, so it runs before either.
    virtual std::vector<Monitor> monitors() = 0;
    // How the windowing layer creates the overlay window of a screen.
    virtual WindowAttributes layer_window_attributes(const Monitor& monitor) const = 0;
    // Turns a freshly created window into a click-through overlay exactly
    // covering the screen. Failures are logged here; the caller goes on.
    virtual void configure_layer_window(OverlayWindow& window, const Monitor& monitor) = 0;
    // Ordinary application windows of other programs, front to back. Also
    // refreshes where the Dock's own windows are for the next `monitors`.
    virtual std::vector<WindowInfo> visible_windows() = 0;
    // The mouse position in global points.
    virtual std::optional<CursorPoint> cursor_position() = 0;
    // The power and session state, cheap enough to read every second.
    virtual PowerState power_state() = 0;
    // Open at login: whether it is on, turning it on or off, and whether it
    // can be offered at all (the menu shows its entry only then).
    virtual bool autostart_enabled() = 0;
    virtual Result<void> set_autostart(bool enable) = 0;
    virtual bool autostart_supported() = 0;
    // Pops the menu up at the mouse. Does nothing without a menu or off the
    // main thread.
    virtual void popup_menu_at_cursor(NativeMenu* menu) = 0;
    // The callback runs on the main thread whenever the user asks the
    // application to come forward; an activation that the pop-up itself
    // causes is not one. Kept by the platform.
    virtual void on_app_activated(std::function<void()> callback) = 0;
    // The corner radius of the system's windows, in points.
    virtual double default_corner_radius() const = 0;
    // Whether a full-screen window covers the screen: see the free function
    // of the same name.
    virtual bool covers_monitor(const Monitor& monitor, std::span<const WindowInfo> windows) const {
        return zuvano::covers_monitor(monitor, windows);
    }
    // Whether the screen's overlay can be seen now. False where the
    // desktop cannot show a transparent window (X11 without a compositing
    // manager): the platform then keeps the overlay hidden and the core
    // treats the screen as covered, neither stepping nor drawing it.
    virtual bool overlays_visible(const Monitor&) const { return true; }
};

}  // namespace zuvano
