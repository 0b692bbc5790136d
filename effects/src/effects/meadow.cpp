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

// Lengths are × scale and speeds × scale px/s unless they say otherwise; a
// "min" and its "spread" make min + spread × r.

// The seed budget: seeds on a 1440 × 900 screen, scaled by the screen's area
// within these bounds.
constexpr std::uint64_t kBaseCapacity = 150;
constexpr float kMinAreaFactor = 0.4f;
constexpr float kMaxAreaFactor = 2.5f;
constexpr float kInflowSeconds = 10.0f;  // seeds blow in at the budget per this many s

// Seeds.
constexpr float kSeedSizeMin = 9.0f;  // half-size of the quad
constexpr float kSeedSizeSpread = 5.0f;
constexpr float kVariation = 100.0f;     // seeds, flowers and the butterfly vary over 0..100
constexpr float kFadeInSeconds = 1.5f;   // a new seed fades in over this age
constexpr float kShownAge = 2.0f;        // an age past the fade-in
constexpr float kStayMin = 60.0f;        // s a resting seed stays before it may leave on its own
constexpr float kStaySpread = 120.0f;
constexpr float kInitialHeight = 0.85f;  // share of the screen's height the first seeds fill
constexpr float kLeftInflowShare = 0.65f;  // share of new seeds that blow in at the left edge
constexpr float kTopInflowWidth = 0.8f;    // share of the width along which seeds blow in at the top
constexpr float kSeedFoot = 0.88f;      // foot of a seed below its centre, × size
constexpr float kPileReach = 0.9f;      // radius of a seed's cone in its heap, × size
constexpr float kPileRise = 0.5f;       // height of that cone, × size
constexpr float kMaxHeap = 70.0f;       // a heap this tall takes no more seeds
constexpr float kRootMin = 15.0f;       // s on the bare floor before a seed takes root
constexpr float kRootSpread = 20.0f;
constexpr float kWindowThrow = 0.35f;   // share of a window's move that throws its seeds
constexpr float kThrowMaxSpeed = 500.0f;
constexpr float kFlickReach = 50.0f;    // a cursor this close and fast flicks a resting seed away
constexpr float kFlickSpeed = 120.0f;
constexpr float kFlickShare = 0.3f;     // share of the cursor's velocity the seed takes
constexpr float kFlickLift = 60.0f;
constexpr float kHeapGustLift = 0.25f;  // chance per s and unit of gust of leaving a heap
constexpr float kLedgeGustLift = 0.08f; // the same lying alone
constexpr float kLeaveRate = 0.15f;     // chance per s of leaving once the stay is over
constexpr float kLeaveDrift = 60.0f;
constexpr float kLandingGust = 0.3f;    // seeds land only in gusts weaker than this

// The wind a flying seed follows: a drift, gusts and noise, followed at this
// rate (1/s).
constexpr float kWindFollow = 1.6f;
constexpr float kMaxTilt = 0.6f;  // rad from drifting sideways

// A fast cursor sweeps seeds along.
constexpr float kSweepSpeed = 1000.0f;  // cursor speed that sweeps
constexpr float kSweepReach = 170.0f;
constexpr float kSweepMaxSpeed = 900.0f;
constexpr float kSweepAway = 0.6f;   // the swept direction: mostly away from the cursor,
constexpr float kSweepAlong = 0.4f;  // partly along its path
constexpr float kSweepShare = 0.12f; // share of the cursor's speed a seed takes at the centre

// Gusts: a wait between them, then a swell and fall of this length, s.
constexpr float kGustWaitMin = 6.0f;
constexpr float kGustWaitSpread = 8.0f;
constexpr float kGustLengthMin = 1.8f;
constexpr float kGustLengthSpread = 1.4f;

// Flowers.
constexpr float kMinFlowerGap = 16.0f;  // of floor per flower
constexpr std::size_t kFlowerCap = 140;
constexpr float kFlowerRoom = 9.0f;     // no flower takes root this close to another
constexpr float kDaisyBelow = 0.3f;     // a draw below this gives a daisy,
constexpr float kTulipBelow = 0.5f;     // then a tulip,
constexpr float kCloverBelow = 0.75f;   // then clover, else a dandelion
constexpr float kCloverHeightMin = 12.0f;
constexpr float kCloverHeightSpread = 6.0f;
constexpr float kFlowerHeightMin = 20.0f;
constexpr float kFlowerHeightSpread = 16.0f;
constexpr float kSeedBallMin = 60.0f;   // s from full growth to a dandelion's seed ball
constexpr float kSeedBallSpread = 80.0f;
constexpr float kFlowerLifeMin = 240.0f;  // s
constexpr float kFlowerLifeSpread = 240.0f;
constexpr float kGrowSeconds = 35.0f;     // from seed to full growth
constexpr float kWiltSeconds = 8.0f;      // from full growth to gone, after its life
constexpr float kWiltRate = 1.0f / kWiltSeconds;
constexpr float kReplantAfter = 60.0f;    // s to a new seed ball after the cursor burst one
constexpr float kRegrowAfter = 80.0f;     // the same after a gust burst one
constexpr float kBurstGrowth = 0.4f;      // growth a flower falls back to when it bursts
constexpr float kBurstGust = 0.6f;        // gusts stronger than this burst seed balls
constexpr int kBurstSeeds = 5;
constexpr float kMaxSway = 0.7f;          // rad
constexpr float kSwayStiffness = 18.0f;
constexpr float kSwayDamping = 3.0f;
constexpr float kBrushReach = 30.0f;      // beyond half its height, where the cursor bends a flower
constexpr float kBrushSpeed = 30.0f;      // the cursor bends flowers when faster than this

// Grass tufts along the floor.
constexpr float kGrassColumn = 11.0f;
constexpr float kGrassRegrowth = 240.0f;  // s from bare to full
constexpr float kGrassStart = 0.15f;
constexpr float kMinTuft = 1.5f;          // shorter tufts are not drawn

// The lamb.
constexpr float kLambWaitMin = 180.0f;  // s between visits
constexpr float kLambWaitSpread = 120.0f;
constexpr float kGrassGrown = 0.85f;    // mean grass that brings the lamb
constexpr float kLambSpeed = 32.0f;
constexpr float kLambStepRate = 6.4f;   // walking phase, rad/s
constexpr float kLambMouth = 16.0f;     // ahead of its centre
constexpr float kGrazeRate = 0.4f;      // chance per s of stopping to graze
constexpr float kGrazeMin = 0.8f;       // s
constexpr float kGrazeSpread = 1.2f;
constexpr float kGrazeReach = 14.0f;    // grass this close to the mouth is eaten
constexpr float kGrazedGrass = 0.1f;    // to this much
constexpr float kEatReach = 10.0f;      // flowers this close to the mouth are eaten
constexpr float kLambMargin = 30.0f;    // off screen where it comes in
constexpr float kLambExit = 50.0f;      // off screen where it leaves

// The butterfly.
constexpr float kButterflyReach = 900.0f;  // cursor distance it follows
constexpr float kButterflyWaitMin = 60.0f;  // s between visits
constexpr float kButterflyWaitSpread = 80.0f;
constexpr float kButterflyLifeMin = 35.0f;  // s before it flies off
constexpr float kButterflyLifeSpread = 20.0f;
constexpr float kWander = 260.0f;
constexpr float kMaxPull = 120.0f;
constexpr float kButterflyFollow = 2.5f;  // 1/s
constexpr float kCircleRadius = 45.0f;    // around the cursor
constexpr float kVisitRate = 0.15f;       // chance per s of choosing a flower
constexpr float kInvitingGrowth = 0.8f;   // flowers grown past this invite it (clover never)
constexpr float kArrival = 6.0f;          // this close to the flower head it sits down
constexpr float kSitMin = 3.0f;           // s
constexpr float kSitSpread = 4.0f;
constexpr float kStartle = 40.0f;         // a cursor this close startles it off its flower
constexpr float kTakeOffSpeed = 80.0f;
constexpr float kButterflySize = 13.0f;
constexpr float kMaxBank = 0.4f;          // rad it tilts into sideways flight
constexpr float kSittingFlaps = 2.0f;     // wing phase per s while sitting,
constexpr float kFlyingFlaps = 14.0f;     // and while flying
constexpr float kLambSize = 22.0f;
constexpr float kLambCentre = 17.6f;      // above the floor

// What the sprite shader makes of a Flower sprite: seed 100 × kind +
// variation; grass tufts from 400; aux 2 draws the seed ball.
constexpr float kKindCode = 100.0f;
constexpr float kGrassCode = 400.0f;
constexpr float kSeedBallAux = 2.0f;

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
    const float factor = std::clamp(std::isnan(area) ? 0.0f : area, kMinAreaFactor, kMaxAreaFactor);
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
    s.size = (kSeedSizeMin + kSeedSizeSpread * seed_rng.next_f32()) * scale;
    if (initial) {
        s.x = scene.width * seed_rng.next_f32();
        s.y = kInitialHeight * scene.height * seed_rng.next_f32();
    } else if (seed_rng.next_f32() < kLeftInflowShare) {
        s.x = -2.0f * s.size;
        s.y = scene.height * (0.8f * seed_rng.next_f32() - 0.05f);
    } else {
        s.x = kTopInflowWidth * scene.width * seed_rng.next_f32();
        s.y = -2.0f * s.size;
    }
    s.vx = 20.0f * scale;
    s.vy = 10.0f * scale;
    s.seed = kVariation * seed_rng.next_f32();
    s.age = initial ? kShownAge : 0.0f;
    s.stay = kStayMin + kStaySpread * seed_rng.next_f32();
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
    remove_flowers([](const Flower& f) { return f.age >= f.life + kWiltSeconds; });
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
            gust_wait = kGustWaitMin + kGustWaitSpread * seed_rng.next_f32();
        }
    } else {
        gust_wait -= dt;
        if (gust_wait <= 0.0f) {
            gust_elapsed = 0.0f;
            gust_length = kGustLengthMin + kGustLengthSpread * seed_rng.next_f32();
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
    spawn_acc += static_cast<float>(wanted) / kInflowSeconds * dt;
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
        if (d < reach) h = std::max(h, e.pile + kPileRise * e.size * (1.0f - d / reach));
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
    if (s.surface == kFloorSurface && s.pile < 1.0f && s.rest > std::fmod(s.seed, kRootSpread) + kRootMin) {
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
        const Vec2 base =
            capped({kWindowThrow * shift.x / span, kWindowThrow * shift.y / span}, kThrowMaxSpeed * scale);
        const Vec2 kv = kick(scale);
        take_off(s, {base.x + kv.x, base.y + kv.y});
        return;
    }
    if (s.pile > 0.5f && pile_height(s.surface, x, s.pile - 0.25f) < s.pile - 1.5f) {
        take_off(s, {0.0f, 30.0f * scale});
        return;
    }

    if (scene.cursor && distance(s.x, s.y, scene.cursor->x, scene.cursor->y) <= kFlickReach * scale &&
        cursor_speed(scene) > kFlickSpeed * scale) {
        const Vec2 cv = scene.cursor_velocity;
        const Vec2 base = capped({kFlickShare * cv.x, kFlickShare * cv.y - kFlickLift * scale}, kThrowMaxSpeed * scale);
        const Vec2 kv = kick(scale);
        take_off(s, {base.x + kv.x, base.y + kv.y});
        return;
    }
    const float q = s.pile > 0.5f ? kHeapGustLift : kLedgeGustLift;
    bool leaves = seed_rng.next_f32() < q * g * dt;
    if (!leaves && s.rest > s.stay) leaves = seed_rng.next_f32() < kLeaveRate * dt;
    if (leaves) {
        const Vec2 kv = kick(scale);
        take_off(s, {kLeaveDrift * scale + kv.x, kv.y});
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

    const float follow = 1.0f - std::exp(-kWindFollow * dt);
    s.vx += (tx - s.vx) * follow;
    s.vy += (ty - s.vy) * follow;
    const float old_foot = s.y + kSeedFoot * s.size;
    s.x += s.vx * dt;
    s.y += s.vy * dt;
    s.rot = std::clamp(s.vx / (400.0f * scale), -kMaxTilt, kMaxTilt) + 0.3f * std::sin(clock_angle(1.6, time) + s.seed);

    if (!(s.vy > 0.0f) || !(g < kLandingGust) || scene.tops.empty()) return;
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
        if (h < kMaxHeap * scale) {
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
    const Vec2 dir =
        normalized({kSweepAway * away.x + kSweepAlong * along.x, kSweepAway * away.y + kSweepAlong * along.y});
    const float falloff = 1.0f - d / reach;
    const float speed = cursor_speed(scene);
    const Vec2 v = capped({s.vx + dir.x * falloff * speed * kSweepShare, s.vy + dir.y * falloff * speed * kSweepShare},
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
                                         [&](const Flower& f) { return std::fabs(f.x - p.x) < kFlowerRoom * scale; });
        if (flowers.size() < most && !crowded) {
            Flower f;
            f.x = p.x;
            const float pick = rng.next_f32();
            f.kind = pick < kDaisyBelow    ? FlowerKind::Daisy
                     : pick < kTulipBelow  ? FlowerKind::Tulip
                     : pick < kCloverBelow ? FlowerKind::Clover
                                           : FlowerKind::Dandelion;
            f.height = f.kind == FlowerKind::Clover
                           ? (kCloverHeightMin + kCloverHeightSpread * rng.next_f32()) * scale
                           : (kFlowerHeightMin + kFlowerHeightSpread * rng.next_f32()) * scale;
            f.variation = kVariation * rng.next_f32();
            f.seed_timer = kSeedBallMin + kSeedBallSpread * rng.next_f32();
            f.life = kFlowerLifeMin + kFlowerLifeSpread * rng.next_f32();
            flowers.push_back(f);
            continue;
        }
        // The seed recorded for this spot is the one that flies off again, so
        // no seed vanishes from one place while another leaves from a flower.
        DandelionSeed& s = seeds[p.seed];
        s.age = kShownAge;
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
        const bool grown = !grass.empty() && sum / static_cast<float>(grass.size()) > kGrassGrown;
        const bool blooming = flowers.size() >= 6 * max_flowers(scene) / 10;
        if (!grown && !blooming) return;
        Lamb l;
        if (rng.next_f32() < 0.5f) {
            l.x = -kLambMargin * scale;
            l.dir = 1.0f;
        } else {
            l.x = scene.width + kLambMargin * scale;
            l.dir = -1.0f;
        }
        lamb = l;
        return;
    }

    Lamb& l = *lamb;
    const float mouth = l.x + kLambMouth * scale * l.dir;
    if (l.graze > 0.0f) {
        l.graze -= dt;
    } else {
        l.x += l.dir * kLambSpeed * scale * dt;
        l.phase += kLambStepRate * dt;
        if (rng.next_f32() < kGrazeRate * dt) l.graze = kGrazeMin + kGrazeSpread * rng.next_f32();
    }
    for (std::size_t i = 0; i < grass.size(); ++i) {
        const float centre = (static_cast<float>(i) + 0.5f) * grass_spacing;
        if (std::fabs(centre - mouth) <= kGrazeReach * scale) grass[i] = std::min(grass[i], kGrazedGrass);
    }
    remove_flowers([&](const Flower& f) { return std::fabs(f.x - mouth) <= kEatReach * scale; });
    if (!(-kLambExit * scale < l.x && l.x < scene.width + kLambExit * scale)) {
        lamb.reset();
        lamb_timer = kLambWaitMin + kLambWaitSpread * rng.next_f32();
    }
}

void MeadowEffect::step_flowers(const Scene& scene, float dt, float g) {
    const float scale = scene.scale;
    remove_flowers([&](const Flower& f) { return !scene.top_covers(kFloorSurface, f.x); });

    const bool cursor_moving = scene.cursor && cursor_speed(scene) > kBrushSpeed * scale;
    for (Flower& f : flowers) {
        if (f.age > f.life) {
            f.seed_ball = false;
            f.growth = std::max(f.growth - kWiltRate * dt, 0.0f);
        } else {
            f.growth = std::min(f.growth + dt / kGrowSeconds, 1.0f);
        }

        float push = ((noise1(41, 2, f.x / (200.0f * scale) + clock_coordinate(0.3, time)) - 0.5f) * 0.4f + 0.5f * g) * 6.0f;
        const float head_y = scene.height - f.growth * f.height;
        if (cursor_moving &&
            distance(f.x, head_y, scene.cursor->x, scene.cursor->y) <= 0.5f * f.height + kBrushReach * scale) {
            push += 12.0f * std::clamp(scene.cursor_velocity.x / (400.0f * scale), -3.0f, 3.0f);
            if (f.seed_ball) {
                f.seed_ball = false;
                f.seed_timer = kReplantAfter;
                f.growth = kBurstGrowth;
                m_bursts.push_back({f.x, head_y});
            }
        }

        f.sway_speed += (push - kSwayStiffness * f.sway - kSwayDamping * f.sway_speed) * dt;
        f.sway = std::clamp(f.sway + f.sway_speed * dt, -kMaxSway, kMaxSway);

        if (f.kind == FlowerKind::Dandelion && f.growth >= 1.0f && !f.seed_ball) {
            f.seed_timer -= dt;
            if (f.seed_timer <= 0.0f) f.seed_ball = true;
        }
        // A strong gust sweeps along the meadow bursting the seed balls it meets.
        if (g > kBurstGust && f.seed_ball && std::sin(0.37f * f.x + clock_angle(1.0, time)) > 0.9f) {
            f.seed_ball = false;
            f.seed_timer = kRegrowAfter;
            f.growth = kBurstGrowth;
            m_bursts.push_back({f.x, scene.height - f.height});
        }
    }
}

void MeadowEffect::step_butterfly(const Scene& scene, float dt) {
    if (!butterfly && !bring_butterfly(scene, dt)) return;
    Butterfly& b = *butterfly;
    b.age += dt;
    // Its flower may have been removed earlier in this step (by age, by the
    // lamb, under a window): the visit or the rest ends there.
    const bool flower_valid = b.flower < flowers.size();
    if (b.visiting && !flower_valid) b.visiting = false;
    if (b.rest <= 0.0f) fly_butterfly(scene, b, dt);
    if (b.rest > 0.0f) sit_butterfly(scene, b, dt);

    const float scale = scene.scale;
    if (b.age > b.life && (b.y < -40.0f * scale || b.x < -60.0f * scale || b.x > scene.width + 60.0f * scale)) {
        butterfly.reset();
    }
}

// A butterfly comes when its wait is over or one was asked for, at either
// edge; returns whether there is one now.
bool MeadowEffect::bring_butterfly(const Scene& scene, float dt) {
    const float scale = scene.scale;
    butterfly_timer -= dt;
    if (butterfly_timer > 0.0f && !butterfly_requested) return false;
    butterfly_requested = false;
    butterfly_timer = kButterflyWaitMin + kButterflyWaitSpread * rng.next_f32();
    Butterfly b;
    b.x = rng.next_f32() < 0.5f ? -20.0f * scale : scene.width + 20.0f * scale;
    b.y = (0.4f + 0.4f * rng.next_f32()) * scene.height;
    b.life = kButterflyLifeMin + kButterflyLifeSpread * rng.next_f32();
    b.seed = kVariation * rng.next_f32();
    butterfly = b;
    return true;
}

// Where the butterfly sits on a flower, its head's sway shifted sideways.
Vec2 MeadowEffect::flower_head(const Scene& scene, const Flower& f, float sway_shift) {
    return Vec2{f.x + sway_shift, scene.height - f.height * f.growth - 3.0f * scene.scale};
}

// In flight it wanders, pulled towards where it is heading: off the top once
// its life is over, else circling a near cursor, else its chosen flower; now
// and then it chooses a flower and sits down on reaching it.
void MeadowEffect::fly_butterfly(const Scene& scene, Butterfly& b, float dt) {
    const float scale = scene.scale;
    const Vec2 wander{(noise1(5, 2, 0.6f * b.age + b.seed) - 0.5f) * kWander * scale,
                      (noise1(9, 2, 2.0f * b.seed + 0.7f * b.age) - 0.5f) * kWander * scale};
    Vec2 target;
    if (b.age > b.life) {
        target = {b.x, -100.0f * scale};
    } else if (scene.cursor && distance(b.x, b.y, scene.cursor->x, scene.cursor->y) <= kButterflyReach * scale) {
        target = {scene.cursor->x + kCircleRadius * scale * std::cos(1.7f * b.age),
                  scene.cursor->y + kCircleRadius * scale * std::sin(1.3f * b.age)};
    } else if (b.visiting) {
        target = flower_head(scene, flowers[b.flower], 0.0f);
    } else {
        target = {b.x + 0.3f * wander.x, b.y + 0.3f * wander.y};
    }
    const Vec2 pull = capped({target.x - b.x, target.y - b.y}, kMaxPull * scale);
    const Vec2 desired{0.35f * wander.x + pull.x, 0.35f * wander.y + pull.y};
    const float follow = 1.0f - std::exp(-kButterflyFollow * dt);
    b.vx += (desired.x - b.vx) * follow;
    b.vy += (desired.y - b.vy) * follow;
    b.x += b.vx * dt;
    b.y += b.vy * dt;

    if (!b.visiting && b.age <= b.life && rng.next_f32() < kVisitRate * dt) {
        const auto inviting = [](const Flower& f) {
            return f.growth > kInvitingGrowth && f.kind != FlowerKind::Clover;
        };
        if (const std::optional<std::size_t> i = rng.pick(flowers, inviting)) {
            b.visiting = true;
            b.flower = *i;
        }
    }
    if (b.visiting) {
        const Vec2 h = flower_head(scene, flowers[b.flower], 0.0f);
        if (distance(b.x, b.y, h.x, h.y) <= kArrival * scale) b.rest = kSitMin + kSitSpread * rng.next_f32();
    }
}

// Sitting, it sways with its flower until its rest is over, the cursor
// startles it or the flower is gone; then it takes off upward.
void MeadowEffect::sit_butterfly(const Scene& scene, Butterfly& b, float dt) {
    bool leave = !b.visiting;  // its flower is gone
    if (!leave) {
        const Flower& f = flowers[b.flower];
        const Vec2 h = flower_head(scene, f, 0.6f * f.sway * f.height);
        b.x = h.x;
        b.y = h.y;
        b.vx = 0.0f;
        b.vy = 0.0f;
        const bool startled =
            scene.cursor && distance(b.x, b.y, scene.cursor->x, scene.cursor->y) <= kStartle * scene.scale;
        if (!startled) b.rest -= dt;
        leave = startled || b.rest <= 0.0f;
    }
    if (leave) {
        b.rest = 0.0f;
        b.vx = 0.0f;
        b.vy = -kTakeOffSpeed * scene.scale;
        b.visiting = false;
    }
}

// Each burst scatters kBurstSeeds seeds upward and downwind from the seed ball.
void MeadowEffect::burst_seeds(const Scene& scene) {
    const float scale = scene.scale;
    for (const Vec2& at : m_bursts) {
        for (int k = 0; k < kBurstSeeds && seeds.size() < kMaxSeeds; ++k) {
            DandelionSeed s;
            s.x = at.x + (12.0f * seed_rng.next_f32() - 6.0f) * scale;
            s.y = at.y + (10.0f * seed_rng.next_f32() - 6.0f) * scale;
            s.vx = (20.0f + 70.0f * seed_rng.next_f32()) * scale;
            s.vy = -(60.0f + 80.0f * seed_rng.next_f32()) * scale;
            s.size = (kSeedSizeMin + kSeedSizeSpread * seed_rng.next_f32()) * scale;
            s.seed = kVariation * seed_rng.next_f32();
            s.age = 0.5f;
            s.stay = kStayMin + kStaySpread * seed_rng.next_f32();
            seeds.push_back(s);
        }
    }
}

// ---------------------------------------------------------------------------
// Render

// Grass tufts along the visible floor, a column apart, as tall as their
// column has grown back.
void MeadowEffect::render_grass(const Scene& scene, Frame& frame) const {
    const float scale = scene.scale;
    const float H = scene.height;
    const float column = std::max(grass_spacing, 1.0f);
    for (const Surface& top : scene.tops) {
        if (top.id != kFloorSurface) continue;
        for (float x = top.x0 + 5.5f * scale; x < top.x1; x += kGrassColumn * scale) {
            const float fi = std::floor(x / column);
            const std::size_t i = saturate_cast<std::size_t>(fi);
            const float r = fi >= 0.0f && i < grass.size() ? grass[i] : 0.0f;
            const float n = noise1(13, 2, x / (90.0f * scale));
            const float t = (6.0f + 12.0f * n) * scale * r;
            if (!(t > kMinTuft * scale)) continue;
            const float sway = (noise1(41, 2, x / (200.0f * scale) + clock_coordinate(0.3, scene.time)) - 0.5f) * 0.3f;
            frame.instances.push_back({.pos = {x, H - 0.5f * t},
                                       .size = 0.5f * t,
                                       .color = {sway, 0.0f, 0.0f, 1.0f},
                                       .shape = Shape::Flower,
                                       .seed = kGrassCode + 50.0f * n,
                                       .aux = 1.0f,
                                       .layer = kBehindEverything});
        }
    }
}

void MeadowEffect::render(const Scene& scene, Frame& frame) {
    const float scale = scene.scale;
    const float H = scene.height;
    frame.mode = FrameMode::None;
    render_grass(scene, frame);

    for (const Flower& f : flowers) {
        if (!(f.growth >= 0.05f)) continue;
        const float s = 0.5f * (0.3f + 0.7f * f.growth) * f.height;
        const float seed = static_cast<float>(static_cast<std::uint32_t>(f.kind)) * kKindCode + f.variation;
        frame.instances.push_back({.pos = {f.x, H - s},
                                   .size = s,
                                   .color = {f.sway, 0.0f, 0.0f, 1.0f},
                                   .shape = Shape::Flower,
                                   .seed = seed,
                                   .aux = f.seed_ball ? kSeedBallAux : f.growth,
                                   .layer = kBehindEverything});
    }

    if (lamb) {
        const Lamb& l = *lamb;
        frame.instances.push_back({.pos = {l.x, H - kLambCentre * scale},
                                   .size = kLambSize * scale,
                                   .color = {1.0f, 1.0f, 1.0f, 1.0f},
                                   .shape = Shape::Lamb,
                                   .seed = l.dir,
                                   .aux = l.graze > 0.0f ? -1.0f - l.graze : l.phase,
                                   .layer = kBehindEverything});
    }

    if (butterfly) {
        const Butterfly& b = *butterfly;
        frame.instances.push_back({.pos = {b.x, b.y},
                                   .size = kButterflySize * scale,
                                   .rot = std::clamp(b.vx / (300.0f * scale), -kMaxBank, kMaxBank),
                                   .color = {1.0f, 1.0f, 1.0f, 1.0f},
                                   .shape = Shape::Butterfly,
                                   .seed = b.seed,
                                   .aux = b.rest > 0.0f ? b.age * kSittingFlaps : b.age * kFlyingFlaps,
                                   .layer = kBehindEverything});
    }

    for (const DandelionSeed& s : seeds) {
        const float alpha = 0.95f * std::min(s.age / kFadeInSeconds, 1.0f);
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
