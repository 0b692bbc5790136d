// The snowplow, icicles, drops and shards of the Frost effect.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frost_rig.hpp"

namespace zuvano {
namespace {

using testing::FrostRig;
using testing::window;

constexpr float kM = (0.65f * 0.45f + 0.55f) * 26.0f;  // deepest window snow at scale 1

// Fills every slot of the floor cap to `share` of the floor's limit.
void fill_floor(FrostRig& rig, float share) {
    const Scene& sc = rig.scene();
    // The floor cap is keyed by kFloorSurface and described by a zero-height rectangle lying along
    // the screen's bottom edge.
    Cap& floor = rig.effect.caps.entry(kFloorSurface, Rect{0, sc.height, sc.width, 0});
    // With share 0.9 every slot holds 0.9 × 1.8 × 21.9 ≈ 35.5 points.
    std::fill(floor.slots.begin(), floor.slots.end(), share * 1.8f * kM);
}

TEST(Plow, StartRules) {
    struct Case {
        const char* name;
        bool auto_plow, special;
        float fill, timer;
        bool floor_hidden;  // a Dock down to the bottom covers the whole floor
        bool starts;
    };
    const Case cases[] = {
        {"special starts it at once", false, true, 0, 20, false, true},
        {"auto_plow off: never by itself", false, false, 0.9f, 0, false, false},
        {"full floor once the timer ran out", true, false, 0.5f, 0, false, true},
        {"timer still running", true, false, 0.9f, 5, false, false},
        {"floor under the threshold", true, false, 0.4f, 0, false, false},
        {"no visible floor", true, false, 0.9f, 0, true, false},
        {"special even without a floor", false, true, 0, 20, true, true},
    };
    // Each case builds its own rig, so no timer, cap or request carries over from an earlier case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(1600, 1000, 1);
        // This Dock runs from y = 950 to 1000, the screen height, over the full 1600 width, so no
        // stretch of floor is left visible.
        rig.start({}, c.floor_hidden ? std::optional<Rect>(Rect{0, 950, 1600, 50}) : std::nullopt);
        rig.quiet_snow();
        SnowSettings snow = rig.effect.snow;
        snow.auto_plow = c.auto_plow;
        rig.effect.set_snow(snow);
        fill_floor(rig, c.fill);
        // A timer of 0 means the wait has run out; 5 or 20 means it is still counting down.
        rig.effect.plow_timer = c.timer;
        if (c.special) {
            EXPECT_TRUE(rig.effect.special());
        }
        rig.h.step();
        // One step decides, and the request made by special() is used up in that step whether or
        // not the plow starts.
        EXPECT_EQ(rig.effect.plow.has_value(), c.starts);
        EXPECT_FALSE(rig.effect.plow_requested);
    }
}

TEST(Plow, WaitsTwentySecondsAfterResetAndSixtyAfterEachRun) {
    FrostRig rig(800, 600, 1);
    rig.start();
    rig.quiet_snow();
    SnowSettings snow = rig.effect.snow;
    snow.auto_plow = true;
    rig.effect.set_snow(snow);
    // At 30 steps per second, 20 s is 600 steps, so the first start is expected near step 600.
    rig.effect.plow_timer = 20;  // as after reset
    std::vector<int> starts;
    bool running = false;
    for (int t = 1; t <= 3600 && starts.size() < 2; ++t) {
        // The floor is refilled only while no plow runs, so the plow's own clearing is left alone
        // and each start sees a full floor.
        if (!rig.effect.plow) fill_floor(rig, 0.9f);
        rig.h.step();
        // Records the step at which the plow goes from absent to present.
        if (rig.effect.plow && !running) starts.push_back(t);
        running = rig.effect.plow.has_value();
    }
    ASSERT_EQ(starts.size(), 2u);
    EXPECT_NEAR(starts[0], 600, 1);
    // A run over 800 px takes about 230 steps, then 60 s of rest.
    const int run = starts[1] - starts[0] - 1800;
    EXPECT_GT(run, 200);
    EXPECT_LT(run, 300);
}

// A quiet 800 × 600 screen whose floor is filled to `share`, with the
// snowplow asked for.
void call_plow(FrostRig& rig, float share) {
    rig.start();
    rig.quiet_snow();
    fill_floor(rig, share);
    rig.effect.special();
}

TEST(Plow, ClearsTheFloorAndThrowsAtMostThreeClumpsAStep) {
    FrostRig rig(800, 600, 1);
    call_plow(rig, 0.9f);
    std::size_t most_thrown = 0;
    std::size_t heap_pieces = 0;
    Frame frame;
    while (true) {
        const std::size_t before = rig.effect.clumps.size();
        rig.h.step();
        // The min keeps the unsigned subtraction from wrapping when landed clumps shrink the list
        // during the step.
        most_thrown = std::max(most_thrown, rig.effect.clumps.size() - std::min(before, rig.effect.clumps.size()));
        if (!rig.effect.plow) break;
        // Crust instances are the heap pushed ahead of the blade, so counting them shows that snow
        // was carried.
        rig.h.render(frame);
        heap_pieces += static_cast<std::size_t>(std::count_if(
            frame.instances.begin(), frame.instances.end(), [](const Instance& i) { return i.shape == Shape::Crust; }));
        ASSERT_LE(rig.effect.puffs.size(), kMaxPuffs);
    }
    EXPECT_GT(most_thrown, 0u);
    EXPECT_LE(most_thrown, 3u);
    EXPECT_GT(heap_pieces, 0u);
    // Once the run ends the timer is set to the 60 s rest.
    EXPECT_EQ(rig.effect.plow_timer, 60.0f);
    // Behind the blade only a thin layer is left (clumps landing later may
    // add a little; none have landed yet within the run's last steps).
    const Cap& floor = *rig.effect.caps.find(kFloorSurface);
    const auto thin = static_cast<std::size_t>(
        std::count_if(floor.slots.begin(), floor.slots.end(), [](float d) { return d <= 1.2f; }));
    // More than nine slots in ten must be at most 1.2 points deep.
    EXPECT_GT(thin, floor.slots.size() * 9 / 10);
}

TEST(Plow, ScoopingNothingItLeavesAsSoonAsTheBladePassesTheEdge) {
    FrostRig rig(800, 600, 1);
    call_plow(rig, 0.0f);
    // S is how far past the screen edge the blade's x goes before it leaves; step is the distance
    // covered in one step at 115 px/s.
    const float S = 36.0f;
    const float step = 115.0f / 30.0f;
    float last_x = 0;
    float dir = 0;
    Frame frame;
    int steps = 0;
    for (; steps < 1000; ++steps) {
        rig.h.step();
        if (!rig.effect.plow) break;
        last_x = rig.effect.plow->x;
        dir = rig.effect.plow->direction;
        rig.h.render(frame);
        // An empty floor gives nothing to carry, so no heap is drawn.
        for (const Instance& i : frame.instances) ASSERT_NE(i.shape, Shape::Crust);
    }
    ASSERT_LT(steps, 1000);
    EXPECT_TRUE(rig.effect.clumps.empty());
    // The last x seen is still within S of the edge, and one more step would have taken it past:
    // with direction > 0, last_x − 36 ≤ 800 < last_x + 3.83 − 36.
    if (dir > 0) {
        EXPECT_LE(last_x - S, 800.0f);
        EXPECT_GT(last_x + step - S, 800.0f);
    } else {
        EXPECT_GE(last_x + S, 0.0f);
        EXPECT_LT(last_x - step + S, 0.0f);
    }
}

// A window with `n` grown icicles along its bottom, quiet otherwise (no
// frost to shed either).
FrostRig& with_icicles(FrostRig& rig, const WindowRect& w, int n, float length = 12) {
    rig.start({w});
    rig.quiet_snow();
    // Zeroed frost leaves the window nothing to shed, and clearing drops any icicles that start()
    // grew, so the list holds only the ones made here.
    std::fill(rig.effect.live.values.begin(), rig.effect.live.values.end(), 0.0f);
    rig.effect.icicles.clear();
    for (int i = 0; i < n; ++i) {
        Icicle ice;
        ice.owner = w.rect();
        ice.id = static_cast<std::int64_t>(w.id);
        // Offsets run 20, 30, … 510 and repeat every 50 icicles, so all of them hang within the
        // 600-wide bottom.
        ice.x_offset = 20 + static_cast<float>(i % 50) * 10;
        // Each icicle is fully grown, which keeps growth from changing lengths during the step.
        ice.length = ice.max_length = length;
        rig.effect.icicles.push_back(ice);
    }
    return rig;
}

TEST(Icicles, ComeLooseWithTheChanceOfTheDragSpeed) {
    struct Case {
        float speed;   // points/s, scale 1
        float chance;  // per step
    };
    // Drags up to 500 px/s shed nothing; 600 px/s gives a 4 % chance a step; from 1375 px/s the
    // chance stays at 35 %.
    const Case cases[] = {{400, 0}, {500, 0}, {600, 0.04f}, {1375, 0.35f}, {3000, 0.35f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        FrostRig rig(2000, 1200, 1);
        const WindowRect w = window(4, 300, 200, 600, 400);
        with_icicles(rig, w, 300);
        // The icicles take the first draws of this step, one each in order.
        Rng replay = rig.effect.rng;
        std::size_t loose = 0;
        for (int i = 0; i < 300; ++i) loose += c.chance > replay.next_f32();
        // Moving the window by speed / 30 pixels in one step makes it travel at speed px/s; for
        // 600 that is 20 px.
        rig.h.windows({window(4, 300 + c.speed / 30.0f, 200, 600, 400)});
        rig.h.step();
        EXPECT_EQ(rig.effect.icicles.size(), 300 - loose);
        EXPECT_EQ(rig.effect.shards.size(), loose);
        if (c.chance == 0.35f) {
            EXPECT_GT(loose, 60u);
        }
        for (const Shard& s : rig.effect.shards) {
            // The window is the first in the list, which puts it on layer 1.
            ASSERT_EQ(s.layer, 1.0f);  // drawn with the window that shed it
            // Shard velocities lie within 415 px/s of a fall of 1300 / 30 px per step, plus a
            // small tolerance.
            ASSERT_LE(std::hypot(s.vx, s.vy - 1300.0f / 30.0f), 400.0f + 15.0f + 1e-3f);
        }
        // Icicles that stay now carry the window's moved rectangle as their owner.
        for (const Icicle& ice : rig.effect.icicles) ASSERT_EQ(ice.owner, rig.scene().windows[0].rect());
    }
}

TEST(Icicles, ResizedOrVanishedOwnersDropThemAsShards) {
    struct Case {
        const char* name;
        std::vector<WindowRect> after;
        float length;
        std::size_t shards;
    };
    const WindowRect w = window(4, 300, 200, 600, 400);
    // A height change of 20 or a close drops all 30 as shards; icicles shorter than 2 px vanish
    // without shards; a 10 px move in one step (300 px/s) keeps them.
    const Case cases[] = {
        {"resized", {window(4, 300, 200, 600, 420)}, 12, 30},
        {"closed", {}, 12, 30},
        {"stubs vanish", {}, 1.5f, 0},
        {"moved slowly keeps them", {window(4, 310, 200, 600, 400)}, 12, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(2000, 1200, 1);
        with_icicles(rig, w, 30, c.length);
        rig.h.windows(c.after);
        rig.h.step();
        EXPECT_EQ(rig.effect.shards.size(), c.shards);
        // The list ends up empty exactly when shards were made or the icicles were stubs.
        EXPECT_EQ(rig.effect.icicles.empty(), c.shards > 0 || c.length < 2);
        for (const Shard& s : rig.effect.shards) {
            ASSERT_EQ(s.layer, kBehindEverything);
            ASSERT_EQ(s.size, 4.8f);  // 0.4 × length
        }
    }
}

TEST(Icicles, SwitchedOffAllGoAtOnce) {
    FrostRig rig(2000, 1200, 1);
    with_icicles(rig, window(4, 300, 200, 600, 400), 10);
    SnowSettings snow = rig.effect.snow;
    snow.icicles = false;
    rig.effect.set_snow(snow);
    // Switching icicles off empties the list at once, in set_snow, before any step.
    EXPECT_TRUE(rig.effect.icicles.empty());
    rig.h.steps(60);
    EXPECT_TRUE(rig.effect.icicles.empty());
}

TEST(Icicles, GrowUpToAPerWindowLimit) {
    struct Case {
        const char* name;
        WindowRect w;
        float intensity;
        std::size_t limit;
    };
    // Worked out: 0.79 × 400 / 34 ≈ 9.3 gives 9, 0.79 × 1000 / 34 ≈ 23.2 gives 23, and 0.4 × 1000
    // / 34 ≈ 11.8 gives 11; a bottom at y = 100 + 900 = 1000 sits on the floor.
    const Case cases[] = {
        // (0.65 × 0.6 + 0.4) × w / 34
        {"400 wide", window(1, 100, 100, 400, 300), 0.65f, 9},
        {"1000 wide", window(1, 100, 100, 1000, 300), 0.65f, 23},
        {"1000 wide, intensity 0", window(1, 100, 100, 1000, 300), 0, 11},
        {"bottom on the floor: none", window(1, 100, 100, 400, 900), 0.65f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(1600, 1000, 1);
        rig.effect.set_intensity(c.intensity);
        rig.start({c.w});
        std::size_t most = 0;
        // 600 steps are 20 s, long enough for the count to reach its limit.
        for (int i = 0; i < 600; ++i) {
            rig.h.step();
            most = std::max(most, rig.effect.icicles.size());
        }
        EXPECT_EQ(most, c.limit);
        for (const Icicle& ice : rig.effect.icicles) {
            // Roots keep the corner radius plus 3 points from the sides.
            ASSERT_GE(ice.x_offset, 13.0f);
            ASSERT_LE(ice.x_offset, c.w.w - 13.0f);
            ASSERT_LE(ice.length, ice.max_length);
            ASSERT_GE(ice.max_length, 6.0f);
            ASSERT_LE(ice.max_length, 36.0f);
        }
    }
}

TEST(Icicles, MeltAtTheCursorIntoDrops) {
    FrostRig rig(2000, 1200, 1);
    const WindowRect w = window(4, 300, 200, 600, 400);
    with_icicles(rig, w, 1, 20);
    const Icicle ice = rig.effect.icicles[0];
    // The cursor stands on the tip, at (320, 620) for this window and a 20 px icicle.
    const Vec2 tip{w.x + ice.x_offset, w.y + w.h + ice.length};
    rig.h.cursor(tip);
    std::size_t drops_seen = 0;
    for (int i = 0; i < 30; ++i) {
        rig.h.step();
        drops_seen = std::max(drops_seen, rig.effect.drops.size());
    }
    // 40 px/s of melting: 20 px are gone within 15 steps; drops fall while
    // the icicle is longer than 2 px.
    EXPECT_EQ(rig.effect.icicles[0].length, 0.0f);
    EXPECT_GT(drops_seen, 0u);
    for (const Drop& d : rig.effect.drops) {
        // Drops fall straight down from the tip's x and stay above the point 20 px over the
        // original tip.
        EXPECT_EQ(d.x, tip.x);
        EXPECT_GT(d.y, tip.y - 20.0f);
    }
}

TEST(Lists, StayWithinTheirCaps) {
    // Each list is filled to its cap with long-lived items, then something
    // that would add to it happens.
    FrostRig rig(2000, 1200, 1);
    const WindowRect w = window(4, 300, 200, 600, 400);
    with_icicles(rig, w, 40, 20);
    Drop drop;
    drop.y = 10;
    drop.life = drop.life0 = 1.0f;
    rig.effect.drops.assign(kMaxDrops, drop);
    PlowPuff puff;
    puff.life = puff.life0 = 100;
    rig.effect.puffs.assign(kMaxPuffs, puff);
    Shard shard;
    shard.y = 10;
    shard.life = shard.life0 = 1.0f;
    rig.effect.shards.assign(kMaxShards, shard);
    // The cursor melts the icicles, the plow puffs, the window closes.
    rig.h.cursor(Vec2{w.x + 20, w.y + w.h + 20});
    rig.effect.special();
    // Eight steps include at least one puff, so the full puff list must refuse it.
    rig.h.steps(8);  // a puff is due every sixth step
    EXPECT_EQ(rig.effect.drops.size(), kMaxDrops);
    EXPECT_EQ(rig.effect.puffs.size(), kMaxPuffs);
    rig.h.windows({});
    rig.h.step();
    // Closing the window turns its 40 icicles into shards, but the full shard list stays at its
    // cap while the icicles are still removed.
    EXPECT_EQ(rig.effect.shards.size(), kMaxShards);
    EXPECT_TRUE(rig.effect.icicles.empty());
}

TEST(DropsAndShards, LeaveTheScreenBottom) {
    struct Case {
        const char* name;
        float scale;
    };
    const Case cases[] = {{"scale 1", 1}, {"scale 2", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(800, 600, c.scale);
        rig.start();
        rig.quiet_snow();
        Drop drop;
        drop.y = 599;
        drop.life = drop.life0 = 1.2f;
        Shard shard;
        shard.y = 619;
        shard.life = shard.life0 = 2;
        rig.effect.drops = {drop};
        rig.effect.shards = {shard};
        rig.h.step();
        // Drops leave at the bottom; shards 20 pixels (not points) below it.
        EXPECT_TRUE(rig.effect.drops.empty());
        EXPECT_TRUE(rig.effect.shards.empty());
        shard.y = 600;
        rig.effect.shards = {shard};
        rig.h.step();
        EXPECT_EQ(rig.effect.shards.size(), 1u);
    }
}

}  // namespace
}  // namespace zuvano
