// The Frost effect's step after the snow: the snowplow clearing the floor cap,
// the icicles under window bottoms, and the motion of drops and shards.
#include <algorithm>
#include <cmath>

#include "effects/frost.hpp"
#include "numeric.hpp"

namespace zuvano {

namespace {

constexpr float kPlowSize = 36.0f;          // S, points
constexpr float kPlowSpeed = 115.0f;        // points/s
constexpr float kPlowFill = 0.45f;          // floor fill share that calls the plow
constexpr float kPlowRest = 60.0f;          // s between automatic runs
constexpr float kScoop = 0.92f;             // share of a slot the blade takes
constexpr float kPlowLeaves = 1.2f;         // points of snow left behind the blade
constexpr float kMaxHeap = 30.4f;           // points
constexpr int kMaxThrows = 3;
constexpr float kPuffRate = 5.0f;           // puffs/s
constexpr float kPuffLife = 1.6f;
constexpr float kClumpLife = 4.0f;

constexpr float kLooseSpeed = 500.0f;       // points/s before icicles come loose
constexpr float kLooseRange = 2500.0f;      // points/s over which the chance grows
constexpr float kMaxLooseChance = 0.35f;    // per step
constexpr float kMaxFallSpeed = 400.0f;     // points/s of a falling icicle
constexpr float kEarlySeconds = 8.0f;       // icicles start and grow faster before this
constexpr float kMeltReach = 28.0f;         // points from the tip
constexpr float kMeltRate = 40.0f;          // points/s
constexpr float kDropLife = 1.2f;

float vec_length(float x, float y) { return std::sqrt(x * x + y * y); }

}  // namespace

float plow_heap(float carried, float scale) {
    return std::min(std::sqrt(0.5f * carried), kMaxHeap * scale);
}

float plow_size(float scale) { return kPlowSize * scale; }

void FrostEffect::step_plow(const Scene& scene, float dt) {
    if (!plow) start_plow(scene, dt);
    if (plow) drive_plow(scene, dt);
    const float s = scene.scale;
    for (PlowPuff& puff : puffs) {
        puff.x += puff.vx * dt;
        puff.y += puff.vy * dt;
        puff.size += 6.0f * s * dt;
        puff.life -= dt;
    }
    std::erase_if(puffs, [](const PlowPuff& puff) { return !(puff.life > 0.0f); });
}

// A run starts when asked for, or on its own once the rest is over and the
// floor cap is deep enough; it comes in from a side chosen at random.
void FrostEffect::start_plow(const Scene& scene, float dt) {
    const float S = plow_size(scene.scale);
    plow_timer -= dt;
    bool start = false;
    if (plow_requested) {
        plow_requested = false;
        start = true;
    } else if (plow_timer <= 0.0f && snow.auto_plow) {
        start = floor_fill(scene) >= kPlowFill;
    }
    if (start) {
        const float r = rng.next_f32();
        Plow p;
        p.direction = r < 0.5f ? 1.0f : -1.0f;
        p.x = r < 0.5f ? -1.2f * S : scene.width + 1.2f * S;
        p.speed = kPlowSpeed * scene.scale;
        plow = p;
    }
}

// One step of the running plow: the blade scoops the floor cap, throws clumps
// ahead of the heap and puffs exhaust; the run ends off the far edge.
void FrostEffect::drive_plow(const Scene& scene, float dt) {
    const float s = scene.scale;
    const float W = scene.width;
    const float H = scene.height;
    const float S = plow_size(s);
    Plow& p = *plow;
    const float dir = p.direction;
    const float x1 = p.x + p.speed * dir * dt;
    const float front0 = p.x + S * dir;
    const float front1 = x1 + S * dir;
    const int throws = scoop_floor(p, std::min(front0, front1), std::max(front0, front1), front1, s);
    const float T = plow_heap(p.carried, s);
    throw_clumps(std::min(throws, kMaxThrows), front1, T, dir, s, H);
    p.puff_accumulator += kPuffRate * dt;
    while (p.puff_accumulator >= 1.0f) {
        p.puff_accumulator -= 1.0f;
        if (puffs.size() >= kMaxPuffs) continue;
        const float u1 = rng.next_f32();
        const float u2 = rng.next_f32();
        PlowPuff puff;
        puff.x = x1 - 0.55f * S * dir;
        puff.y = H - 40.0f * s;
        puff.vx = -dir * (5.0f + 20.0f * u1) * s;
        puff.vy = -(25.0f + 20.0f * u2) * s;
        puff.size = 3.0f * s;
        puff.life = puff.life0 = kPuffLife;
        puff.layer = kBehindEverything;
        puffs.push_back(puff);
    }
    // Puffs move after this; the run ends once the truck and its heap are off
    // the far edge.
    const bool gone = dir > 0.0f ? x1 - S > W + 2.0f * T : x1 + S < -2.0f * T;
    if (gone) {
        plow.reset();
        plow_timer = kPlowRest;
    } else {
        p.x = x1;
    }
}

// The blade sweeping from lo to hi takes most of each floor slot it passes
// into the plow's load and leaves a thin layer behind it. Returns how many
// slots gave enough snow to throw a clump.
int FrostEffect::scoop_floor(Plow& p, float lo, float hi, float front, float s) {
    int throws = 0;
    Cap* floor = caps.find(kFloorSurface);
    if (!floor) return throws;
    for (std::size_t k = 0; k < floor->slots.size(); ++k) {
        const float sk = floor->owner.x + static_cast<float>(k) * caps.spacing;
        float& slot = floor->slots[k];
        if (lo <= sk && sk < hi && slot > 0.0f) {
            const float scoop = kScoop * slot;
            p.carried += scoop * caps.spacing;
            slot -= scoop;
            if (scoop > 2.0f * s) ++throws;
        } else if ((sk - front) * p.direction < 0.0f) {
            slot = std::min(slot, kPlowLeaves * s);
        }
    }
    return throws;
}

// Clumps thrown up from the front of a heap `T` high; each throw takes its
// draws even when the clump list is full.
void FrostEffect::throw_clumps(int throws, float front, float T, float dir, float s, float H) {
    for (int i = 0; i < throws; ++i) {
        if (!(rng.next_f32() < 0.6f)) continue;
        const float u2 = rng.next_f32();
        const float u3 = rng.next_f32();
        const float u4 = rng.next_f32();
        const float u5 = rng.next_f32();
        const float u6 = rng.next_f32();
        if (clumps.size() >= kMaxClumps) continue;
        Clump c;
        c.x = front + u2 * T * dir;
        c.y = H - (0.5f + 0.5f * u3) * T;
        c.vx = (40.0f + 100.0f * u4) * dir * s;
        c.vy = -(80.0f + 120.0f * u5) * s;
        c.size = (1.5f + 2.0f * u6) * s;
        c.life = c.life0 = kClumpLife;
        c.layer = kBehindEverything;
        clumps.push_back(c);
    }
}

float FrostEffect::floor_fill(const Scene& scene) const {
    // Mean depth of the floor-cap slots on the visible floor, as a share of
    // the floor's limit; 0 without a floor cap or a visible floor.
    const Cap* floor = caps.find(kFloorSurface);
    if (!floor || floor->slots.empty() || scene.tops.empty()) return 0.0f;
    float sum = 0.0f;
    std::size_t visible = 0;
    for (std::size_t k = 0; k < floor->slots.size(); ++k) {
        const float sk = floor->owner.x + static_cast<float>(k) * caps.spacing;
        for (const Surface& top : scene.tops) {
            if (top.id == kFloorSurface && top.x0 <= sk && sk <= top.x1) {
                sum += floor->slots[k];
                ++visible;
                break;
            }
        }
    }
    if (visible == 0) return 0.0f;
    return sum / static_cast<float>(visible) / (kFloorDepthFactor * max_depth(scene));
}

void FrostEffect::step_icicles(const Scene& scene, float dt) {
    release_icicles(scene, dt);
    shatter_falling_icicles(scene.scale);
    if (snow.icicles) start_icicles(scene, dt);
    melt_and_grow_icicles(scene, dt);
}

// Icicles follow their owner; they come loose when it moves fast and fall
// when it vanishes or changes size. What falls goes to `m_falling`.
void FrostEffect::release_icicles(const Scene& scene, float dt) {
    const float s = scene.scale;
    m_falling.clear();
    std::erase_if(icicles, [&](Icicle& ice) {
        const Rect o = ice.owner;
        const std::optional<Rect> now = scene.surface_rect(ice.id);
        auto near = [](float a, float b) { return std::fabs(a - b) <= 0.5f; };
        if (now && near(now->x, o.x) && near(now->y, o.y) && near(now->w, o.w) && near(now->h, o.h)) return false;
        if (now && near(now->w, o.w) && near(now->h, o.h)) {
            ice.owner = *now;
            const float step = std::max(dt, 0.001f);
            const float vx = (now->x - o.x) / step;
            const float vy = (now->y - o.y) / step;
            const float p = std::max((vec_length(vx, vy) - kLooseSpeed * s) / (kLooseRange * s), 0.0f);
            const float u = rng.next_f32();
            if (!(std::min(kMaxLooseChance, p) > u)) return false;
            m_falling.push_back({now->x + ice.x_offset, now->y + now->h + 0.5f * ice.length, 0.4f * vx, 0.4f * vy,
                                 ice.length, scene.surface_layer(ice.id)});
            return true;
        }
        m_falling.push_back({o.x + ice.x_offset, o.y + o.h + 0.5f * ice.length, 0.0f, 0.0f, ice.length,
                             kBehindEverything});
        return true;
    });
}

// Loose icicles become shards; stubs vanish.
void FrostEffect::shatter_falling_icicles(float s) {
    for (const FallingIcicle& f : m_falling) {
        if (!(f.length > 2.0f * s)) continue;
        float vx = f.vx;
        float vy = f.vy;
        const float speed = vec_length(vx, vy);
        const float most = kMaxFallSpeed * s;
        if (speed > most) {
            vx *= most / speed;
            vy *= most / speed;
        }
        if (shards.size() >= kMaxShards) continue;
        const float r1 = rng.next_f32();
        const float r2 = rng.next_f32();
        const float r3 = rng.next_f32();
        const float r4 = rng.next_f32();
        Shard shard;
        shard.x = f.x;
        shard.y = f.y;
        shard.vx = vx + (30.0f * r2 - 15.0f) * s;
        shard.vy = vy;
        shard.rot = 0.3f * r3 - 0.15f;
        shard.spin = 4.0f * r4 - 2.0f;
        shard.size = std::max(0.4f * f.length, 3.0f * s);
        shard.life = shard.life0 = 1.2f + 0.8f * r1;
        shard.layer = f.layer;
        shards.push_back(shard);
    }
}

// New icicles along the visible bottoms, up to a count per window.
void FrostEffect::start_icicles(const Scene& scene, float dt) {
    const float s = scene.scale;
    const bool early = early_time < kEarlySeconds;
    for (const Surface& bottom : scene.bottoms) {
        const std::optional<Rect> owner = scene.surface_rect(bottom.id);
        if (!owner) continue;
        const Rect& o = *owner;
        const std::uint32_t limit =
            saturate_cast<std::uint32_t>((intensity * 0.6f + 0.4f) * o.w / (34.0f * s));
        const auto same = [&](const Icicle& ice) { return ice.id == bottom.id; };
        if (static_cast<std::size_t>(std::count_if(icicles.begin(), icicles.end(), same)) >= limit) continue;
        const float chance = dt * (early ? 12.0f : 1.5f);
        if (!(rng.next_f32() < chance)) continue;
        const float lo = std::max(bottom.x0, o.x + corner_radius + 3.0f * s);
        const float hi = std::max(std::min(bottom.x1, o.x + o.w - corner_radius - 3.0f * s), lo);
        const float r2 = rng.next_f32();
        const float r3 = rng.next_f32();
        const float r4 = rng.next_f32();
        Icicle ice;
        ice.owner = o;
        ice.id = bottom.id;
        ice.x_offset = lo + r2 * (hi - lo) - o.x;
        ice.length = 0.0f;
        ice.max_length = (30.0f * (r3 * r3) + 6.0f) * s;
        ice.seed = 100.0f * r4;
        icicles.push_back(ice);
    }
}

// Icicles melt near the cursor, dripping, and grow otherwise; then the drops
// start from the melting tips.
void FrostEffect::melt_and_grow_icicles(const Scene& scene, float dt) {
    const float s = scene.scale;
    const bool early = early_time < kEarlySeconds;
    m_drop_tips.clear();
    const float growth_rate = (1.5f * intensity + 1.2f) * s * dt * (early ? 4.0f : 1.0f);
    for (Icicle& ice : icicles) {
        const float tx = ice.owner.x + ice.x_offset;
        const float ty = ice.owner.y + ice.owner.h + ice.length;
        const bool melting =
            scene.cursor && vec_length(scene.cursor->x - tx, scene.cursor->y - ty) < kMeltReach * s + 0.5f * ice.length;
        if (melting) {
            if (ice.length > 2.0f * s && rng.next_f32() < 6.0f * dt) m_drop_tips.push_back({tx, ty});
            ice.length = std::max(ice.length - kMeltRate * s * dt, 0.0f);
        } else if (ice.length < ice.max_length) {
            ice.length = std::min(ice.length + growth_rate, ice.max_length);
        }
    }
    for (const CellPoint& tip : m_drop_tips) {
        if (drops.size() >= kMaxDrops) break;
        Drop drop;
        drop.x = tip.x;
        drop.y = tip.y;
        drop.size = 2.2f * s;
        drop.life = drop.life0 = kDropLife;
        drop.layer = kBehindEverything;
        drops.push_back(drop);
    }
}

void FrostEffect::step_drops_and_shards(const Scene& scene, float dt) {
    const float s = scene.scale;
    const float H = scene.height;
    std::erase_if(drops, [&](Drop& d) {
        d.vy += 900.0f * s * dt;
        d.x += d.vx * dt;
        d.y += d.vy * dt;
        d.life -= dt;
        return !(d.life > 0.0f && d.y < H);
    });
    std::erase_if(shards, [&](Shard& sh) {
        sh.vy += 1300.0f * s * dt;
        sh.x += sh.vx * dt;
        sh.y += sh.vy * dt;
        sh.rot += sh.spin * dt;
        sh.life -= dt;
        // 20 pixels, not points: shards leave just below the screen at any scale.
        return !(sh.life > 0.0f && sh.y < H + 20.0f);
    });
}

}  // namespace zuvano
