/*
 * Checks how snow builds up on window tops and the floor. Pure helpers get fixed inputs: splat
 * puts depth into a cap's slots, depth_at reads it back and snow_line gives the height of the
 * drift. The other tests drive the whole effect through a FrostRig: they change its window list,
 * call its harness step by step and then look at caps, clumps, flakes and the generator state. The
 * comments assume 30 steps a second, so 1800 steps is a minute and 4 px a step is 120 px/s.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "effects/caps.hpp"
#include "frost_rig.hpp"

namespace zuvano {
namespace {

using testing::FrostRig;
using testing::window;

// Each slot index is the offset from owner.x divided by the spacing, rounded half away from zero.
// For example 133 gives 33 / 6 = 5.5, which rounds to 6, and the Q of 4 is spread 1, 2, 1 over
// slots 5 to 7. Both 97.5 and 96.9 round the same way, to 0 and to -1.
TEST(Splat, SpreadsOverThreeSlotsWithinTheCap) {
    // Owner 60 px wide at x = 100, spacing 6: 11 slots at 100, 106, … 160.
    const Rect owner{100, 200, 60, 100};
    struct Case {
        const char* name;
        float x;
        std::vector<std::pair<std::size_t, float>> expect;  // slot, depth (Q = 4)
    };
    const Case cases[] = {
        {"first slot", 100, {{0, 2}, {1, 1}}},
        {"rounds to the first slot", 97.5f, {{0, 2}, {1, 1}}},
        {"rounds to -1: nothing", 96.9f, {}},
        {"middle", 130, {{4, 1}, {5, 2}, {6, 1}}},
        {"halves round away from zero", 133, {{5, 1}, {6, 2}, {7, 1}}},
        {"last slot", 160, {{9, 1}, {10, 2}}},
        {"one past the last slot", 163, {{10, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from empty caps, so only the one splat shows up in the slots.
        Caps caps;
        caps.spacing = 6;
        // Puts 4 of depth on cap 5 at c.x, with a per-slot limit of 100 that none of the cases
        // reach.
        splat(caps, 5, owner, c.x, 4, 100);
        const Cap* cap = caps.find(5);
        ASSERT_NE(cap, nullptr);
        // A width of 60 at spacing 6 gives 60 / 6 + 1 = 11 slots.
        ASSERT_EQ(cap->slots.size(), 11u);
        std::vector<float> expect(11, 0.0f);
        for (auto [k, d] : c.expect) expect[k] = d;
        EXPECT_EQ(cap->slots, expect);
    }
    // Without an owner nothing is made or deposited.
    Caps caps;
    splat(caps, 5, std::nullopt, 130, 4, 100);
    EXPECT_TRUE(caps.by_id.empty());
    // The limit holds per slot.
    splat(caps, 5, owner, 130, 4, 1.5f);
    EXPECT_EQ(caps.find(5)->slots[5], 1.5f);
    EXPECT_EQ(caps.find(5)->slots[4], 1.0f);
}

// The slots sit at 100, 106 and 112. Halfway between two slots gives the mean of their depths, as
// at 103 (3) and 109 (6). Left of the owner the depth is 0, past the last slot it stays at the
// last depth (8), and a NaN x gives 0, as does a cap with no slots.
TEST(Cap, DepthAtInterpolatesBetweenSlots) {
    Cap cap;
    cap.owner = {100, 0, 12, 10};
    cap.slots = {2, 4, 8};
    struct Case {
        float x, depth;
    };
    const Case cases[] = {{99, 0}, {100, 2}, {103, 3}, {106, 4}, {109, 6}, {112, 8}, {200, 8}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(cap.depth_at(c.x, 6), c.depth) << c.x;
    EXPECT_EQ(Cap{}.depth_at(50, 6), 0.0f);
}

TEST(SnowLine, FollowsRoundedCornersDown) {
    const Surface surface{7, 100, 300, 50};
    Cap cap;
    cap.owner = {100, 50, 200, 100};
    cap.slots.assign(35, 0.0f);
    cap.slots[10] = 4;  // at x = 160
    TopInfo top{&surface, cap.owner, &cap};
    struct Case {
        float x, line;
    };
    // Radius 10: the line starts 10 px down at the side and meets the top
    // 10 px in; the snow lies on it.
    const Case cases[] = {{100, 60}, {110, 50}, {160, 46}, {290, 50}, {300, 60}, {105, 60 - std::sqrt(75.0f)}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(snow_line(top, 10, 6, c.x), c.line) << c.x;
    // No owner: the surface's own y, less the snow.
    TopInfo orphan{&surface, std::nullopt, &cap};
    // Slot 0 holds no snow, so the line is the surface's own y of 50.
    EXPECT_EQ(snow_line(orphan, 10, 6, 100), 50.0f);
    EXPECT_EQ(snow_line(orphan, 10, 6, 160), 46.0f);
}

TEST(CapsSnowfall, DepthLimitsOnWindowsAndFloor) {
    // Heavy, fast-settling snow for a minute: window caps stop at M, the floor
    // at 1.8 × M, and both get there.
    FrostRig rig(400, 300, 1);
    SnowSettings snow;
    snow.amount = 4;
    snow.speed = 40;
    snow.auto_plow = false;
    rig.effect.set_snow(snow);
    rig.start({window(1, 50, 150, 300, 100)});
    // This works out to 0.8425 × 26 ≈ 21.9 px for a window cap, and 1.8 × M ≈ 39.4 px for the
    // floor.
    const float M = (0.65f * 0.45f + 0.55f) * 26.0f;
    for (int i = 0; i < 1800; ++i) {
        rig.h.step();
        for (const auto& [id, cap] : rig.effect.caps.by_id) {
            const float limit = id == kFloorSurface ? 1.8f * M : M;
            // The limits are checked after every step, not just at the end, so a single overshoot
            // fails the test. The factor 1.000001 only allows for float rounding.
            for (float d : cap.slots) ASSERT_LE(d, limit * 1.000001f) << id << " step " << i;
        }
    }
    const auto deepest = [&](std::int64_t id) {
        const Cap* cap = rig.effect.caps.find(id);
        return cap ? *std::max_element(cap->slots.begin(), cap->slots.end()) : 0.0f;
    };
    EXPECT_NEAR(deepest(1), M, 0.01f);
    EXPECT_NEAR(deepest(kFloorSurface), 1.8f * M, 0.01f);
}

// The largest step allowed between neighbouring slots is 0.9 × 6 = 5.4. In the first case the 20
// is spread to 12.7, 6.35 and 0.95, which still add up to 20.
TEST(CapsSlump, NoStepSteeperThanPointNineKeepingTheVolume) {
    struct Case {
        const char* name;
        std::vector<float> slots;
        std::vector<float> after_one_step;  // empty: only the volume and slope are checked
    };
    const Case cases[] = {
        {"20 next to 0", {20, 0, 0}, {12.7f, 6.35f, 0.95f}},
        {"gentle slopes stay", {1, 2, 3}, {1, 2, 3}},
        {"a spike", {0, 0, 30, 0, 0, 0, 25, 1, 40, 0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(800, 600, 1);
        // A width of 6 × (n - 1) gives a cap of exactly n slots, so the case's slots can be
        // written straight in.
        rig.start({window(1, 100, 200, 6.0f * static_cast<float>(c.slots.size() - 1), 100)});
        rig.quiet_snow();
        const WindowRect& w = rig.scene().windows.front();
        // entry returns the cap made for window 1 at start, and the check below confirms it has
        // the expected length.
        Cap& cap = rig.effect.caps.entry(1, w.rect());
        ASSERT_EQ(cap.slots.size(), c.slots.size());
        cap.slots = c.slots;
        const float volume = std::accumulate(c.slots.begin(), c.slots.end(), 0.0f);
        rig.h.step();
        if (!c.after_one_step.empty()) {
            for (std::size_t i = 0; i < c.slots.size(); ++i) EXPECT_NEAR(cap.slots[i], c.after_one_step[i], 1e-5f) << i;
        }
        // The next 60 steps must keep the volume within 1e-3 and bring every gap down to 5.4 or
        // less.
        rig.h.steps(60);
        EXPECT_NEAR(std::accumulate(cap.slots.begin(), cap.slots.end(), 0.0f), volume, 1e-3f);
        for (std::size_t i = 0; i + 1 < cap.slots.size(); ++i) {
            EXPECT_LE(std::fabs(cap.slots[i] - cap.slots[i + 1]), 0.9f * 6.0f + 1e-3f) << i;
        }
    }
}

TEST(CapsFollow, MovesResizesAndDrags) {
    // Window 5 at scale 1 with 10 px of snow on every slot; one step after the
    // window scan that changes it.
    const WindowRect start = window(5, 200, 300, 600, 400);
    struct Case {
        const char* name;
        WindowRect moved;
        std::size_t clumps;   // clumps made
        float slot_depth;     // depth left on the slots of the cap afterwards
        float clump_layer;
    };
    // The shed fraction is min(0.45, (v - 150) / 1800). At 500 px/s this is 350 / 1800 ≈ 0.194,
    // which leaves about 8.06 of the 10. At 2000 px/s the formula gives 1.03, so it stops at 0.45
    // and 5.5 is left. Each slot sheds one clump, which makes 101.
    const Case cases[] = {
        // 4 px a step is 120 px/s: under the 150 threshold.
        {"slow move keeps the snow", window(5, 204, 300, 600, 400), 0, 10, 0},
        {"height change keeps the snow", window(5, 200, 300, 600, 300), 0, 10, 0},
        // Drags upward, so that no clump falls back onto the cap within the step.
        // 66.7 px a step is 2000 px/s: the full 45 % is shed.
        {"fast drag sheds 45 %", window(5, 200, 300 - 2000.0f / 30.0f, 600, 400), 101, 5.5f, 1},
        // 500 px/s sheds (500 - 150) / 1800.
        {"drag at 500 px/s", window(5, 200, 300 - 500.0f / 30.0f, 600, 400), 101, 10 - 10 * (350.0f / 1800.0f), 1},
        // The whole cap falls (the window also drops away beneath it) and the
        // next sub-phase makes a new bare one.
        {"width change drops all", window(5, 200, 500, 500, 400), 101, 0, kBehindEverything},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(1600, 1000, 1);
        rig.start({start});
        rig.quiet_snow();
        Cap& cap = rig.effect.caps.entry(5, start.rect());
        ASSERT_EQ(cap.slots.size(), 101u);
        // Clearing the clumps means the count below shows only what this move shed.
        std::fill(cap.slots.begin(), cap.slots.end(), 10.0f);
        rig.effect.clumps.clear();
        // The window list is swapped before the step, so the step is the first scan that sees the
        // change.
        rig.h.windows({c.moved});
        rig.h.step();
        const Cap* after = rig.effect.caps.find(5);
        ASSERT_NE(after, nullptr);
        EXPECT_EQ(after->owner, c.moved.rect());
        for (float d : after->slots) ASSERT_NEAR(d, c.slot_depth, 1e-4f);
        EXPECT_EQ(rig.effect.clumps.size(), c.clumps);
        for (const Clump& k : rig.effect.clumps) {
            ASSERT_EQ(k.layer, c.clump_layer);
            ASSERT_EQ(k.life0, 4.0f);
        }
    }
}

TEST(CapsFollow, FallingCapsTakeDrawsEvenWithTheClumpListFull) {
    FrostRig full(1600, 1000, 1);
    FrostRig open(1600, 1000, 1);
    for (FrostRig* rig : {&full, &open}) {
        const WindowRect w = window(5, 200, 300, 600, 400);
        rig->start({w});
        rig->quiet_snow();
        Cap& cap = rig->effect.caps.entry(5, w.rect());
        std::fill(cap.slots.begin(), cap.slots.end(), 10.0f);
        // With no windows left, the whole cap of 101 slots falls.
        rig->h.windows({});
    }
    Clump resting;
    resting.y = 10;
    resting.life = resting.life0 = 100;
    // 500 resting clumps fill the list, so none of the cap's clumps can be added.
    full.effect.clumps.assign(500, resting);
    full.h.step();
    open.h.step();
    EXPECT_EQ(open.effect.clumps.size(), 101u);
    EXPECT_EQ(full.effect.clumps.size(), 500u);
    // The same generator state in both rigs shows that each falling clump takes its random draws
    // even when the full list has no room for it, so later draws stay the same in both cases.
    EXPECT_EQ(full.effect.rng.state, open.effect.rng.state);
}

TEST(Flakes, CountStaysWithinTheBudget) {
    struct Case {
        const char* name;
        float width, height, scale, intensity, amount;
        std::size_t budget;
        bool reached;  // false: flakes land faster than they come
    };
    const Case cases[] = {
        {"medium on 1440x900 points", 2880, 1800, 2, 0.65f, 1, 141, true},
        {"small screen: area factor 0.4", 400, 300, 1, 1, 1, 72, false},
        {"heavy snow stops at 480", 2880, 1800, 2, 1, 5, 480, true},
        {"no snow", 2880, 1800, 2, 0.65f, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(c.width, c.height, c.scale);
        rig.effect.set_intensity(c.intensity);
        SnowSettings snow;
        snow.amount = c.amount;
        rig.effect.set_snow(snow);
        rig.start();
        std::size_t most = 0;
        // 900 steps is 30 seconds, the time over which the largest flake count is taken.
        for (int i = 0; i < 900; ++i) {
            rig.h.step();
            most = std::max(most, rig.effect.flakes.size());
        }
        EXPECT_LE(most, c.budget);
        // Reaching the budget exactly is part of each case: the small screen stays below its 72.
        EXPECT_EQ(most == c.budget, c.reached) << most;
    }
}

TEST(Flakes, LandOnTheFirstSurfaceCrossed) {
    // Window 1 in front has its top 2 px below window 2's; a flake over both
    // crosses both lines in one step and lands on the first in `tops`.
    FrostRig rig(1600, 1000, 1);
    // Window 1 spans x 300 to 700 with its top at 302, and window 2 spans x 200 to 800 with its
    // top at 300.
    rig.start({window(1, 300, 302, 400, 300), window(2, 200, 300, 600, 300)});
    rig.quiet_snow();
    ASSERT_EQ(rig.scene().tops.front().id, 1);
    struct Case {
        const char* name;
        float x, y, vy;
        std::int64_t landed_on;  // 0: still falling
    };
    // A vy of 150 moves the flake 5 px in a step, from 299 to 304, which crosses both lines. A vy
    // of 60 moves it only 2 px, to 292, which falls short of 300.
    const Case cases[] = {
        {"crosses both", 500, 299, 150, 1},
        {"only the back window", 250, 299, 150, 2},
        {"rising flakes never land", 500, 301, -200, 0},
        {"not reaching the line", 500, 290, 60, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rig is reused across cases, so each case first clears the snow left by the one
        // before.
        for (auto& [id, cap] : rig.effect.caps.by_id) std::fill(cap.slots.begin(), cap.slots.end(), 0.0f);
        Flake flake{c.x, c.y, 0, c.vy, 2, 0};
        rig.effect.flakes = {flake};
        rig.h.step();
        EXPECT_EQ(rig.effect.flakes.empty(), c.landed_on != 0);
        for (std::int64_t id : {1, 2}) {
            const Cap& cap = *rig.effect.caps.find(id);
            const float snow = std::accumulate(cap.slots.begin(), cap.slots.end(), 0.0f);
            EXPECT_EQ(snow > 0.0f, id == c.landed_on) << id;
        }
    }
}

TEST(CapsPrefill, OnlyInTheFirstThreeSeconds) {
    struct Case {
        const char* name;
        int appear_at_step;
        bool filled;
    };
    // Snow put on a new cap is only added in the first 3 s, which is 90 steps. So a window that
    // shows up at step 60 gets filled, and one that shows up at step 120 does not.
    const Case cases[] = {{"present at reset", 0, true}, {"appears after 2 s", 60, true}, {"appears after 4 s", 120, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(1600, 1000, 1);
        SnowSettings snow;
        // With no snowfall and the flakes cleared, anything on the cap can only come from this
        // prefill.
        snow.amount = 0;
        rig.effect.set_snow(snow);
        const WindowRect w = window(3, 300, 300, 600, 300);
        rig.start(c.appear_at_step == 0 ? std::vector<WindowRect>{w} : std::vector<WindowRect>{});
        rig.effect.flakes.clear();
        rig.h.steps(c.appear_at_step);
        if (c.appear_at_step > 0) rig.h.windows({w});
        rig.h.steps(150);
        const std::vector<float> at = rig.effect.caps.find(3)->slots;
        rig.h.steps(150);
        EXPECT_EQ(rig.effect.caps.find(3)->slots, at);  // nothing added after 3 s
        const float M = (0.65f * 0.45f + 0.55f) * 26.0f;
        const float most = *std::max_element(at.begin(), at.end());
        EXPECT_EQ(most > 0.0f, c.filled);
        // The largest depth the prefill may give is 0.2 × 1.35 × M ≈ 5.9 px.
        EXPECT_LE(most, 0.2f * (1.2f + 0.15f) * M);
    }
}

}  // namespace
}  // namespace zuvano
