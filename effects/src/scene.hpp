// The scene: one screen as an effect sees it. The other applications'
// windows as rectangles in device pixels (origin top left, y down), the
// horizontal edges they leave visible, the window changes since the last
// step, the cursor and the simulated clock. What an effect draws is in
// frame.hpp.
//
// Nothing here fails: out-of-screen, empty, negative or NaN rectangles only
// give fewer surfaces or change records.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace zuvano {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

// An axis-aligned rectangle in pixels: top-left corner, width and height.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    friend bool operator==(const Rect&, const Rect&) = default;
};

// Two rectangles count as the same when no coordinate differs by more than
// half a pixel; a NaN coordinate always counts as different.
bool same_rect(const Rect& a, const Rect& b);

// One window of another application, as seen on this screen.
struct WindowRect {
    float x = 0.0f;
    float y = 0.0f;
    float w = 0.0f;
    float h = 0.0f;
    std::uint64_t id = 0;

    Rect rect() const { return {x, y, w, h}; }
};

// Surface ids that are not window numbers.
inline constexpr std::int64_t kDockSurface = -1;
inline constexpr std::int64_t kFloorSurface = -2;

// `Instance.layer` counts the occluders (the Dock, then the windows front to
// back) that may hide a sprite; this value puts it behind all of them.
inline constexpr float kBehindEverything = 1000000.0f;

// One visible piece of a horizontal edge.
struct Surface {
    std::int64_t id = 0;  // window number, kDockSurface or kFloorSurface
    float x0 = 0.0f;
    float x1 = 0.0f;
    float y = 0.0f;

    // Whether the piece spans x, ends included.
    bool covers(float x) const { return x0 <= x && x <= x1; }
};

enum class ChangeKind : std::uint32_t { Gone = 0, Moved = 1 };

// What happened to a window that was listed before a `set_windows` call.
struct WindowChange {
    std::uint64_t id = 0;
    Rect old_rect;
    ChangeKind kind = ChangeKind::Gone;
    Rect new_rect;  // meaningful only for ChangeKind::Moved
};

// A list of half-open (x0, x1) spans.
using Intervals = std::vector<std::pair<float, float>>;

// Removes the span a..b from every interval of the list, in place, keeping the
// pieces left to right. Touching spans do not cut.
void subtract_interval(Intervals& list, float a, float b);

// The fixed simulation step, s; the scene's clock advances by it widened to f64.
inline constexpr float kStepSeconds = 1.0f / 30.0f;

// The screen area the particle budgets are set for, points²: 1440 × 900.
inline constexpr float kReferenceArea = 1296000.0f;

struct Scene {
    std::vector<WindowRect> windows;    // front to back
    std::vector<Surface> tops;          // window tops, then the Dock top, then the floor
    std::vector<Surface> bottoms;       // window bottoms
    std::vector<WindowChange> changes;  // since the last step, in the order made
    float width = 0.0f;
    float height = 0.0f;
    Vec2 cursor_velocity;
    double time = 0.0;
    std::optional<Rect> dock;
    std::optional<Vec2> cursor;
    std::optional<Vec2> prev_cursor;
    float scale = 1.0f;
    float corner_radius = 0.0f;
    float motion = 0.0f;
    bool dirty = true;

    // Replaces the window list and the Dock when they changed (beyond half a
    // pixel), recording what happened to the old windows, and rebuilds the
    // surfaces. An unchanged list leaves the scene untouched, so small moves
    // accumulate against the stored values.
    void set_windows(std::vector<WindowRect> new_windows, std::optional<Rect> new_dock);

    // Recomputes `tops` and `bottoms` from the windows, the Dock and the size.
    void rebuild_surfaces();

    // The cursor moved to p (none: off this screen) over a frame of dt
    // seconds: the velocity is smoothed from the previous position, and is 0
    // on the first frame or when dt is 0.
    void move_cursor(std::optional<Vec2> p, float dt);

    // The bookkeeping after one fixed step: the clock advances, the change
    // records and the dirty flag are cleared, the motion timer runs down.
    void finish_step();

    // Lookups by surface id (a window number, kDockSurface or kFloorSurface).

    // The rectangle of the surface's object: the floor as a flat rectangle on
    // the bottom edge, the Dock, or the listed window; none when it is gone.
    std::optional<Rect> surface_rect(std::int64_t id) const;
    // The `Instance.layer` of things lying on or hanging from the surface: 0
    // for the Dock, the window's position counted from 1, else behind
    // everything (always so for the floor).
    float surface_layer(std::int64_t id) const;
    // Whether some visible piece of top (bottom) `id` spans x, ends included.
    bool top_covers(std::int64_t id, float x) const;
    bool bottom_covers(std::int64_t id, float x) const;

    // Rounded corners: windows and the Dock round theirs by `corner_radius`.

    // The radius of the corners of `r`: see clamp_radius.
    float corner_radius_of(const Rect& r) const;
    // How far the top edge of `r` lies below its straight top at x; 0 away
    // from the corners. x's depth into a corner is measured from where the
    // corner starts.
    float corner_lowering(const Rect& r, float x) const;
    // The same with the depth measured from the nearer side edge, which
    // rounds differently when the rectangle or x is not a whole number; the
    // Dandelions' seeds land by it.
    float corner_lowering_from_side(const Rect& r, float x) const;

private:
    // Scratch storage reused across rebuilds.
    std::vector<Surface> m_tops_scratch;
    std::vector<Surface> m_bottoms_scratch;
    Intervals m_spans;
};

// The radius of the rounded corners of a w × h rectangle: `corner_radius`, at
// most half its width or height, never negative.
float clamp_radius(float corner_radius, float w, float h);

// The height of the top edge of `r` at x, its corners rounded by `radius`
// (already clamped): r.y away from the corners, lower over them.
float rounded_top(const Rect& r, float radius, float x);

// Signed distance from (x, y) to `r` with its corners rounded by `radius`,
// negative inside. Inline: the frost and mist grids call it for every cell
// near a window.
inline float rounded_rect_distance(const Rect& r, float radius, float x, float y) {
    const float qx = std::fabs(x - (r.x + r.w / 2.0f)) - r.w / 2.0f + radius;
    const float qy = std::fabs(y - (r.y + r.h / 2.0f)) - r.h / 2.0f + radius;
    const float mx = std::max(qx, 0.0f);
    const float my = std::max(qy, 0.0f);
    return std::sqrt(mx * mx + my * my) + std::min(std::max(qx, qy), 0.0f) - radius;
}

}  // namespace zuvano
