// The Aurora effect: the frost part's settings and lifecycle, the penguin, and
// the frame the aurora pass reads.
#include "effects/aurora.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "effects/caps.hpp"
#include "numeric.hpp"

namespace zuvano {

namespace {

constexpr float kAmountShare = 0.55f;     // of the snow amount the frost part gets
constexpr float kIntensityShare = 0.8f;   // of the intensity the frost part gets
constexpr float kFirstPenguin = 90.0f;    // s after the effect is created

// Penguin, in points (times the scene's scale) and seconds.
constexpr float kPenguinEnter = 30.0f;       // enters this far outside an edge
constexpr float kPenguinLeave = 40.0f;       // gone this far beyond either edge
constexpr float kPenguinPauseMin = 120.0f;   // s between one leaving and the next
constexpr float kPenguinPauseSpan = 120.0f;
constexpr float kPenguinSpeed = 150.0f;      // points/s, surging by ±40
constexpr float kPenguinSurge = 40.0f;
constexpr float kFlatten = 0.55f;            // floor snow left where it slid
constexpr float kPenguinSize = 15.0f;

// Sort key giving the IEEE total order of floats: -NaN < -inf < ... < -0 <
// +0 < ... < +inf < +NaN. Ties (equal keys) keep their order in a stable sort.
std::uint32_t total_order_key(float v) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

}  // namespace

AuroraEffect::AuroraEffect(std::uint64_t frost_rng, std::uint32_t frost_noise_seed, std::uint64_t penguin_seed)
    : frost(frost_rng, frost_noise_seed), penguin_rng{penguin_seed}, penguin_timer(kFirstPenguin) {
    frost.growth = false;
    frost.set_intensity(frost_intensity(aurora_intensity));
    frost.set_snow(frost_snow(raw_snow));
}

AuroraEffect AuroraEffect::from_core_seed(std::uint64_t s) {
    const std::uint32_t s32 = static_cast<std::uint32_t>(s);
    return AuroraEffect(s ^ 0x9E3779B97F4A79B5ull, s32 ^ 0x544Du, s ^ 0x9E3779B97F4A761Full);
}

SnowSettings AuroraEffect::frost_snow(const SnowSettings& raw) {
    SnowSettings derived = raw;
    derived.amount = raw.amount * kAmountShare;
    return derived;
}

float AuroraEffect::frost_intensity(float aurora) { return clamp01(kIntensityShare * aurora); }

void AuroraEffect::set_intensity(float value) {
    aurora_intensity = std::isnan(value) ? 0.0f : clamp01(value);
    frost.set_intensity(frost_intensity(aurora_intensity));
}

void AuroraEffect::set_snow(const SnowSettings& settings) {
    raw_snow = settings;
    // The frost part marks a band change for rebuilding and drops its icicles
    // when they are switched off.
    frost.set_snow(frost_snow(raw_snow));
}

bool AuroraEffect::special() {
    penguin_requested = true;
    return true;
}

void AuroraEffect::reset(const Scene& scene) {
    frost.set_snow(frost_snow(raw_snow));
    frost.reset(scene);
    // No frost: the pre-fill of the reset is taken back and nothing grows.
    frost.growth = false;
    std::fill(frost.live.values.begin(), frost.live.values.end(), 0.0f);
    penguin.active = false;
}

void AuroraEffect::step(const Scene& scene, float dt) {
    frost.step(scene, dt);
    step_penguin(scene, dt);
}

void AuroraEffect::step_penguin(const Scene& scene, float dt) {
    const float s = scene.scale;
    const float W = scene.width;
    if (!penguin.active) {
        penguin_timer -= dt;
        if (penguin_timer > 0.0f && !penguin_requested) return;
        penguin_requested = false;
        const float r1 = penguin_rng.next_f32();
        const float r2 = penguin_rng.next_f32();
        penguin_timer = kPenguinPauseSpan * r1 + kPenguinPauseMin;
        if (r2 < 0.5f) {
            penguin.direction = 1.0f;
            penguin.x = -kPenguinEnter * s;
        } else {
            penguin.direction = -1.0f;
            penguin.x = W + kPenguinEnter * s;
        }
        penguin.walk_time = 0.0;
        penguin.active = true;
    }

    const double t = penguin.walk_time + static_cast<double>(dt);
    const float tf = static_cast<float>(t);
    const float speed = (std::sin(2.0f * tf) * kPenguinSurge + kPenguinSpeed) * s;
    const float x0 = penguin.x;
    const float x1 = x0 + speed * penguin.direction * dt;

    // It flattens the floor snow it slid through, both ends included.
    if (Cap* floor = frost.caps.find(kFloorSurface)) {
        const float lo = std::min(x0, x1);
        const float hi = std::max(x0, x1);
        const float sp = frost.caps.spacing;
        for (std::size_t k = 0; k < floor->slots.size(); ++k) {
            const float sk = floor->owner.x + static_cast<float>(k) * sp;
            if (lo <= sk && sk <= hi) floor->slots[k] *= kFlatten;
        }
    }

    if (-kPenguinLeave * s < x1 && x1 < W + kPenguinLeave * s) {
        penguin.x = x1;
        penguin.walk_time = t;
    } else {
        penguin.active = false;
    }
}

void AuroraEffect::render(const Scene& scene, Frame& frame) {
    frost.render(scene, frame);

    // The aurora pass replaces the frost pass: no grid, its own parameters.
    frame.mode = FrameMode::Aurora;
    frame.grid.clear();
    frame.grid_cols = 0;
    frame.grid_rows = 0;
    frame.params.fill(0.0f);
    frame.params[0] = 0.45f + 0.55f * aurora_intensity;
    if (scene.cursor) {
        const float s = scene.scale;
        const Vec2 v = scene.cursor_velocity;
        const float speed = std::sqrt(v.x * v.x + v.y * v.y) / (800.0f * s);
        frame.params[2] = scene.cursor->x;
        frame.params[3] = scene.cursor->y;
        frame.params[4] = speed < 1.0f ? speed : 1.0f;  // NaN counts as full speed
        frame.params[5] = 1.0f;
    }

    render_glow(scene, frame);
    render_penguin(scene, frame);
}

void AuroraEffect::render_glow(const Scene& scene, Frame& frame) {
    frame.rects.clear();
    m_window_tops.clear();
    for (const Surface& top : scene.tops) {
        if (top.id != kDockSurface && top.id != kFloorSurface) m_window_tops.push_back(&top);
    }
    std::stable_sort(m_window_tops.begin(), m_window_tops.end(), [](const Surface* a, const Surface* b) {
        return total_order_key(a->y) < total_order_key(b->y);
    });

    // The windows with the highest visible tops, each once however many
    // pieces of its top are visible.
    std::int64_t noted[kMaxGlowRects];
    std::size_t count = 0;
    for (const Surface* top : m_window_tops) {
        if (count == kMaxGlowRects) break;
        if (std::find(noted, noted + count, top->id) != noted + count) continue;
        noted[count++] = top->id;
        if (const std::optional<Rect> owner = scene.surface_rect(top->id)) frame.rects.push_back(*owner);
    }
}

void AuroraEffect::render_penguin(const Scene& scene, Frame& frame) const {
    if (!penguin.active) return;
    const float s = scene.scale;
    const Cap* floor = frost.caps.find(kFloorSurface);
    const float d = floor ? floor->depth_at(penguin.x, frost.caps.spacing) : 0.0f;
    const float size = kPenguinSize * s;
    const float walk = static_cast<float>(penguin.walk_time);
    frame.instances.push_back({.pos = {penguin.x, scene.height - 0.6f * d - 0.55f * size},
                               .size = size,
                               .rot = 0.06f * std::sin(9.0f * walk),
                               .color = {1.0f, 1.0f, 1.0f, 1.0f},
                               .shape = Shape::Penguin,
                               .seed = penguin.direction,
                               .aux = walk,
                               .layer = kBehindEverything});
}

}  // namespace zuvano
