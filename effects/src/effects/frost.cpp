// The Frost record, reset, the frost band, the window frost and the first
// five phases of a step: clock, shedding by moved windows, the rate-limited
// rebuild of the window frost, the cursor wipe and growth.
#include "effects/frost.hpp"

#include <algorithm>
#include <cmath>

#include "noise.hpp"
#include "numeric.hpp"

namespace zuvano {

namespace {

constexpr float kCellPoints = 8.0f;        // side of a frost cell, points
constexpr float kTargetFloor = 0.12f;      // window frost weaker than this is dropped
constexpr float kRebuildInterval = 0.5f;   // s between window-frost rebuilds
constexpr float kShedReachCells = 5.0f;    // cells around a moved outline knocked off
constexpr float kShedThreshold = 0.35f;    // only frost above this is shed
constexpr std::size_t kShedPerChange = 70;
constexpr float kWipeRadius = 42.0f;       // points
constexpr float kWipeDelay = 2.5f;         // s before a wiped cell grows again
constexpr std::uint32_t kMaxWipePoints = 8;

// Grid size along one axis: ceil(extent / cell), at least 1.
std::size_t cell_count(float extent, float cell) {
    return std::max<std::size_t>(saturate_cast<std::uint32_t>(std::ceil(extent / cell)), 1);
}

// Cell indices [lo, hi) whose cells may lie within the span a..b.
struct Span {
    std::size_t lo;
    std::size_t hi;
};
Span cell_span(float a, float b, float cell, std::size_t count) {
    const std::int64_t lo = std::max<std::int64_t>(saturate_cast<std::int64_t>(std::floor(a / cell)), 0);
    const std::int64_t hi = std::min<std::int64_t>(saturate_cast<std::int64_t>(std::ceil(b / cell)),
                                                   static_cast<std::int64_t>(count));
    if (hi <= lo) return {0, 0};
    return {static_cast<std::size_t>(lo), static_cast<std::size_t>(hi)};
}

// The last column from `col` on (below `end`) whose centre lies left of `limit`;
// the centre of `col` itself does.
std::size_t last_centre_before(const Grid& g, std::size_t col, std::size_t end, float limit) {
    const float guess = std::ceil(limit / g.cell - 0.5f) - 1.0f;
    std::size_t k = std::clamp<std::size_t>(saturate_cast<std::size_t>(guess), col, end - 1);
    while (k > col && !(g.centre_x(k) < limit)) --k;
    while (k + 1 < end && g.centre_x(k + 1) < limit) ++k;
    return k;
}

}  // namespace

FrostEffect::FrostEffect(std::uint64_t rng_state, std::uint32_t seed) : rng{rng_state}, noise_seed(seed) {
    caps.spacing = 6.0f;
}

float FrostEffect::max_depth(const Scene& scene) const {
    return max_cap_depth(intensity, scene.scale, snow.thickness);
}

std::uint32_t FrostEffect::flake_budget(const Scene& scene) const {
    const float s = scene.scale;
    const float area = std::clamp(scene.width * scene.height / (s * s) / kReferenceArea, 0.4f, 2.5f);
    return saturate_cast<std::uint32_t>(area * (intensity * 110.0f + 70.0f) * snow.amount);
}

void FrostEffect::reset(const Scene& scene) {
    const float W = scene.width;
    const float H = scene.height;
    const float s = scene.scale;
    const float c = kCellPoints * s;
    const std::size_t cols = cell_count(W, c);
    const std::size_t rows = cell_count(H, c);
    live = Grid::filled(cols, rows, c);
    target = Grid::filled(cols, rows, c);
    delay.assign(cols * rows, 0.0f);

    shards.clear();
    flakes.clear();
    clumps.clear();
    puffs.clear();
    icicles.clear();
    drops.clear();
    plow.reset();
    caps.by_id.clear();
    caps.spacing = 6.0f * s;

    plow_timer = 20.0f;
    time = 0.0;
    early_time = 0.0f;
    corner_radius = scene.corner_radius;

    // First flakes, anywhere on the screen, so the first frame is not empty.
    const std::uint32_t first = std::min<std::uint32_t>(flake_budget(scene), kMaxFlakes) / 2;
    for (std::uint32_t i = 0; i < first; ++i) {
        const float r1 = rng.next_f32();
        const float r2 = rng.next_f32();
        const float r3 = rng.next_f32();
        const float r4 = rng.next_f32();
        flakes.push_back({r1 * W, r2 * H, 0.0f, (25.0f + 30.0f * r3) * s,
                          (1.6f + 3.2f * (r3 * r3)) * s, 100.0f * r4});
    }

    build_band(W, H);
    apply_windows(scene);
    rebuild_pending = false;

    for (std::size_t i = 0; i < live.values.size(); ++i) {
        const float t = target.values[i];
        live.values[i] = t > 0.8f ? t * 0.5f : 0.0f;
    }
}

void FrostEffect::build_band(float W, float H) {
    const float c = target.cell;
    const float w_band = 2.6f * c * snow.band;
    const std::size_t count = target.cols * target.rows;
    band.resize(count);
    m_cell_noise.resize(count);
    for (std::size_t row = 0; row < target.rows; ++row) {
        const float y = target.centre_y(row);
        for (std::size_t col = 0; col < target.cols; ++col) {
            const float x = target.centre_x(col);
            const float n = noise2(noise_seed, x / (6.0f * c), y / (6.0f * c), 3);
            const float d_edge = std::min({x, y, W - x, H - y});
            auto dist = [&](float px, float py) {
                const float dx = x - px;
                const float dy = y - py;
                return std::sqrt(dx * dx + dy * dy);
            };
            const float d_corner = std::min({dist(0.0f, 0.0f), dist(W, 0.0f), dist(0.0f, H), dist(W, H)});
            const float value = std::exp(-std::max(d_edge, 0.0f) / ((n + 0.45f) * w_band)) +
                                std::max(0.0f, 0.3f * (1.0f - d_corner / (4.0f * c)));
            const std::size_t i = row * target.cols + col;
            band[i] = std::min(value, 1.0f);
            m_cell_noise[i] = n;
        }
    }
}

void FrostEffect::apply_windows(const Scene& scene) {
    const float c = target.cell;
    const float b = snow.band;
    const float a_out = 2.4f * c * b;
    const float a_in = 1.3f * c * b;
    const float m = 3.0f * a_out;
    target.values = band;
    if (m_cell_noise.size() != band.size()) {
        // The band was given from outside; sample the noise afresh.
        m_cell_noise.resize(band.size());
        for (std::size_t row = 0; row < target.rows; ++row) {
            for (std::size_t col = 0; col < target.cols; ++col) {
                m_cell_noise[row * target.cols + col] =
                    noise2(noise_seed, target.centre_x(col) / (6.0f * c), target.centre_y(row) / (6.0f * c), 3);
            }
        }
    }
    // Frost weaker than kTargetFloor is dropped at the end, so cells where it
    // must be weaker (e^-2.25 < 0.12 with the noise factor at most 1.45) skip
    // the exponential; the result is the same.
    const float skip_in = 3.3f * a_in;
    const float skip_out = 3.3f * a_out;
    const std::size_t count = std::min(kFrostWindows, scene.windows.size());
    std::size_t covering[kFrostWindows];
    for (std::size_t j = 0; j < count; ++j) {
        const Rect w = scene.windows[j].rect();
        const float r = scene.corner_radius_of(w);
        const Span rows = cell_span(w.y - m, w.y + w.h + m, c, target.rows);
        const Span cols = cell_span(w.x - m, w.x + w.w + m, c, target.cols);
        for (std::size_t row = rows.lo; row < rows.hi; ++row) {
            const float y = target.centre_y(row);
            // The earlier windows that cover this row; cells they cover get
            // no frost from window j.
            std::size_t covers = 0;
            for (std::size_t i = 0; i < j; ++i) {
                const WindowRect& e = scene.windows[i];
                if (e.y <= y && y < e.y + e.h) covering[covers++] = i;
            }
            for (std::size_t col = cols.lo; col < cols.hi; ++col) {
                const float x = target.centre_x(col);
                const WindowRect* cover = nullptr;
                for (std::size_t k = 0; k < covers && !cover; ++k) {
                    const WindowRect& e = scene.windows[covering[k]];
                    if (e.x <= x && x < e.x + e.w) cover = &e;
                }
                if (cover) {
                    // Every following centre left of its right side is covered
                    // too: jump to the last of them.
                    col = last_centre_before(target, col, cols.hi, cover->x + cover->w);
                    continue;
                }
                const float sd = rounded_rect_distance(w, r, x, y);
                const bool inside = sd < 0.0f;
                const float dist = std::fabs(sd);
                if (dist > (inside ? skip_in : skip_out)) continue;
                const std::size_t idx = row * target.cols + col;
                const float n = m_cell_noise[idx];
                const float v = std::min(std::exp(-dist / ((n + 0.45f) * (inside ? a_in : a_out))), 1.0f);
                target.values[idx] = std::max(target.values[idx], v);
            }
        }
    }
    for (float& v : target.values) {
        if (v < kTargetFloor) v = 0.0f;
    }
}

void FrostEffect::step(const Scene& scene, float dt) {
    // The clocks and the corner radius; the frost band along the edges made
    // anew when the snow settings changed it.
    time += static_cast<double>(dt);
    early_time += dt;
    corner_radius = scene.corner_radius;
    if (band_dirty) {
        band_dirty = false;
        build_band(scene.width, scene.height);
        apply_windows(scene);
    }
    // Frost knocked off by the windows that moved.
    shed_moved_windows(scene);
    // The frost round the windows follows them, at most every half second.
    if (scene.dirty) rebuild_pending = true;
    since_rebuild += dt;
    if (since_rebuild >= kRebuildInterval && rebuild_pending) {
        apply_windows(scene);
        rebuild_pending = false;
        since_rebuild = 0.0f;
    }
    // The cursor wipes frost away, then the frost grows toward its target.
    wipe(scene, dt);
    grow(dt);
    // Snow caps, flakes and clumps.
    step_snow(scene, dt);
    // The snowplow, the icicles, then the drops and shards.
    step_plow(scene, dt);
    step_icicles(scene, dt);
    step_drops_and_shards(scene, dt);
}

void FrostEffect::shed_moved_windows(const Scene& scene) {
    const float c = live.cell;
    const float s = scene.scale;
    const float reach = kShedReachCells * c;
    for (const WindowChange& change : scene.changes) {
        if (change.kind != ChangeKind::Moved) continue;
        const Rect& o = change.old_rect;
        const float r = scene.corner_radius_of(o);
        const Span rows = cell_span(o.y - reach, o.y + o.h + reach, c, live.rows);
        const Span cols = cell_span(o.x - reach, o.x + o.w + reach, c, live.cols);
        m_shed_points.clear();
        for (std::size_t row = rows.lo; row < rows.hi; ++row) {
            const float y = live.centre_y(row);
            for (std::size_t col = cols.lo; col < cols.hi; ++col) {
                const float x = live.centre_x(col);
                const float sd = rounded_rect_distance(o, r, x, y);
                float& v = live.at(col, row);
                if (std::fabs(sd) < reach && v > kShedThreshold) {
                    m_shed_points.push_back({x, y});
                    v = 0.0f;
                }
            }
        }
        if (m_shed_points.empty()) continue;
        const std::size_t room = kMaxShards - std::min(shards.size(), kMaxShards);
        const std::size_t k = std::min({room, m_shed_points.size(), kShedPerChange});
        const float ocx = o.x + o.w / 2.0f;
        const float ocy = o.y + o.h / 2.0f;
        for (std::size_t i = 0; i < k; ++i) {
            const CellPoint p = m_shed_points[rng.below(m_shed_points.size())];
            const float r2 = rng.next_f32();
            const float r3 = rng.next_f32();
            const float r4 = rng.next_f32();
            const float r5 = rng.next_f32();
            const float r6 = rng.next_f32();
            const float r7 = rng.next_f32();
            const float r8 = rng.next_f32();
            const float r9 = rng.next_f32();
            float dirx = 0.0f;
            float diry = 0.0f;
            const float dx = p.x - ocx;
            const float dy = p.y - ocy;
            const float inv = 1.0f / std::sqrt(dx * dx + dy * dy);
            if (std::isfinite(inv) && inv > 0.0f) {
                dirx = dx * inv;
                diry = dy * inv;
            }
            const float speed = 160.0f * r5 + 60.0f;
            const float toss = 120.0f * r6 + 40.0f;
            Shard shard;
            shard.x = p.x + (2.0f * r3 - 1.0f) * c;
            shard.y = p.y + (2.0f * r4 - 1.0f) * c;
            shard.vx = dirx * speed * s;
            shard.vy = (diry * speed - toss) * s;
            shard.rot = kTau * r7;
            shard.spin = 16.0f * r8 - 8.0f;
            shard.size = (4.5f * r9 + 3.0f) * s;
            shard.life = shard.life0 = 0.9f + 0.7f * r2;
            shard.layer = kBehindEverything;
            shards.push_back(shard);
        }
    }
}

void FrostEffect::wipe(const Scene& scene, float dt) {
    if (!scene.cursor) return;
    const float c = live.cell;
    const float R = kWipeRadius * scene.scale;
    const Vec2 cur = *scene.cursor;
    const Vec2 prev{cur.x - scene.cursor_velocity.x * dt, cur.y - scene.cursor_velocity.y * dt};
    const float ddx = cur.x - prev.x;
    const float ddy = cur.y - prev.y;
    const std::uint32_t n =
        std::clamp<std::uint32_t>(saturate_cast<std::uint32_t>(std::ceil(std::sqrt(ddx * ddx + ddy * ddy) / (R / 2.0f))),
                                  1, kMaxWipePoints);
    for (std::uint32_t k = 0; k <= n; ++k) {
        const float f = static_cast<float>(k) / static_cast<float>(n);
        const float px = prev.x * (1.0f - f) + cur.x * f;
        const float py = prev.y * (1.0f - f) + cur.y * f;
        // Cells whose centre (index + 0.5) × c may lie within R of p.
        const Span rows = cell_span(py - R, py + R, c, live.rows);
        const Span cols = cell_span(px - R, px + R, c, live.cols);
        for (std::size_t row = rows.lo; row < rows.hi; ++row) {
            const float dy = live.centre_y(row) - py;
            for (std::size_t col = cols.lo; col < cols.hi; ++col) {
                const float dx = live.centre_x(col) - px;
                const float d = std::sqrt(dx * dx + dy * dy);
                if (d < R) {
                    live.at(col, row) *= d / R * 0.75f + 0.25f;
                    delay[live.index(col, row)] = kWipeDelay;
                }
            }
        }
    }
}

void FrostEffect::grow(float dt) {
    const bool growth_step = (step_count & 1u) != 0;
    ++step_count;
    if (!growth_step || !growth || live.rows == 0) return;
    const float span = 2.0f * dt;
    const float rate = (intensity + 0.5f) * 0.22f * span;
    const float decay = 0.3f * span;
    const std::size_t cols = live.cols;
    const std::size_t rows = live.rows;
    float* v = live.values.data();
    const float* t = target.values.data();
    float* d = delay.data();
    for (std::size_t row = 0; row < rows; ++row) {
        for (std::size_t col = 0; col < cols; ++col) {
            const std::size_t i = row * cols + col;
            if (d[i] > 0.0f) {
                d[i] -= span;
                continue;
            }
            const float tv = t[i];
            float l = v[i];
            if (tv > l) {
                float nb = 0.0f;
                if (col > 0) nb = std::max(nb, v[i - 1]);
                if (col + 1 < cols) nb = std::max(nb, v[i + 1]);
                if (row > 0) nb = std::max(nb, v[i - cols]);
                if (row + 1 < rows) nb = std::max(nb, v[i + cols]);
                if (tv > 0.85f || nb > 0.45f) l = std::min(l + (tv + 0.4f) * rate, tv);
            } else if (l > tv) {
                l = std::max(l - decay, tv);
            }
            v[i] = l;
        }
    }
}

}  // namespace zuvano
