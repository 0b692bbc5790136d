#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "effects/aurora.hpp"
#include "harness.hpp"

namespace zuvano {
namespace {

using testing::Harness;
using testing::kStep;
using testing::make_scene;

constexpr std::uint64_t kSeed = 0x0123'4567'89AB'CDEFull;

// An Aurora effect on its own scene, driven the way the core drives it.
struct AuroraRig : testing::EffectRig<AuroraEffect> {
    AuroraRig(float width, float height, float scale, std::uint64_t seed = kSeed)
        : EffectRig(AuroraEffect::from_core_seed(seed), make_scene(width, height, scale)) {}

    // No falling or new snow, past the first seconds' pre-fill, no snowplow:
    // only the penguin changes the floor cap.
    void quiet_snow() {
        SnowSettings settings = effect.raw_snow;
        settings.amount = 0.0f;
        settings.auto_plow = false;
        effect.set_snow(settings);
        effect.frost.flakes.clear();
        effect.frost.time = 10.0;
        effect.frost.early_time = 10.0f;
    }
};

WindowRect window(std::uint64_t id, float x, float y, float w, float h) { return {x, y, w, h, id}; }

bool frost_is_bare(const FrostEffect& f) {
    return std::all_of(f.live.values.begin(), f.live.values.end(), [](float v) { return v == 0.0f; });
}

// The penguin instances of a frame.
std::vector<Instance> penguins(const Frame& frame) {
    std::vector<Instance> out;
    for (const Instance& i : frame.instances) {
        if (i.shape == Shape::Penguin) out.push_back(i);
    }
    return out;
}

// A penguin generator state whose second draw (the direction) is below one
// half or not.
std::uint64_t penguin_state(bool second_draw_below_half) {
    for (std::uint64_t state = 1;; ++state) {
        Rng probe{state};
        probe.next_f32();
        if ((probe.next_f32() < 0.5f) == second_draw_below_half) return state;
    }
}

// --- Seeds and settings -----------------------------------------------------

TEST(AuroraSeeds, CoreSeedDerivesBothGenerators) {
    const std::uint64_t seeds[] = {0, kSeed, ~0ull};
    for (std::uint64_t s : seeds) {
        SCOPED_TRACE(s);
        const AuroraEffect a = AuroraEffect::from_core_seed(s);
        EXPECT_EQ(a.frost.rng.state, s ^ 0x9E3779B97F4A79B5ull);
        EXPECT_EQ(a.frost.noise_seed, static_cast<std::uint32_t>(s) ^ 0x544Du);
        EXPECT_EQ(a.penguin_rng.state, s ^ 0x9E3779B97F4A761Full);
        EXPECT_FALSE(a.frost.growth);
        EXPECT_EQ(a.penguin_timer, 90.0f);
        EXPECT_FALSE(a.penguin.active);
        EXPECT_EQ(a.kind(), EffectKind::Aurora);
    }
    // Two layers made in a row get different snow and different penguins.
    const AuroraEffect a = AuroraEffect::from_core_seed(1);
    const AuroraEffect b = AuroraEffect::from_core_seed(2);
    EXPECT_NE(a.frost.rng.state, b.frost.rng.state);
    EXPECT_NE(a.penguin_rng.state, b.penguin_rng.state);
}

TEST(AuroraSettings, IntensitySplitsBetweenAuroraAndSnow) {
    struct Case {
        const char* name;
        float value;
        float aurora, frost, factor;  // stored, the frost part's, params[0]
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {"full", 1.0f, 1.0f, 0.8f, 1.0f},
        {"off", 0.0f, 0.0f, 0.0f, 0.45f},
        {"medium", 0.65f, 0.65f, 0.8f * 0.65f, 0.45f + 0.55f * 0.65f},
        {"low on battery", 0.15f, 0.15f, 0.8f * 0.15f, 0.45f + 0.55f * 0.15f},
        // Out of range and not-a-number values are clamped first.
        {"above", 1.7f, 1.0f, 0.8f, 1.0f},
        {"below", -0.3f, 0.0f, 0.0f, 0.45f},
        {"nan", nan, 0.0f, 0.0f, 0.45f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuroraRig rig(1440, 900, 1);
        rig.effect.set_intensity(c.value);
        rig.start();
        EXPECT_EQ(rig.effect.aurora_intensity, c.aurora);
        EXPECT_FLOAT_EQ(rig.effect.frost.intensity, c.frost);
        EXPECT_FLOAT_EQ(rig.render().params[0], c.factor);
    }
}

TEST(AuroraSettings, SnowReachesTheFrostPartWithLessAmount) {
    struct Case {
        const char* name;
        SnowSettings raw;
        float frost_amount;
    };
    const Case cases[] = {
        {"medium", {1.0f, 1.0f, 1.0f, 1.0f, true, true}, 0.55f},
        {"low amount", {1.0f, 0.5f, 1.0f, 1.0f, true, true}, 0.275f},
        // 1.7 × 0.55: 0.935 of the Frost effect's standard amount.
        {"high amount", {1.0f, 1.7f, 1.0f, 1.0f, true, true}, 0.935f},
        {"other levels kept", {1.6f, 1.0f, 0.6f, 2.0f, false, false}, 0.55f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuroraEffect a = AuroraEffect::from_core_seed(kSeed);
        a.set_snow(c.raw);
        EXPECT_EQ(a.raw_snow, c.raw);
        SnowSettings expected = c.raw;
        expected.amount = c.frost_amount;
        EXPECT_FLOAT_EQ(a.frost.snow.amount, expected.amount);
        expected.amount = a.frost.snow.amount;
        EXPECT_EQ(a.frost.snow, expected);
    }

    // The amount shows in the first flakes: 1440 × 900 points at intensity
    // 0.65 owe the frost part (0.52 × 110 + 70) × 0.55 = 69.96 → 69 flakes, and
    // half of those fall at once (Frost alone: 141 and 70).
    AuroraRig rig(2880, 1800, 2);
    rig.start();
    EXPECT_EQ(rig.effect.frost.flakes.size(), 34u);
}

TEST(AuroraSettings, BandChangeAndIciclesSwitchActOnTheFrostPart) {
    AuroraRig rig(1440, 900, 1);
    rig.start({window(1, 200, 200, 600, 400)});
    rig.h.steps(300);
    ASSERT_FALSE(rig.effect.frost.band_dirty);

    SnowSettings same = rig.effect.raw_snow;
    same.amount = 1.7f;
    rig.effect.set_snow(same);
    EXPECT_FALSE(rig.effect.frost.band_dirty);

    SnowSettings wider = same;
    wider.band = 1.6f;
    rig.effect.set_snow(wider);
    EXPECT_TRUE(rig.effect.frost.band_dirty);

    rig.effect.frost.icicles.push_back(Icicle{Rect{200, 200, 600, 400}, 1, 50, 10, 20, 3});
    SnowSettings no_icicles = wider;
    no_icicles.icicles = false;
    rig.effect.set_snow(no_icicles);
    EXPECT_TRUE(rig.effect.frost.icicles.empty());

    // A reset keeps the settings received and still derives the frost part's.
    rig.start();
    EXPECT_EQ(rig.effect.raw_snow, no_icicles);
    EXPECT_FLOAT_EQ(rig.effect.frost.snow.amount, 1.7f * 0.55f);
    EXPECT_FALSE(rig.effect.frost.snow.icicles);
}

TEST(AuroraSettings, SpecialAsksForAPenguinAndCountIsTheSnowParticles) {
    AuroraRig rig(1440, 900, 1);
    rig.start();
    EXPECT_TRUE(rig.effect.special());
    EXPECT_TRUE(rig.effect.penguin_requested);
    // The snowplow is not requested: it only starts on its own.
    EXPECT_FALSE(rig.effect.frost.plow_requested);

    rig.effect.frost.clumps.resize(3);
    rig.effect.frost.shards.resize(2);
    rig.effect.frost.flakes.resize(7);
    EXPECT_EQ(rig.effect.count(), 5u);
}

// --- The frost part stays bare ----------------------------------------------

TEST(AuroraFrost, LiveGridStaysEmptyThroughResetWipeAndDrags) {
    AuroraRig rig(1440, 900, 1);
    SnowSettings snow;
    snow.icicles = false;  // so every shard would come from shed frost
    rig.effect.set_snow(snow);
    rig.start({window(1, 200, 200, 600, 400), window(2, 700, 300, 500, 400)});
    const FrostEffect& f = rig.effect.frost;

    // The frost part's target has an edge band that a Frost reset would pre-fill.
    EXPECT_GT(std::count_if(f.target.values.begin(), f.target.values.end(), [](float v) { return v > 0.8f; }),
              0);
    EXPECT_TRUE(frost_is_bare(f));
    EXPECT_FALSE(f.growth);

    for (int t = 0; t < 240; ++t) {
        // A fast drag, the cursor sweeping over the edge band.
        const float k = static_cast<float>(t % 40);
        rig.h.windows({window(1, 200 + 40 * k, 200, 600, 400), window(2, 700, 300, 500, 400)});
        rig.h.cursor(Vec2{10 + 35 * k, 5 + 20 * k});
        rig.h.step();
        ASSERT_TRUE(frost_is_bare(f)) << "step " << t;
        ASSERT_TRUE(f.shards.empty()) << "step " << t;
    }
}

// --- The frame -----------------------------------------------------------------

TEST(AuroraRender, ModeGridAndParameters) {
    struct Case {
        const char* name;
        float scale;
        std::optional<Vec2> cursor;
        Vec2 velocity;
        float p4;  // the cursor's speed term
    };
    const Case cases[] = {
        {"no cursor", 1, std::nullopt, {}, 0.0f},
        {"cursor at rest", 1, Vec2{300, 200}, {}, 0.0f},
        {"slow cursor", 1, Vec2{300, 200}, {240, 320}, 0.5f},
        // 800 points per second is full speed: 1600 px/s at scale 2.
        {"half speed at scale 2", 2, Vec2{300, 200}, {480, 640}, 0.5f},
        {"fast cursor capped", 1, Vec2{10, 20}, {3000, -4000}, 1.0f},
        {"cursor at the origin", 1, Vec2{0, 0}, {}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuroraRig rig(1440 * c.scale, 900 * c.scale, c.scale);
        rig.start({window(1, 200, 200, 600, 400)});
        rig.h.steps(5);
        rig.h.scene.cursor = c.cursor;
        rig.h.scene.cursor_velocity = c.velocity;
        const Frame frame = rig.render();
        EXPECT_EQ(frame.mode, FrameMode::Aurora);
        EXPECT_TRUE(frame.grid.empty());
        EXPECT_EQ(frame.grid_cols, 0u);
        EXPECT_EQ(frame.grid_rows, 0u);
        EXPECT_FLOAT_EQ(frame.params[0], 0.45f + 0.55f * 0.65f);
        // The frost pass's cell size is not handed on.
        EXPECT_EQ(frame.params[1], 0.0f);
        EXPECT_EQ(frame.params[2], c.cursor ? c.cursor->x : 0.0f);
        EXPECT_EQ(frame.params[3], c.cursor ? c.cursor->y : 0.0f);
        EXPECT_FLOAT_EQ(frame.params[4], c.p4);
        EXPECT_EQ(frame.params[5], c.cursor ? 1.0f : 0.0f);
        EXPECT_EQ(frame.params[6], 0.0f);
        EXPECT_EQ(frame.params[7], 0.0f);
    }
}

TEST(AuroraRender, GlowOnTheFourHighestWindowTops) {
    const Rect side_dock{0, 100, 80, 600};
    struct Case {
        const char* name;
        std::vector<WindowRect> windows;
        std::optional<Rect> dock;
        std::vector<std::uint64_t> lit;  // ids, in the order of the rects
    };
    // Twenty windows in a row with one top line: a sort that does not keep
    // the order of equals would pick others than the first four.
    std::vector<WindowRect> row;
    for (std::uint64_t i = 0; i < 20; ++i) row.push_back(window(20 - i, 10 + 75 * static_cast<float>(i), 300, 60, 100));
    const Case cases[] = {
        // The floor and the Dock never glow.
        {"no windows", {}, std::nullopt, {}},
        {"no windows, a Dock", {}, side_dock, {}},
        {"one window", {window(7, 300, 400, 500, 300)}, std::nullopt, {7}},
        // Six apart: the four highest tops, topmost first, whatever the list order.
        {"six windows",
         {window(1, 100, 600, 200, 100), window(2, 350, 200, 200, 100), window(3, 600, 500, 200, 100),
          window(4, 850, 100, 200, 100), window(5, 1100, 300, 200, 100), window(6, 1350, 400, 200, 100)},
         std::nullopt,
         {4, 2, 5, 6}},
        // Window 2 in front cuts window 1's top into two visible pieces: window
        // 1 glows once and the fourth place goes to window 4.
        {"split top counts once",
         {window(2, 500, 250, 200, 400), window(1, 300, 300, 700, 300), window(3, 1100, 400, 200, 100),
          window(4, 1100, 600, 200, 100), window(5, 1100, 700, 200, 100)},
         std::nullopt,
         {2, 1, 3, 4}},
        // Equal tops keep the list order (front to back).
        {"ties",
         {window(3, 100, 300, 200, 100), window(1, 400, 300, 200, 100), window(2, 700, 200, 200, 100),
          window(9, 1000, 300, 200, 100), window(8, 1300, 300, 200, 100)},
         std::nullopt,
         {2, 3, 1, 9}},
        {"twenty ties", row, std::nullopt, {20, 19, 18, 17}},
        // A top wholly hidden behind a front window, or above the screen, has
        // no visible piece and gives its place to the next.
        {"hidden tops",
         {window(1, 100, 100, 800, 600), window(2, 200, 150, 300, 200), window(3, 1000, -50, 200, 300),
          window(4, 1000, 500, 200, 100)},
         std::nullopt,
         {1, 4}},
        {"behind the Dock", {window(5, 0, 300, 60, 100), window(6, 300, 500, 200, 100)}, side_dock, {6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuroraRig rig(1600, 900, 1);
        rig.start(c.windows, c.dock);
        rig.h.step();
        const Frame frame = rig.render();
        ASSERT_EQ(frame.rects.size(), c.lit.size());
        for (std::size_t i = 0; i < c.lit.size(); ++i) {
            const auto w = std::find_if(c.windows.begin(), c.windows.end(),
                                        [&](const WindowRect& r) { return r.id == c.lit[i]; });
            ASSERT_NE(w, c.windows.end());
            EXPECT_EQ(frame.rects[i], w->rect()) << "rect " << i;
        }
    }
}

TEST(AuroraRender, GlowRectsAreReplacedEachFrame) {
    AuroraRig rig(1600, 900, 1);
    rig.start({window(1, 100, 300, 200, 100)});
    Frame frame;
    frame.rects.assign(4, Rect{1, 2, 3, 4});
    rig.effect.render(rig.scene(), frame);
    ASSERT_EQ(frame.rects.size(), 1u);
    EXPECT_EQ(frame.rects[0], (Rect{100, 300, 200, 100}));
}

// --- The penguin ----------------------------------------------------------------

TEST(AuroraPenguin, FirstArrivesAfterNinetySecondsOrAtOnceOnRequest) {
    {
        SCOPED_TRACE("by the timer");
        AuroraRig rig(1440, 900, 1);
        rig.start();
        const Rng before = rig.effect.penguin_rng;
        rig.h.steps(89 * 30 + 15);
        EXPECT_FALSE(rig.effect.penguin.active);
        EXPECT_EQ(rig.effect.penguin_rng.state, before.state);  // no draws while waiting
        rig.h.steps(30);
        EXPECT_TRUE(rig.effect.penguin.active);
    }
    {
        SCOPED_TRACE("requested");
        AuroraRig rig(1440, 900, 1);
        rig.start();
        rig.h.steps(10);
        rig.effect.special();
        Rng expected = rig.effect.penguin_rng;
        const float r1 = expected.next_f32();
        expected.next_f32();
        rig.h.step();
        EXPECT_TRUE(rig.effect.penguin.active);
        EXPECT_FALSE(rig.effect.penguin_requested);
        EXPECT_EQ(rig.effect.penguin_rng.state, expected.state);  // two draws
        // The pause after this one is drawn now: 120 to 240 s.
        EXPECT_EQ(rig.effect.penguin_timer, 120.0f * r1 + 120.0f);
    }
}

TEST(AuroraPenguin, DirectionWalkAndExit) {
    struct Case {
        const char* name;
        bool from_left;
        float scale;
    };
    const Case cases[] = {
        {"from the left", true, 1},
        {"from the right", false, 1},
        {"from the left at scale 2", true, 2},
        {"from the right at scale 2", false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float s = c.scale;
        const float W = 1000 * s;
        AuroraRig rig(W, 700 * s, s);
        rig.start();
        rig.effect.penguin_rng.state = penguin_state(c.from_left);
        rig.effect.special();
        rig.h.step();
        const Penguin& p = rig.effect.penguin;
        ASSERT_TRUE(p.active);
        const float dir = c.from_left ? 1.0f : -1.0f;
        EXPECT_EQ(p.direction, dir);
        // It entered 30 points outside its edge and moved in the same step.
        const float entry = c.from_left ? -30 * s : W + 30 * s;
        const float first_move = (p.x - entry) * dir;
        EXPECT_GT(first_move, 0.0f);
        EXPECT_LE(first_move, 190 * s * kStep * 1.0001f);
        EXPECT_FLOAT_EQ(static_cast<float>(p.walk_time), kStep);

        // Every step moves it on at 110 to 190 points per second until it
        // is more than 40 points beyond the far edge.
        float last_x = p.x;
        int steps = 1;
        while (p.active) {
            rig.h.step();
            ++steps;
            ASSERT_LT(steps, 30 * 60) << "never left";
            if (!p.active) break;
            const float moved = (p.x - last_x) * dir / kStep;
            ASSERT_GE(moved, 110 * s * 0.999f);
            ASSERT_LE(moved, 190 * s * 1.001f);
            ASSERT_GT(p.x, -40 * s);
            ASSERT_LT(p.x, W + 40 * s);
            last_x = p.x;
        }
        // The last position it held was within 190 points/s × one step of the exit line.
        const float exit_line = c.from_left ? W + 40 * s : -40 * s;
        EXPECT_LE((exit_line - last_x) * dir, 190 * s * kStep * 1.001f);
        // About (1000 + 70) points at 150 points/s on average.
        EXPECT_NEAR(static_cast<float>(steps) * kStep, 1070.0f / 150.0f, 1.5f);
    }
}

TEST(AuroraPenguin, NextArrivesAfterThePauseDrawnAtEntry) {
    AuroraRig rig(1000, 700, 1);
    rig.start();
    rig.effect.special();
    rig.h.step();
    const float pause = rig.effect.penguin_timer;
    ASSERT_GE(pause, 120.0f);
    ASSERT_LT(pause, 240.0f);
    while (rig.effect.penguin.active) rig.h.step();
    // The timer did not run while it walked.
    EXPECT_EQ(rig.effect.penguin_timer, pause);

    int waited = 0;
    while (!rig.effect.penguin.active) {
        rig.h.step();
        ++waited;
        ASSERT_LT(waited, 30 * 300) << "no second penguin";
    }
    EXPECT_NEAR(static_cast<float>(waited) * kStep, pause, 2 * kStep);
}

TEST(AuroraPenguin, RequestWhileWalkingIsServedRightAfterItLeaves) {
    AuroraRig rig(1000, 700, 1);
    rig.start();
    rig.effect.special();
    rig.h.steps(20);
    ASSERT_TRUE(rig.effect.penguin.active);
    rig.effect.special();
    const Rng during = rig.effect.penguin_rng;
    while (rig.effect.penguin.active) {
        rig.h.step();
        ASSERT_EQ(rig.effect.penguin_rng.state, during.state);  // not served while walking
    }
    rig.h.step();
    EXPECT_TRUE(rig.effect.penguin.active);
    EXPECT_FALSE(rig.effect.penguin_requested);
    EXPECT_EQ(rig.effect.penguin.walk_time, static_cast<double>(kStep));
}

TEST(AuroraPenguin, ResetSendsItAwayAndKeepsTheTimer) {
    AuroraRig rig(1000, 700, 1);
    rig.start();
    rig.effect.special();
    rig.h.steps(10);
    ASSERT_TRUE(rig.effect.penguin.active);
    const float timer = rig.effect.penguin_timer;
    rig.start();
    EXPECT_FALSE(rig.effect.penguin.active);
    EXPECT_EQ(rig.effect.penguin_timer, timer);
    EXPECT_TRUE(penguins(rig.render()).empty());
}

TEST(AuroraPenguin, FlattensTheFloorSnowItSlidesThrough) {
    struct Case {
        const char* name;
        bool from_left;
    };
    const Case cases[] = {{"walking right", true}, {"walking left", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AuroraRig rig(1000, 700, 1);
        rig.start();
        rig.quiet_snow();
        rig.h.step();  // makes the floor cap
        Cap* floor = rig.effect.frost.caps.find(kFloorSurface);
        ASSERT_NE(floor, nullptr);
        std::fill(floor->slots.begin(), floor->slots.end(), 10.0f);
        const float sp = rig.effect.frost.caps.spacing;

        rig.effect.penguin_rng.state = penguin_state(c.from_left);
        rig.effect.special();
        const Penguin& p = rig.effect.penguin;
        float x0 = c.from_left ? -30.0f : 1030.0f;
        while (true) {
            const std::vector<float> before = floor->slots;
            rig.h.step();
            if (!p.active) break;
            const float lo = std::min(x0, p.x);
            const float hi = std::max(x0, p.x);
            for (std::size_t k = 0; k < before.size(); ++k) {
                const float sk = floor->owner.x + static_cast<float>(k) * sp;
                const float expected = lo <= sk && sk <= hi ? before[k] * 0.55f : before[k];
                ASSERT_EQ(floor->slots[k], expected) << "slot " << k << " at x " << sk;
            }
            x0 = p.x;
        }
        // Its whole track is flattened once.
        for (float d : floor->slots) EXPECT_FLOAT_EQ(d, 5.5f);
    }
}

TEST(AuroraPenguin, SitsInTheFloorSnow) {
    struct Case {
        const char* name;
        float scale;
        float depth;  // uniform floor snow, px; negative: no floor cap at all
    };
    const Case cases[] = {
        {"bare floor cap", 1, 0},
        {"deep snow", 1, 20},
        {"deep snow at scale 2", 2, 30},
        // A Dock across the whole bottom leaves no floor, so no floor cap.
        {"no floor cap", 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float s = c.scale;
        const float W = 1000 * s;
        const float H = 700 * s;
        AuroraRig rig(W, H, s);
        if (c.depth < 0) {
            rig.start({}, Rect{0, H - 50 * s, W, 50 * s});
        } else {
            rig.start();
        }
        rig.quiet_snow();
        rig.h.step();
        Cap* floor = rig.effect.frost.caps.find(kFloorSurface);
        ASSERT_EQ(floor != nullptr, c.depth >= 0);
        if (floor) std::fill(floor->slots.begin(), floor->slots.end(), c.depth);
        rig.effect.special();
        rig.h.steps(25);  // the depth under it is now 0.55 × depth
        const Penguin& p = rig.effect.penguin;
        ASSERT_TRUE(p.active);

        const Frame frame = rig.render();
        const std::vector<Instance> found = penguins(frame);
        ASSERT_EQ(found.size(), 1u);
        // Drawn last, over the snow.
        const Instance& i = frame.instances.back();
        EXPECT_EQ(i.shape, Shape::Penguin);
        const float d = floor ? floor->depth_at(p.x, rig.effect.frost.caps.spacing) : 0.0f;
        // Flattened behind it, not yet ahead of it.
        if (floor && c.depth > 0) {
            EXPECT_GE(d, 0.55f * c.depth);
            EXPECT_LT(d, c.depth);
        }
        const float size = 15 * s;
        EXPECT_EQ(i.pos[0], p.x);
        EXPECT_FLOAT_EQ(i.pos[1], H - 0.6f * d - 0.55f * size);
        EXPECT_EQ(i.size, size);
        const float walk = static_cast<float>(p.walk_time);
        EXPECT_FLOAT_EQ(i.rot, 0.06f * std::sin(9.0f * walk));
        EXPECT_EQ(i.seed, p.direction);
        EXPECT_EQ(i.aux, walk);
        EXPECT_EQ(i.layer, kBehindEverything);
        EXPECT_EQ(i.color, (std::array<float, 4>{1, 1, 1, 1}));
    }
}

// --- A scripted session --------------------------------------------------------

// One step of a minute-long session at step t: windows appear, are dragged
// fast, resized, stacked six deep and closed while the cursor sweeps the
// screen; the penguin is called, the intensity drops to battery level and the
// snow settings change.
void play(AuroraRig& rig, int t) {
    const float f = static_cast<float>(t);
    const Rect dock{600, 1700, 1700, 100};
    const WindowRect b = window(2, 1400, 700, 900, 600);
    const WindowRect c = window(3, 300, 1100, 700, 400);
    auto a_at = [](float x) { return window(1, x, 300, 1000, 700); };
    if (t == 0) rig.h.windows({a_at(200), b}, dock);
    if (t == 30) rig.h.windows({a_at(200), b, c}, dock);
    if (t > 60 && t <= 80) rig.h.windows({a_at(200 + (f - 60) * 66.7f), b, c}, dock);
    if (t > 80 && t <= 120) rig.h.windows({a_at(1534 - (f - 80) * 20), b, c}, dock);
    if (t == 150) rig.h.windows({c, a_at(734), window(2, 1400, 700, 700, 600)}, dock);
    if (t >= 200 && t < 260) rig.h.cursor(Vec2{100 + (f - 200) * 45, 600 + 300 * std::sin(f * 0.1f)});
    if (t == 260) rig.h.cursor(std::nullopt);
    if (t == 300) rig.effect.special();
    if (t == 450) rig.effect.set_intensity(0.65f * 0.5f);
    if (t == 600) {
        std::vector<WindowRect> many;
        for (std::uint64_t i = 0; i < 6; ++i) {
            const float k = static_cast<float>(i);
            many.push_back(window(10 + i, 60 + 400 * k, 900 - 120 * k, 500, 400));
        }
        rig.h.windows(many, dock);
    }
    if (t == 700) rig.effect.special();
    if (t == 900) rig.effect.set_snow({1.6f, 1.7f, 1.5f, 2.0f, true, true});
    if (t > 1000 && t <= 1100) rig.h.cursor(Vec2{2800 - (f - 1000) * 25, 1750});
    if (t == 1100) rig.h.cursor(std::nullopt);
    if (t == 1200) rig.h.windows({c}, dock);
    if (t == 1500) rig.h.windows({}, std::nullopt);
    rig.h.step();
}

void expect_session_invariants(const AuroraRig& rig, const Frame& frame) {
    const AuroraEffect& a = rig.effect;
    const Scene& scene = rig.scene();
    const float s = scene.scale;
    ASSERT_TRUE(frost_is_bare(a.frost));
    ASSERT_EQ(frame.mode, FrameMode::Aurora);
    ASSERT_TRUE(frame.grid.empty());
    ASSERT_EQ(frame.params[0], 0.45f + 0.55f * a.aurora_intensity);
    ASSERT_TRUE(frame.params[4] >= 0.0f && frame.params[4] <= 1.0f);
    ASSERT_EQ(frame.params[5], scene.cursor ? 1.0f : 0.0f);

    // Up to four distinct windows glow, each one with a visible top.
    std::vector<std::int64_t> with_top;
    for (const Surface& top : scene.tops) {
        if (top.id >= 0 && std::find(with_top.begin(), with_top.end(), top.id) == with_top.end()) {
            with_top.push_back(top.id);
        }
    }
    ASSERT_EQ(frame.rects.size(), std::min<std::size_t>(4, with_top.size()));
    for (std::size_t i = 0; i < frame.rects.size(); ++i) {
        const Rect& r = frame.rects[i];
        ASSERT_TRUE(std::any_of(scene.windows.begin(), scene.windows.end(),
                                [&](const WindowRect& w) { return w.rect() == r; }));
        for (std::size_t j = 0; j < i; ++j) ASSERT_NE(frame.rects[j], r);
    }

    // The frost part's snow is drawn: every flake (clumps and puffs share the shape).
    const auto flake_sprites = std::count_if(frame.instances.begin(), frame.instances.end(), [](const Instance& i) {
        return i.shape == Shape::Flake;
    });
    ASSERT_GE(static_cast<std::size_t>(flake_sprites), a.frost.flakes.size());

    // The penguin: on screen within its margins, drawn once, last.
    const std::vector<Instance> drawn = penguins(frame);
    ASSERT_EQ(drawn.size(), a.penguin.active ? 1u : 0u);
    if (a.penguin.active) {
        ASSERT_GT(a.penguin.x, -40 * s);
        ASSERT_LT(a.penguin.x, scene.width + 40 * s);
        ASSERT_EQ(frame.instances.back().shape, Shape::Penguin);
    }
    ASSERT_TRUE(a.penguin_timer <= 240.0f);

    // The frost part follows the derived settings.
    ASSERT_FLOAT_EQ(a.frost.intensity, 0.8f * a.aurora_intensity);
    ASSERT_FLOAT_EQ(a.frost.snow.amount, 0.55f * a.raw_snow.amount);
    ASSERT_EQ(a.count(), a.frost.shards.size() + a.frost.clumps.size());
    // 1440 × 900 points: at most (0.8 × 1 × 110 + 70) × 1.7 × 0.55 flakes.
    ASSERT_LE(a.frost.flakes.size(), 147u);
    // The floor's limit at the session's highest intensity and thickness.
    const float max_floor = 1.8f * (0.52f * 0.45f + 0.55f) * 26 * s * 1.5f;
    if (const Cap* floor = a.frost.caps.find(kFloorSurface)) {
        for (float d : floor->slots) ASSERT_LE(d, max_floor * 1.0001f);
    }
}

TEST(AuroraSession, OneMinuteOfWindowsCursorAndPenguins) {
    AuroraRig rig(2880, 1800, 2);
    AuroraRig twin(2880, 1800, 2);
    AuroraRig other(2880, 1800, 2, kSeed + 1);
    for (AuroraRig* r : {&rig, &twin, &other}) r->start();
    int penguin_steps = 0;
    std::size_t most_rects = 0;
    std::size_t most_caps = 0;
    Frame frame;
    Frame twin_frame;
    for (int t = 0; t < 60 * 30; ++t) {
        play(rig, t);
        play(twin, t);
        play(other, t);
        rig.h.render(frame);
        twin.h.render(twin_frame);
        SCOPED_TRACE(t);
        expect_session_invariants(rig, frame);
        penguin_steps += rig.effect.penguin.active;
        most_rects = std::max(most_rects, frame.rects.size());
        most_caps = std::max(most_caps, rig.effect.frost.caps.by_id.size());
    }
    // The session called two penguins (the second after the first left)
    // and lit four windows at once; snow lay on the six windows, the Dock
    // and the floor.
    EXPECT_GT(penguin_steps, 2 * 6 * 30);
    EXPECT_EQ(most_rects, 4u);
    EXPECT_GE(most_caps, 8u);

    // The same seed and script give the same state and picture.
    EXPECT_EQ(rig.effect.penguin, twin.effect.penguin);
    EXPECT_EQ(rig.effect.penguin_rng.state, twin.effect.penguin_rng.state);
    EXPECT_EQ(rig.effect.frost.rng.state, twin.effect.frost.rng.state);
    EXPECT_EQ(rig.effect.frost.flakes, twin.effect.frost.flakes);
    EXPECT_EQ(rig.effect.frost.caps, twin.effect.frost.caps);
    EXPECT_EQ(frame.instances.size(), twin_frame.instances.size());
    // Another seed gives other snow.
    EXPECT_NE(rig.effect.frost.flakes, other.effect.frost.flakes);
}

}  // namespace
}  // namespace zuvano
