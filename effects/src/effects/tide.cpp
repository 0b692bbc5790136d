// Tide: clock, columns, water surface, wave field, spray, and the effect's
// reset, step and render. Beach life is in tide_beach.cpp, the boat and the
// fish in tide_visitors.cpp.
#include "effects/tide.hpp"

#include <algorithm>
#include <cmath>

#include "noise.hpp"
#include "numeric.hpp"

namespace zuvano {

namespace {

// The noise offset wraps after this many lattice units (about 9.5 days at
// 0.08 per second): far enough that the jump is rare, near enough that f32
// still resolves one step's advance.
constexpr double kNoiseWrap = 65536.0;

// Seed passed to noise1 for the moving swell; the sand bed below samples with its own seed, so the
// two read different noise.
constexpr std::uint32_t kSwellNoiseSeed = 21;
constexpr std::uint32_t kSandNoiseSeed = 77;

// True only when all four fields are finite; a NaN or an infinity in any of them fails it.
bool finite_rect(const Rect& r) {
    return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.w) && std::isfinite(r.h);
}

// Column count for a strip of the given width: the columns cover it with one
// to spare at the right, plus one.
std::size_t column_count(float width, float spacing) {
    // For example, width 1000 and spacing 6 give ceil(166.7) = 167, so 169 columns reaching x =
    // 168 * 6 = 1008. A negative or NaN width still yields 2 columns.
    const float covered = std::ceil(width / spacing);
    const auto n = saturate_cast<std::int64_t>(covered);  // NaN counts as 0
    return static_cast<std::size_t>(std::max<std::int64_t>(n, 0)) + 2;
}

}  // namespace

// The random phase shifts where this instance starts in the tide cycle and, in reset, where the
// sand bed's noise is sampled.
TideEffect::TideEffect(Rng generator) : rng(generator) {
    phase = rng.next_f32();
    advance_clock();
    level = 30.0f;  // the first step or reset sets the real one
}

// NaN becomes 0; any other value is held to 0..1.
void TideEffect::set_intensity(float value) {
    intensity = std::isnan(value) ? 0.0f : clamp01(value);
}

// Only raises boat_requested and always reports that the request was taken.
bool TideEffect::special() {
    boat_requested = true;
    return true;
}

// The tide fraction is a sine of the cycle mapped to 0..1, so level runs from 8 to 44 times scale.
// For example, cycle 2.25 keeps 0.25, the turn is a quarter of tau, sin is 1, the fraction is 1,
// and level is 44 * scale.
void TideEffect::advance_clock() {
    // Reduce each phase to one period in f64 before narrowing, so the swell
    // and the tide keep moving smoothly however large the clock grows.
    const double cycle = time / kTidePeriod + static_cast<double>(phase);
    const auto turn = static_cast<float>(kTauOf<double> * (cycle - std::floor(cycle)));
    m_fraction = std::sin(turn) * 0.5f + 0.5f;
    // Swell phase at 0.7 rad/s and ripple phase at 1 rad/s, each wrapped to one turn; the noise
    // drift wraps at kNoiseWrap.
    m_swell = static_cast<float>(std::fmod(0.7 * time, kTauOf<double>));
    m_ripple = static_cast<float>(std::fmod(time, kTauOf<double>));
    m_drift = static_cast<float>(std::fmod(0.08 * time, kNoiseWrap));
    level = (m_fraction * 36.0f + 8.0f) * scale;
}

// Nearest column by rounding, clamped to the first and last. For example, x = 20 with spacing 6
// gives 3.33 and so column 3; a negative x gives column 0. There must be at least one column:
// water_at and sand_at check for empty first.
std::size_t TideEffect::col(float x) const {
    const float c = round_half_away(x / spacing);
    const auto i = saturate_cast<std::int64_t>(c);
    const auto last = static_cast<std::int64_t>(heights.size()) - 1;
    return static_cast<std::size_t>(std::clamp<std::int64_t>(i, 0, last));
}

// u is the column's position in unscaled pixels, so the pattern keeps its shape at any scale. The
// wave sum stays within about ±13.5 before amplitude, which runs from 0.55 to 1.0 times scale.
// Level and the wave field's own offset heights[i] are then added.
float TideEffect::swell_height(std::size_t i) const {
    const float u = static_cast<float>(i) * spacing / scale;
    const float amplitude = (0.45f * intensity + 0.55f) * scale;
    const float n = noise1(kSwellNoiseSeed, 3, m_drift + 0.004f * u);
    const float swell = std::sin(m_swell + 0.021f * u + 1.3f) * 3.5f +
                        std::sin(0.009f * u - m_ripple) * 7.0f + (n - 0.5f) * 6.0f;
    return swell * amplitude + level + heights[i];
}

// Blocked columns have no water. Open columns never drop below 2 * scale, even in a deep trough.
float TideEffect::water_height(std::size_t i) const {
    if (blocked[i]) return 0.0f;
    float height = swell_height(i);
    if (surge) {
        // The big wave's bump: steep ahead of the crest, long behind it.
        const float delta = (static_cast<float>(i) * spacing - surge->x) * surge->dir;
        // A positive delta lies ahead in the surge's direction. For example, delta = 50 * scale
        // ahead gives exp(-1), which adds about 17 * scale; the same distance behind adds about 41
        // * scale.
        const float width = (delta > 0.0f ? 50.0f : 150.0f) * scale;
        height += 46.0f * scale * std::exp(-(delta * delta) / (width * width));
    }
    return std::max(height, 2.0f * scale);
}

// Same as water_height but without the surge's bump.
float TideEffect::calm_water_height(std::size_t i) const {
    if (blocked[i]) return 0.0f;
    return std::max(swell_height(i), 2.0f * scale);
}

// bed is empty until the first reset, so every x reads 0 until then.
float TideEffect::sand_at(float x) const {
    if (bed.empty()) return 0.0f;
    const std::size_t c = col(x);
    return blocked[c] ? 0.0f : bed[c];
}

float TideEffect::water_at(float x) const {
    return heights.empty() ? 0.0f : water_height(col(x));
}

// The dock cuts columns only when it reaches within 2 px of the bottom edge and is narrower than
// 90% of the screen. A window cuts a column when the column's x lies inside the window's span,
// ends included, and its bottom edge is lower than 70 scaled px above the screen bottom.
void TideEffect::update_blocked(const Scene& scene) {
    const float H = scene.height;
    const float W = scene.width;
    const bool dock_blocks = scene.dock && scene.dock->y + scene.dock->h >= H - 2.0f &&
                             scene.dock->w < 0.9f * W;
    for (std::size_t i = 0; i < blocked.size(); ++i) {
        const float x = static_cast<float>(i) * spacing;
        bool cut = dock_blocks && scene.dock->x <= x && x <= scene.dock->x + scene.dock->w;
        for (std::size_t k = 0; !cut && k < scene.windows.size(); ++k) {
            const WindowRect& w = scene.windows[k];
            cut = w.x <= x && x <= w.x + w.w && w.y + w.h > H - 70.0f * scale;
        }
        blocked[i] = cut;
    }
}

// Returns the x of a random unblocked column, or nullopt when pick finds none.
std::optional<float> TideEffect::pick_free_column() {
    const std::optional<std::size_t> i = rng.pick(blocked, [](bool cut) { return !cut; });
    if (!i) return std::nullopt;
    return static_cast<float>(*i) * spacing;
}

// Stops early once kMaxSpray drops exist, so fewer than count may be added. y grows downward, so a
// negative vy throws the drop up; lift scales that speed and dir sets the horizontal side.
// max_life keeps the starting life for the fade in render.
void TideEffect::spawn_spray(int count, float x, float y, float dir, float lift) {
    for (int k = 0; k < count && spray.size() < kMaxSpray; ++k) {
        Spray drop;
        drop.life = rng.range(0.6f, 1.3f);
        const float offset = rng.range(-4.0f, 4.0f) * scale;
        drop.vx = dir * rng.range(20.0f, 120.0f) * scale;
        drop.vy = -lift * rng.range(120.0f, 300.0f) * scale;
        drop.size = rng.range(1.8f, 4.2f) * scale;
        drop.x = x + offset;
        drop.y = y;
        drop.max_life = drop.life;
        spray.push_back(drop);
    }
}

// The order matters here. scale and spacing come first because the column count, the bed and level
// depend on them. blocked is filled before the prefill, so update_items sees the current layout.
void TideEffect::reset(const Scene& scene) {
    scale = scene.scale;
    spacing = 6.0f * scale;
    band = 120.0f * scale;
    const std::size_t n = column_count(scene.width, spacing);

    heights.assign(n, 0.0f);
    velocities.assign(n, 0.0f);
    blocked.assign(n, false);
    cooldown.assign(n, 0.0f);
    bed.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float u = static_cast<float>(i) * spacing / scale;
        // Sampled in unscaled units offset by 50 * phase, so each instance gets its own beach
        // profile and it does not stretch with scale.
        bed[i] = (noise1(kSandNoiseSeed, 3, 0.006f * u + 50.0f * phase) * 14.0f + 16.0f) * scale;
    }

    spray.clear();
    items.clear();
    crab.reset();
    boat.reset();
    fish.reset();
    surge.reset();
    // The level follows the clock from the start, so a frame drawn before the
    // first step already shows the water at its height.
    advance_clock();

    update_blocked(scene);

    // Runs 6 passes at intensity 0, up to 12 at 1. Each pass zeroes item_timer and advances with
    // no elapsed time. Afterwards, appear = 1 shows the prefilled items fully at once.
    const int prefill = saturate_cast<int>(6.0f * intensity + 6.0f);
    for (int k = 0; k < prefill; ++k) {
        item_timer = 0.0f;
        update_items(scene, 0.0f);
    }
    for (BeachItem& item : items) item.appear = 1.0f;
}

void TideEffect::push_moved_windows(const Scene& scene, float dt) {
    const float H = scene.height;
    const std::size_t n = heights.size();
    // Screen y of the water's rest surface, less 10 scaled px; a move is skipped only when both
    // its old and new bottom edges stay above this line.
    const float waterline = H - level - 10.0f * scale;
    for (const WindowChange& change : scene.changes) {
        if (change.kind != ChangeKind::Moved) continue;
        // A rectangle with a non-finite coordinate would poison the wave field.
        if (!finite_rect(change.old_rect) || !finite_rect(change.new_rect)) continue;
        const Rect& from = change.old_rect;
        const Rect& to = change.new_rect;
        if (to.y + to.h < waterline && from.y + from.h < waterline) continue;
        if (n == 0) continue;

        // dt is floored at 1 ms so a zero step cannot divide by zero.
        const float speed = std::hypot(to.x - from.x, to.y - from.y) / std::max(dt, 0.001f);
        // For example, speed 1000 at scale 1 gives min(150, 500) = 150, so push is 75.
        const float push = 0.5f * std::min(0.15f * speed, 500.0f * scale);
        const float edges[4] = {from.x, from.x + from.w, to.x, to.x + to.w};
        for (const float x : edges) {
            const std::size_t c = col(x);
            const std::size_t end = std::min(c + 3, n);
            // Each of the four edges (old left, old right, new left, new right) lowers the
            // velocity of the five columns c-2..c+2, clipped at the ends. Since heights add to the
            // water, this makes the surface dip there.
            for (std::size_t k = c >= 2 ? c - 2 : 0; k < end; ++k) velocities[k] -= push;
            if (speed > 200.0f * scale) {
                // water_height is 0 on a blocked column, so level is used as the surface there.
                // The spray leaves the new left edge toward the left and every other edge toward
                // the right.
                const float y = H - std::max(water_height(c), level);
                spawn_spray(4, x, y, x == to.x ? -1.0f : 1.0f, 0.9f);
            }
        }
    }
}

void TideEffect::push_wading(const Scene& scene) {
    const bool was_wading = wading;
    // wading is cleared on every call and set again only when the cursor is in an open column at
    // or below 3 scaled px above the surface.
    wading = false;
    if (!scene.cursor || heights.empty()) return;
    const Vec2 cursor = *scene.cursor;
    const Vec2 velocity = scene.cursor_velocity;
    if (!std::isfinite(cursor.x) || !std::isfinite(cursor.y) || !std::isfinite(velocity.x) ||
        !std::isfinite(velocity.y)) {
        return;
    }
    const std::size_t c = col(cursor.x);
    const float surface = scene.height - water_height(c);
    if (cursor.y < surface - 3.0f * scale || blocked[c]) return;
    wading = true;

    // A cursor resting in the water stirs it only on the step it enters.
    const float speed = std::hypot(velocity.x, velocity.y);
    if (speed <= 40.0f * scale && was_wading) return;
    // For example, speed 400 at scale 1 gives 100 + 90 = 190. The cursor's column takes the full
    // push, its open neighbours within two take half, and blocked ones take none.
    const float push = std::min(0.25f * speed + 90.0f * scale, 600.0f * scale);
    const std::size_t end = std::min(c + 3, heights.size());
    for (std::size_t k = c >= 2 ? c - 2 : 0; k < end; ++k) {
        if (!blocked[k]) velocities[k] -= push * (k == c ? 1.0f : 0.5f);
    }
    // Spray comes on entering the water or on a very fast sweep.
    if (speed > 900.0f * scale || !was_wading) {
        spawn_spray(5, cursor.x, surface, sign(velocity.x), 1.0f);
    }
}

// Two half-steps. Each one first updates every velocity from the current heights and only then
// moves the heights. A blocked neighbour counts as the same height, so waves reflect off walls.
// stiffness is (170/6)^2, about 803, whatever the scale. The clamp keeps level + height within
// 0..band.
void TideEffect::run_waves(float dt) {
    const std::size_t n = heights.size();
    if (n == 0) return;
    const float q = dt / 2.0f;
    const float reach = 170.0f * scale / spacing;
    const float stiffness = reach * reach;
    for (int sub = 0; sub < 2; ++sub) {
        for (std::size_t i = 0; i < n; ++i) {
            if (blocked[i]) {
                heights[i] = 0.0f;
                velocities[i] = 0.0f;
                continue;
            }
            const float h = heights[i];
            const float left = i > 0 && !blocked[i - 1] ? heights[i - 1] : h;
            const float right = i + 1 < n && !blocked[i + 1] ? heights[i + 1] : h;
            velocities[i] += (stiffness * (left + right - 2.0f * h) - 1.6f * velocities[i] - 4.0f * h) * q;
        }
        for (std::size_t i = 0; i < n; ++i) {
            heights[i] = std::clamp(heights[i] + velocities[i] * q, -level, band - level);
        }
    }
}

void TideEffect::shore_spray(const Scene& scene, float dt) {
    const std::size_t n = heights.size();
    if (n == 0) return;
    // Water must top the rest level by 7 scaled px times the swell amplitude factor. Between 4 and
    // 10 drops are thrown, depending on intensity.
    const float threshold = (0.45f * intensity + 0.55f) * 7.0f * scale + level;
    const int drops = saturate_cast<int>(6.0f * intensity + 4.0f);
    for (std::size_t i = 0; i < n; ++i) {
        cooldown[i] = std::max(cooldown[i] - dt, 0.0f);
        if (blocked[i] || cooldown[i] != 0.0f) continue;
        // Water meeting a wall throws spray back away from it.
        const bool left_wall = i > 0 && blocked[i - 1];
        const bool right_wall = i + 1 < n && blocked[i + 1];
        if (!left_wall && !right_wall) continue;
        // With walls on both sides, the left one wins and the spray goes right.
        const float dir = left_wall ? 1.0f : -1.0f;
        const float wh = water_height(i);
        if (wh > threshold) {
            spawn_spray(drops, static_cast<float>(i) * spacing, scene.height - wh, dir, 1.0f);
            cooldown[i] = rng.range(1.2f, 2.6f);
        }
    }
}

void TideEffect::move_spray(const Scene& scene, float dt) {
    for (Spray& drop : spray) {
        // Gravity of 900 scaled px/s².
        drop.vy += 900.0f * scale * dt;
        drop.x += drop.vx * dt;
        drop.y += drop.vy * dt;
        drop.life -= dt;
    }
    const float floor = scene.height + 10.0f;
    // Drops are removed once their life runs out or they fall 10 px below the screen.
    std::erase_if(spray, [floor](const Spray& d) { return d.life <= 0.0f || d.y >= floor; });
}

// The clock runs first, so level is current for the pushes and the waves. Pushes come before
// run_waves, so their kicks move the water on the same step. New shore spray is moved in the same
// step it is made.
void TideEffect::step(const Scene& scene, float dt) {
    time += static_cast<double>(dt);
    advance_clock();
    if (scene.dirty) update_blocked(scene);
    push_moved_windows(scene, dt);
    push_wading(scene);
    run_waves(dt);
    shore_spray(scene, dt);
    move_spray(scene, dt);
    update_items(scene, dt);
    update_crab(scene, dt);
    update_boat(scene, dt);
    update_fish(scene, dt);
    update_surge(scene, dt);
}

void TideEffect::render(const Scene& scene, Frame& frame) {
    const float H = scene.height;
    const std::size_t n = heights.size();
    frame.mode = FrameMode::Tide;
    frame.params[0] = 0.6f + 0.4f * intensity;
    frame.params[1] = band;
    frame.params[2] = spacing;
    // Two rows of n bytes: row 0 is the water height over band, row 1 is the sand over band, with
    // 0 on blocked columns.
    frame.grid_cols = static_cast<std::uint32_t>(n);
    frame.grid_rows = 2;
    frame.grid.resize(2 * n);
    for (std::size_t i = 0; i < n; ++i) {
        frame.grid[i] = unit_to_byte(water_height(i) / band);
        frame.grid[n + i] = unit_to_byte(blocked[i] ? 0.0f : bed[i] / band);
    }

    for (const BeachItem& item : items) {
        const float b = sand_at(item.x);
        const float wh = water_at(item.x);
        const float alpha = clamp01(item.appear);
        // Items under water take the water's tint.
        const std::array<float, 4> color = wh > 0.5f * item.size + b
                                               ? std::array<float, 4>{0.78f, 0.9f, 0.98f, 0.8f * alpha}
                                               : std::array<float, 4>{1.0f, 1.0f, 1.0f, alpha};
        frame.instances.push_back({.pos = {item.x, H - b - 0.55f * item.size - item.hop},
                                   .size = item.size,
                                   .rot = item.rot,
                                   .color = color,
                                   .shape = item.shape,
                                   .seed = item.seed,
                                   .layer = kBehindEverything});
    }
    // As burrow grows toward 1, the crab sinks and fades. For example, burrow 0.5 gives alpha 0.5
    // and moves it 0.6 * size down.
    if (crab && crab->burrow < 0.99f) {
        const float size = 15.0f * scale;
        const float b = sand_at(crab->x);
        frame.instances.push_back({.pos = {crab->x, H - b - 0.75f * size + 1.2f * size * crab->burrow},
                                   .size = size,
                                   .color = {1.0f, 1.0f, 1.0f, 1.0f - crab->burrow},
                                   .shape = Shape::Crab,
                                   .seed = crab->burrow,
                                   .aux = crab->walk,
                                   .layer = kBehindEverything});
    }
    if (boat) {
        const float size = 20.0f * scale;
        // seed carries the boat's heading as the sign of vx.
        frame.instances.push_back({.pos = {boat->x, boat->y - 0.45f * size},
                                   .size = size,
                                   .rot = boat->tilt,
                                   .color = {1.0f, 1.0f, 1.0f, 1.0f},
                                   .shape = Shape::Boat,
                                   .seed = sign(boat->vx),
                                   .layer = kBehindEverything});
    }
    if (fish) {
        // The pitch follows the velocity, mirrored for a fish heading left; aux gives the facing
        // as ±1.
        frame.instances.push_back({.pos = {fish->x, fish->y},
                                   .size = 13.0f * scale,
                                   .rot = sign(fish->vx) * std::atan2(fish->vy, std::fabs(fish->vx)),
                                   .color = {1.0f, 1.0f, 1.0f, 1.0f},
                                   .shape = Shape::Fish,
                                   .seed = fish->seed,
                                   .aux = fish->vx < 0.0f ? -1.0f : 1.0f,
                                   .layer = kBehindEverything});
    }
    for (const Spray& drop : spray) {
        // Alpha fades linearly from 0.85 to 0 over the drop's life. seed comes from max_life, so
        // it stays fixed for each drop.
        frame.instances.push_back({.pos = {drop.x, drop.y},
                                   .size = drop.size,
                                   .color = {1.0f, 1.0f, 1.0f, 0.85f * clamp01(drop.life / drop.max_life)},
                                   .shape = Shape::Droplet,
                                   .seed = 13.0f * drop.max_life,
                                   .layer = kBehindEverything});
    }
}

}  // namespace zuvano
