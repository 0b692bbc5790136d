/*
 * Turns the window list, the Dock and the screen size into the geometry effects read. set_windows
 * compares the incoming list with the stored one within half a pixel, records Gone and Moved
 * changes for old windows, stores the list and calls rebuild_surfaces. rebuild_surfaces cuts each
 * horizontal edge into visible pieces with subtract_interval. finish_step ends a fixed step by
 * clearing the changes and the dirty flag. The lookups map surface ids to rectangles, layers,
 * coverage and the drop of a rounded top edge near its ends.
 */
#include "scene.hpp"

#include <algorithm>
#include <cmath>

namespace zuvano {

namespace {

bool close(float a, float b) {
    // A NaN fails the comparison and so counts as different.
    return std::fabs(a - b) <= 0.5f;
}

bool same_dock(const std::optional<Rect>& a, const std::optional<Rect>& b) {
    if (a.has_value() != b.has_value()) return false;
    // Reached only when both are present or both absent; two absent Docks count as the same.
    return !a || same_rect(*a, *b);
}

bool any_covers(const std::vector<Surface>& list, std::int64_t id, float x) {
    return std::any_of(list.begin(), list.end(), [&](const Surface& s) { return s.id == id && s.covers(x); });
}

// Distance of x into a rounded corner (0 or less away from the corners), and
// whether x lies over one.
bool corner_reach(const Rect& o, float r, float x, float& e) {
    // The left corner is tested first, so when 2r equals the width a point in the middle counts as
    // left.
    if (x < o.x + r) {
        e = o.x + r - x;
        return true;
    }
    if (x > o.x + o.w - r) {
        e = x - (o.x + o.w - r);
        return true;
    }
    return false;
}

// Height of a corner arc of radius r above its lowest point, e into the corner.
float arc_rise(float r, float e) {
    // Clamping e to r makes a point beyond the arc, outside the rectangle, rise 0, so it gets the
    // full drop of r.
    const float m = std::min(e, r);
    return std::sqrt(std::max(r * r - m * m, 0.0f));
}

}  // namespace

bool same_rect(const Rect& a, const Rect& b) {
    return close(a.x, b.x) && close(a.y, b.y) && close(a.w, b.w) && close(a.h, b.h);
}

void subtract_interval(Intervals& list, float a, float b) {
    // Each interval yields at most two pieces, so cut in place from the back.
    for (std::size_t i = list.size(); i-- > 0;) {
        auto [c, d] = list[i];
        // Intervals that only touch the cut (c == b or d == a) are left whole.
        if (c >= b || d <= a) continue;
        const bool left = a > c;
        const bool right = d > b;
        if (left && right) {
            list[i] = {c, a};
            // Inserting after i leaves indices below i unchanged, and those are the ones still to
            // visit.
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(i) + 1, {b, d});
        } else if (left) {
            list[i] = {c, a};
        } else if (right) {
            list[i] = {b, d};
        } else {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

void Scene::set_windows(std::vector<WindowRect> new_windows, std::optional<Rect> new_dock) {
    // Ids are compared position by position, so a reordered stack counts as a change even if no
    // rectangle moved.
    bool unchanged = new_windows.size() == windows.size() && same_dock(dock, new_dock);
    for (std::size_t i = 0; unchanged && i < windows.size(); ++i) {
        unchanged = new_windows[i].id == windows[i].id &&
                    same_rect(new_windows[i].rect(), windows[i].rect());
    }
    if (unchanged) return;

    // Only old windows are recorded; a window new to the list adds no change record.
    for (const WindowRect& old : windows) {
        auto found = std::find_if(new_windows.begin(), new_windows.end(),
                                  [&](const WindowRect& w) { return w.id == old.id; });
        if (found == new_windows.end()) {
            changes.push_back({old.id, old.rect(), ChangeKind::Gone, {}});
        } else if (!same_rect(found->rect(), old.rect())) {
            changes.push_back({old.id, old.rect(), ChangeKind::Moved, found->rect()});
            // Starts a 0.6 s motion timer that finish_step runs down to 0.
            motion = 0.6f;
        }
    }

    windows = std::move(new_windows);
    dock = new_dock;
    rebuild_surfaces();
    dirty = true;
}

void Scene::rebuild_surfaces() {
    const float W = width;
    const float H = height;
    // Pieces narrower than 12 px at the current scale are dropped by append.
    const float m = 12.0f * scale;
    std::vector<Surface>& new_tops = m_tops_scratch;
    std::vector<Surface>& new_bottoms = m_bottoms_scratch;
    new_tops.clear();
    new_bottoms.clear();

    auto append = [&](std::vector<Surface>& out, std::int64_t id, float y) {
        for (auto [x0, x1] : m_spans) {
            if (x1 - x0 >= m) out.push_back({id, x0, x1, y});
        }
    };

    // Window tops, each cut by the windows in front of it and by the Dock.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowRect& w = windows[i];
        const float y = w.y;
        // Written negated so a NaN y is skipped too; tops at 0 or at the bottom edge give no
        // surface.
        if (!(y > 0.0f && y < H)) continue;
        m_spans.assign(1, {std::max(w.x, 0.0f), std::min(w.x + w.w, W)});
        // Only windows earlier in the list, those in front, can hide this top.
        for (std::size_t j = 0; j < i; ++j) {
            const WindowRect& f = windows[j];
            if (f.y <= y && y < f.y + f.h) subtract_interval(m_spans, f.x, f.x + f.w);
        }
        if (dock && dock->y <= y && y < dock->y + dock->h) {
            subtract_interval(m_spans, dock->x, dock->x + dock->w);
        }
        append(new_tops, static_cast<std::int64_t>(w.id), y);
    }

    // The Dock's own top is never cut and never clipped to the screen.
    if (dock && dock->y > 0.0f && dock->w >= m && dock->y < H) {
        new_tops.push_back({kDockSurface, dock->x, dock->x + dock->w, dock->y});
    }

    // Floor: a Dock reaching the bottom splits it; windows never cut it.
    if (dock && dock->y + dock->h >= H - 1.0f) {
        // With W = 2880 and a Dock at x 600, width 1700, the floor keeps [0, 600] and [2300,
        // 2880]. A Dock starting at 0 leaves a zero-width piece that append drops.
        m_spans.assign({{0.0f, dock->x}, {dock->x + dock->w, W}});
    } else {
        m_spans.assign(1, {0.0f, W});
    }
    append(new_tops, kFloorSurface, H);

    // Window bottoms; a window whose top lies up to 4 px below the edge still hides it.
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const WindowRect& w = windows[i];
        const float b = w.y + w.h;
        // Bottoms within 1 px of the screen's bottom edge give no surface.
        if (!(b > 0.0f && b < H - 1.0f)) continue;
        m_spans.assign(1, {std::max(w.x, 0.0f), std::min(w.x + w.w, W)});
        for (std::size_t j = 0; j < i; ++j) {
            const WindowRect& f = windows[j];
            if (f.y <= b + 4.0f && f.y + f.h > b) subtract_interval(m_spans, f.x, f.x + f.w);
        }
        if (dock && dock->y <= b + 4.0f && dock->y + dock->h > b) {
            subtract_interval(m_spans, dock->x, dock->x + dock->w);
        }
        append(new_bottoms, static_cast<std::int64_t>(w.id), b);
    }

    // Swapping hands the previous vectors back as scratch, so the next rebuild reuses their
    // storage.
    tops.swap(new_tops);
    bottoms.swap(new_bottoms);
}

void Scene::move_cursor(std::optional<Vec2> p, float dt) {
    if (!p) {
        cursor_velocity = {};
        cursor.reset();
        prev_cursor.reset();
        return;
    }
    if (prev_cursor && dt > 0.0f) {
        // Blends the new speed with the old at 0.6 to 0.4. From rest, a 10 px move in 1/30 s gives
        // 0.6 × 300 = 180 px/s.
        cursor_velocity = {0.6f * (p->x - prev_cursor->x) / dt + 0.39999998f * cursor_velocity.x,
                           0.6f * (p->y - prev_cursor->y) / dt + 0.39999998f * cursor_velocity.y};
    } else {
        cursor_velocity = {};
    }
    cursor = p;
    prev_cursor = p;
}

void Scene::finish_step() {
    time += static_cast<double>(kStepSeconds);
    changes.clear();
    dirty = false;
    motion = std::max(motion - kStepSeconds, 0.0f);
}

std::optional<Rect> Scene::surface_rect(std::int64_t id) const {
    // The floor is a zero-height rectangle lying on the bottom edge.
    if (id == kFloorSurface) return Rect{0.0f, height, width, 0.0f};
    if (id == kDockSurface) return dock;
    for (const WindowRect& w : windows) {
        if (w.id == static_cast<std::uint64_t>(id)) return w.rect();
    }
    return std::nullopt;
}

float Scene::surface_layer(std::int64_t id) const {
    if (id == kDockSurface) return 0.0f;
    if (id == kFloorSurface) return kBehindEverything;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        // Windows count from 1 because layer 0 is the Dock.
        if (windows[i].id == static_cast<std::uint64_t>(id)) return static_cast<float>(i + 1);
    }
    return kBehindEverything;
}

bool Scene::top_covers(std::int64_t id, float x) const { return any_covers(tops, id, x); }

bool Scene::bottom_covers(std::int64_t id, float x) const { return any_covers(bottoms, id, x); }

float clamp_radius(float corner_radius, float w, float h) {
    // With a radius of 10 and a 12 × 40 rectangle this gives 6; a negative radius gives 0.
    return std::max(std::min({corner_radius, w / 2.0f, h / 2.0f}), 0.0f);
}

float Scene::corner_radius_of(const Rect& r) const { return clamp_radius(corner_radius, r.w, r.h); }

float Scene::corner_lowering(const Rect& r, float x) const {
    const float rad = corner_radius_of(r);
    float e = 0.0f;
    if (!corner_reach(r, rad, x, e)) return 0.0f;
    // With a radius of 10 and x 4 px in from the left side, e = 6 and the rise is sqrt(100 − 36) =
    // 8, so the edge lies 2 px lower.
    return rad - arc_rise(rad, e);
}

float Scene::corner_lowering_from_side(const Rect& r, float x) const {
    const float rad = corner_radius_of(r);
    const float into = std::min(x - r.x, r.x + r.w - x);
    // The negated test also returns 0 for a NaN depth.
    if (!(into < rad)) return 0.0f;
    // rad − into is the depth from the corner's start, as in corner_lowering, but is computed from
    // the side.
    return rad - arc_rise(rad, rad - into);
}

float rounded_top(const Rect& r, float radius, float x) {
    float e = 0.0f;
    return corner_reach(r, radius, x, e) ? r.y + radius - arc_rise(radius, e) : r.y;
}

}  // namespace zuvano
