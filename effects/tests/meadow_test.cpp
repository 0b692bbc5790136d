/*
 * Tests the meadow effect by driving it through the harness the way the core does, one fixed 1/30
 * s step at a time. Cases build a quiet meadow or a fixed window scene and put hand-made seeds,
 * flowers, a lamb or a butterfly straight into the effect's public fields. They then step or
 * render and check the fields or the frame's instances. Random outcomes are predicted by copying
 * rng or seed_rng before a step and drawing from the copy in the order the step draws. A scripted
 * minute, run twice, checks that every step keeps the invariants and that equal seeds give
 * byte-equal frames.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "effects/meadow.hpp"
#include "harness.hpp"

namespace zuvano {
namespace {

using testing::Harness;
using testing::kStep;
using testing::make_scene;

// Every meadow made here starts from this one core seed, so its draws repeat from run to run;
// SameSeedSameMeadow adds one to it to show that the draws depend on it.
constexpr std::uint64_t kSeed = 0x5EEDF00D12345678ull;

// The default intensity of 0.65 is the one the reset table expects to give 55 first seeds on the
// reference screen.
MeadowEffect make_meadow(float intensity = 0.65f) {
    MeadowEffect m = MeadowEffect::from_core_seed(kSeed);
    m.set_intensity(intensity);
    return m;
}

// A meadow where nothing happens by itself: no inflow, no gust, no lamb and no
// butterfly for a long while, so a case sees only the draws it causes.
MeadowEffect quiet_meadow() {
    MeadowEffect m = make_meadow();
    m.capacity = 0;
    // A million seconds is far past the longest loop here, 3000 steps or 100 s, so these timers
    // never run out unless a case lowers them.
    m.gust_wait = 1e6f;
    m.lamb_timer = 1e6f;
    m.butterfly_timer = 1e6f;
    return m;
}

// A quiet meadow over a 1000 × 800 screen (times scale) with window 7 at
// (100, 300), 400 × 300, already stepped once so its top is known.
struct WindowScene : testing::EffectRig<MeadowEffect> {
    // Screen and window are both multiplied by scale, so a case at scale 2 sees the same layout in
    // points; make_scene also sets the corner radius to 10 × scale. The step runs before any case
    // adds seeds, so a case's first step compares its window list against this one.
    explicit WindowScene(float scale = 1.0f) : EffectRig(quiet_meadow(), make_scene(1000 * scale, 800 * scale, scale)) {
        h.windows({{100 * scale, 300 * scale, 400 * scale, 300 * scale, 7}});
        h.step();
    }
    WindowScene(const WindowScene&) = delete;
};

// A seed lying at x on a surface of the scene, as a landing leaves it.
DandelionSeed resting_seed(const Scene& scene, std::int64_t surface, float x, float pile = 0.0f) {
    // The default is the floor: a zero-height rect whose top edge is the bottom of the screen.
    Rect r{0.0f, scene.height, scene.width, 0.0f};
    if (surface == kDockSurface) {
        // Dereferences the dock, so a Dock seed needs a scene made with a dock.
        r = *scene.dock;
    } else if (surface != kFloorSurface) {
        // A surface id that matches no listed window keeps the floor rect.
        for (const WindowRect& w : scene.windows) {
            if (static_cast<std::int64_t>(w.id) == surface) r = w.rect();
        }
    }
    DandelionSeed s;
    s.resting = 1;
    s.surface = surface;
    s.rect_x = r.x;
    s.rect_y = r.y;
    // offset is the seed's distance from the surface's left edge, while rect_x and rect_y keep
    // where that surface was when the seed landed.
    s.offset = x - r.x;
    s.pile = pile;
    s.size = 12.0f * scene.scale;
    s.x = x;
    // The seed sits 0.88 × size above the surface top, raised by its pile: size 12 on the floor of
    // an 800 px screen with no pile gives y = 800 − 10.56 = 789.44.
    s.y = r.y - pile - 0.88f * s.size;
    // The planting cases show the delay as seed mod 20 plus 15 s, so 5 gives 5 + 15 = 20 s.
    s.seed = 5.0f;  // plants after 20 s on the floor
    // Age 5 is past the 2 s at which first seeds already count as full strength.
    s.age = 5.0f;
    s.stay = 1e6f;
    return s;
}

// Age 10 of a life of 300 s keeps the flower alive through any test here; the butterfly case
// withers one by setting age past life.
Flower grown_flower(float x, FlowerKind kind = FlowerKind::Daisy) {
    Flower f;
    f.x = x;
    f.kind = kind;
    f.height = 30.0f;
    f.growth = 1.0f;
    f.age = 10.0f;
    f.life = 300.0f;
    f.seed_timer = 100.0f;
    return f;
}

// Speed in px/s, used to check the cap on a cursor sweep.
float speed(const DandelionSeed& s) { return std::hypot(s.vx, s.vy); }

bool finite(float v) { return std::isfinite(v); }

// ---------------------------------------------------------------------------
// Reset

TEST(MeadowReset, SeedBudgetFollowsTheScreenArea) {
    struct Case {
        float w, h, scale;
        std::uint64_t capacity;
    };
    // The budget scales 150 seeds by the screen's area in points (pixels / scale) against 1440 ×
    // 900. For 1024 × 640 at scale 1 that is 655 360 / 1 296 000 = 0.506, and 0.506 × 150 = 75.9,
    // kept as 75. For 640 × 400 the factor 0.198 is raised to 0.4, giving 60. For 2560 × 1600 the
    // factor 3.16 is cut to 2.5, giving 375, which the cap then lowers to 300.
    const Case cases[] = {
        {2880, 1800, 2, 150},  // the reference area in points
        {1024, 640, 1, 75},    // area factor 0.506
        {640, 400, 1, 60},     // small screens clamp to 0.4 of the budget
        {0, 0, 1, 60},         // a degenerate scene still gets the least budget
        {2560, 1600, 1, 300},  // large ones to 2.5, then the 300-seed cap
        {5120, 2880, 0.5f, 300},
    };
    for (const Case& c : cases) {
        MeadowEffect m = make_meadow();
        m.seed_screen(make_scene(c.w, c.h, c.scale));
        EXPECT_EQ(m.capacity, c.capacity) << c.w << "x" << c.h << " @" << c.scale;
    }
}

TEST(MeadowReset, FirstSeedsScatterOverTheUpperScreen) {
    struct Case {
        float intensity;
        std::size_t seeds;
    };
    // Half of floor((0.25 + 0.75 × intensity) × 150).
    const Case cases[] = {{0.65f, 55}, {1.0f, 75}, {0.0f, 18}};
    // Worked: at 0.65, (0.25 + 0.4875) × 150 = 110.6 gives 110 and half is 55; at 1.0, 150 gives
    // 75; at 0.0, 37.5 gives 37 and half of that is 18.
    const Scene scene = make_scene(2880, 1800, 2);
    for (const Case& c : cases) {
        MeadowEffect m = make_meadow(c.intensity);
        m.seed_screen(scene);
        ASSERT_EQ(m.count(), c.seeds) << c.intensity;
        for (const DandelionSeed& s : m.seeds) {
            EXPECT_EQ(s.resting, 0u);
            EXPECT_GE(s.x, 0.0f);
            EXPECT_LT(s.x, 2880.0f);
            EXPECT_GE(s.y, 0.0f);
            // The upper screen here is the top 85 %, below y 1530 on an 1800 px screen.
            EXPECT_LT(s.y, 0.85f * 1800.0f);
            EXPECT_GE(s.size, 18.0f);
            EXPECT_LT(s.size, 28.0f);
            EXPECT_EQ(s.age, 2.0f);  // shown at full strength at once
            // Exact equality means every first seed starts with the same velocity, with no random
            // part.
            EXPECT_EQ(s.vx, 40.0f);
            EXPECT_EQ(s.vy, 20.0f);
        }
    }
}

TEST(MeadowReset, WarmUpLeavesNoFlowersAndKeepsTheTimers) {
    MeadowEffect m = make_meadow();
    m.reset(make_scene(2880, 1800, 2));
    EXPECT_TRUE(m.flowers.empty());
    EXPECT_FALSE(m.lamb);
    EXPECT_FALSE(m.butterfly);
    EXPECT_GT(m.count(), 0u);
    // Columns are spaced 11 × scale = 22 px, and 2880 / 22 = 130.9 rounds up to 131, plus one.
    ASSERT_EQ(m.grass.size(), 132u);  // ceil(2880 / 22) + 1
    // The warm-up is 359 steps, 11.97 s, in which grass grows from 0.15 at 1/240 per second to
    // about 0.1999.
    EXPECT_NEAR(m.grass[0], 0.15f + 359.0f / 30.0f / 240.0f, 1e-4f);
    // The warm-up counts the timers down: the first butterfly comes about 33 s
    // after the start, the first lamb 108 s at the earliest.
    EXPECT_NEAR(m.butterfly_timer, 45.0f - 359.0f / 30.0f, 1e-3f);
    EXPECT_NEAR(m.lamb_timer, 120.0f - 359.0f / 30.0f, 1e-3f);
    EXPECT_NEAR(m.time, 359.0 / 30.0, 1e-5);
}

TEST(MeadowReset, SameSeedSameMeadow) {
    const Scene scene = make_scene(1440, 900, 1);
    MeadowEffect a = make_meadow(), b = make_meadow();
    a.reset(scene);
    b.reset(scene);
    ASSERT_EQ(a.count(), b.count());
    // Byte-for-byte comparison, so every field of every seed must match exactly, not only nearly.
    EXPECT_EQ(std::memcmp(a.seeds.data(), b.seeds.data(), a.seeds.size() * sizeof(DandelionSeed)), 0);
    MeadowEffect c = MeadowEffect::from_core_seed(kSeed + 1);
    c.set_intensity(0.65f);
    c.reset(scene);
    // The other seed must change either the count or at least one byte of the seeds.
    EXPECT_FALSE(c.count() == a.count() &&
                 std::memcmp(a.seeds.data(), c.seeds.data(), a.seeds.size() * sizeof(DandelionSeed)) == 0);
}

// After weeks of running the clock still moves a step at a time, so the wind
// and the flutter do not freeze.
TEST(MeadowReset, ClockKeepsRunningAfterWeeks) {
    MeadowEffect m = quiet_meadow();
    Harness h{make_scene(1000, 800), &m};
    // Thirty days is 2 592 000 s. At that size a float's spacing is 0.25 s, so only a
    // double-precision clock can advance by 1/30 s per step; 30 steps must add 1 s to within 1e-5.
    m.time = 30.0 * 86400.0;
    h.steps(30);
    EXPECT_NEAR(m.time - 30.0 * 86400.0, 1.0, 1e-5);
}

// Weeks into a run, a resting seed's flutter still follows the clock exactly:
// a clock a whole number of flutter periods later turns it the same way.
TEST(MeadowReset, FlutterStaysSmoothAfterWeeks) {
    auto rot_after_one_step = [](double time) {
        // A fresh scene on each call, so the two runs differ only in the clock.
        WindowScene ws;
        ws.effect.seeds = {resting_seed(ws.h.scene, kFloorSurface, 500.0f)};
        ws.effect.seeds[0].seed = 37.0f;
        ws.effect.time = time;
        ws.h.step();
        return ws.effect.seeds.at(0).rot;
    };
    // The flutter turns at 1.1 rad/s, so one period is 2π / 1.1 ≈ 5.71 s.
    const double period = 2.0 * std::numbers::pi / 1.1;
    const double start = 20.0;
    // About 455 000 whole periods later, so a flutter driven only by the clock's phase must give
    // the same rotation as at 20 s.
    const double weeks_later = start + std::round(2.6e6 / period) * period;  // about 30 days
    EXPECT_NEAR(rot_after_one_step(weeks_later), rot_after_one_step(start), 1e-5f);
}

// The core hands one value per effect; flowers and seeds draw from separate
// generators derived from it.
TEST(MeadowReset, GeneratorsFromTheCoreSeed) {
    // Pins both generator states the meadow derives from a core seed of 0; the two differ, so
    // flower draws and seed draws come from separate streams.
    const MeadowEffect m = MeadowEffect::from_core_seed(0);
    EXPECT_EQ(m.rng.state, 0x9E3779B97F4A32B8ull);
    EXPECT_EQ(m.seed_rng.state, 0x9E3779B97F4A7C15ull);
}

TEST(MeadowGusts, ComeAndGo) {
    MeadowEffect m = quiet_meadow();
    Harness h{make_scene(1000, 800), &m};
    // With 0.1 s left, the wait runs out on the third step: 0.1 − 3 × 0.0333 reaches zero.
    m.gust_wait = 0.1f;
    // A copy taken before the steps; the quiet meadow has no seeds, so the gust's own draws are
    // the first that seed_rng gives.
    Rng draws = m.seed_rng;
    h.steps(3);
    ASSERT_EQ(m.gust_elapsed, 0.0f);  // started in the third step, still calm
    // The length is drawn between 1.8 and 3.2 s.
    const float length = 1.8f + 1.4f * draws.next_f32();
    EXPECT_EQ(m.gust_length, length);
    int steps = 0;
    // A negative gust_elapsed is the calm between gusts, so the loop counts steps until the gust
    // ends, bounded at 200.
    while (m.gust_elapsed >= 0.0f && steps < 200) {
        h.step();
        ++steps;
    }
    // Allows two steps of slack on either side of the drawn length.
    EXPECT_NEAR(static_cast<float>(steps) * kStep, length, 2 * kStep);
    // The next wait, drawn right after the length, is between 6 and 14 s.
    EXPECT_EQ(m.gust_wait, 6.0f + 8.0f * draws.next_f32());
}

// ---------------------------------------------------------------------------
// Seeds on surfaces

TEST(MeadowSeeds, WindowMovesThrowRestingSeeds) {
    struct Case {
        const char* what;
        float scale;
        float dx, dy;
        bool close;
        bool thrown;
        Vec2 base;  // velocity before the kick, px/s
    };
    // The moves are in pixels and are not multiplied by scale, so the 2 px drag gives the same
    // base velocity at scale 2. A 100 px jump in one step would be 3000 px/s; the case expects it
    // cut to 500 × scale. The closed window's seed gets only the random kick.
    const Case cases[] = {
        {"2 px to the right", 1, 2, 0, false, true, {21, 0}},
        {"2 px at scale 2", 2, 2, 0, false, true, {21, 0}},
        {"0.4 px is no move", 1, 0.4f, 0, false, false, {}},
        {"a fling is capped at 500 × scale", 1, 100, 0, false, true, {500, 0}},
        {"upward fling at scale 2, cap 1000", 2, 0, -100, false, true, {0, -1000}},
        {"closed window", 1, 0, 0, true, true, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowScene w(c.scale);
        // m is the rig's effect and h its harness.
        auto& [m, h] = w;
        const float s = c.scale;
        m.seeds = {resting_seed(h.scene, 7, 300 * s)};
        if (c.close) {
            h.windows({});
        } else {
            h.windows({{100 * s + c.dx, 300 * s + c.dy, 400 * s, 300 * s, 7}});
        }
        // The kick's two draws come from seed_rng, x first, then y.
        Rng kicks = m.seed_rng;
        h.step();
        ASSERT_EQ(m.count(), 1u);
        const DandelionSeed& seed = m.seeds[0];
        if (!c.thrown) {
            EXPECT_EQ(seed.resting, 1u);
            EXPECT_EQ(seed.vx, 0.0f);
            continue;
        }
        // The sideways kick lies in −25 … 35 px/s times scale, and the upward kick below in −150 …
        // −70 px/s times scale.
        const float kx = (60.0f * kicks.next_f32() - 25.0f) * s;
        const float ky = -(70.0f + 80.0f * kicks.next_f32()) * s;
        EXPECT_EQ(seed.resting, 0u);
        EXPECT_EQ(seed.rest, 0.0f);
        EXPECT_NEAR(seed.vx, c.base.x + kx, 0.01f * s);
        EXPECT_NEAR(seed.vy, c.base.y + ky, 0.01f * s);
    }
}

TEST(MeadowSeeds, SeedUncoveredByAWindowInFrontIsThrown) {
    WindowScene w;
    auto& [m, h] = w;
    m.seeds = {resting_seed(h.scene, 7, 300), resting_seed(h.scene, 7, 150)};
    // A window raised in front hides the top edge over x 250..450.
    h.windows({{250, 200, 200, 400, 8}, {100, 300, 400, 300, 7}});
    h.step();
    EXPECT_EQ(m.seeds[0].resting, 0u);
    EXPECT_LT(m.seeds[0].vy, 0.0f);
    EXPECT_EQ(m.seeds[1].resting, 1u);
}

// A seed falling just above a line, so that it crosses it in the next step.
DandelionSeed falling_onto(float x, float line) {
    DandelionSeed s;
    s.size = 12;
    s.x = x;
    // Half a pixel above the height at which it would rest; at 40 px/s a step moves it 1.33 px, so
    // it crosses the line in its first step.
    s.y = line - 0.88f * s.size - 0.5f;
    s.vy = 40;
    s.age = 5;
    s.stay = 1e6f;
    return s;
}

TEST(MeadowSeeds, FallingSeedsLandAndHeapUp) {
    WindowScene w;
    auto& [m, h] = w;
    m.seeds = {falling_onto(300, 300)};
    h.step();
    ASSERT_EQ(m.seeds[0].resting, 1u);
    EXPECT_EQ(m.seeds[0].surface, 7);
    EXPECT_EQ(m.seeds[0].pile, 0.0f);
    EXPECT_EQ(m.seeds[0].rect_x, 100.0f);
    // Landing snaps the seed so that it rests exactly on the window's top edge at y 300.
    EXPECT_FLOAT_EQ(m.seeds[0].y + 0.88f * 12.0f, 300.0f);

    // A second seed over the first lands on its cone, 6 px higher.
    m.seeds.push_back(falling_onto(m.seeds[0].x, 294));
    h.step();
    ASSERT_EQ(m.seeds[1].resting, 1u);
    EXPECT_NEAR(m.seeds[1].pile, 6.0f, 0.5f);
    EXPECT_LT(m.seeds[1].y, m.seeds[0].y);

    // With the seed beneath it gone, the upper one slides off.
    m.seeds.erase(m.seeds.begin());
    // The second seed's pile no longer has a seed under it, so it starts to fall at 30 px/s,
    // straight down.
    h.step();
    EXPECT_EQ(m.seeds[0].resting, 0u);
    EXPECT_EQ(m.seeds[0].vx, 0.0f);
    EXPECT_EQ(m.seeds[0].vy, 30.0f);
}

TEST(MeadowSeeds, NoLandingDuringAStrongGust) {
    WindowScene w;
    auto& [m, h] = w;
    m.seeds = {falling_onto(300, 300)};
    m.gust_elapsed = 1.0f;  // mid-gust, g near 1
    m.gust_length = 2.0f;
    h.step();
    EXPECT_EQ(m.seeds[0].resting, 0u);
}

TEST(MeadowSeeds, RoundedCornerLowersTheLanding) {
    WindowScene w;  // corner radius 10
    auto& [m, h] = w;
    // 0.5 px into the left corner the top edge lies about 6.9 px lower.
    m.seeds = {falling_onto(100.5f, 306.9f)};
    h.step();
    ASSERT_EQ(m.seeds[0].resting, 1u);
    // Worked: at x 100.5 the seed is 9.5 px from the corner's centre, so the sag is 10 − √(100 −
    // 90.25) = 10 − 3.12 = 6.88 px.
    const float u = 10.0f - (m.seeds[0].x - 100.0f);
    const float sag = 10.0f - std::sqrt(100.0f - u * u);
    EXPECT_GT(sag, 6.0f);
    EXPECT_NEAR(m.seeds[0].y + 0.88f * 12.0f, 300.0f + sag, 1e-3f);
}

TEST(MeadowSeeds, CursorSweepThreshold) {
    struct Case {
        const char* what;
        float cursor_speed;  // × scale px/s, to the right
        float distance;      // × scale, along the floor
        bool resting_leaves;
        bool flying_pushed;
    };
    // The table marks the reach: a 1200 px/s flick frees resting seeds out to 160 and pushes
    // flying ones, but reaches neither at 200; at 900 px/s only resting seeds within 50 leave, and
    // 100 px/s does nothing. Both speeds and distances are multiplied by scale.
    const Case cases[] = {
        {"flick, near", 1200, 30, true, true},
        {"flick, mid", 1200, 100, true, true},
        {"flick, edge of reach", 1200, 160, true, true},
        {"flick, out of reach", 1200, 200, false, false},
        {"fast, within 50", 900, 30, true, false},
        {"fast, beyond 50", 900, 100, false, false},
        {"slow, within 50", 100, 30, false, false},
    };
    for (float scale : {1.0f, 2.0f}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " @" << scale);
            const Scene base = make_scene(1000 * scale, 800 * scale, scale);
            MeadowEffect m = quiet_meadow();
            // The lying seed is the case's distance to the right of the cursor; the flying one is
            // the same distance straight above it.
            const DandelionSeed lying = resting_seed(base, kFloorSurface, (400 + c.distance) * scale);
            DandelionSeed flying;
            flying.x = 400 * scale;
            flying.y = lying.y - c.distance * scale;
            flying.size = 12 * scale;
            flying.stay = 1e6f;
            m.seeds = {lying, flying};
            // A copy made before any step, stepped without the cursor, so wind alone cannot pass
            // for a push when the flying seed's vx is compared.
            MeadowEffect still = m;  // the same meadow without the cursor

            Harness h{base, &m};
            // Cursor and velocity are set on the scene directly instead of through move_cursor, so
            // the sweep has exactly the case's speed.
            h.scene.cursor = Vec2{400 * scale, lying.y};
            h.scene.cursor_velocity = {c.cursor_speed * scale, 0};
            h.step();
            Harness hs{base, &still};
            hs.step();

            EXPECT_EQ(m.seeds[0].resting == 0, c.resting_leaves);
            EXPECT_EQ(m.seeds[1].vx != still.seeds[1].vx, c.flying_pushed);
        }
    }
}

TEST(MeadowSeeds, SweepSpeedIsCapped) {
    for (float scale : {1.0f, 2.0f}) {
        const Scene base = make_scene(1000 * scale, 800 * scale, scale);
        MeadowEffect m = quiet_meadow();
        m.seeds = {resting_seed(base, kFloorSurface, 420 * scale)};
        Harness h{base, &m};
        h.scene.cursor = Vec2{400 * scale, m.seeds[0].y};
        // A sweep at a million px/s times scale, which the test expects cut to 900 × scale.
        h.scene.cursor_velocity = {1e6f * scale, 0};
        h.step();
        EXPECT_EQ(m.seeds[0].resting, 0u);
        EXPECT_LE(speed(m.seeds[0]), 900.0f * scale * 1.0001f);
        EXPECT_GT(speed(m.seeds[0]), 899.0f * scale);
    }
}

// Regression: a seed exactly under the cursor has no direction away from it;
// normalising that zero vector used to give NaN and the seed vanished.
TEST(MeadowSeeds, SeedExactlyAtTheCursorGetsNoNaN) {
    const Scene base = make_scene(1000, 800);
    MeadowEffect m = quiet_meadow();
    m.seeds = {resting_seed(base, kFloorSurface, 400)};
    Harness h{base, &m};
    // The cursor sits exactly on the seed, at a speed above the flick in the sweep table, so the
    // seed must leave.
    h.scene.cursor = Vec2{m.seeds[0].x, m.seeds[0].y};
    h.scene.cursor_velocity = {1500, 0};
    h.step();
    ASSERT_EQ(m.count(), 1u);
    const DandelionSeed& s = m.seeds[0];
    EXPECT_TRUE(finite(s.vx) && finite(s.vy)) << s.vx << ", " << s.vy;
    EXPECT_EQ(s.resting, 0u);
    // Five more steps check that the position stays finite once the seed flies.
    h.steps(5);
    ASSERT_EQ(m.count(), 1u);
    EXPECT_TRUE(finite(m.seeds[0].x) && finite(m.seeds[0].y));
}

// ---------------------------------------------------------------------------
// Planting and caps

TEST(MeadowFlowers, SeedsRestingOnTheFloorBecomeFlowers) {
    struct Case {
        const char* what;
        std::int64_t surface;
        float pile;
        bool plants;
    };
    const Case cases[] = {
        {"directly on the floor", kFloorSurface, 0.0f, true},
        {"just above the floor", kFloorSurface, 0.9f, true},
        {"on a window", 7, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WindowScene w;
        auto& [m, h] = w;
        m.seeds = {resting_seed(h.scene, c.surface, 300, c.pile)};
        // Only the raised case needs a seed beneath it, or its pile of 0.9 would have nothing to
        // rest on.
        if (c.pile > 0.5f) {
            // The heap under it, which would plant only after 34 s.
            m.seeds.insert(m.seeds.begin(), resting_seed(h.scene, c.surface, 300));
            m.seeds.front().seed = 19.0f;
        }
        m.seeds.back().seed = 25.0f;  // 25 mod 20 + 15 = 20 s
        h.steps(599);                 // 19.97 s
        EXPECT_TRUE(m.flowers.empty());
        // Three more steps make 602, or 20.07 s, just past the 20 s delay.
        h.steps(3);
        if (!c.plants) {
            EXPECT_TRUE(m.flowers.empty());
            continue;
        }
        ASSERT_GE(m.flowers.size(), 1u);
        EXPECT_EQ(m.flowers.back().x, 300.0f);
        EXPECT_GT(m.flowers.back().growth, 0.0f);
        // The flower has grown for at most three steps, with full growth taking 35 s.
        EXPECT_LE(m.flowers.back().growth, 3 * kStep / 35.0f);
    }
}

TEST(MeadowFlowers, FlowerCapAndCrowding) {
    // 160 px at scale 1: room for 10 flowers.
    MeadowEffect m = quiet_meadow();
    Harness h{make_scene(160, 400), &m};
    h.step();
    // 1600 px holds 100 flowers in the lamb test, so each flower takes 16 px of floor at scale 1.
    ASSERT_EQ(MeadowEffect::max_flowers(h.scene), 10u);
    for (int i = 0; i < 12; ++i) {
        // Twelve floor seeds 13 px apart, at x 5 to 148.
        m.seeds.push_back(resting_seed(h.scene, kFloorSurface, 5.0f + 13.0f * static_cast<float>(i)));
    }
    // Two more within 9 px of a flower of the same step.
    m.seeds.push_back(resting_seed(h.scene, kFloorSurface, 9.0f));
    // Just short of the 20 s delay, so every seed is due to plant in the next step.
    for (DandelionSeed& s : m.seeds) s.rest = 19.99f;
    h.step();
    EXPECT_EQ(m.flowers.size(), 10u);
    // The seeds that found no room fly off from their own spots.
    ASSERT_EQ(m.count(), 3u);
    std::vector<float> xs;
    for (const DandelionSeed& s : m.seeds) {
        EXPECT_EQ(s.resting, 0u);
        EXPECT_EQ(s.age, 2.0f);
        EXPECT_GT(s.vx, 14.0f);
        xs.push_back(s.x);
    }
    // The first ten seeds, x 5 to 122, become flowers. The seeds at 135 and 148 find the cap
    // reached, and the seed at 9 is crowded by the flower at 5; the leftover seeds keep their list
    // order.
    EXPECT_EQ(xs, (std::vector<float>{135.0f, 148.0f, 9.0f}));
}

TEST(MeadowCaps, SeedsNeverPassThreeHundred) {
    // The inflow at the largest budget.
    {
        MeadowEffect m = make_meadow(1.0f);
        Harness h{make_scene(5120, 2880, 1), &m};
        m.seed_screen(h.scene);
        ASSERT_EQ(m.capacity, 300u);
        // 900 steps, 30 s of inflow at the 300-seed budget.
        for (int i = 0; i < 900; ++i) {
            h.step();
            ASSERT_LE(m.count(), 300u);
        }
    }
    // Bursts of a seed ball: five seeds each, only while fewer than 300 exist.
    struct Case {
        std::size_t before, after;
    };
    // Five seeds per burst, cut to what fits below 300: 100 becomes 105, 298 becomes 300, and 300
    // stays.
    const Case cases[] = {{100, 105}, {298, 300}, {300, 300}};
    for (const Case& c : cases) {
        MeadowEffect m = quiet_meadow();
        Harness h{make_scene(1000, 800), &m};
        DandelionSeed idle;
        idle.x = 100;
        idle.y = 100;
        idle.size = 12;
        m.seeds.assign(c.before, idle);
        Flower ball = grown_flower(500, FlowerKind::Dandelion);
        ball.seed_ball = true;
        m.flowers = {ball};
        // A slow cursor just above the floor beside the seed ball is enough to burst it.
        h.scene.cursor = Vec2{500, 770};
        h.scene.cursor_velocity = {100, 0};
        h.step();
        EXPECT_EQ(m.count(), c.after) << c.before;
        EXPECT_FALSE(m.flowers[0].seed_ball);
        // A burst ball drops back to growth 0.4 and waits 60 s before its next ball.
        EXPECT_EQ(m.flowers[0].growth, 0.4f);
        EXPECT_EQ(m.flowers[0].seed_timer, 60.0f);
    }
}

TEST(MeadowCaps, GrassColumns) {
    struct Case {
        float w, scale;
        std::size_t columns;
    };
    // Worked: with 11 × scale spacing, 2880 / 22 = 130.9 gives 131 + 1; 1024 / 11 = 93.1 gives 94
    // + 1; 1100 / 11 = 100 exactly gives 100 + 1; 5 px gives 1 + 1.
    const Case cases[] = {{2880, 2, 132}, {1024, 1, 95}, {1100, 1, 101}, {5, 1, 2}};
    for (const Case& c : cases) {
        MeadowEffect m = quiet_meadow();
        Harness h{make_scene(c.w, 600, c.scale), &m};
        h.step();
        ASSERT_EQ(m.grass.size(), c.columns) << c.w;
        EXPECT_EQ(m.grass_spacing, 11.0f * c.scale);
        EXPECT_EQ(m.grass[0], 0.15f + kStep / 240.0f);
        // Grown back grass stops at 1.
        for (float& v : m.grass) v = 0.999f;
        // One second adds 1/240, which would take 0.999 to 1.003, so the grass must be held at 1.
        h.steps(30);
        for (float v : m.grass) ASSERT_EQ(v, 1.0f);
    }
}

// ---------------------------------------------------------------------------
// Lamb

TEST(MeadowLamb, EntersOnlyWhenTheMeadowIsReady) {
    // 1600 px at scale 1 holds 100 flowers; 60 of them are enough.
    struct Case {
        const char* what;
        float timer;
        float grass;
        std::size_t flowers;
        bool enters;
    };
    // The grass threshold lies between 0.8 and 0.9; with short grass, 60 of the 100 flowers that
    // fit is enough and 59 is not.
    const Case cases[] = {
        {"timer running", 5.0f, 1.0f, 100, false},
        {"grass still short", 0.0f, 0.8f, 0, false},
        {"grass grown back", 0.0f, 0.9f, 0, true},
        {"meadow in bloom", 0.0f, 0.2f, 60, true},
        {"not enough flowers", 0.0f, 0.2f, 59, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeadowEffect m = quiet_meadow();
        Harness h{make_scene(1600, 600), &m};
        h.step();
        m.lamb_timer = c.timer;
        for (float& v : m.grass) v = c.grass;
        for (std::size_t i = 0; i < c.flowers; ++i) {
            // Flowers 16 px apart, from x 8 to at most 1592.
            m.flowers.push_back(grown_flower(8.0f + 16.0f * static_cast<float>(i)));
        }
        // The side is the first draw the step takes from rng.
        Rng side = m.rng;
        h.step();
        ASSERT_EQ(m.lamb.has_value(), c.enters);
        if (!c.enters) continue;
        const bool from_left = side.next_f32() < 0.5f;
        // The lamb starts 30 px beyond the edge it enters from and faces the screen.
        EXPECT_EQ(m.lamb->x, from_left ? -30.0f : 1630.0f);
        EXPECT_EQ(m.lamb->dir, from_left ? 1.0f : -1.0f);
        EXPECT_EQ(m.lamb->graze, 0.0f);
    }
}

TEST(MeadowLamb, GrazesAndLeaves) {
    MeadowEffect m = quiet_meadow();
    Harness h{make_scene(1000, 600), &m};
    h.step();
    for (float& v : m.grass) v = 1.0f;
    m.flowers = {grown_flower(120), grown_flower(300)};
    m.lamb = Lamb{100, 1, 0, 2};  // standing and grazing, mouth at 116
    h.step();
    EXPECT_EQ(m.flowers.size(), 1u);
    EXPECT_EQ(m.flowers[0].x, 300.0f);
    for (std::size_t i = 0; i < m.grass.size(); ++i) {
        const float centre = (static_cast<float>(i) + 0.5f) * 11.0f;
        // Columns are centred at (i + 0.5) × 11 px. Those within 14 px of the mouth at 116 are
        // 104.5, 115.5 and 126.5, so they must be eaten down to 0.1 or less.
        EXPECT_EQ(m.grass[i] <= 0.1f, std::fabs(centre - 116.0f) <= 14.0f) << i;
    }
    m.lamb = Lamb{1049, 1, 0, 0};
    h.step();
    EXPECT_FALSE(m.lamb);
    // The next lamb waits between 180 and 300 s.
    EXPECT_GE(m.lamb_timer, 180.0f);
    EXPECT_LT(m.lamb_timer, 300.0f);
}

// ---------------------------------------------------------------------------
// Butterfly

TEST(MeadowButterfly, SpecialCallsOne) {
    MeadowEffect m = quiet_meadow();
    Harness h{make_scene(1000, 800, 2), &m};
    h.step();
    ASSERT_FALSE(m.butterfly);

    // None present: one comes at the next step, from either side.
    EXPECT_TRUE(m.special());
    // special only marks the request; the butterfly comes with the step.
    h.step();
    ASSERT_TRUE(m.butterfly);
    EXPECT_FALSE(m.butterfly_requested);
    EXPECT_GE(m.butterfly_timer, 60.0f);
    EXPECT_LT(m.butterfly_timer, 140.0f);
    // It enters 40 px beyond the left or the right edge; 5 px of slack covers its first step.
    EXPECT_TRUE(std::fabs(m.butterfly->x + 40.0f) < 5.0f || std::fabs(m.butterfly->x - 1040.0f) < 5.0f)
        << m.butterfly->x;
    // Its height is drawn between 39 % and 81 % of the screen.
    EXPECT_GE(m.butterfly->y, 0.39f * 800.0f);
    EXPECT_LT(m.butterfly->y, 0.81f * 800.0f);

    // One present: it starts a new life and the next one is queued.
    m.butterfly->age = 20.0f;
    EXPECT_TRUE(m.special());
    EXPECT_EQ(m.butterfly->age, 0.0f);
    EXPECT_TRUE(m.butterfly_requested);
    // Ten steps do not give the queued butterfly a turn while the first is still there.
    h.steps(10);
    EXPECT_TRUE(m.butterfly_requested);

    // When it has flown off, the queued one comes at once.
    m.butterfly->age = m.butterfly->life + 1.0f;
    // Past its life and above the screen, so the next step removes it and the step after brings
    // the queued one.
    m.butterfly->y = -100.0f;
    const float first_seed = m.butterfly->seed;
    h.step();
    EXPECT_FALSE(m.butterfly);
    h.step();
    ASSERT_TRUE(m.butterfly);
    EXPECT_NE(m.butterfly->seed, first_seed);
    EXPECT_FALSE(m.butterfly_requested);
}

TEST(MeadowButterfly, VisitsAFlowerAndRestsOnIt) {
    MeadowEffect m = quiet_meadow();
    Harness h{make_scene(1000, 800), &m};
    h.step();
    m.flowers = {grown_flower(200, FlowerKind::Clover), grown_flower(600)};
    Butterfly b;
    b.x = 600;
    b.y = 760;
    b.life = 50;
    m.butterfly = b;
    bool rested = false;
    for (int i = 0; i < 3000 && !rested; ++i) {
        h.step();
        rested = m.butterfly && m.butterfly->rest > 0.0f;
    }
    ASSERT_TRUE(rested);
    EXPECT_EQ(m.butterfly->flower, 1u);  // clover is never visited
    // Resting puts it over the flower's head: x moves with the flower's sway by 0.6 × sway × the
    // flower's height of 30, and y is 800 − 30 − 3.
    EXPECT_EQ(m.butterfly->x, 600.0f + 0.6f * m.flowers[1].sway * 30.0f);
    EXPECT_EQ(m.butterfly->y, 800.0f - 30.0f - 3.0f);

    // A cursor close by startles it off the flower.
    h.scene.cursor = Vec2{m.butterfly->x + 20.0f, m.butterfly->y};
    h.step();
    EXPECT_EQ(m.butterfly->rest, 0.0f);
    EXPECT_FALSE(m.butterfly->visiting);
    EXPECT_EQ(m.butterfly->vy, -80.0f);
}

// Regression: the butterfly keeps the index of its flower while flowers are
// removed earlier in the same step. Its own flower gone must end the visit or
// the rest; an earlier one gone must not move it to another flower.
TEST(MeadowButterfly, FlowerRemovedUnderIt) {
    enum class Cause { Aged, Eaten, Covered };
    struct Case {
        const char* what;
        Cause cause;
        std::size_t removed;
        bool resting;
        bool keeps_flower;
    };
    const Case cases[] = {
        {"own flower withered away, resting", Cause::Aged, 2, true, false},
        {"own flower withered away, visiting", Cause::Aged, 2, false, false},
        {"own flower eaten", Cause::Eaten, 2, true, false},
        {"own flower under the Dock", Cause::Covered, 2, true, false},
        {"own flower under the Dock, visiting", Cause::Covered, 2, false, false},
        {"earlier flower withered away", Cause::Aged, 0, true, true},
        {"earlier flower eaten", Cause::Eaten, 0, true, true},
        {"earlier flower under the Dock", Cause::Covered, 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MeadowEffect m = quiet_meadow();
        Harness h{make_scene(1000, 800), &m};
        h.step();
        m.flowers = {grown_flower(200), grown_flower(400), grown_flower(600)};
        Butterfly b;
        b.visiting = true;
        b.flower = 2;
        b.life = 50;
        b.age = 5;
        if (c.resting) {
            b.rest = 5.0f;
            b.x = 600;
            // The resting spot over a 30 px flower on an 800 px screen: 800 − 30 − 3.
            b.y = 767;
        } else {
            b.x = 600;
            b.y = 300;  // far from the head: still on its way
        }
        m.butterfly = b;
        const float x = m.flowers[c.removed].x;
        switch (c.cause) {
            case Cause::Aged:
                m.flowers[c.removed].age = m.flowers[c.removed].life + 8.0f;
                break;
            case Cause::Eaten:
                // The lamb's mouth falls 16 px ahead of it, right on the flower.
                m.lamb = Lamb{x - 16.0f, 1, 0, 5};
                break;
            case Cause::Covered:
                // A 100 px Dock centred on the flower covers it.
                h.windows({}, Rect{x - 50, 700, 100, 100});
                break;
        }
        h.step();
        // Each cause removes exactly one flower in this step.
        ASSERT_EQ(m.flowers.size(), 2u);
        ASSERT_TRUE(m.butterfly);
        const Butterfly& after = *m.butterfly;
        EXPECT_TRUE(finite(after.x) && finite(after.y));
        if (c.keeps_flower) {
            EXPECT_TRUE(after.visiting);
            // Removing flower 0 moves the butterfly's flower from index 2 to 1, and it must still
            // be the flower at 600.
            EXPECT_EQ(after.flower, 1u);
            EXPECT_EQ(m.flowers[after.flower].x, 600.0f);
            if (c.resting) { EXPECT_FLOAT_EQ(after.x, 600.0f + 0.6f * m.flowers[1].sway * 30.0f); }
        } else {
            EXPECT_FALSE(after.visiting);
            EXPECT_EQ(after.rest, 0.0f);
            if (c.resting) { EXPECT_EQ(after.vy, -80.0f); }
        }
    }
}

// ---------------------------------------------------------------------------
// Render

TEST(MeadowRender, SeedLayerFollowsItsSurface) {
    struct Case {
        const char* what;
        std::int64_t surface;
        float layer;
    };
    // Layers count from the Dock at 0, then each window in list order from 1, with the floor and
    // unlisted windows behind everything.
    const Case cases[] = {
        {"front window", 7, 1.0f},
        {"window behind it", 9, 2.0f},
        {"Dock", kDockSurface, 0.0f},
        {"floor", kFloorSurface, kBehindEverything},
        {"window no longer listed", 42, kBehindEverything},
    };
    MeadowEffect m = quiet_meadow();
    Harness h{make_scene(1000, 800), &m};
    h.windows({{100, 300, 300, 200, 7}, {500, 200, 300, 200, 9}}, Rect{300, 760, 400, 40});
    for (const Case& c : cases) {
        // The seed for id 42 is placed on the floor and then given the unlisted id.
        DandelionSeed s = c.surface == 42 ? resting_seed(h.scene, kFloorSurface, 50) : resting_seed(h.scene, c.surface, 600);
        s.surface = c.surface;
        m.seeds = {s};
        Frame frame;
        h.render(frame);
        ASSERT_FALSE(frame.instances.empty());
        const Instance& inst = frame.instances.back();
        EXPECT_EQ(inst.shape, Shape::Seed) << c.what;
        EXPECT_EQ(inst.layer, c.layer) << c.what;
        // A resting seed of age 5 is drawn at full alpha, 0.95.
        EXPECT_FLOAT_EQ(inst.color[3], 0.95f) << c.what;
    }
}

TEST(MeadowRender, SpritesInOrder) {
    MeadowEffect m = quiet_meadow();
    Harness h{make_scene(220, 400), &m};
    h.step();
    for (float& v : m.grass) v = 1.0f;
    Flower ball = grown_flower(60, FlowerKind::Dandelion);
    ball.seed_ball = true;
    ball.variation = 12.5f;
    Flower sprout = grown_flower(150);
    sprout.growth = 0.04f;  // too small to draw
    m.flowers = {ball, sprout};
    m.lamb = Lamb{100, -1, 1.5f, 0.5f};
    Butterfly b;
    b.x = 50;
    b.y = 60;
    b.vx = 600;
    b.age = 2;
    b.seed = 33;
    m.butterfly = b;
    DandelionSeed young;
    young.x = 10;
    young.y = 10;
    young.size = 10;
    young.age = 0.75f;
    m.seeds = {young};

    Frame frame;
    h.render(frame);
    EXPECT_EQ(frame.mode, FrameMode::None);
    EXPECT_EQ(frame.grid_cols, 0u);
    // 20 tufts along the 220-px floor, then one flower, the lamb, the
    // butterfly and the seed.
    ASSERT_EQ(frame.instances.size(), 20u + 4u);
    for (int i = 0; i < 20; ++i) {
        const Instance& tuft = frame.instances[static_cast<std::size_t>(i)];
        EXPECT_EQ(tuft.shape, Shape::Flower);
        // Tufts sit at column centres, 5.5 px plus 11 px per column.
        EXPECT_EQ(tuft.pos[0], 5.5f + 11.0f * static_cast<float>(i));
        EXPECT_GE(tuft.seed, 400.0f);
        EXPECT_LE(tuft.seed, 450.0f);
        EXPECT_EQ(tuft.aux, 1.0f);
        EXPECT_EQ(tuft.pos[1], 400.0f - tuft.size);
    }
    const Instance& flower = frame.instances[20];
    EXPECT_EQ(flower.seed, 312.5f);
    EXPECT_EQ(flower.aux, 2.0f);  // a seed ball
    EXPECT_EQ(flower.size, 15.0f);
    // Like the tufts, the flower's y is the floor at 400 minus its size of 15.
    EXPECT_EQ(flower.pos[1], 385.0f);
    const Instance& lamb = frame.instances[21];
    EXPECT_EQ(lamb.shape, Shape::Lamb);
    EXPECT_EQ(lamb.seed, -1.0f);
    EXPECT_EQ(lamb.aux, -1.5f);  // grazing
    EXPECT_EQ(lamb.size, 22.0f);
    const Instance& fly = frame.instances[22];
    EXPECT_EQ(fly.shape, Shape::Butterfly);
    EXPECT_EQ(fly.rot, 0.4f);
    EXPECT_EQ(fly.aux, 28.0f);  // in flight
    const Instance& seed = frame.instances[23];
    EXPECT_EQ(seed.shape, Shape::Seed);
    // Half the 0.95 of a full-strength seed, for a seed only 0.75 s old.
    EXPECT_FLOAT_EQ(seed.color[3], 0.475f);
    EXPECT_EQ(seed.layer, kBehindEverything);
}

// ---------------------------------------------------------------------------
// A scripted minute

struct Session {
    // meadow is declared before h, so it exists when h takes its address; a Session must stay
    // where it was made, because h points into it.
    MeadowEffect meadow = make_meadow();
    Harness h{make_scene(2880, 1800, 2), &meadow};
    std::vector<Frame> frames;
};

// Windows open, are dragged, raised and closed, the Dock comes and goes along
// the bottom, the cursor sweeps across and the butterfly is called, while
// every step keeps the meadow's invariants.
void run_session(Session& s, bool keep_frames) {
    MeadowEffect& m = s.meadow;
    Harness& h = s.h;
    // The full reset, warm-up included, then a lamb just off the left edge so it crosses during
    // the minute.
    m.reset(h.scene);
    m.lamb = Lamb{-60, 1, 0, 0};
    const std::size_t most_flowers = MeadowEffect::max_flowers(h.scene);
    Frame frame;
    // 1800 steps, one minute of 1/30 s steps.
    for (int i = 0; i < 1800; ++i) {
        const float t = static_cast<float>(i) * kStep;
        std::vector<WindowRect> list;
        if (t >= 1) list.push_back({200, 600, 1200, 800, 11});
        if (t >= 3) {
            // Dragged to the right and back for four seconds, then left alone.
            const float drag = t < 7 ? 600.0f * std::sin((t - 3) * 0.8f) : 0.0f;
            list.push_back({1500 + drag, 900, 900, 600, 12});
        }
        // Inserted at the front, so from 10 s to 40 s window 13 lies in front of the others.
        if (t >= 10 && t < 40) list.insert(list.begin(), {800, 400, 700, 500, 13});
        for (int k = 0; k < 9 && t >= 15; ++k) {
            list.push_back({100.0f + static_cast<float>(250 * k), 200.0f + static_cast<float>(40 * k), 500, 300,
                             std::uint64_t(20 + k)});
        }
        std::optional<Rect> dock;
        // The Dock covers x 600 to 2280 along the bottom from 20 s to 50 s, the range the flower
        // check below excludes.
        if (t >= 20 && t < 50) dock = Rect{600, 1700, 1680, 100};
        h.windows(list, dock);
        if (t >= 25 && t < 27) {
            h.cursor(Vec2{200 + 1200 * (t - 25), 1700});  // a fast sweep along the floor
        } else if (t >= 30 && t < 45) {
            h.cursor(Vec2{1400 + 200 * std::cos(t), 1600 + 100 * std::sin(t)});
        } else {
            h.cursor(std::nullopt);
        }
        // The butterfly is called at 5 s and again at 40 s.
        if (i == 150 || i == 1200) m.special();
        // Full intensity from about 13.3 s onward.
        if (i == 400) m.intensity = 1.0f;

        h.step();

        ASSERT_EQ(m.count(), m.seeds.size());
        ASSERT_LE(m.count(), MeadowEffect::kMaxSeeds);
        ASSERT_LE(m.flowers.size(), most_flowers);
        ASSERT_EQ(m.grass.size(), 132u);
        for (const DandelionSeed& seed : m.seeds) {
            ASSERT_TRUE(finite(seed.x) && finite(seed.y) && finite(seed.vx) && finite(seed.vy)) << t;
            ASSERT_GE(seed.age, 0.0f);
            ASSERT_GT(seed.x, -300.0f);
            ASSERT_LT(seed.x, 2880.0f + 120.0f);
            if (seed.resting != 0) { ASSERT_LT(seed.pile, 70.0f * 2.0f); }
        }
        for (const Flower& f : m.flowers) {
            ASSERT_GE(f.growth, 0.0f);
            ASSERT_LE(f.growth, 1.0f);
            ASSERT_LE(std::fabs(f.sway), 0.7f);
            if (t >= 20 && t < 50) { ASSERT_FALSE(f.x > 600 && f.x < 2280) << "flower under the Dock"; }
        }
        for (float v : m.grass) ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
        if (m.butterfly) {
            const Butterfly& b = *m.butterfly;
            ASSERT_TRUE(finite(b.x) && finite(b.y));
            // A visiting or resting butterfly's flower index must stay inside the flower list.
            if (b.visiting || b.rest > 0.0f) { ASSERT_LT(b.flower, m.flowers.size()); }
        }

        h.render(frame);
        for (const Instance& inst : frame.instances) {
            ASSERT_TRUE(finite(inst.pos[0]) && finite(inst.pos[1]) && finite(inst.size) && finite(inst.rot));
            ASSERT_TRUE(finite(inst.aux) && finite(inst.color[3]));
        }
        // One frame per second of the run, 60 in all.
        if (keep_frames && i % 30 == 0) s.frames.push_back(frame);
    }
    EXPECT_TRUE(m.butterfly || m.butterfly_requested || m.butterfly_timer > 0.0f);
}

TEST(MeadowSession, ScriptedMinuteKeepsInvariantsAndRepeats) {
    Session a, b;
    run_session(a, true);
    // ASSERTs inside run_session end only that call, so a fatal failure there is checked here
    // before the second run.
    if (HasFatalFailure()) return;
    run_session(b, true);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (std::size_t i = 0; i < a.frames.size(); ++i) {
        const auto& x = a.frames[i].instances;
        const auto& y = b.frames[i].instances;
        ASSERT_EQ(x.size(), y.size()) << i;
        // The two runs must agree byte for byte in every kept frame.
        ASSERT_EQ(std::memcmp(x.data(), y.data(), x.size() * sizeof(Instance)), 0) << i;
    }
    EXPECT_GT(a.meadow.count(), 0u);
    // The clock holds the 359-step warm-up plus the 60 s run.
    EXPECT_NEAR(a.meadow.time, 359.0 / 30.0 + 60.0, 1e-4);
}

}  // namespace
}  // namespace zuvano
