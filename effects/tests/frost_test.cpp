#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "frost_rig.hpp"
#include "noise.hpp"

namespace zuvano {
namespace {

using testing::FrostRig;
using testing::window;

// Every target value is 0 or within [0.12, 1]; live values stay within [0, 1].
void expect_frost_invariants(const FrostEffect& f) {
    const std::size_t cells = f.target.cols * f.target.rows;
    ASSERT_EQ(f.target.values.size(), cells);
    ASSERT_EQ(f.live.values.size(), cells);
    ASSERT_EQ(f.band.size(), cells);
    ASSERT_EQ(f.delay.size(), cells);
    for (float t : f.target.values) ASSERT_TRUE(t == 0.0f || (t >= 0.12f && t <= 1.0f)) << t;
    for (float l : f.live.values) ASSERT_TRUE(l >= 0.0f && l <= 1.0f) << l;
}

TEST(FrostReset, GridSizesAndFirstFlakes) {
    struct Case {
        const char* name;
        float width, height, scale, intensity, amount;
        std::size_t cols, rows, first_flakes;
    };
    const Case cases[] = {
        // The area factor is clamped up to 0.4: 0.4 × 141.5 = 56.6 → 56, halved.
        {"one pixel", 1, 1, 1, 0.65f, 1, 1, 1, 28},
        // 1440 × 900 points: area factor 1, 141 flakes owed, half of them first.
        {"2880x1800 at 2", 2880, 1800, 2, 0.65f, 1, 180, 113, 70},
        // The area factor is clamped to 2.5 and the 480 limit halves to 240.
        {"huge, heavy snow", 5120, 2880, 1, 1, 3, 640, 360, 240},
        // A scale below 0.5 counts as 0.5: 4-pixel cells.
        {"tiny scale", 40, 30, 0.1f, 0.65f, 1, 10, 8, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(c.width, c.height, c.scale);
        rig.effect.set_intensity(c.intensity);
        SnowSettings snow;
        snow.amount = c.amount;
        rig.effect.set_snow(snow);
        rig.start();
        const FrostEffect& f = rig.effect;
        EXPECT_EQ(f.live.cols, c.cols);
        EXPECT_EQ(f.live.rows, c.rows);
        EXPECT_EQ(f.target.cols, c.cols);
        EXPECT_EQ(f.target.rows, c.rows);
        EXPECT_EQ(f.live.cell, 8.0f * rig.scene().scale);
        EXPECT_EQ(f.flakes.size(), c.first_flakes);
        EXPECT_EQ(f.caps.spacing, 6.0f * rig.scene().scale);
        expect_frost_invariants(f);
    }
}

TEST(FrostReset, WithoutWindowsTargetIsBandAndLiveHalfTheOuterBand) {
    FrostRig rig(1200, 800, 1);
    rig.start();
    const FrostEffect& f = rig.effect;
    std::size_t outer = 0;
    std::size_t faint = 0;
    for (std::size_t i = 0; i < f.band.size(); ++i) {
        const float b = f.band[i];
        // The target is the band, without the faint rim below 0.12.
        EXPECT_EQ(f.target.values[i], b < 0.12f ? 0.0f : b);
        faint += b > 0.0f && b < 0.12f;
        EXPECT_EQ(f.live.values[i], b > 0.8f ? b * 0.5f : 0.0f);
        outer += b > 0.8f;
    }
    // The band is 1 along the edges and fades inward: some cells carry it,
    // the middle of the screen does not.
    EXPECT_GT(outer, 0u);
    EXPECT_GT(faint, 0u);
    EXPECT_EQ(f.target.at(f.target.cols / 2, f.target.rows / 2), 0.0f);
    EXPECT_GT(f.target.at(0, f.target.rows / 2), 0.8f);
}

// Target of a freshly reset effect (same seeds, same screen) over `list`.
std::vector<float> target_for(std::vector<WindowRect> list) {
    FrostRig rig(1600, 1000, 1);
    rig.start(std::move(list));
    return rig.effect.target.values;
}

TEST(FrostWindows, OnlyUncoveredCellsOfTheFirstTwelveWindows) {
    const WindowRect front = window(1, 300, 300, 500, 400);
    const WindowRect behind = window(2, 500, 400, 600, 400);
    // Twelve small windows in the top-left corner, then a thirteenth alone.
    std::vector<WindowRect> many;
    for (std::uint64_t i = 0; i < 12; ++i) many.push_back(window(10 + i, 100, 100, 60, 40));
    const WindowRect thirteenth = window(30, 900, 500, 300, 200);

    const std::vector<float> bare = target_for({});
    const std::vector<float> front_only = target_for({front});
    const std::vector<float> both = target_for({front, behind});
    std::vector<WindowRect> thirteen = many;
    thirteen.push_back(thirteenth);
    const std::vector<float> with_thirteenth = target_for(thirteen);
    const std::vector<float> twelve = target_for(many);

    FrostRig rig(1600, 1000, 1);
    rig.start();
    const Grid& g = rig.effect.target;
    std::size_t behind_frosted = 0;
    for (std::size_t row = 0; row < g.rows; ++row) {
        for (std::size_t col = 0; col < g.cols; ++col) {
            const std::size_t i = g.index(col, row);
            const float x = g.centre_x(col);
            const float y = g.centre_y(row);
            const bool in_front = x >= front.x && x < front.x + front.w && y >= front.y && y < front.y + front.h;
            // The window behind adds nothing where the front one covers it.
            if (in_front) {
                EXPECT_EQ(both[i], front_only[i]) << col << "," << row;
            }
            if (!in_front && both[i] > front_only[i]) ++behind_frosted;
            // The thirteenth window gets no frost at all.
            EXPECT_EQ(with_thirteenth[i], twelve[i]) << col << "," << row;
            EXPECT_GE(front_only[i], bare[i]);
        }
    }
    EXPECT_GT(behind_frosted, 0u);
    // Right of the front window, the one behind has its own outline frosted
    // on rows that the front window covers further left.
    EXPECT_GT(both[g.index(112, 50)], 0.5f);
    EXPECT_EQ(front_only[g.index(112, 50)], 0.0f);
    // The frost is thickest on the outline: the cell on the front window's
    // left edge, half-way down, is at least 0.5; the window's middle is bare.
    EXPECT_GT(front_only[g.index(37, 62)], 0.5f);
    EXPECT_EQ(front_only[g.index(68, 62)], 0.0f);
}

TEST(FrostGrowth, TowardTheTargetFromFrostedNeighbours) {
    // A 6 × 1 strip on a 48 × 8 screen; the first growth pass is the
    // second step.
    struct Case {
        const char* name;
        std::vector<float> target, live;
        bool growth;
        int steps;
        std::vector<float> expect;  // NaN: any value above the start
    };
    const float grew = NAN;
    const Case cases[] = {
        {"first step never grows", {1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 0, 0}, true, 1, {0, 0, 0, 0, 0, 0}},
        {"second step grows targets above 0.85", {1, 0.9f, 0.5f, 0, 0, 0}, {0, 0, 0, 0, 0, 0}, true, 2,
         {grew, grew, 0, 0, 0, 0}},
        {"isolated 0.5 never grows", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0, 0, 0, 0, 0, 0}, true, 400,
         {0, 0, 0, 0, 0, 0}},
        {"frosted neighbour spreads", {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, {0.5f, 0, 0, 0, 0, 0}, true, 400,
         {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"live above the target decays to it", {0.2f, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, true, 400,
         {0.2f, 0, 0, 0, 0, 0}},
        {"growth off freezes", {1, 1, 1, 0, 0, 0}, {0.3f, 0, 0, 1, 0, 0}, false, 400,
         {0.3f, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(48, 8, 1);
        rig.start();
        rig.quiet_snow();
        rig.h.scene.dirty = false;  // keep the hand-made target
        ASSERT_EQ(rig.effect.live.values.size(), 6u);
        rig.effect.growth = c.growth;
        rig.effect.target.values = c.target;
        rig.effect.live.values = c.live;
        rig.h.steps(c.steps);
        for (std::size_t i = 0; i < 6; ++i) {
            if (std::isnan(c.expect[i])) {
                EXPECT_GT(rig.effect.live.values[i], c.live[i]) << i;
                EXPECT_LE(rig.effect.live.values[i], c.target[i]) << i;
            } else {
                EXPECT_FLOAT_EQ(rig.effect.live.values[i], c.expect[i]) << i;
            }
        }
    }
}

// A screen fully frosted (target and live 1) to watch the wipe and shedding;
// the scene's window list counts as taken, so the target is kept.
void frost_everything(FrostRig& rig) {
    FrostEffect& f = rig.effect;
    std::fill(f.target.values.begin(), f.target.values.end(), 1.0f);
    std::fill(f.live.values.begin(), f.live.values.end(), 1.0f);
    rig.h.scene.dirty = false;
}

TEST(FrostWipe, ThinsUnderTheCursorAndWaitsBeforeRegrowing) {
    FrostRig rig(800, 600, 1);
    rig.start();
    rig.quiet_snow();
    frost_everything(rig);
    const std::size_t col = 50;
    const std::size_t row = 37;
    const Vec2 centre{rig.effect.live.centre_x(col), rig.effect.live.centre_y(row)};
    // A cursor standing still wipes at the two identical points of n = 1.
    rig.h.cursor(centre);
    rig.h.step();
    EXPECT_FLOAT_EQ(rig.effect.live.at(col, row), 0.0625f);
    EXPECT_FLOAT_EQ(rig.effect.delay[rig.effect.live.index(col, row)], 2.5f);
    // A cell three cells away (24 px of 42) keeps (24/42 × 0.75 + 0.25)².
    const float f = 24.0f / 42.0f * 0.75f + 0.25f;
    EXPECT_FLOAT_EQ(rig.effect.live.at(col + 3, row), f * f);
    // Cells 42 px or more away are untouched.
    EXPECT_EQ(rig.effect.live.at(col + 6, row), 1.0f);

    rig.h.cursor(std::nullopt);
    struct Case {
        int steps;
        bool regrown;
    };
    // The delay counts down 2/30 s on every second step: 2.5 s ≈ 76 steps.
    const Case cases[] = {{30, false}, {70, false}, {84, true}};
    int done = 1;
    for (const Case& c : cases) {
        rig.h.steps(c.steps - done);
        done = c.steps;
        EXPECT_EQ(rig.effect.live.at(col, row) > 0.0625f, c.regrown) << c.steps;
    }
}

TEST(FrostWipe, FastStrokeWipesAlongItsPath) {
    FrostRig rig(800, 600, 1);
    rig.start();
    rig.quiet_snow();
    frost_everything(rig);
    // From (100, 300) to (400, 300) in one frame: 0.6 × 9000 px/s after
    // smoothing, so the stroke reaches back 180 px to x = 220, in 8 pieces.
    rig.h.cursor(Vec2{100, 300});
    rig.h.cursor(Vec2{400, 300});
    rig.h.step();
    const Grid& g = rig.effect.live;
    EXPECT_LT(g.at(static_cast<std::size_t>(300 / 8), 37), 0.5f);
    EXPECT_LT(g.at(static_cast<std::size_t>(230 / 8), 37), 0.5f);
    EXPECT_EQ(g.at(static_cast<std::size_t>(150 / 8), 37), 1.0f);
}

TEST(FrostShedding, LimitsPerChangeAndInTotal) {
    struct Case {
        const char* name;
        std::size_t shards_before;
        int windows_moved;
        std::size_t shards_after;
    };
    const Case cases[] = {
        {"one window sheds 70", 0, 1, 70},
        {"two windows shed 70 each", 0, 2, 140},
        {"up to 260 in total", 250, 1, 260},
        {"a full list takes none", 260, 2, 260},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(1600, 1000, 1);
        const std::vector<WindowRect> before = {window(1, 200, 200, 400, 300), window(2, 900, 400, 400, 300)};
        rig.start(before);
        rig.quiet_snow();
        frost_everything(rig);
        Shard idle;
        idle.x = 800;
        idle.y = 10;
        idle.life = idle.life0 = 100;
        rig.effect.shards.assign(c.shards_before, idle);
        std::vector<WindowRect> after = before;
        for (int i = 0; i < c.windows_moved; ++i) after[static_cast<std::size_t>(i)].x += 40;
        rig.h.windows(after);
        const std::uint64_t rng_before = rig.effect.rng.state;
        rig.h.step();
        EXPECT_EQ(rig.effect.shards.size(), c.shards_after);
        if (c.shards_after == c.shards_before) {
            EXPECT_EQ(rig.effect.rng.state, rng_before);
        }
        // Frost within five cells of the old outline is knocked off; the
        // middle of the old window lies farther and keeps its frost.
        const Grid& g = rig.effect.live;
        EXPECT_EQ(g.at(200 / 8, 350 / 8), 0.0f);
        EXPECT_EQ(g.at(400 / 8, 350 / 8), 1.0f);
        for (std::size_t i = c.shards_before; i < rig.effect.shards.size(); ++i) {
            const Shard& s = rig.effect.shards[i];
            ASSERT_EQ(s.layer, kBehindEverything);
            ASSERT_TRUE(s.life0 >= 0.9f && s.life0 <= 1.6f);
            ASSERT_LE(std::fabs(s.vx), 220.0f);
        }
    }
}

TEST(FrostRebuild, WindowFrostFollowsAtMostEveryHalfSecond) {
    const WindowRect a = window(1, 300, 300, 500, 400);
    const WindowRect b = window(1, 700, 300, 500, 400);
    const WindowRect c = window(1, 700, 500, 500, 400);
    FrostRig rig(1600, 1000, 1);
    rig.start({a});
    rig.quiet_snow();
    const std::vector<float> at_a = target_for({a});
    const std::vector<float> at_b = target_for({b});
    const std::vector<float> at_c = target_for({c});
    ASSERT_EQ(rig.effect.target.values, at_a);
    // Long after the last rebuild a change is taken at once...
    rig.h.steps(30);
    rig.h.windows({b});
    rig.h.step();
    EXPECT_EQ(rig.effect.target.values, at_b);
    // ...but the next change waits until half a second has passed.
    rig.h.windows({c});
    int waited = 0;
    while (rig.effect.target.values != at_c && waited < 40) {
        rig.h.step();
        ++waited;
    }
    EXPECT_EQ(waited, 15);
}

TEST(FrostClock, KeepsAdvancingAfterWeeks) {
    // A float clock advanced by 1/30 stops at 2^20 s (about 12 days); the
    // effect's clock keeps counting.
    FrostRig rig(200, 200, 1);
    rig.start();
    rig.effect.time = 3.0e6;
    rig.h.steps(3);
    EXPECT_GT(rig.effect.time, 3.0e6 + 0.09);
    EXPECT_DOUBLE_EQ(rig.effect.time, 3.0e6 + 3.0 * static_cast<double>(1.0f / 30.0f));
}

// Weeks into a run, a flake's sideways drift still follows the clock exactly:
// a clock a whole number of drift periods later drifts it the same way.
TEST(FrostClock, FlakeDriftStaysSmoothAfterWeeks) {
    auto drift_after_one_step = [](double time) {
        FrostRig rig(800, 600, 1);
        rig.start();
        rig.quiet_snow();
        rig.effect.time = time;
        Flake flake;
        flake.x = 400.0f;
        flake.y = 100.0f;
        flake.size = 3.0f;
        flake.phase = 10.0f;
        rig.effect.flakes = {flake};
        rig.h.step();
        EXPECT_EQ(rig.effect.flakes.size(), 1u);
        return rig.effect.flakes.empty() ? 0.0f : rig.effect.flakes[0].vx;
    };
    const double period = 2.0 * std::numbers::pi / 0.7;
    const double start = 20.0;
    const double weeks_later = start + std::round(3.0e6 / period) * period;  // about 35 days
    EXPECT_NEAR(drift_after_one_step(weeks_later), drift_after_one_step(start), 1e-4f);
}

// The first seconds' phases end when the clock counted step by step in
// single precision reaches their limit: after step 90 for the 3 s pre-fill,
// after step 240 for the 8 s of fast icicles. (A clock summed in double
// precision passes 3 s and 8 s one step earlier.)
TEST(FrostClock, FirstSecondsEndOnTheCountedStep) {
    struct Case {
        int step;       // the step under test, counted from 1 after reset
        bool prefill;   // a new window's cap is pre-filled in that step
        float icicle_growth_factor;
    };
    const Case cases[] = {{90, true, 4.0f}, {91, false, 4.0f}, {240, false, 4.0f}, {241, false, 1.0f}};
    const WindowRect win = window(5, 100, 200, 400, 150);
    for (const Case& c : cases) {
        FrostRig rig(800, 600, 1);
        rig.start();
        SnowSettings settings = rig.effect.snow;
        settings.amount = 0.0f;
        settings.auto_plow = false;
        settings.icicles = false;
        rig.effect.set_snow(settings);
        rig.effect.flakes.clear();
        rig.h.steps(c.step - 1);

        // A window appears just before the step; an icicle of ours hangs
        // from it, far from its full length.
        rig.h.windows({win});
        Icicle ice;
        ice.owner = {win.x, win.y, win.w, win.h};
        ice.id = 5;
        ice.x_offset = 200.0f;
        ice.max_length = 1000.0f;
        rig.effect.icicles = {ice};
        rig.h.step();

        const Cap* cap = rig.effect.caps.find(5);
        ASSERT_NE(cap, nullptr) << c.step;
        const bool filled = std::any_of(cap->slots.begin(), cap->slots.end(), [](float v) { return v > 0.0f; });
        EXPECT_EQ(filled, c.prefill) << c.step;
        ASSERT_EQ(rig.effect.icicles.size(), 1u) << c.step;
        const float plain = (1.5f * rig.effect.intensity + 1.2f) * kStepSeconds;
        EXPECT_FLOAT_EQ(rig.effect.icicles[0].length, plain * c.icicle_growth_factor) << c.step;
    }
}

TEST(FrostBand, SettingChangeRebuildsAtTheNextStep) {
    FrostRig rig(800, 600, 1);
    rig.start({window(1, 200, 200, 300, 200)});
    const std::vector<float> medium = rig.effect.band;
    SnowSettings wide = rig.effect.snow;
    wide.band = 2.0f;
    rig.effect.set_snow(wide);
    EXPECT_TRUE(rig.effect.band_dirty);
    EXPECT_EQ(rig.effect.band, medium);
    rig.h.step();
    EXPECT_FALSE(rig.effect.band_dirty);
    float sum_medium = 0;
    float sum_wide = 0;
    for (std::size_t i = 0; i < medium.size(); ++i) {
        ASSERT_GE(rig.effect.band[i], medium[i]);
        sum_medium += medium[i];
        sum_wide += rig.effect.band[i];
    }
    EXPECT_GT(sum_wide, sum_medium);
    // The same value again asks for nothing.
    rig.effect.set_snow(wide);
    EXPECT_FALSE(rig.effect.band_dirty);
}

TEST(Noise2, MatchesNoise1AlongItsLine) {
    for (float x : {0.0f, 1.234f, -7.5f, 100.25f}) {
        EXPECT_EQ(noise2(77, x, 0.37f, 3), noise1(77, 3, x)) << x;
        EXPECT_EQ(noise2(21, x, 0.37f, 2), noise1(21, 2, x)) << x;
    }
    EXPECT_EQ(noise2(77, 0.0f, 0.37f, 3), 0.62769687f);
    for (int i = 0; i < 1000; ++i) {
        const float v = noise2(5, static_cast<float>(i) * 0.173f, static_cast<float>(i) * -0.291f, 3);
        ASSERT_TRUE(v >= 0.0f && v <= 1.0f);
    }
}

}  // namespace
}  // namespace zuvano
