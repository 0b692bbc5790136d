// The mist's density field (reset, target, drift, relaxation, cursor wipe),
// the order of one step, and the frame. The webs, mushrooms, spiders, the
// hedgehog and the particles are in mist_life.cpp.
#include "effects/mist.hpp"

#include <algorithm>
#include <cmath>

#include "noise.hpp"
#include "numeric.hpp"

namespace zuvano {

namespace {

constexpr float kCellPoints = 16.0f;   // side of a density cell, × scale
constexpr std::size_t kTargetWindows = 12;
constexpr float kRebuildInterval = 0.4f;  // s between target rebuilds at most

// A fresh mist's first webs are partly woven, and it starts with a few
// mushrooms, more at a higher intensity.
constexpr float kFirstWeaveMin = 0.3f;
constexpr float kFirstWeaveSpread = 0.5f;
constexpr float kFirstMushrooms = 4.0f;       // at intensity 0,
constexpr float kFirstMushroomsGain = 6.0f;   // this many more at intensity 1

// The density the mist settles to: thin over the upper kClearTop of the
// screen, rising smoothly below it from kThinMist to kThinMist + kFloorMist
// at the bottom. Around a window: dense along its top, thin over it and a
// halo that fades out kHaloCells away.
constexpr float kClearTop = 0.35f;      // share of the screen's height
constexpr float kThinMist = 0.06f;
constexpr float kFloorMist = 0.74f;
constexpr float kHaloCells = 5.0f;
constexpr float kTopCells = 2.0f;       // the band above a window's top, in cells
constexpr float kAlongTop = 0.9f;       // at least this dense there
constexpr float kOverWindow = 0.22f;    // share of the density kept over a window,
constexpr float kOverWindowAdd = 0.04f; // plus this
constexpr float kHalo = 0.78f;          // at a window's edge

// Drift: the wind blows at kWindMin to kWindMin + kWindSpread × scale px/s,
// each row at kRowWindMin to kRowWindMin + kRowWindSpread times it, both
// changing slowly with noise over time (and, the rows, down the screen).
constexpr float kWindMin = 12.0f;
constexpr float kWindSpread = 14.0f;
constexpr double kWindChange = 0.03;   // noise per s
constexpr double kRowChange = 0.01;    // noise per s
constexpr float kRowStep = 0.21f;      // noise per row
constexpr float kRowWindMin = 0.7f;
constexpr float kRowWindSpread = 0.6f;
constexpr float kSmoothing = 0.25f;    // share of the way to the mean of the rows above and below

constexpr float kRelaxRate = 0.14f;    // 1/s, towards the target
constexpr float kWipeReach = 120.0f;   // × scale
constexpr float kWipeRate = 7.0f;      // 1/s, at the cursor

// Half-open cell range [lo, hi) covering lo_px..hi_px along an axis of `count` cells.
struct CellRange {
    std::size_t lo = 0;
    std::size_t hi = 0;
};
CellRange cell_range(float lo_px, float hi_px, float cell, std::size_t count) {
    const auto lo = std::max<std::int64_t>(saturate_cast<std::int64_t>(std::floor(lo_px / cell)), 0);
    const auto hi = std::min<std::int64_t>(saturate_cast<std::int64_t>(std::ceil(hi_px / cell)),
                                           static_cast<std::int64_t>(count));
    if (hi <= lo) return {};
    return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

bool inside(const WindowRect& w, float x, float y) {
    return w.x <= x && x < w.x + w.w && w.y <= y && y < w.y + w.h;
}

}  // namespace

MistEffect::MistEffect(std::uint64_t rng_state, std::uint32_t seed) : rng{rng_state}, noise_seed(seed) {}

void MistEffect::set_intensity(float value) {
    // clamp01 passes a NaN through, and a NaN intensity would reach the
    // float-to-count conversions of reset and the spider count.
    intensity = std::isnan(value) ? 0.0f : clamp01(value);
}

bool MistEffect::special() {
    hedgehog_requested = true;
    return true;
}

void MistEffect::reset(const Scene& scene) {
    m_scale = scene.scale;
    const float cell = kCellPoints * scene.scale;
    const std::size_t cols = std::max<std::size_t>(saturate_cast<std::size_t>(std::ceil(scene.width / cell)), 1);
    const std::size_t rows = std::max<std::size_t>(saturate_cast<std::size_t>(std::ceil(scene.height / cell)), 1);
    live = Grid::filled(cols, rows, cell);

    target_density(scene);
    live.values = target;
    scratch.assign(cols * rows, 0.0f);

    rebuild_pending = false;
    webs.clear();
    mushrooms.clear();
    spiders.clear();
    mist_particles.clear();
    hedgehog.reset();

    // The first webs are already partly woven.
    update_webs(scene);
    for (Web& web : webs) web.progress = kFirstWeaveMin + kFirstWeaveSpread * rng.next_f32();

    const int first = static_cast<int>(std::floor(kFirstMushrooms + kFirstMushroomsGain * intensity));
    for (int i = 0; i < first; ++i) spawn_mushroom(scene, true);
}

void MistEffect::target_density(const Scene& scene) {
    const std::size_t cols = live.cols;
    const std::size_t rows = live.rows;
    const float cell = live.cell;
    target.resize(cols * rows);

    // Thin over the upper part of the screen, rising smoothly to the bottom.
    for (std::size_t r = 0; r < rows; ++r) {
        float g = std::clamp((static_cast<float>(r) + 0.5f) * cell / scene.height, 0.0f, 1.0f);
        g = std::clamp((g - kClearTop) / (1.0f - kClearTop), 0.0f, 1.0f);
        const float v = kThinMist + kFloorMist * (g * g) * (3.0f - 2.0f * g);
        std::fill_n(target.begin() + static_cast<std::ptrdiff_t>(r * cols), cols, v);
    }

    // Thin over each window, dense along its top, a halo around it; a window
    // covered by one in front keeps the front one's values there.
    const std::size_t n = std::min(scene.windows.size(), kTargetWindows);
    const float margin = kHaloCells * cell;
    for (std::size_t j = 0; j < n; ++j) {
        const WindowRect& w = scene.windows[j];
        const float radius = scene.corner_radius_of(w.rect());
        const CellRange rr = cell_range(w.y - margin, w.y + w.h + margin, cell, rows);
        const CellRange cr = cell_range(w.x - margin, w.x + w.w + margin, cell, cols);
        for (std::size_t r = rr.lo; r < rr.hi; ++r) {
            const float cy = live.centre_y(r);
            for (std::size_t c = cr.lo; c < cr.hi; ++c) {
                const float cx = live.centre_x(c);
                bool covered = false;
                for (std::size_t i = 0; i < j && !covered; ++i) covered = inside(scene.windows[i], cx, cy);
                if (covered) continue;

                float& value = target[r * cols + c];
                const float above = w.y - cy;
                if (w.x < cx && cx < w.x + w.w && 0.0f < above && above < kTopCells * cell) {
                    value = std::max(value, kAlongTop);
                    continue;
                }
                const float d = rounded_rect_distance(w.rect(), radius, cx, cy);
                if (d < 0.0f) {
                    value = std::min(value, kOverWindow * value + kOverWindowAdd);
                } else {
                    value = std::max(value, kHalo * (1.0f - d / margin));
                }
            }
        }
    }
}

void MistEffect::step(const Scene& scene, float dt) {
    m_scale = scene.scale;
    time += static_cast<double>(dt);
    if (scene.dirty) update_webs(scene);

    step_webs(scene, dt);
    step_mushrooms(scene, dt);
    step_spiders(scene, dt);
    step_hedgehog(scene, dt);
    step_particles(scene, dt);

    // A change after a quiet spell is taken at once; changes in quick
    // succession at most every 0.4 s.
    if (scene.dirty) rebuild_pending = true;
    since_rebuild += dt;
    if (since_rebuild > kRebuildInterval && rebuild_pending) {
        target_density(scene);
        rebuild_pending = false;
        since_rebuild = 0.0f;
    }

    drift(dt);
    relax(dt);
    wipe(scene, dt);
}

void MistEffect::drift(float dt) {
    const std::size_t cols = live.cols;
    const std::size_t rows = live.rows;
    if (cols == 0 || rows == 0 || scratch.size() != cols * rows) return;
    const float cell = live.cell;
    const std::vector<float>& v = live.values;

    // The wind is never negative, so the mist always drifts to the right.
    const float wind =
        (kWindMin + kWindSpread * noise1(noise_seed, 2, static_cast<float>(kWindChange * time))) * m_scale;
    const float row_time = static_cast<float>(kRowChange * time);
    for (std::size_t r = 0; r < rows; ++r) {
        const float n = noise1(noise_seed ^ 0x4Du, 2, kRowStep * static_cast<float>(r) + row_time);
        const float shift = (kRowWindMin + kRowWindSpread * n) * wind * dt / cell;
        const std::size_t row = r * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            const float s = static_cast<float>(c) - shift;
            if (!(s >= 0.0f)) {
                // Fresh mist enters at the left edge.
                scratch[row + c] = target[row];
                continue;
            }
            const float fi = std::floor(s);
            const std::size_t i = static_cast<std::size_t>(fi);
            const std::size_t k = std::min(i + 1, cols - 1);
            scratch[row + c] = v[row + i] + (s - fi) * (v[row + k] - v[row + i]);
        }
    }

    // Vertical smoothing from the drifted rows back into the grid.
    std::vector<float>& out = live.values;
    for (std::size_t r = 0; r < rows; ++r) {
        const std::size_t up = (r == 0 ? 0 : r - 1) * cols;
        const std::size_t down = std::min(r + 1, rows - 1) * cols;
        const std::size_t row = r * cols;
        for (std::size_t c = 0; c < cols; ++c) {
            const float x = scratch[row + c];
            out[row + c] = x + kSmoothing * (0.5f * (scratch[up + c] + scratch[down + c]) - x);
        }
    }
}

void MistEffect::relax(float dt) {
    const float k = 1.0f - std::exp(-kRelaxRate * dt);
    const std::size_t n = std::min(live.values.size(), target.size());
    for (std::size_t i = 0; i < n; ++i) live.values[i] += k * (target[i] - live.values[i]);
}

void MistEffect::wipe(const Scene& scene, float dt) {
    if (!scene.cursor) return;
    const Vec2 p = *scene.cursor;
    const float radius = kWipeReach * m_scale;
    const float f = std::min(kWipeRate * dt, 1.0f);
    const CellRange rr = cell_range(p.y - radius, p.y + radius, live.cell, live.rows);
    const CellRange cr = cell_range(p.x - radius, p.x + radius, live.cell, live.cols);
    for (std::size_t r = rr.lo; r < rr.hi; ++r) {
        const float dy = live.centre_y(r) - p.y;
        for (std::size_t c = cr.lo; c < cr.hi; ++c) {
            const float dx = live.centre_x(c) - p.x;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < radius) live.at(c, r) *= 1.0f - f * (1.0f - d / radius);
        }
    }
}

void MistEffect::render(const Scene& scene, Frame& frame) {
    render_webs(frame);
    render_mushrooms(scene, frame);
    render_spiders(scene, frame);
    render_hedgehog(scene, frame);
    render_particles(frame);

    frame.mode = FrameMode::Mist;
    frame.params[0] = 0.5f + 0.5f * intensity;
    frame.params[1] = live.cell;
    frame.grid_cols = static_cast<std::uint32_t>(live.cols);
    frame.grid_rows = static_cast<std::uint32_t>(live.rows);
    frame.grid.resize(live.values.size());
    std::transform(live.values.begin(), live.values.end(), frame.grid.begin(), unit_to_byte);
}

void MistEffect::render_webs(Frame& frame) const {
    for (const Web& w : webs) {
        frame.instances.push_back({.pos = {w.x + 0.5f * w.size * w.dir_x, w.y + 0.5f * w.size * w.dir_y},
                                   .size = 0.5f * w.size,
                                   .color = {w.dir_x < 0.0f ? 1.0f : 0.0f, w.dir_y < 0.0f ? 1.0f : 0.0f, w.tear, 0.9f},
                                   .shape = Shape::Web,
                                   .seed = w.seed,
                                   .aux = w.progress,
                                   .layer = kBehindEverything});
    }
}

void MistEffect::render_mushrooms(const Scene& scene, Frame& frame) const {
    const float s = scene.scale;
    for (const Mushroom& m : mushrooms) {
        if (!(m.growth >= s)) continue;
        const float rot = 0.3f * m.shake * std::sin(8.0f * m.shake * (1.0f - m.shake));
        frame.instances.push_back({.pos = {m.x(), m.rect.y + scene.corner_lowering(m.rect, m.x()) - m.growth + s},
                                   .size = m.growth,
                                   .rot = rot,
                                   .color = {1, 1, 1, 1},
                                   .shape = Shape::Mushroom,
                                   .seed = m.seed,
                                   .layer = scene.surface_layer(m.surface)});
    }
}

// A spider hangs from its anchor by a thread of dots.
void MistEffect::render_spiders(const Scene& scene, Frame& frame) const {
    const float s = scene.scale;
    for (const Spider& sp : spiders) {
        if (!(sp.length >= s)) continue;
        const Vec2 a = sp.anchor();
        const Vec2 b = sp.body();
        frame.instances.push_back({.pos = {b.x, b.y},
                                   .size = 10.0f * s,
                                   .rot = -sp.angle,
                                   .color = {1, 1, 1, 1},
                                   .shape = Shape::Spider,
                                   .seed = sp.seed,
                                   .aux = sp.length,
                                   .layer = kBehindEverything});
        const int dots = static_cast<int>(std::floor(std::max(sp.length / (3.0f * s), 1.0f)));
        for (int i = 0; i < dots; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(dots);
            frame.instances.push_back({.pos = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)},
                                       .size = 0.9f * s,
                                       .color = {0.92f, 0.94f, 0.98f, 0.55f},
                                       .shape = Shape::Flake,
                                       .layer = kBehindEverything});
        }
    }
}

void MistEffect::render_hedgehog(const Scene& scene, Frame& frame) const {
    if (!hedgehog) return;
    const float s = scene.scale;
    frame.instances.push_back({.pos = {hedgehog->x, scene.height - 9.92f * s},
                               .size = 16.0f * s,
                               .color = {1, 1, 1, 1},
                               .shape = Shape::Hedgehog,
                               .seed = hedgehog->dir,
                               .aux = hedgehog->phase,
                               .layer = kBehindEverything});
}

void MistEffect::render_particles(Frame& frame) const {
    for (const MistParticle& p : mist_particles) {
        const float a = std::clamp(p.life / p.max_life, 0.0f, 1.0f);
        const bool mushroom = p.shape == Shape::Mushroom;
        const std::array<float, 4> color =
            mushroom ? std::array<float, 4>{1, 1, 1, a} : std::array<float, 4>{p.color[0], p.color[1], p.color[2], 0.8f * a};
        frame.instances.push_back({.pos = {p.x, p.y},
                                   .size = p.size,
                                   .color = color,
                                   .shape = p.shape,
                                   .seed = mushroom ? p.color[0] : 0.0f,
                                   .layer = p.layer});
    }
}

}  // namespace zuvano
