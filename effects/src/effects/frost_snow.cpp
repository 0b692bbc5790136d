// The snow part of the Frost effect's step: the snow caps follow their owners, fall
// when an owner vanishes or changes width and shake off snow when dragged
// fast; caps are made for the visible tops and pre-filled in the first
// seconds; the cursor pushes snow off; steep caps slump; flakes are spawned
// and move; clumps move.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "effects/frost.hpp"
#include "noise.hpp"
#include "numeric.hpp"

namespace zuvano {

namespace {

constexpr float kClumpLife = 4.0f;
constexpr float kPrefillSeconds = 3.0f;
constexpr float kShakeSpeed = 150.0f;     // points/s below which a dragged cap keeps its snow
constexpr float kShakeRange = 1800.0f;    // points/s over which the shed share grows
constexpr float kMaxShake = 0.45f;        // share of every slot shed at the most
constexpr float kPushReach = 88.0f;       // points, cursor to the cap's line
constexpr float kPushRadius = 36.0f;      // points
constexpr float kSlumpSlope = 0.9f;       // steepest step between slots, × spacing

bool near(float a, float b) { return std::fabs(a - b) <= 0.5f; }

float slot_x(const Cap& cap, std::size_t k, float spacing) {
    return cap.owner.x + static_cast<float>(k) * spacing;
}

}  // namespace

void FrostEffect::step_snow(const Scene& scene, float dt) {
    follow_owners(scene, dt);
    make_caps(scene, dt);
    push_snow(scene, dt);
    slump();
    spawn_flakes(scene, dt);

    // Flakes and clumps land on the first top whose snow line they cross.
    m_tops.clear();
    for (const Surface& top : scene.tops) {
        TopInfo info;
        info.surface = &top;
        info.owner = scene.surface_rect(top.id);
        info.cap = caps.find(top.id);
        m_tops.push_back(info);
    }
    FallContext ctx;
    ctx.scene = &scene;
    ctx.tops = &m_tops;
    ctx.caps = &caps;
    // Reduced in double precision first, so the drift keeps moving smoothly
    // however long the effect runs.
    ctx.drift = static_cast<float>(std::fmod(0.7 * time, 2.0 * std::numbers::pi));
    ctx.max_depth = max_depth(scene);
    ctx.speed = snow.speed;
    std::erase_if(flakes, [&](Flake& f) { return !f.update(ctx, dt); });
    std::erase_if(clumps, [&](Clump& c) { return !update_clump(c, ctx, dt); });
}

void FrostEffect::follow_owners(const Scene& scene, float dt) {
    track_cap_owners(scene);
    drop_removed_caps(scene.scale);
    shake_dragged_caps(scene, dt);
}

// Caps follow their owner; those whose owner vanished or changed width
// come off into `m_removed_caps`, and the moves go to `m_cap_moves`.
void FrostEffect::track_cap_owners(const Scene& scene) {
    m_removed_caps.clear();
    m_cap_moves.clear();
    for (auto it = caps.by_id.begin(); it != caps.by_id.end();) {
        Cap& cap = it->second;
        const Rect o = cap.owner;
        const std::optional<Rect> now = scene.surface_rect(it->first);
        if (now && near(now->x, o.x) && near(now->y, o.y) && near(now->w, o.w) && near(now->h, o.h)) {
            ++it;
        } else if (now && near(now->w, o.w)) {
            cap.owner = *now;
            m_cap_moves.push_back({it->first, now->x - o.x, now->y - o.y});
            ++it;
        } else {
            m_removed_caps.push_back(std::move(cap));
            it = caps.by_id.erase(it);
        }
    }
}

// The snow of removed caps falls as clumps.
void FrostEffect::drop_removed_caps(float s) {
    for (const Cap& cap : m_removed_caps) {
        for (std::size_t k = 0; k < cap.slots.size(); ++k) {
            const float d = cap.slots[k];
            if (!(d > s)) continue;
            const float r1 = rng.next_f32();
            const float r2 = rng.next_f32();
            if (clumps.size() >= kMaxClumps) continue;
            Clump c;
            c.x = slot_x(cap, k, caps.spacing);
            c.y = cap.owner.y - 0.5f * d;
            c.vx = (20.0f * r1 - 10.0f) * s;
            c.vy = (20.0f * r2 - 5.0f) * s;
            c.size = std::clamp(0.5f * d, 2.0f * s, 7.0f * s);
            c.life = c.life0 = kClumpLife;
            c.layer = kBehindEverything;
            clumps.push_back(c);
        }
    }
}

// Caps dragged fast shake off part of their snow, thrown along the drag.
void FrostEffect::shake_dragged_caps(const Scene& scene, float dt) {
    const float s = scene.scale;
    for (const CapMove& move : m_cap_moves) {
        const float step = std::max(dt, 0.001f);
        const float vx = move.dx / step;
        const float vy = move.dy / step;
        const float speed = std::sqrt(vx * vx + vy * vy);
        const float f = std::min(std::max((speed - kShakeSpeed * s) / (kShakeRange * s), 0.0f), kMaxShake);
        if (f == 0.0f) continue;
        Cap* cap = caps.find(move.id);
        if (!cap) continue;
        const float layer = scene.surface_layer(move.id);
        const Rect& o = cap->owner;
        m_shake_points.clear();
        for (std::size_t k = 0; k < cap->slots.size(); ++k) {
            const float d = cap->slots[k];
            const float q = f * d;
            if (!(q >= 0.4f * s)) continue;
            cap->slots[k] -= q;
            const float sk = slot_x(*cap, k, caps.spacing);
            const float lowered = scene.corner_lowering(o, sk);
            m_shake_points.push_back({sk, o.y + lowered - d - 0.5f * q, q});
        }
        for (const ShakePoint& p : m_shake_points) {
            const float r1 = rng.next_f32();
            const float r2 = rng.next_f32();
            if (clumps.size() >= kMaxClumps) continue;
            Clump c;
            c.x = p.x;
            c.y = p.y;
            c.vx = (24.0f * r1 - 12.0f) * s + 0.25f * vx;
            c.vy = 20.0f * r2 * s + 0.25f * vy;
            c.size = std::clamp(0.7f * p.q + 1.2f * s, 1.8f * s, 6.0f * s);
            c.life = c.life0 = kClumpLife;
            c.layer = layer;
            clumps.push_back(c);
        }
    }
}

void FrostEffect::make_caps(const Scene& scene, float dt) {
    // A cap for every visible top, and in the first seconds an uneven
    // thin layer of snow on it.
    const float s = scene.scale;
    const float M = max_depth(scene);
    for (const Surface& top : scene.tops) {
        const std::optional<Rect> owner = scene.surface_rect(top.id);
        if (!owner) continue;
        Cap& cap = caps.entry(top.id, *owner);
        if (!(early_time < kPrefillSeconds)) continue;
        const float row = static_cast<float>(static_cast<std::uint64_t>(top.id) % 997u) * 0.37f;
        for (std::size_t k = 0; k < cap.slots.size(); ++k) {
            const float x = slot_x(cap, k, caps.spacing);
            if (!(top.x0 <= x && x <= top.x1)) continue;
            const float n = noise2(noise_seed, x / (40.0f * s), row, 2);
            const float fill = (1.2f * (n * n) + 0.15f) * M * 0.2f;
            float& slot = cap.slots[k];
            if (slot < fill) slot = std::min(slot + (n + 0.5f) * 3.0f * s * dt, fill);
        }
    }
}

void FrostEffect::push_snow(const Scene& scene, float dt) {
    // The cursor pushes snow off the caps near it.
    if (!scene.cursor) return;
    const float s = scene.scale;
    const Vec2 cur = *scene.cursor;
    const float radius = kPushRadius * s;
    for (auto& [id, cap] : caps.by_id) {
        float y = cap.owner.y;
        if (id == kDockSurface) {
            if (!scene.dock) continue;
            y = scene.dock->y;
        }
        if (!(std::fabs(y - cur.y) <= kPushReach * s)) continue;
        for (std::size_t k = 0; k < cap.slots.size(); ++k) {
            float& d = cap.slots[k];
            const float dx = slot_x(cap, k, caps.spacing) - cur.x;
            const float dy = y - 0.5f * d - cur.y;
            const float delta = std::sqrt(dx * dx + dy * dy);
            if (delta < radius) d = std::max(d - (1.0f - delta / radius) * 30.0f * s * dt, 0.0f);
        }
    }
}

void FrostEffect::slump() {
    // No step between two slots steeper than 0.9; the volume is kept.
    const float limit = kSlumpSlope * caps.spacing;
    for (auto& [id, cap] : caps.by_id) {
        std::vector<float>& sl = cap.slots;
        for (std::size_t i = 0; i + 1 < sl.size(); ++i) {
            const float diff = sl[i] - sl[i + 1];
            if (std::fabs(diff) > limit) {
                const float m = std::copysign((std::fabs(diff) - limit) * 0.5f, diff);
                sl[i] -= m;
                sl[i + 1] += m;
            }
        }
    }
}

void FrostEffect::spawn_flakes(const Scene& scene, float dt) {
    // New flakes above the screen at N / 8 per second until N exist.
    const float s = scene.scale;
    const std::size_t N = std::min<std::size_t>(flake_budget(scene), kMaxFlakes);
    if (flakes.size() >= N) return;
    flake_accumulator += static_cast<float>(N) * dt * 0.125f;
    while (flake_accumulator >= 1.0f && flakes.size() < N) {
        flake_accumulator -= 1.0f;
        const float r1 = rng.next_f32();
        const float r2 = rng.next_f32();
        const float r3 = rng.next_f32();
        flakes.push_back({(1.1f * r1 - 0.05f) * scene.width, -10.0f * s, 0.0f, (25.0f + 30.0f * r2) * s,
                          (1.6f + 3.2f * (r2 * r2)) * s, 100.0f * r3});
    }
}

}  // namespace zuvano
