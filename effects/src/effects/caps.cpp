/*
 * Keeps the snow lying on top surfaces and moves the flakes and clumps that fall onto it. Each
 * step, a flake or clump moves, and landing then looks for a top whose snow line its underside
 * crossed. splat adds the deposit to that surface's cap, which Caps::entry creates on first
 * landing. snow_line and depth_at read the caps and owner rectangles back.
 */
#include "effects/caps.hpp"

#include <algorithm>
#include <cmath>

#include "numeric.hpp"

namespace zuvano {

float Cap::depth_at(float x, float spacing) const {
    const float u = (x - owner.x) / spacing;
    // Written as !(u >= 0) so that a NaN u also gives depth 0.
    if (!(u >= 0.0f) || slots.empty()) return 0.0f;
    const float fi = std::floor(u);
    const std::size_t i = saturate_cast<std::size_t>(fi);
    // Example: owner.x 0, spacing 6, x 9 gives u 1.5, i 1, t 0.5, the mean of slots 1 and 2. From
    // the last slot onward its depth is held.
    if (i < slots.size() - 1) {
        const float t = u - fi;
        return slots[i] * (1.0f - t) + slots[i + 1] * t;
    }
    return slots.back();
}

Cap& Caps::entry(std::int64_t id, const Rect& owner) {
    auto it = by_id.find(id);
    if (it != by_id.end()) return it->second;
    // One slot per spacing plus one so both ends are covered: width 20 with spacing 6 gives
    // ceil(3.33) + 1 = 5 slots, at 0, 6, 12, 18 and 24.
    const float count = std::ceil(owner.w / spacing) + 1.0f;
    Cap cap;
    cap.slots.assign(saturate_cast<std::uint32_t>(count), 0.0f);
    cap.owner = owner;
    return by_id.emplace(id, std::move(cap)).first->second;
}

Cap* Caps::find(std::int64_t id) {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &it->second;
}

const Cap* Caps::find(std::int64_t id) const {
    auto it = by_id.find(id);
    return it == by_id.end() ? nullptr : &it->second;
}

std::optional<Rect> owner_rect(const Scene& scene, std::int64_t id) {
    // The floor is a zero-height rectangle along the bottom edge.
    if (id == kFloorSurface) return Rect{0.0f, scene.height, scene.width, 0.0f};
    if (id == kDockSurface) return scene.dock;
    for (const WindowRect& w : scene.windows) {
        if (w.id == static_cast<std::uint64_t>(id)) return w.rect();
    }
    return std::nullopt;
}

float owner_layer(const Scene& scene, std::int64_t id) {
    if (id == kDockSurface) return 0.0f;
    if (id == kFloorSurface) return kBehindEverything;
    for (std::size_t i = 0; i < scene.windows.size(); ++i) {
        // A window's layer is its list index plus one, so the first window is 1, just above the
        // Dock's 0.
        if (scene.windows[i].id == static_cast<std::uint64_t>(id)) return static_cast<float>(i + 1);
    }
    return kBehindEverything;
}

float clamp_radius(float corner_radius, float w, float h) {
    return std::max(std::min({corner_radius, w / 2.0f, h / 2.0f}), 0.0f);
}

namespace {

// Distance of x into a rounded corner (0 or less away from the corners), and
// whether x lies over one.
bool corner_reach(const Rect& o, float r, float x, float& e) {
    // e is how far x lies into the left or right rounded end, measured from where the arc meets
    // the straight top.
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

float arc_rise(float r, float e) {
    // e is capped at r, so x beyond the rectangle's side gets rise 0, the corner's full lowering
    // of r.
    const float m = std::min(e, r);
    return std::sqrt(std::max(r * r - m * m, 0.0f));
}

}  // namespace

float corner_lowering(const Rect& owner, float corner_radius, float x) {
    const float r = clamp_radius(corner_radius, owner.w, owner.h);
    float e = 0.0f;
    if (!corner_reach(owner, r, x, e)) return 0.0f;
    // Example: r 8 and x 2 right of the left edge give e 6, rise sqrt(64 - 36) = 5.29 and lowering
    // 2.71.
    return r - arc_rise(r, e);
}

float max_cap_depth(float intensity, float scale, float thickness) {
    // Runs from 0.55 to 1.0 of 26 points as intensity goes from 0 to 1, then scales with scene
    // scale and thickness.
    return (intensity * 0.45f + 0.55f) * 26.0f * scale * thickness;
}

float snow_line(const TopInfo& top, float corner_radius, float spacing, float x) {
    float base = top.surface->y;
    if (top.owner) {
        const Rect& o = *top.owner;
        const float r = clamp_radius(corner_radius, o.w, o.h);
        float e = 0.0f;
        // Without an owner the surface's own y is the base; with one, the owner's top edge,
        // dropping along the corner arc.
        base = corner_reach(o, r, x, e) ? o.y + r - arc_rise(r, e) : o.y;
    }
    const float depth = top.cap ? top.cap->depth_at(x, spacing) : 0.0f;
    return base - depth;
}

void splat(Caps& caps, std::int64_t id, const std::optional<Rect>& owner, float x, float amount,
           float limit) {
    if (!owner) return;
    Cap& cap = caps.entry(id, *owner);
    // Rounds to the nearest slot, so x up to half a spacing left of the cap still lands in slot 0,
    // because -0.0 passes the test.
    const float u = round_half_away((x - cap.owner.x) / caps.spacing);
    if (!(u >= 0.0f)) return;
    const std::size_t i = saturate_cast<std::size_t>(u);
    const std::size_t n = cap.slots.size();
    auto add = [&](std::size_t k, float q) { cap.slots[k] = std::min(cap.slots[k] + q, limit); };
    // When i equals n, only the last slot gets its quarter; for any larger i nothing is added.
    if (i >= 1 && i <= n) add(i - 1, 0.25f * amount);
    if (i < n) add(i, 0.5f * amount);
    if (i < n && i + 1 < n) add(i + 1, 0.25f * amount);
}

namespace {

// The first top surface, in list order, whose snow line lies between the
// underside's old and new heights at x; the splat goes there.
const TopInfo* landing(const FallContext& ctx, float x, float old_bottom, float new_bottom) {
    // The first match in list order wins, so the order of ctx.tops decides which of two
    // overlapping surfaces catches the snow.
    for (const TopInfo& top : *ctx.tops) {
        const Surface& s = *top.surface;
        if (!(s.x0 <= x && x <= s.x1)) continue;
        const float line = snow_line(top, ctx.scene->corner_radius, ctx.caps->spacing, x);
        if (old_bottom <= line && line <= new_bottom) return &top;
    }
    return nullptr;
}

float depth_limit(const FallContext& ctx, std::int64_t id) {
    return id == kFloorSurface ? kFloorDepthFactor * ctx.max_depth : ctx.max_depth;
}

}  // namespace

bool Flake::update(const FallContext& ctx, float dt) {
    const Scene& scene = *ctx.scene;
    const float s = scene.scale;
    // Target velocity: a sideways drift of 6 ± 14 points/s in the flake's own phase, and a fall
    // speed of 22 points/s plus 9 for each point of size.
    float tx = (6.0f + 14.0f * std::sin(ctx.drift + phase)) * s;
    float ty = (size / s * 9.0f + 22.0f) * s;
    if (scene.cursor) {
        const float dx = x - scene.cursor->x;
        const float dy = y - scene.cursor->y;
        const float g = std::sqrt(dx * dx + dy * dy);
        // The cursor pushes within 90 points, fading linearly to nothing at that radius. The 0.1
        // floor keeps dx / g from dividing by almost zero.
        if (0.1f < g && g < 90.0f * s) {
            const float h = 1.0f - g / (90.0f * s);
            tx += (scene.cursor_velocity.x * 0.35f + dx / g * 260.0f * s) * h;
            ty += (scene.cursor_velocity.y * 0.35f + dy / g * 260.0f * s) * h;
        }
    }
    // Eases toward the target independently of step length: at dt = 1/30, about 9.5 % of the gap
    // closes per step.
    const float ease = 1.0f - std::exp(-3.0f * dt);
    vx += (tx - vx) * ease;
    vy += (ty - vy) * ease;
    const float old_y = y;
    x += vx * dt;
    y += vy * dt;
    // Only a descending flake can land, tested at its y; a clump is tested at y + size, its
    // underside.
    if (vy > 0.0f) {
        if (const TopInfo* top = landing(ctx, x, old_y, y)) {
            const std::int64_t id = top->surface->id;
            splat(*ctx.caps, id, top->owner, x, size * 0.25f * ctx.speed, depth_limit(ctx, id));
            return false;
        }
    }
    // Kept while no lower than 10 points below the bottom and within 40 points past either side.
    return y < scene.height + 10.0f * s && -40.0f * s < x && x < scene.width + 40.0f * s;
}

bool Clump::update(const FallContext& ctx, float dt) {
    const Scene& scene = *ctx.scene;
    const float s = scene.scale;
    vy += 900.0f * s * dt;
    // Gravity is 900 points/s², and sideways damping of 1.5 per second is capped at 1 so vx never
    // reverses sign.
    vx = vx * (1.0f - std::min(1.5f * dt, 1.0f));
    const float old_y = y;
    x += vx * dt;
    y += vy * dt;
    life -= dt;
    if (vy > 0.0f) {
        if (const TopInfo* top = landing(ctx, x, old_y + size, y + size)) {
            const std::int64_t id = top->surface->id;
            splat(*ctx.caps, id, top->owner, x, 1.2f * size, depth_limit(ctx, id));
            return false;
        }
    }
    return life > 0.0f && y < scene.height + 20.0f * s;
}

}  // namespace zuvano
