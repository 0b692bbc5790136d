#include "effects/meadow.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "noise.hpp"
#include "numeric.hpp"

// Index:
//   constants and small vector helpers
//   reset and seed spawning
//   step: gusts, inflow, seeds (resting, flying, sweep), planting, grass,
//         lamb, flowers, butterfly, bursts
//   render

namespace zuvano {

namespace {

constexpr std::uint64_t kBaseCapacity = 150;
constexpr float kMinFlowerGap = 16.0f;  // × scale of floor per flower
constexpr std::size_t kFlowerCap = 140;
constexpr float kSeedFoot = 0.88f;      // foot of a seed below its centre, × size
constexpr float kPileReach = 0.9f;      // radius of a seed's cone in its heap, × size
constexpr float kGrassColumn = 11.0f;   // × scale
constexpr float kGrassRegrowth = 240.0f;  // s from bare to full
constexpr float kGrassStart = 0.15f;
constexpr float kSweepSpeed = 1000.0f;   // × scale px/s of cursor that sweeps
constexpr float kSweepReach = 170.0f;    // × scale
constexpr float kSweepMaxSpeed = 900.0f;  // × scale
constexpr float kThrowMaxSpeed = 500.0f;  // × scale
constexpr float kButterflyReach = 900.0f;  // × scale: cursor distance it follows

float length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

// k × the effect clock as an angle, reduced to one turn in double precision
// before narrowing: a sine of it keeps moving smoothly however long the
// effect runs.
float clock_angle(double k, double time) { return static_cast<float>(std::fmod(k * time, 2.0 * std::numbers::pi)); }

// k × the effect clock as a noise coordinate, multiplied in double precision
// before narrowing.
float clock_coordinate(double k, double time) { return static_cast<float>(k * time); }

// A zero vector (a seed exactly at the cursor) has no direction: it stays zero
// instead of becoming NaN.
Vec2 normalized(Vec2 v) {
    const float len = length(v);
    if (!(len > 0.0f)) return {};
    return {v.x / len, v.y / len};
}

// The vector with its length cut down to at most `max_len`.
Vec2 capped(Vec2 v, float max_len) {
    const float len = length(v);
    if (len > max_len) {
        const float k = max_len / len;
        return {v.x * k, v.y * k};
    }
    return v;
}

float distance(float ax, float ay, float bx, float by) { return length({ax - bx, ay - by}); }

// Displacement of the first move recorded for a window since the last step.
Vec2 recorded_move(const Scene& scene, std::int64_t id) {
    for (const WindowChange& c : scene.changes) {
        if (c.kind == ChangeKind::Moved && static_cast<std::int64_t>(c.id) == id) {
            return {c.new_rect.x - c.old_rect.x, c.new_rect.y - c.old_rect.y};
        }
    }
    return {};
}

float cursor_speed(const Scene& scene) { return length(scene.cursor_velocity); }

}  // namespace

MeadowEffect::MeadowEffect(Rng flower_rng, Rng seed_generator)
    : rng(flower_rng), seed_rng(seed_generator) {}

MeadowEffect MeadowEffect::from_core_seed(std::uint64_t s) {
    return MeadowEffect(Rng{s ^ 0x9E3779B97F4A32B8ull}, Rng{s ^ 0x9E3779B97F4A7C15ull});
}

std::size_t MeadowEffect::max_flowers(const Scene& scene) {
    const float slots = std::floor(scene.width / (kMinFlowerGap * scene.scale));
    return std::min(saturate_cast<std::size_t>(slots), kFlowerCap);
}

void MeadowEffect::set_intensity(float value) { intensity = std::isnan(value) ? 0.0f : clamp01(value); }

bool MeadowEffect::special() {
    butterfly_requested = true;
    if (butterfly) butterfly->age = 0.0f;
    return true;
}

// ---------------------------------------------------------------------------
// Reset and spawning

void MeadowEffect::reset(const Scene& scene) {
    seed_screen(scene);
    warm_up(scene);
}

void MeadowEffect::seed_screen(const Scene& scene) {
    const float area = (scene.width / scene.scale) * (scene.height / scene.scale) / kReferenceArea;
    const float factor = std::clamp(std::isnan(area) ? 0.0f : area, 0.4f, 2.5f);
    capacity = std::min(saturate_cast<std::uint64_t>(std::floor(static_cast<float>(kBaseCapacity) * factor)),
                        std::uint64_t{kMaxSeeds});

    seeds.clear();
    flowers.clear();
    grass.clear();
    lamb.reset();
    butterfly.reset();

    const std::uint64_t n = wanted_seeds() / 2;
    for (std::uint64_t i = 0; i < n; ++i) spawn_seed(scene, true);
}

// How many seeds the budget wants on the screen at the current intensity.
std::uint64_t MeadowEffect::wanted_seeds() const {
    return saturate_cast<std::uint64_t>(std::floor((0.25f + 0.75f * intensity) * static_cast<float>(capacity)));
}

void MeadowEffect::warm_up(const Scene& scene) {
    for (int i = 0; i < kWarmupSteps; ++i) step(scene, 1.0f / 30.0f);
}

void MeadowEffect::spawn_seed(const Scene& scene, bool initial) {
    const float scale = scene.scale;
    DandelionSeed s;
    s.size = (9.0f + 5.0f * seed_rng.next_f32()) * scale;
    if (initial) {
        s.x = scene.width * seed_rng.next_f32();
        s.y = 0.85f * scene.height * seed_rng.next_f32();
    } else if (seed_rng.next_f32() < 0.65f) {
        s.x = -2.0f * s.size;
        s.y = scene.height * (0.8f * seed_rng.next_f32() - 0.05f);
    } else {
        s.x = 0.8f * scene.width * seed_rng.next_f32();
        s.y = -2.0f * s.size;
    }
    s.vx = 20.0f * scale;
    s.vy = 10.0f * scale;
    s.seed = 100.0f * seed_rng.next_f32();
    s.age = initial ? 2.0f : 0.0f;
    s.stay = 60.0f + 120.0f * seed_rng.next_f32();
    seeds.push_back(s);
}

// ---------------------------------------------------------------------------
// Step

void MeadowEffect::step(const Scene& scene, float dt) {
    time += static_cast<double>(dt);
    const float g = advance_gust(dt);
    inflow(scene, dt);

    m_snapshot.clear();
    for (const DandelionSeed& s : seeds) {
        if (s.resting != 0) m_snapshot.push_back({s.surface, s.rect_x + s.offset, s.pile, s.size});
    }

    const bool sweeping = scene.cursor && cursor_speed(scene) > kSweepSpeed * scene.scale;
    m_plantings.clear();
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        DandelionSeed& s = seeds[i];
        s.age += dt;
        if (s.resting != 0) {
            step_resting(scene, s, i, dt, g);
        } else {
            step_flying(scene, s, dt, g);
        }
        if (sweeping && s.age >= 0.0f) sweep(scene, s);
    }

    plant(scene);
    std::erase_if(seeds, [](const DandelionSeed& s) { return s.age < 0.0f; });

    step_grass(scene, dt);
    for (Flower& f : flowers) f.age += dt;
    remove_flowers([](const Flower& f) { return f.age >= f.life + 8.0f; });
    step_lamb(scene, dt);
    m_bursts.clear();
    step_flowers(scene, dt, g);
    step_butterfly(scene, dt);
    burst_seeds(scene);

    const float scale = scene.scale;
    std::erase_if(seeds, [&](const DandelionSeed& s) {
        const bool inside = -150.0f * scale < s.x && s.x < scene.width + 60.0f * scale &&
                            -250.0f * scale < s.y && s.y < scene.height + 60.0f * scale;
        return !inside;
    });
}

// Returns the gust strength g, 0 between gusts.
float MeadowEffect::advance_gust(float dt) {
    if (gust_elapsed >= 0.0f) {
        gust_elapsed += dt;
        if (gust_elapsed > gust_length) {
            gust_elapsed = -1.0f;
            gust_wait = 6.0f + 8.0f * seed_rng.next_f32();
        }
    } else {
        gust_wait -= dt;
        if (gust_wait <= 0.0f) {
            gust_elapsed = 0.0f;
            gust_length = 1.8f + 1.4f * seed_rng.next_f32();
        }
    }
    if (gust_elapsed < 0.0f) return 0.0f;
    return std::max(std::sin(std::numbers::pi_v<float> * gust_elapsed / gust_length), 0.0f);
}

// Seeds blow in while the screen holds fewer than the budget wants; a resting
// seed counts as 0.3 of a seed against it.
void MeadowEffect::inflow(const Scene& scene, float dt) {
    const std::uint64_t wanted = wanted_seeds();
    const auto resting = static_cast<std::uint64_t>(
        std::count_if(seeds.begin(), seeds.end(), [](const DandelionSeed& s) { return s.resting != 0; }));
    const std::uint64_t flying = seeds.size() - resting;
    if (flying + 3 * resting / 10 >= wanted || seeds.size() >= kMaxSeeds) return;
    spawn_acc += static_cast<float>(wanted) / 10.0f * dt;
    while (spawn_acc >= 1.0f && seeds.size() < kMaxSeeds) {
        spawn_acc -= 1.0f;
        spawn_seed(scene, false);
    }
}

// Height of the heap at x on a surface: each snapshot seed with a pile below
// `below` adds a small cone above its own pile.
float MeadowEffect::pile_height(std::int64_t surface, float x, float below) const {
    float h = 0.0f;
    for (const PileEntry& e : m_snapshot) {
        if (e.surface != surface || !(e.pile < below)) continue;
        const float reach = kPileReach * e.size;
        const float d = std::fabs(x - e.x);
        if (d < reach) h = std::max(h, e.pile + 0.5f * e.size * (1.0f - d / reach));
    }
    return h;
}

Vec2 MeadowEffect::kick(float scale) {
    const float kx = (60.0f * seed_rng.next_f32() - 25.0f) * scale;
    const float ky = -(70.0f + 80.0f * seed_rng.next_f32()) * scale;
    return {kx, ky};
}

void MeadowEffect::take_off(DandelionSeed& s, Vec2 velocity) {
    s.resting = 0;
    s.rest = 0.0f;
    s.vx = velocity.x;
    s.vy = velocity.y;
}

void MeadowEffect::step_resting(const Scene& scene, DandelionSeed& s, std::size_t index, float dt, float g) {
    const float scale = scene.scale;
    s.rest += dt;
    s.rot = 0.08f * std::sin(clock_angle(1.1, time) + s.seed);

    const float x = s.rect_x + s.offset;
    if (s.surface == kFloorSurface && s.pile < 1.0f && s.rest > std::fmod(s.seed, 20.0f) + 15.0f) {
        m_plantings.push_back({x, index});
        s.age = -1.0f;
        return;
    }

    const std::optional<Rect> rect = scene.surface_rect(s.surface);
    const bool moved = !rect || !(std::fabs(rect->x - s.rect_x) <= 0.5f) || !(std::fabs(rect->y - s.rect_y) <= 0.5f);
    const bool uncovered = !scene.top_covers(s.surface, x);
    if (moved || uncovered) {
        const Vec2 shift = recorded_move(scene, s.surface);
        const float span = std::max(dt, 0.001f);
        const Vec2 base = capped({0.35f * shift.x / span, 0.35f * shift.y / span}, kThrowMaxSpeed * scale);
        const Vec2 kv = kick(scale);
        take_off(s, {base.x + kv.x, base.y + kv.y});
        return;
    }
    if (s.pile > 0.5f && pile_height(s.surface, x, s.pile - 0.25f) < s.pile - 1.5f) {
        take_off(s, {0.0f, 30.0f * scale});
        return;
    }

    if (scene.cursor && distance(s.x, s.y, scene.cursor->x, scene.cursor->y) <= 50.0f * scale &&
        cursor_speed(scene) > 120.0f * scale) {
        const Vec2 cv = scene.cursor_velocity;
        const Vec2 base = capped({0.3f * cv.x, 0.3f * cv.y - 60.0f * scale}, kThrowMaxSpeed * scale);
        const Vec2 kv = kick(scale);
        take_off(s, {base.x + kv.x, base.y + kv.y});
        return;
    }
    const float q = s.pile > 0.5f ? 0.25f : 0.08f;
    bool leaves = seed_rng.next_f32() < q * g * dt;
    if (!leaves && s.rest > s.stay) leaves = seed_rng.next_f32() < 0.15f * dt;
    if (leaves) {
        const Vec2 kv = kick(scale);
        take_off(s, {60.0f * scale + kv.x, kv.y});
    }
}

void MeadowEffect::step_flying(const Scene& scene, DandelionSeed& s, float dt, float g) {
    const float scale = scene.scale;
    const float w1 = noise1(11, 3, clock_coordinate(0.05, time));
    const float w2 = noise1(5, 2, clock_coordinate(0.02, time) + s.y / (300.0f * scale)) - 0.5f;
    const float w3 = noise1(3, 2, clock_coordinate(0.7, time) + s.seed) - 0.5f;
    const float w4 = noise1(9, 2, clock_coordinate(0.9, time) + 1.3f * s.seed) - 0.5f;
    const float tx = (16.0f + 26.0f * w1 + 120.0f * g + 20.0f * w2 + 60.0f * w3) * scale;
    const float ty = (22.0f + 6.0f * w2 - 28.0f * g + 60.0f * w4) * scale;

    const float follow = 1.0f - std::exp(-1.6f * dt);
    s.vx += (tx - s.vx) * follow;
    s.vy += (ty - s.vy) * follow;
    const float old_foot = s.y + kSeedFoot * s.size;
    s.x += s.vx * dt;
    s.y += s.vy * dt;
    s.rot = std::clamp(s.vx / (400.0f * scale), -0.6f, 0.6f) + 0.3f * std::sin(clock_angle(1.6, time) + s.seed);

    if (!(s.vy > 0.0f) || !(g < 0.3f) || scene.tops.empty()) return;
    const float new_foot = s.y + kSeedFoot * s.size;
    for (const Surface& top : scene.tops) {
        if (!top.covers(s.x)) continue;
        const std::optional<Rect> rect = scene.surface_rect(top.id);
        if (!rect) continue;
        const float h = pile_height(top.id, s.x, std::numeric_limits<float>::infinity());
        const float line = rect->y + scene.corner_lowering_from_side(*rect, s.x) - h;
        if (!(old_foot <= line && line <= new_foot)) continue;
        // The first surface crossed decides: on a heap that is already tall
        // the seed keeps flying.
        if (h < 70.0f * scale) {
            s.resting = 1;
            s.y = line - kSeedFoot * s.size;
            s.vx = 0.0f;
            s.vy = 0.0f;
            s.rest = 0.0f;
            s.rect_x = rect->x;
            s.rect_y = rect->y;
            s.offset = s.x - rect->x;
            s.pile = h;
            s.surface = top.id;
        }
        return;
    }
}

// A fast cursor sweeps every seed near it along its path and away from it.
void MeadowEffect::sweep(const Scene& scene, DandelionSeed& s) {
    const float scale = scene.scale;
    const Vec2 c = *scene.cursor;
    const float d = distance(s.x, s.y, c.x, c.y);
    const float reach = kSweepReach * scale;
    if (!(d < reach)) return;
    if (s.resting != 0) {
        s.resting = 0;
        s.rest = 0.0f;
    }
    const Vec2 away = normalized({s.x - c.x, s.y - c.y});
    const Vec2 along = normalized(scene.cursor_velocity);
    const Vec2 dir = normalized({0.6f * away.x + 0.4f * along.x, 0.6f * away.y + 0.4f * along.y});
    const float falloff = 1.0f - d / reach;
    const float speed = cursor_speed(scene);
    const Vec2 v = capped({s.vx + dir.x * falloff * speed * 0.12f, s.vy + dir.y * falloff * speed * 0.12f},
                          kSweepMaxSpeed * scale);
    s.vx = v.x;
    s.vy = v.y;
}

// Seeds that rested long enough on the floor become flowers where there is
// room; a seed that finds none flies off again.
void MeadowEffect::plant(const Scene& scene) {
    const float scale = scene.scale;
    const std::size_t most = max_flowers(scene);
    for (const Planting& p : m_plantings) {
        const bool crowded = std::any_of(flowers.begin(), flowers.end(),
                                         [&](const Flower& f) { return std::fabs(f.x - p.x) < 9.0f * scale; });
        if (flowers.size() < most && !crowded) {
            Flower f;
            f.x = p.x;
            const float pick = rng.next_f32();
            f.kind = pick < 0.3f    ? FlowerKind::Daisy
                     : pick < 0.5f  ? FlowerKind::Tulip
                     : pick < 0.75f ? FlowerKind::Clover
                                    : FlowerKind::Dandelion;
            f.height = f.kind == FlowerKind::Clover ? (12.0f + 6.0f * rng.next_f32()) * scale
                                                    : (20.0f + 16.0f * rng.next_f32()) * scale;
            f.variation = 100.0f * rng.next_f32();
            f.seed_timer = 60.0f + 80.0f * rng.next_f32();
            f.life = 240.0f + 240.0f * rng.next_f32();
            flowers.push_back(f);
            continue;
        }
        // The seed recorded for this spot is the one that flies off again, so
        // no seed vanishes from one place while another leaves from a flower.
        DandelionSeed& s = seeds[p.seed];
        s.age = 2.0f;
        const Vec2 kv = kick(scale);
        take_off(s, {40.0f * scale + kv.x, kv.y});
    }
}

void MeadowEffect::step_grass(const Scene& scene, float dt) {
    grass_spacing = kGrassColumn * scene.scale;
    const std::size_t n = saturate_cast<std::size_t>(std::ceil(scene.width / grass_spacing)) + 1;
    if (grass.size() != n) grass.assign(n, kGrassStart);
    for (float& v : grass) v = std::min(v + dt / kGrassRegrowth, 1.0f);
}

template <typename Pred>
void MeadowEffect::remove_flowers(Pred remove) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < flowers.size(); ++i) {
        if (remove(flowers[i])) {
            if (butterfly && butterfly->flower == i) butterfly->flower = kFlowerGone;
            continue;
        }
        if (butterfly && butterfly->flower == i) butterfly->flower = kept;
        if (kept != i) flowers[kept] = flowers[i];
        ++kept;
    }
    flowers.resize(kept);
}

void MeadowEffect::step_lamb(const Scene& scene, float dt) {
    const float scale = scene.scale;
    if (!lamb) {
        lamb_timer -= dt;
        if (lamb_timer > 0.0f) return;
        float sum = 0.0f;
        for (float v : grass) sum += v;
        const bool grown = !grass.empty() && sum / static_cast<float>(grass.size()) > 0.85f;
        const bool blooming = flowers.size() >= 6 * max_flowers(scene) / 10;
        if (!grown && !blooming) return;
        Lamb l;
        if (rng.next_f32() < 0.5f) {
            l.x = -30.0f * scale;
            l.dir = 1.0f;
        } else {
            l.x = scene.width + 30.0f * scale;
            l.dir = -1.0f;
        }
        lamb = l;
        return;
    }

    Lamb& l = *lamb;
    const float mouth = l.x + 16.0f * scale * l.dir;
    if (l.graze > 0.0f) {
        l.graze -= dt;
    } else {
        l.x += l.dir * 32.0f * scale * dt;
        l.phase += 6.4f * dt;
        if (rng.next_f32() < 0.4f * dt) l.graze = 0.8f + 1.2f * rng.next_f32();
    }
    for (std::size_t i = 0; i < grass.size(); ++i) {
        const float centre = (static_cast<float>(i) + 0.5f) * grass_spacing;
        if (std::fabs(centre - mouth) <= 14.0f * scale) grass[i] = std::min(grass[i], 0.1f);
    }
    remove_flowers([&](const Flower& f) { return std::fabs(f.x - mouth) <= 10.0f * scale; });
    if (!(-50.0f * scale < l.x && l.x < scene.width + 50.0f * scale)) {
        lamb.reset();
        lamb_timer = 180.0f + 120.0f * rng.next_f32();
    }
}

void MeadowEffect::step_flowers(const Scene& scene, float dt, float g) {
    const float scale = scene.scale;
    remove_flowers([&](const Flower& f) { return !scene.top_covers(kFloorSurface, f.x); });

    const bool cursor_moving = scene.cursor && cursor_speed(scene) > 30.0f * scale;
    for (Flower& f : flowers) {
        if (f.age > f.life) {
            f.seed_ball = false;
            f.growth = std::max(f.growth - 0.125f * dt, 0.0f);
        } else {
            f.growth = std::min(f.growth + dt / 35.0f, 1.0f);
        }

        float push = ((noise1(41, 2, f.x / (200.0f * scale) + clock_coordinate(0.3, time)) - 0.5f) * 0.4f + 0.5f * g) * 6.0f;
        const float head_y = scene.height - f.growth * f.height;
        if (cursor_moving &&
            distance(f.x, head_y, scene.cursor->x, scene.cursor->y) <= 0.5f * f.height + 30.0f * scale) {
            push += 12.0f * std::clamp(scene.cursor_velocity.x / (400.0f * scale), -3.0f, 3.0f);
            if (f.seed_ball) {
                f.seed_ball = false;
                f.seed_timer = 60.0f;
                f.growth = 0.4f;
                m_bursts.push_back({f.x, head_y});
            }
        }

        f.sway_speed += (push - 18.0f * f.sway - 3.0f * f.sway_speed) * dt;
        f.sway = std::clamp(f.sway + f.sway_speed * dt, -0.7f, 0.7f);

        if (f.kind == FlowerKind::Dandelion && f.growth >= 1.0f && !f.seed_ball) {
            f.seed_timer -= dt;
            if (f.seed_timer <= 0.0f) f.seed_ball = true;
        }
        // A strong gust sweeps along the meadow bursting the seed balls it meets.
        if (g > 0.6f && f.seed_ball && std::sin(0.37f * f.x + clock_angle(1.0, time)) > 0.9f) {
            f.seed_ball = false;
            f.seed_timer = 80.0f;
            f.growth = 0.4f;
            m_bursts.push_back({f.x, scene.height - f.height});
        }
    }
}

void MeadowEffect::step_butterfly(const Scene& scene, float dt) {
    const float scale = scene.scale;
    const float H = scene.height;
    if (!butterfly) {
        butterfly_timer -= dt;
        if (butterfly_timer > 0.0f && !butterfly_requested) return;
        butterfly_requested = false;
        butterfly_timer = 60.0f + 80.0f * rng.next_f32();
        Butterfly b;
        b.x = rng.next_f32() < 0.5f ? -20.0f * scale : scene.width + 20.0f * scale;
        b.y = (0.4f + 0.4f * rng.next_f32()) * H;
        b.life = 35.0f + 20.0f * rng.next_f32();
        b.seed = 100.0f * rng.next_f32();
        butterfly = b;
    }

    Butterfly& b = *butterfly;
    b.age += dt;
    // Its flower may have been removed earlier in this step (by age, by the
    // lamb, under a window): the visit or the rest ends there.
    const bool flower_valid = b.flower < flowers.size();
    if (b.visiting && !flower_valid) b.visiting = false;
    auto head = [&](const Flower& f, float sway_shift) {
        return Vec2{f.x + sway_shift, H - f.height * f.growth - 3.0f * scale};
    };

    if (b.rest <= 0.0f) {
        const Vec2 wander{(noise1(5, 2, 0.6f * b.age + b.seed) - 0.5f) * 260.0f * scale,
                          (noise1(9, 2, 2.0f * b.seed + 0.7f * b.age) - 0.5f) * 260.0f * scale};
        Vec2 target;
        if (b.age > b.life) {
            target = {b.x, -100.0f * scale};
        } else if (scene.cursor && distance(b.x, b.y, scene.cursor->x, scene.cursor->y) <= kButterflyReach * scale) {
            target = {scene.cursor->x + 45.0f * scale * std::cos(1.7f * b.age),
                      scene.cursor->y + 45.0f * scale * std::sin(1.3f * b.age)};
        } else if (b.visiting) {
            target = head(flowers[b.flower], 0.0f);
        } else {
            target = {b.x + 0.3f * wander.x, b.y + 0.3f * wander.y};
        }
        const Vec2 pull = capped({target.x - b.x, target.y - b.y}, 120.0f * scale);
        const Vec2 desired{0.35f * wander.x + pull.x, 0.35f * wander.y + pull.y};
        const float follow = 1.0f - std::exp(-2.5f * dt);
        b.vx += (desired.x - b.vx) * follow;
        b.vy += (desired.y - b.vy) * follow;
        b.x += b.vx * dt;
        b.y += b.vy * dt;

        if (!b.visiting && b.age <= b.life && rng.next_f32() < 0.15f * dt) {
            const auto inviting = [](const Flower& f) { return f.growth > 0.8f && f.kind != FlowerKind::Clover; };
            if (const std::optional<std::size_t> i = rng.pick(flowers, inviting)) {
                b.visiting = true;
                b.flower = *i;
            }
        }
        if (b.visiting) {
            const Vec2 h = head(flowers[b.flower], 0.0f);
            if (distance(b.x, b.y, h.x, h.y) <= 6.0f * scale) b.rest = 3.0f + 4.0f * rng.next_f32();
        }
    }

    if (b.rest > 0.0f) {
        bool leave = !b.visiting;  // its flower is gone
        if (!leave) {
            const Flower& f = flowers[b.flower];
            const Vec2 h = head(f, 0.6f * f.sway * f.height);
            b.x = h.x;
            b.y = h.y;
            b.vx = 0.0f;
            b.vy = 0.0f;
            const bool startled =
                scene.cursor && distance(b.x, b.y, scene.cursor->x, scene.cursor->y) <= 40.0f * scale;
            if (!startled) b.rest -= dt;
            leave = startled || b.rest <= 0.0f;
        }
        if (leave) {
            b.rest = 0.0f;
            b.vx = 0.0f;
            b.vy = -80.0f * scale;
            b.visiting = false;
        }
    }

    if (b.age > b.life && (b.y < -40.0f * scale || b.x < -60.0f * scale || b.x > scene.width + 60.0f * scale)) {
        butterfly.reset();
    }
}

// Each burst scatters five seeds upward and downwind from the seed ball.
void MeadowEffect::burst_seeds(const Scene& scene) {
    const float scale = scene.scale;
    for (const Vec2& at : m_bursts) {
        for (int k = 0; k < 5 && seeds.size() < kMaxSeeds; ++k) {
            DandelionSeed s;
            s.x = at.x + (12.0f * seed_rng.next_f32() - 6.0f) * scale;
            s.y = at.y + (10.0f * seed_rng.next_f32() - 6.0f) * scale;
            s.vx = (20.0f + 70.0f * seed_rng.next_f32()) * scale;
            s.vy = -(60.0f + 80.0f * seed_rng.next_f32()) * scale;
            s.size = (9.0f + 5.0f * seed_rng.next_f32()) * scale;
            s.seed = 100.0f * seed_rng.next_f32();
            s.age = 0.5f;
            s.stay = 60.0f + 120.0f * seed_rng.next_f32();
            seeds.push_back(s);
        }
    }
}

// ---------------------------------------------------------------------------
// Render

void MeadowEffect::render(const Scene& scene, Frame& frame) {
    const float scale = scene.scale;
    const float H = scene.height;
    frame.mode = FrameMode::None;

    const float column = std::max(grass_spacing, 1.0f);
    for (const Surface& top : scene.tops) {
        if (top.id != kFloorSurface) continue;
        for (float x = top.x0 + 5.5f * scale; x < top.x1; x += kGrassColumn * scale) {
            const float fi = std::floor(x / column);
            const std::size_t i = saturate_cast<std::size_t>(fi);
            const float r = fi >= 0.0f && i < grass.size() ? grass[i] : 0.0f;
            const float n = noise1(13, 2, x / (90.0f * scale));
            const float t = (6.0f + 12.0f * n) * scale * r;
            if (!(t > 1.5f * scale)) continue;
            const float sway = (noise1(41, 2, x / (200.0f * scale) + clock_coordinate(0.3, scene.time)) - 0.5f) * 0.3f;
            frame.instances.push_back({.pos = {x, H - 0.5f * t},
                                       .size = 0.5f * t,
                                       .color = {sway, 0.0f, 0.0f, 1.0f},
                                       .shape = Shape::Flower,
                                       .seed = 400.0f + 50.0f * n,
                                       .aux = 1.0f,
                                       .layer = kBehindEverything});
        }
    }

    for (const Flower& f : flowers) {
        if (!(f.growth >= 0.05f)) continue;
        const float s = 0.5f * (0.3f + 0.7f * f.growth) * f.height;
        const float seed = static_cast<float>(static_cast<std::uint32_t>(f.kind)) * 100.0f + f.variation;
        frame.instances.push_back({.pos = {f.x, H - s},
                                   .size = s,
                                   .color = {f.sway, 0.0f, 0.0f, 1.0f},
                                   .shape = Shape::Flower,
                                   .seed = seed,
                                   .aux = f.seed_ball ? 2.0f : f.growth,
                                   .layer = kBehindEverything});
    }

    if (lamb) {
        const Lamb& l = *lamb;
        frame.instances.push_back({.pos = {l.x, H - 17.6f * scale},
                                   .size = 22.0f * scale,
                                   .color = {1.0f, 1.0f, 1.0f, 1.0f},
                                   .shape = Shape::Lamb,
                                   .seed = l.dir,
                                   .aux = l.graze > 0.0f ? -1.0f - l.graze : l.phase,
                                   .layer = kBehindEverything});
    }

    if (butterfly) {
        const Butterfly& b = *butterfly;
        frame.instances.push_back({.pos = {b.x, b.y},
                                   .size = 13.0f * scale,
                                   .rot = std::clamp(b.vx / (300.0f * scale), -0.4f, 0.4f),
                                   .color = {1.0f, 1.0f, 1.0f, 1.0f},
                                   .shape = Shape::Butterfly,
                                   .seed = b.seed,
                                   .aux = b.rest > 0.0f ? b.age * 2.0f : b.age * 14.0f,
                                   .layer = kBehindEverything});
    }

    for (const DandelionSeed& s : seeds) {
        const float alpha = 0.95f * std::min(s.age / 1.5f, 1.0f);
        const float layer = s.resting != 0 ? scene.surface_layer(s.surface) : kBehindEverything;
        frame.instances.push_back({.pos = {s.x, s.y},
                                   .size = s.size,
                                   .rot = s.rot,
                                   .color = {1.0f, 0.985f, 0.95f, alpha},
                                   .shape = Shape::Seed,
                                   .seed = s.seed,
                                   .layer = layer});
    }
}

}  // namespace zuvano
