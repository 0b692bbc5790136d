/*
 * Implements the platform rules as pure functions over GRect values, with no display calls. The
 * Dock is found in two steps: dock_from_gaps picks the first side whose gap between frame and work
 * area exceeds kDockGap, and narrow_dock trims that strip to the best-fitting panel window.
 * visible_area shrinks a frame by struts, decorated_frame grows a client by its extents, and
 * classify_window sorts windows.
 */
#include "platform/rules.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <charconv>

namespace zuvano {

namespace {

constexpr double kDockGap = 8.0;
constexpr double kDockWindowMin = 40.0;
constexpr double kDockWindowMaxShare = 0.98;
constexpr double kMinWindowSide = 40.0;
constexpr double kMinAlpha = 0.01;

// Strict comparisons: rectangles that only share an edge do not overlap.
bool overlaps(const GRect& a, const GRect& b) {
    return a.x < b.x + b.w && a.x + a.w > b.x && a.y < b.y + b.h && a.y + a.h > b.y;
}

// Does the inclusive span [start, end] meet the half-open [lo, hi)?
bool span_meets(double start, double end, double lo, double hi) { return start < hi && end >= lo; }

}  // namespace

std::optional<DockArea> dock_from_gaps(const GRect& f, const GRect& v) {
    // Checked bottom, then left, then right; only the first gap found is returned. Example: frame
    // {0,0,1920,1080} and visible {0,27,1920,1005} give a bottom gap of 1080 − 1032 = 48, so the
    // Dock is {0,1032,1920,48}; the 27 at the top plays no part.
    const double bottom = (f.y + f.h) - (v.y + v.h);
    if (bottom > kDockGap) return DockArea{DockSide::Bottom, {f.x, v.y + v.h, f.w, bottom}};
    const double left = v.x - f.x;
    if (left > kDockGap) return DockArea{DockSide::Left, {f.x, v.y, left, v.h}};
    const double right = (f.x + f.w) - (v.x + v.w);
    if (right > kDockGap) return DockArea{DockSide::Right, {v.x + v.w, v.y, right, v.h}};
    return std::nullopt;
}

GRect narrow_dock(const DockArea& dock, const GRect& frame, const GRect& visible,
                  std::span<const GRect> dock_windows) {
    const bool bottom = dock.side == DockSide::Bottom;
    const double side_length = bottom ? frame.w : visible.h;
    const GRect& d = dock.rect;
    const GRect* best = nullptr;
    double best_length = 0.0;
    for (const GRect& r : dock_windows) {
        const double length = bottom ? r.w : r.h;
        // The negated tests make a NaN length fail and be skipped; a panel spanning the whole
        // side, 1920 against 0.98 × 1920 = 1881.6, is skipped too.
        if (!overlaps(r, d) || !(length > kDockWindowMin) || !(length < kDockWindowMaxShare * side_length)) continue;
        if (!best || length < best_length) {
            best = &r;
            best_length = length;
        }
    }
    if (!best) return d;
    // Clipped along the long side only; the other axis keeps the strip's extent. Example: strip
    // {0,1032,1920,48} and window {660,1020,600,60} give {660,1032,600,48}.
    GRect cut = d;
    if (bottom) {
        cut.x = std::max(best->x, d.x);
        cut.w = std::min(best->x + best->w, d.x + d.w) - cut.x;
    } else {
        cut.y = std::max(best->y, d.y);
        cut.h = std::min(best->y + best->h, d.y + d.h) - cut.y;
    }
    return cut;
}

std::optional<GRect> dock_rect(const GRect& frame, const GRect& visible, std::span<const GRect> dock_windows) {
    const auto area = dock_from_gaps(frame, visible);
    if (!area) return std::nullopt;
    return narrow_dock(*area, frame, visible, dock_windows);
}

std::string screen_name_fallback(const GRect& f) { return fmt::format("{}x{}@{},{}", f.w, f.h, f.x, f.y); }

GRect visible_area(const GRect& f, double root_w, double root_h, std::span<const Strut> struts) {
    double left = f.x, top = f.y, right = f.x + f.w, bottom = f.y + f.h;
    for (const Strut& s : struts) {
        // An edge moves only when the frame reaches into that edge's reserved band of the root
        // window and the strut's span meets the frame. Example: root 3840 wide, right strut 48: a
        // frame at x 0, width 1920, ends before 3792 and keeps its edge; one at x 1920 gets right
        // = 3792.
        if (s.left > 0 && f.x < s.left && span_meets(s.left_start_y, s.left_end_y, f.y, f.y + f.h))
            left = std::max(left, s.left);
        if (s.right > 0 && f.x + f.w > root_w - s.right && span_meets(s.right_start_y, s.right_end_y, f.y, f.y + f.h))
            right = std::min(right, root_w - s.right);
        if (s.top > 0 && f.y < s.top && span_meets(s.top_start_x, s.top_end_x, f.x, f.x + f.w))
            top = std::max(top, s.top);
        if (s.bottom > 0 && f.y + f.h > root_h - s.bottom &&
            span_meets(s.bottom_start_x, s.bottom_end_x, f.x, f.x + f.w))
            bottom = std::min(bottom, root_h - s.bottom);
    }
    // A strut wider than the screen leaves nothing rather than a negative area.
    right = std::max(right, left);
    bottom = std::max(bottom, top);
    return {left, top, right - left, bottom - top};
}

GRect decorated_frame(const GRect& c, const std::optional<FrameExtents>& extents, bool window_manager_runs) {
    if (!extents || !window_manager_runs) return c;
    const FrameExtents& e = *extents;
    // Example: client {100,100,800,600} with extents left 1, right 1, top 37, bottom 1 gives
    // {99,63,802,638}.
    return {c.x - e.left, c.y - e.top, c.w + e.left + e.right, c.h + e.top + e.bottom};
}

WindowAttributes overlay_attributes(const Monitor& m) {
    WindowAttributes a;
    a.title = "Zuvano App";
    a.decorations = false;
    a.transparent = true;
    a.resizable = false;
    a.visible = true;
    a.active = false;
    a.always_on_top = true;
    a.shadow = false;
    a.override_redirect = true;
    a.x = m.x;
    a.y = m.y;
    a.w = m.w;
    a.h = m.h;
    return a;
}

double corner_radius_for_window_manager(std::string_view name) {
    constexpr double kGnome = 12.0;
    constexpr double kKde = 3.0;
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.remove_prefix(1);
    while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.remove_suffix(1);
    // Lowercased byte by byte, so only ASCII letters change; the cast keeps tolower defined for
    // bytes above 127.
    std::string lower(name);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "gnome shell" || lower == "mutter") return kGnome;
    if (lower == "kwin" || lower == "kwin_x11") return kKde;
    return 0.0;
}

WindowVerdict classify_window(const WindowFacts& w) {
    if (!w.viewable || w.hidden) return WindowVerdict::Skipped;
    // Docks are recognised before the own, alpha and size checks, so a thin, transparent or own
    // panel still narrows the Dock; the negated tests below also skip NaN values.
    if (w.type == WindowType::Dock) return WindowVerdict::Dock;
    if (w.type == WindowType::Other || w.own) return WindowVerdict::Skipped;
    if (!(w.alpha >= kMinAlpha)) return WindowVerdict::Skipped;
    if (!(w.frame.w >= kMinWindowSide) || !(w.frame.h >= kMinWindowSide)) return WindowVerdict::Skipped;
    return WindowVerdict::Listed;
}

}  // namespace zuvano

namespace zuvano {

double xft_dpi_scale(std::string_view resources) {
    constexpr std::string_view kKey = "Xft.dpi:";
    std::size_t start = 0;
    while (start < resources.size()) {
        std::size_t end = resources.find('\n', start);
        if (end == std::string_view::npos) end = resources.size();
        std::string_view line = resources.substr(start, end - start);
        start = end + 1;
        // Case-sensitive and anchored at the line's start: a line with leading blanks is passed
        // over.
        if (!line.starts_with(kKey)) continue;
        std::string_view value = line.substr(kKey.size());
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r')) {
            value.remove_suffix(1);
        }
        double dpi = 0.0;
        // from_chars ignores the locale, which a toolkit may have changed.
        const auto [end_of_number, error] = std::from_chars(value.data(), value.data() + value.size(), dpi);
        // Only the first Xft.dpi line decides: a bad value returns 1.0 without reading later
        // lines. Example: "Xft.dpi:\t144\r" gives 144 / 96 = 1.5; "144x" gives 1.0, since the
        // number must fill the value.
        if (error != std::errc{} || end_of_number != value.data() + value.size() || !std::isfinite(dpi) ||
            !(dpi > 0)) {
            return 1.0;
        }
        return dpi / 96.0;
    }
    return 1.0;
}

}  // namespace zuvano
