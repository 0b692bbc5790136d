// The platform layer's decisions, as pure functions tested without a display:
// where a screen's Dock (panel) lies, how an unnamed screen is named, which
// windows count as other applications' windows and where their frames are,
// and the work area panels leave. All geometry is top-left based, y
// downward.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/platform.hpp"

namespace zuvano {

enum class DockSide { Bottom, Left, Right };

struct DockArea {
    DockSide side = DockSide::Bottom;
    GRect rect;
};

// The Dock from the gaps between a screen's frame and its visible (work)
// area: bottom, then left, then right; a gap must exceed 8.0 points. The top
// gap (menu bar, top panel) never counts.
std::optional<DockArea> dock_from_gaps(const GRect& frame, const GRect& visible);

// Cuts the Dock along its long side to the Dock's own window: the candidates
// overlap it and are longer than 40.0 but shorter than 0.98 of the screen's
// side (the frame's width for a bottom Dock, the visible height for a side
// one); the shortest wins, the earliest among equals. No candidate: the Dock
// keeps the whole side.
GRect narrow_dock(const DockArea& dock, const GRect& frame, const GRect& visible,
                  std::span<const GRect> dock_windows);

// Both steps together.
std::optional<GRect> dock_rect(const GRect& frame, const GRect& visible, std::span<const GRect> dock_windows);

// "{w}x{h}@{x},{y}" with each number as its shortest exact decimal
// ("1920x1080@-1920,0").
std::string screen_name_fallback(const GRect& frame);

// Space reserved at the root window's edges by a panel (an X11 partial
// strut): thickness at each edge and the span along that edge, ends included.
struct Strut {
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
    double left_start_y = 0.0, left_end_y = 0.0;
    double right_start_y = 0.0, right_end_y = 0.0;
    double top_start_x = 0.0, top_end_x = 0.0;
    double bottom_start_x = 0.0, bottom_end_x = 0.0;
};

// A screen's work area: its frame minus what the struts reserve on it. All in
// root window coordinates; the root window is root_w × root_h.
GRect visible_area(const GRect& frame, double root_w, double root_h, std::span<const Strut> struts);

// The decorations a window manager draws around a client window
// (_NET_FRAME_EXTENTS): thickness at each side.
struct FrameExtents {
    double left = 0.0, right = 0.0, top = 0.0, bottom = 0.0;
};

// A top-level window's frame as seen on the screen: the client's rectangle
// grown by its decorations, but only while a window manager runs. One that
// was killed leaves its extents on the windows it managed, which then stand
// bare where their clients are.
GRect decorated_frame(const GRect& client, const std::optional<FrameExtents>& extents, bool window_manager_runs);

enum class WindowType { Normal, Dialog, Dock, Other };

// What the window list needs to know of one top-level window.
struct WindowFacts {
    WindowType type = WindowType::Normal;
    bool viewable = true;  // mapped, and so on the current workspace
    bool hidden = false;   // minimised
    bool own = false;      // belongs to this process
    double alpha = 1.0;
    GRect frame;           // decorations included
};

enum class WindowVerdict { Listed, Dock, Skipped };

// Listed: an ordinary window of another application, at least 40 × 40 points
// and not nearly transparent (alpha 0.01 or more). Dock: a visible panel,
// remembered to narrow the screens' Dock areas. Everything else is skipped.
WindowVerdict classify_window(const WindowFacts& facts);

// The overlay window of a screen: titled "Zuvano App", borderless,
// transparent, not resizable, shown without taking the focus, always on top,
// no shadow, unmanaged, exactly over the monitor.
WindowAttributes overlay_attributes(const Monitor& monitor);

// The corner radius, in points, of the top corners the running window
// manager draws, by its EWMH name (any case, surrounding blanks ignored):
// GNOME's mutter ("GNOME Shell", "Mutter") rounds them by 12 (libadwaita's
// windows; GTK 3's title bars use 8), KDE's KWin by 3 (Breeze), and
// Openbox, Xfwm4, i3, no window manager and any other draw them square (0).
double corner_radius_for_window_manager(std::string_view name);

}  // namespace zuvano

namespace zuvano {

// The scale the effects use from the X resources' "Xft.dpi" (dpi ÷ 96);
// 1.0 when it is missing or not a positive number.
double xft_dpi_scale(std::string_view resources);

}  // namespace zuvano
