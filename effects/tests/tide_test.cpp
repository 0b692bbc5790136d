/*
 * Unit tests for TideEffect, a water strip with sand, items, a crab and visitors along the bottom
 * of the scene, reacting to windows, a Dock and the cursor. Each test builds a Beach rig that
 * seeds the effect, optionally sets its phase, intensity and windows, resets it on the scene, then
 * drives it through the harness's step and render and inspects the effect's public state. Two
 * checkers, broken_invariant and broken_frame, hold the rules every state and every rendered frame
 * must keep; an empty string means all hold, and several tests run them after every step. Tests
 * silence visitors or shore spray by pushing timers out to 1e9 s, so counts show only the rule
 * under test.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "effects/tide.hpp"
#include "harness.hpp"
#include "numeric.hpp"

namespace zuvano {
namespace {

using testing::Harness;
using testing::kStep;
using testing::make_scene;

// Fixed seed, so every Beach draws the same random sequence; the phase test and the twin
// comparison in the scripted session both depend on that.
constexpr std::uint64_t kSeed = 0x5EEDull ^ 0x9E3779B97F4A7C15ull;
// A phase whose first minute stays clear of high tide (the cycle runs from
// 0.4 to 0.65 of a turn), so no item leaves by chance.
constexpr float kLowTidePhase = 0.4f;

// One effect over one scene, created the way the core creates it.
struct Beach : testing::EffectRig<TideEffect> {
    // Order matters: phase, intensity and windows are set before reset, so reset lays out columns,
    // blocked flags and the pre-filled items with all three in place. EveryColumnBlocked relies on
    // this to start with no items.
    explicit Beach(float width = 1000, float height = 800, float scale = 1, float intensity = 0.65f,
                   std::optional<float> phase = std::nullopt, std::vector<WindowRect> windows = {})
        : EffectRig(TideEffect(Rng{kSeed}), make_scene(width, height, scale)) {
        // Overrides the phase the constructor took from the generator's first draw.
        if (phase) effect.phase = *phase;
        effect.set_intensity(intensity);
        if (!windows.empty()) h.windows(std::move(windows));
        effect.reset(h.scene);
    }

    float s() const { return effect.scale; }
    // Column count, taken from heights; broken_invariant checks that every other per-column list
    // has this same size.
    std::size_t n() const { return effect.heights.size(); }
    // Keeps the shore quiet so that spray counts show only the rule under test.
    void no_shore_spray() { std::fill(effect.cooldown.begin(), effect.cooldown.end(), 1e9f); }
    // Sets all four spawn timers to 1e9 s, so no fish, boat, big wave or new item arrives within
    // any test's run.
    void no_visitors() {
        effect.fish_timer = 1e9f;
        effect.boat_timer = 1e9f;
        effect.surge_timer = 1e9f;
        effect.item_timer = 1e9f;
    }
};

// Counts items that are not leaving; capacity and the big-wave threshold both count only these.
std::size_t staying(const TideEffect& t) {
    return static_cast<std::size_t>(
        std::count_if(t.items.begin(), t.items.end(), [](const BeachItem& i) { return !i.leaving; }));
}

// Returns the first unblocked column at or after from, or blocked.size() when every later column
// is blocked.
std::size_t first_free(const TideEffect& t, std::size_t from) {
    while (from < t.blocked.size() && t.blocked[from]) ++from;
    return from;
}

// Every invariant that must hold after any step; returns the first broken one.
std::string broken_invariant(const TideEffect& t, const Scene& scene) {
    const std::size_t n = t.heights.size();
    if (t.velocities.size() != n || t.bed.size() != n || t.blocked.size() != n || t.cooldown.size() != n)
        return "column lists differ in size";
    // Spray is capped at kMaxSpray drops, however many splashes happen at once.
    if (t.spray.size() > kMaxSpray) return "spray over its cap";
    // New items stop at the capacity; lowering the intensity keeps those out.
    if (staying(t) > 40) return "items over capacity";
    // The level must stay finite and within 8 to 44 px times scale, the trough and crest checked
    // in LevelFollowsTheFourMinuteCycle, with a small float tolerance.
    if (!std::isfinite(t.level) || t.level < 8 * t.scale - 1e-3f || t.level > 44 * t.scale + 1e-3f)
        return "level outside its range";
    for (std::size_t i = 0; i < n; ++i) {
        if (!std::isfinite(t.heights[i]) || !std::isfinite(t.velocities[i])) return "non-finite wave";
        // Heights are offsets from the level, so this keeps each surface between the floor
        // (−level) and the top of the band.
        if (t.heights[i] < -t.level || t.heights[i] > t.band - t.level) return "height outside the strip";
        const float wh = t.water_height(i);
        // Blocked columns must report exactly zero water; free ones at least 2 px times scale. The
        // negated comparison also fails on NaN.
        if (t.blocked[i] ? wh != 0.0f : !(wh >= 2.0f * t.scale)) return "water height out of bounds";
        if (t.cooldown[i] < 0.0f) return "negative cooldown";
    }
    for (const Spray& d : t.spray) {
        if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.vx) || !std::isfinite(d.vy) ||
            !(d.life > 0.0f) || !(d.size > 0.0f))
            return "bad spray drop";
    }
    for (const BeachItem& it : t.items) {
        // A hop is never negative and appear never exceeds 1; leaving items fade appear downwards.
        if (!std::isfinite(it.x) || !std::isfinite(it.hop) || it.hop < 0.0f || it.appear > 1.0f)
            return "bad beach item";
    }
    // Burrow runs from 0 to 1 and the crab always faces exactly left or right (dir of ±1).
    if (t.crab && (!std::isfinite(t.crab->x) || t.crab->burrow < 0.0f || t.crab->burrow > 1.0f ||
                   std::fabs(t.crab->dir) != 1.0f))
        return "bad crab";
    if (t.boat && (!std::isfinite(t.boat->x) || !std::isfinite(t.boat->y) || std::fabs(t.boat->tilt) > 0.5f))
        return "bad boat";
    // A boat may stand up to 60 px times scale past either edge while entering or leaving, never
    // further.
    if (t.boat && !(t.boat->x > -60 * t.scale && t.boat->x < scene.width + 60 * t.scale)) return "boat astray";
    if (t.fish && (!std::isfinite(t.fish->x) || !std::isfinite(t.fish->y))) return "bad fish";
    if (t.surge && !std::isfinite(t.surge->x)) return "bad surge";
    return {};
}

std::string broken_frame(const TideEffect& t, const Frame& f) {
    const std::size_t n = t.heights.size();
    // Two grid rows per frame, one byte per column each: the first row is read as water, the
    // second as sand, in RenderOrderAndTint.
    if (f.mode != FrameMode::Tide || f.grid_rows != 2 || f.grid_cols != n || f.grid.size() != 2 * n)
        return "grid shape";
    // One instance per item, per spray drop, for a boat and for a fish, and one for the crab
    // unless it is burrowed to 0.99 or more; a big wave adds none.
    const std::size_t expected = t.items.size() + (t.crab && t.crab->burrow < 0.99f ? 1 : 0) +
                                 (t.boat ? 1 : 0) + (t.fish ? 1 : 0) + t.spray.size();
    if (f.instances.size() != expected) return "instance count";
    for (const Instance& in : f.instances) {
        // Every sprite goes on the behind-everything layer, so none is drawn over a window.
        if (in.layer != kBehindEverything) return "sprite in front of a window";
        for (float v : {in.pos[0], in.pos[1], in.size, in.rot, in.seed, in.aux, in.color[3]})
            if (!std::isfinite(v)) return "non-finite instance";
    }
    // Blocked columns draw neither water nor sand.
    for (std::size_t i = 0; i < n; ++i)
        if (t.blocked[i] && (f.grid[i] != 0 || f.grid[n + i] != 0)) return "blocked column drawn";
    return {};
}

// --- Columns and creation -------------------------------------------------

TEST(Tide, ColumnsAndGrid) {
    struct Case {
        float width, scale;
        std::size_t columns;
        float spacing;
    };
    // Columns are spaced 6 px times scale and cover the width rounded up plus two: 1000 / 6 =
    // 166.7 rounds to 167, plus 2 gives 169. Zero, negative and NaN widths all leave just the two
    // extra columns.
    const Case cases[] = {
        {2880, 2, 242, 12},  // 240 columns cover the width, plus one to spare, plus one
        {1000, 1, 169, 6},   {12, 2, 3, 12},
        {0, 1, 2, 6},        {-50, 1, 2, 6},  // negative width counts as none
        {std::numeric_limits<float>::quiet_NaN(), 1, 2, 6},
    };
    for (const Case& c : cases) {
        Beach b(c.width, 800, c.scale);
        EXPECT_EQ(b.n(), c.columns) << c.width;
        EXPECT_EQ(b.effect.spacing, c.spacing);
        Frame frame;
        b.h.render(frame);
        EXPECT_EQ(frame.grid_cols, c.columns);
        EXPECT_EQ(frame.grid_rows, 2u);
        EXPECT_EQ(frame.grid.size(), 2 * c.columns);
        // Params 1 and 2 carry 120 px times scale and the column spacing; both follow the scale.
        EXPECT_EQ(frame.params[1], 120 * c.scale);
        EXPECT_EQ(frame.params[2], c.spacing);
        // Every column's sand bed is drawn between 16 and 30 px times scale.
        for (float sand : b.effect.bed) {
            EXPECT_GE(sand, 16 * c.scale);
            EXPECT_LE(sand, 30 * c.scale);
        }
        b.h.steps(3);  // narrow strips must step without trouble too
        EXPECT_EQ(broken_invariant(b.effect, b.h.scene), "");
    }
}

TEST(Tide, PhaseIsTheFirstDrawOfTheGenerator) {
    TideEffect t{Rng{kSeed}};
    Rng same{kSeed};
    // The phase equals the first next_f32 of an identically seeded generator.
    EXPECT_EQ(t.phase, same.next_f32());
    // After that single draw the state has moved on by exactly one increment from the seed, so the
    // constructor makes no other draw.
    EXPECT_EQ(t.rng.state, kSeed + 0x9E3779B97F4A7C15ull);
}

// --- Tide level -----------------------------------------------------------

TEST(Tide, LevelFollowsTheFourMinuteCycle) {
    struct Case {
        double time;
        float level;  // × scale
        bool high;
    };
    // Times in seconds; level is in px before scaling, and 0 means the level is not checked at
    // that time. The cycle repeats every 240 s: 26 at 0 and 240, the crest 44 at 60, the trough 8
    // at 180; the tide counts as high (fraction above 0.9) only from about 36 s to 84 s.
    const Case cases[] = {
        {0, 26, false},  {30, 0, false}, {36, 0, true},  {60, 44, true},
        {84, 0, true},   {86, 0, false}, {180, 8, false}, {240, 26, false},
    };
    // Phase 0 and scale 2, so expected levels are doubled (44 × 2 = 88 at the crest).
    Beach b(1000, 800, 2, 0.65f, 0.0f);
    b.no_visitors();
    // Steps until the effect's clock reaches each case's time, so cases must be listed in order.
    for (const Case& c : cases) {
        while (b.effect.time < c.time - 1e-9) b.h.step();
        if (c.level != 0) {
            EXPECT_NEAR(b.effect.level, c.level * 2, 1e-3) << c.time;
        }
        EXPECT_EQ(b.effect.tide_fraction() > 0.9f, c.high) << c.time;
    }
}

TEST(Tide, ClockKeepsMovingAfterYears) {
    // An f32 clock of 1e9 s advances in 64-s jumps; the water would freeze.
    Beach b(1000, 800, 2);
    b.no_visitors();
    // The clock is a double here; the last check expects two steps to add exactly 2/30 s even at
    // 1e9 s.
    b.effect.time = 1e9;
    b.h.step();
    const float before = b.effect.water_height(40);
    const float level = b.effect.level;
    b.h.step();
    const float after = b.effect.water_height(40);
    EXPECT_NE(before, after);
    EXPECT_LT(std::fabs(after - before), 2.0f);  // one step's worth, not a jump
    EXPECT_NEAR(b.effect.level, level, 0.05f);
    EXPECT_NEAR(b.effect.time, 1e9 + 2.0 / 30.0, 1e-6);
}

// --- Blocked columns ------------------------------------------------------

TEST(Tide, BlockedColumns) {
    // 1000 × 800 at scale 1: columns 6 px apart, the lowest 70 px start at y = 730.
    struct Case {
        const char* name;
        std::vector<WindowRect> windows;
        std::optional<Rect> dock;
        int first, last;  // blocked range, -1 for none
    };
    // Windows are x, y, width, height, id. Bottom 330 + 400 = 730 only touches the strip; 731
    // enters it and blocks columns 60 / 6 = 10 to 180 / 6 = 30, edges included, while 179.9 ends
    // in column 29. A Dock blocks only if its bottom reaches within 2 px of the floor (798 blocks,
    // 797 does not) and it is narrower than 0.9 of the width: 899 px blocks columns 0 to 149, 900
    // px blocks nothing.
    const Case cases[] = {
        {"bottom exactly 70 above the floor", {{60, 330, 120, 400, 1}}, {}, -1, -1},
        {"bottom reaching into the strip", {{60, 331, 120, 400, 1}}, {}, 10, 30},
        {"edges are inclusive", {{60, 700, 119.9f, 400, 1}}, {}, 10, 29},
        {"window below the screen", {{300, 790, 30, 300, 1}}, {}, 50, 55},
        {"narrow Dock on the floor", {}, Rect{300, 760, 400, 38}, 50, 116},
        {"Dock ending 3 px up", {}, Rect{300, 759, 400, 38}, -1, -1},
        {"Dock just under 0.9 W", {}, Rect{0, 760, 899, 40}, 0, 149},
        {"Dock 0.9 W wide", {}, Rect{0, 760, 900, 40}, -1, -1},
    };
    for (const Case& c : cases) {
        Beach b;
        b.h.windows(c.windows, c.dock);
        // Blocked flags are recomputed on a step, so one step is needed before checking them.
        b.h.step();
        for (std::size_t i = 0; i < b.n(); ++i) {
            const bool expected = c.first >= 0 && int(i) >= c.first && int(i) <= c.last;
            ASSERT_EQ(b.effect.blocked[i], expected) << c.name << ", column " << i;
            if (expected) {
                EXPECT_EQ(b.effect.water_height(i), 0.0f);
            }
        }
    }
}

TEST(Tide, WindowComingDownCarriesItemsOff) {
    Beach b(1000, 800, 1, 1.0f, kLowTidePhase);
    b.no_visitors();
    // At full intensity reset pre-fills 12 items on the free beach.
    ASSERT_EQ(b.effect.items.size(), 12u);  // pre-filled: trunc(6 × 1 + 6)
    b.h.windows({{-100, 500, 1200, 400, 1}});
    b.h.step();
    for (const BeachItem& item : b.effect.items) EXPECT_TRUE(item.leaving);
    // 40 steps are 1.33 s; at 0.8 per second an appear of 1 is gone after 1.25 s, so every item
    // has been removed.
    b.h.steps(40);  // they fade at 0.8 per second
    EXPECT_TRUE(b.effect.items.empty());
}

TEST(Tide, EveryColumnBlocked) {
    // The window covers every column, including the spare ones past the edge.
    Beach b(1000, 800, 1, 1.0f, std::nullopt, {{-100, 0, 1200, 900, 1}});
    EXPECT_TRUE(std::all_of(b.effect.blocked.begin(), b.effect.blocked.end(), [](bool x) { return x; }));
    EXPECT_TRUE(b.effect.items.empty());
    Frame frame;
    for (int k = 0; k < 2400; ++k) {  // 80 s: past the first fish, items and big-wave times
        b.h.step();
        ASSERT_TRUE(b.effect.items.empty());
        ASSERT_FALSE(b.effect.crab);
        ASSERT_FALSE(b.effect.fish);
    }
    b.h.render(frame);
    // Every byte is zero, the sand row included.
    EXPECT_TRUE(std::all_of(frame.grid.begin(), frame.grid.end(), [](std::uint8_t v) { return v == 0; }));
    EXPECT_EQ(broken_frame(b.effect, frame), "");
}

// --- Wave field -----------------------------------------------------------

TEST(Tide, StaysBoundedUnderViolentPushes) {
    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {{"window shaken through the water", 0},
                          {"cursor thrashing in the water", 1},
                          {"huge initial velocities", 2}};
    for (const Case& c : cases) {
        Beach b(1000, 800, 2);
        // Alternate columns start at ±1e7 px/s to check that the field damps rather than diverges.
        if (c.kind == 2) {
            for (std::size_t i = 0; i < b.n(); ++i) b.effect.velocities[i] = (i % 2 ? 1e7f : -1e7f);
        }
        // 10000 steps, with the invariants checked after each one; kinds 0 and 1 flip the window
        // or cursor between two far positions every step.
        for (int k = 0; k < 10000; ++k) {
            if (c.kind == 0) {
                const float x = (k % 2) ? 100.0f : 700.0f;
                b.h.windows({{x, 600, 200, 250, 1}});
            } else if (c.kind == 1) {
                const float x = (k % 2) ? 50.0f : 950.0f;
                b.h.scene.cursor = Vec2{x, 799};
                b.h.scene.cursor_velocity = {(k % 2) ? -1e6f : 1e6f, 1e5f};
            }
            b.h.step();
            const std::string broken = broken_invariant(b.effect, b.h.scene);
            ASSERT_EQ(broken, "") << c.name << " at step " << k;
        }
        // Once left alone the water settles (the fish may still splash).
        b.h.windows({});
        b.h.scene.cursor.reset();
        b.h.scene.cursor_velocity = {};
        b.effect.fish_timer = 1e9f;
        b.effect.fish.reset();
        b.h.steps(900);
        float largest = 0;
        for (float h : b.effect.heights) largest = std::max(largest, std::fabs(h));
        EXPECT_LT(largest, 1.0f) << c.name;
    }
}

TEST(Tide, WindowMovesPushTheWater) {
    // 1000 × 800 at scale 1: the window's bottom (790) lies in the water and
    // blocks columns 50..83; it moves right by dx in one step.
    struct Case {
        const char* name;
        float y, dx;
        bool pushes;
        std::size_t spray;
    };
    // In one step of 1/30 s, 6 px is 180 px/s and 7 px is 210 px/s, so the spray threshold lies
    // between them; the fast move throws 16 drops in all.
    const Case cases[] = {
        {"slow move: pushes, no spray", 500, 6, true, 0},   // 180 px/s
        {"fast move: four edges spray", 500, 7, true, 16},  // 210 px/s
        {"move above the water line", 100, 40, false, 0},
    };
    for (const Case& c : cases) {
        Beach b(1000, 800, 1, 0.65f, kLowTidePhase);
        b.no_visitors();
        b.no_shore_spray();
        // The bottom is at y + 290, so 790 lies in the water and 390 lies far above it.
        b.h.windows({{300, c.y, 200, 290, 1}});
        b.h.step();
        // A window merely appearing neither sprays nor pushes any column.
        ASSERT_EQ(b.effect.count(), 0u);
        ASSERT_TRUE(std::all_of(b.effect.velocities.begin(), b.effect.velocities.end(),
                                [](float v) { return v == 0.0f; }));

        b.h.windows({{300 + c.dx, c.y, 200, 290, 1}});
        b.h.step();
        EXPECT_EQ(b.effect.count(), c.spray) << c.name;
        // Free columns just outside the new left and right edges, and far away.
        const std::size_t outside[] = {49, 50, first_free(b.effect, 84), first_free(b.effect, 84) + 1};
        for (std::size_t i : outside) {
            ASSERT_FALSE(b.effect.blocked[i]);
            if (c.pushes)
                EXPECT_LT(b.effect.velocities[i], 0.0f) << c.name << ", column " << i;
            else
                EXPECT_EQ(b.effect.velocities[i], 0.0f) << c.name << ", column " << i;
        }
        // Column 150 lies 400 px away and gets no push within one step.
        EXPECT_EQ(b.effect.velocities[150], 0.0f) << c.name;
    }
}

TEST(Tide, WindowWithNonFiniteRectangleIsIgnored) {
    Beach b(1000, 800, 1);
    b.h.windows({{300, 500, 200, 290, 1}});
    b.h.step();
    // A NaN x and then an infinite width must leave the state within every invariant over 31
    // steps.
    b.h.windows({{std::numeric_limits<float>::quiet_NaN(), 500, 200, 290, 1}});
    b.h.step();
    b.h.windows({{300, 500, std::numeric_limits<float>::infinity(), 290, 1}});
    b.h.steps(30);
    EXPECT_EQ(broken_invariant(b.effect, b.h.scene), "");
}

TEST(Tide, CursorInTheWater) {
    // After the cursor enters (first step), a second step is compared with the
    // same step taken without the cursor: only the difference is the cursor's.
    struct Case {
        const char* name;
        float speed;  // px/s, horizontal
        bool pushes_again;
        std::size_t extra_spray;
    };
    const Case cases[] = {
        {"resting", 0, false, 0},
        {"slow, at the rest limit", 40, false, 0},
        {"wading", 100, true, 0},
        {"splashing", 950, true, 5},
    };
    for (const Case& c : cases) {
        Beach b(1000, 800, 1, 0.65f, kLowTidePhase);
        b.no_visitors();
        b.no_shore_spray();
        // y = 799 is one pixel above the floor, inside the water at every column.
        b.h.scene.cursor = Vec2{500, 799};
        b.h.scene.cursor_velocity = {c.speed, 0};
        b.h.step();
        EXPECT_TRUE(b.effect.wading);
        // Entering the water throws 5 drops and pushes the column under the cursor, whatever the
        // speed.
        EXPECT_EQ(b.effect.count(), 5u) << c.name << ": entering splashes";
        EXPECT_LT(b.effect.velocities[b.effect.col(500)], 0.0f);

        // The copy's harness still points at b's effect, so it is pointed at the copy's own effect
        // before stepping it.
        Beach without = b;
        without.h.effect = &without.effect;
        without.h.scene.cursor.reset();
        without.h.scene.cursor_velocity = {};
        b.h.step();
        without.h.step();
        EXPECT_EQ(b.effect.velocities != without.effect.velocities, c.pushes_again) << c.name;
        EXPECT_EQ(b.effect.count(), without.effect.count() + c.extra_spray) << c.name;
    }
}

TEST(Tide, CursorAboveTheWaterOrOverAWindowDoesNotWade) {
    Beach b(1000, 800, 1, 0.65f, kLowTidePhase, {{400, 500, 200, 400, 1}});
    b.no_visitors();
    b.no_shore_spray();
    // The first point is above the strip, which starts at y = 730; the second lies in a column
    // blocked by the window spanning 400 to 600.
    for (Vec2 p : {Vec2{100, 600}, Vec2{500, 799}}) {  // high above the water; in a blocked column
        b.h.scene.cursor = p;
        b.h.scene.cursor_velocity = {500, 0};
        b.h.step();
        EXPECT_FALSE(b.effect.wading);
        EXPECT_EQ(b.effect.count(), 0u);
    }
}

// --- Visitors -------------------------------------------------------------

TEST(Tide, FirstBoatAndFishCome) {
    struct Case {
        const char* name;
        double at;  // s
        bool (*present)(const TideEffect&);
    };
    const Case cases[] = {
        {"fish", 20, [](const TideEffect& t) { return t.fish.has_value(); }},
        {"boat", 40, [](const TideEffect& t) { return t.boat.has_value(); }},
    };
    for (const Case& c : cases) {
        Beach b(1000, 800, 1);
        double first = -1;
        // Stops a second after the expected time; if nothing came, first stays −1 and the check
        // fails.
        while (b.effect.time < c.at + 1 && first < 0) {
            b.h.step();
            if (c.present(b.effect)) first = b.effect.time;
        }
        EXPECT_NEAR(first, c.at, 0.05) << c.name;
    }
}

TEST(Tide, SpecialBringsOneBoatAtATime) {
    Beach b(400, 800, 1);
    // At a width of 400 a request is accepted; the boat arrives on the next step, the request is
    // cleared and the boat timer is rearmed to about 90 s.
    EXPECT_TRUE(b.effect.special());
    b.h.step();
    ASSERT_TRUE(b.effect.boat);
    EXPECT_FALSE(b.effect.boat_requested);
    EXPECT_GE(b.effect.boat_timer, 89.9f);

    // Asked for twice while out: still one boat, then exactly one more.
    b.effect.special();
    // Two requests while a boat is out collapse into one: a single boat follows in the next 60 s.
    b.effect.special();
    int boats_started = 0;
    bool had_boat = true;
    for (int k = 0; k < 30 * 60; ++k) {  // one crossing takes about 17 s
        b.h.step();
        if (b.effect.boat && !had_boat) {
            ++boats_started;
            // A boat timer still above 60 s shows the boat came by request, not by its timer.
            EXPECT_GT(b.effect.boat_timer, 60.0f);  // it came on request, not on time
        }
        had_boat = b.effect.boat.has_value();
    }
    EXPECT_EQ(boats_started, 1);
}

TEST(Tide, NextRequestedBoatComesRightAfterTheFirstLeaves) {
    Beach b(400, 800, 1);
    b.effect.special();
    b.h.step();
    b.effect.special();
    while (b.effect.boat) b.h.step();
    EXPECT_GT(b.effect.boat_timer, 0.0f);
    b.h.step();
    EXPECT_TRUE(b.effect.boat);
}

TEST(Tide, BigWaveThreshold) {
    struct Case {
        float intensity;
        std::size_t staying, leaving;
        bool starts;
    };
    // Staying counts at and above 32 (full intensity), 24 (0.65) and 11 (zero) start a wave, one
    // fewer does not; leaving items are added on top without counting.
    const Case cases[] = {
        {1.0f, 31, 0, false}, {1.0f, 32, 0, true},  {1.0f, 31, 5, false},  // leaving items don't count
        {0.65f, 23, 0, false}, {0.65f, 24, 0, true}, {0.0f, 11, 0, true},  // capacity 14 → 11
    };
    for (const Case& c : cases) {
        Beach b(1000, 800, 1, c.intensity, kLowTidePhase);
        b.no_visitors();
        b.effect.items.clear();
        for (std::size_t k = 0; k < c.staying + c.leaving; ++k) {
            BeachItem item;
            item.shape = Shape::Pebble;
            // One pebble per 6 px column from x = 20, so none overlap.
            item.x = static_cast<float>(20 + 6 * k);
            item.size = 7;
            item.appear = 1;
            item.leaving = k >= c.staying;
            b.effect.items.push_back(item);
        }
        // A zero timer makes the wave due on this step, so only the item count decides.
        b.effect.surge_timer = 0;
        b.h.step();
        EXPECT_EQ(b.effect.surge.has_value(), c.starts) << c.intensity << " " << c.staying;
    }
}

TEST(Tide, BigWaveNotBeforeSixtySecondsThenSweepsTheBeach) {
    Beach b(1000, 800, 1, 1.0f, kLowTidePhase);
    b.effect.fish_timer = 1e9f;
    b.effect.boat_timer = 1e9f;
    while (b.effect.items.size() < 40) {
        BeachItem item;
        item.shape = Shape::Shell;
        item.x = static_cast<float>(60 + 21 * b.effect.items.size());
        item.size = 10;
        item.appear = 1;
        b.effect.items.push_back(item);
    }
    while (b.effect.time < 59.9) {
        b.h.step();
        ASSERT_FALSE(b.effect.surge) << b.effect.time;
    }
    // Six steps carry the clock from 59.9 s past 60 s, when the first wave must have started.
    b.h.steps(6);
    ASSERT_TRUE(b.effect.surge);
    Frame frame;
    while (b.effect.surge) {
        b.h.step();
        b.h.render(frame);
        ASSERT_EQ(broken_invariant(b.effect, b.h.scene), "");
        ASSERT_EQ(broken_frame(b.effect, frame), "");
    }
    // After the wave the timer is rearmed to somewhere from 120 s up to but not including 240 s.
    EXPECT_GE(b.effect.surge_timer, 120.0f);
    EXPECT_LT(b.effect.surge_timer, 240.0f);
    EXPECT_LE(staying(b.effect), 1u);  // swept clean, bar one newcomer
}

// --- Crab -----------------------------------------------------------------

TEST(Tide, CrabTurnsAtEdgesAndWalls) {
    // 1000 px at scale 1: the crab keeps 10 px from each edge; the window
    // blocks columns from x = 504 on. One step at 35 px/s is 1.17 px.
    struct Case {
        const char* name;
        float x, dir;
        bool wall;
        bool moves;
        float dir_after;
    };
    // The window blocks columns from 504 / 6 = 84 on. Near an edge or facing a blocked column the
    // crab stays put and turns; standing inside the margin it may only walk inwards; already on a
    // blocked column it keeps walking.
    const Case cases[] = {
        {"left edge", 11, -1, false, false, 1},
        {"right edge", 989, 1, false, false, -1},
        {"onto a blocked column", 500, 1, true, false, -1},
        {"away from the wall", 500, -1, true, true, -1},
        {"free walk", 500, 1, false, true, 1},
        // Placed inside the margin, it may still walk out.
        {"inside the left margin, walking in", 5, 1, false, true, 1},
        {"inside the left margin, walking out", 5, -1, false, false, 1},
        // A window that came down on the crab does not trap it.
        {"on a blocked column", 600, 1, true, true, 1},
    };
    for (const Case& c : cases) {
        std::vector<WindowRect> windows;
        if (c.wall) windows.push_back({504, 500, 300, 400, 1});
        Beach b(1000, 800, 1, 0.65f, kLowTidePhase, windows);
        b.no_visitors();
        // Every field after x and dir starts at zero.
        b.effect.crab = Crab{c.x, c.dir, 0, 0, 0, 0, 0};
        b.h.step();
        ASSERT_TRUE(b.effect.crab);
        EXPECT_EQ(b.effect.crab->x != c.x, c.moves) << c.name;
        EXPECT_EQ(b.effect.crab->dir, c.dir_after) << c.name;
    }
}

TEST(Tide, CrabFleesThenHidesFromTheCursor) {
    struct Case {
        const char* name;
        float cursor_dx;
        bool hides;
        float dir;
    };
    // Within 150 px of the cursor the crab runs away from it at 130 px/s; at 30 px it hides
    // instead; at 200 px it keeps pausing with speed 0.
    const Case cases[] = {
        {"near, to its right: flees left", 100, false, -1},
        {"near, to its left: flees right", -100, false, 1},
        {"very near: hides", 30, true, 1},
        {"far: ignored", 200, false, 1},
    };
    for (const Case& c : cases) {
        Beach b(1000, 800, 1, 0.65f, kLowTidePhase);
        b.no_visitors();
        b.effect.crab = Crab{500, 1, 0, 0, 5, 0, 0};  // pausing
        // The cursor sits on the sand surface, 800 minus the bed under the crab.
        const float ground = 800 - b.effect.bed[b.effect.col(500)];
        b.h.scene.cursor = Vec2{500 + c.cursor_dx, ground};
        b.h.step();
        const Crab& crab = *b.effect.crab;
        EXPECT_EQ(crab.hide > 0, c.hides) << c.name;
        EXPECT_EQ(crab.dir, c.dir) << c.name;
        const bool fleeing = !c.hides && std::fabs(c.cursor_dx) < 150;
        EXPECT_EQ(crab.speed, fleeing ? 130.0f : 0.0f) << c.name;
    }

    // A hiding crab burrows, then comes up on another free column.
    Beach b(1000, 800, 1, 0.65f, kLowTidePhase);
    b.no_visitors();
    b.effect.crab = Crab{500, 1, 0, 0, 0, 2, 0};
    // After 30 steps (1 s) it is fully burrowed and the frame draws no crab.
    b.h.steps(30);
    EXPECT_EQ(b.effect.crab->burrow, 1.0f);
    Frame frame;
    b.h.render(frame);
    EXPECT_TRUE(std::none_of(frame.instances.begin(), frame.instances.end(), [](const Instance& i) {
        return i.shape == Shape::Crab;
    }));
    // 31 more steps end the hiding, and the crab has come up away from x = 500.
    b.h.steps(31);
    EXPECT_LE(b.effect.crab->hide, 0.0f);
    EXPECT_NE(b.effect.crab->x, 500.0f);
}

// --- Items ----------------------------------------------------------------

TEST(Tide, FastCursorKicksAnItem) {
    Beach b(1000, 800, 1, 0.65f, kLowTidePhase);
    b.no_visitors();
    b.effect.items.clear();
    b.effect.items.push_back({Shape::Shell, 300, 10, 0, 1, 0, 0, 1, false});
    const float sand = b.effect.bed[b.effect.col(300)];
    // A cursor touching the shell kicks it only when faster than 60 px/s: at 50 the hop stays
    // zero, at 80 it rises.
    for (float speed : {50.0f, 80.0f}) {  // the kick needs more than 60 px/s
        b.h.scene.cursor = Vec2{305, 800 - sand - 10};
        b.h.scene.cursor_velocity = {speed, 0};
        b.h.step();
        EXPECT_EQ(b.effect.items[0].hop > 0, speed > 60) << speed;
    }
    b.h.scene.cursor.reset();
    // Within 30 steps without the cursor the hop and its velocity both settle back to zero.
    b.h.steps(30);
    EXPECT_EQ(b.effect.items[0].hop, 0.0f);
    EXPECT_EQ(b.effect.items[0].hop_velocity, 0.0f);
}

// --- Picture ------------------------------------------------------------

TEST(Tide, RenderOrderAndTint) {
    Beach b(1000, 800, 1, 0.5f, kLowTidePhase);
    b.effect.items.clear();
    b.effect.spray.clear();
    const auto wet = b.effect.col(300), dry = b.effect.col(600);
    // Sets the wet column to the top of the band and the dry one down to the floor.
    b.effect.heights[wet] = b.effect.band - b.effect.level;  // water up to the top of the strip
    b.effect.heights[dry] = -b.effect.level;               // drained to the floor
    // The 0.5 is the item's appear value, which scales its alpha.
    b.effect.items.push_back({Shape::Starfish, 300, 12, 0.1f, 7, 0, 0, 0.5f, false});
    b.effect.items.push_back({Shape::Pebble, 600, 8, 0, 3, 2, 0, 1, false});
    b.effect.crab = Crab{450, 1, 0, 1.5f, 0, 0, 0.5f};
    b.effect.boat = Boat{200, -28, 700, 0.2f};
    b.effect.fish = Fish{800, 700, 60, -100, 42};
    b.effect.spawn_spray(2, 100, 750, 1, 1);
    Frame frame;
    b.h.render(frame);
    ASSERT_EQ(broken_frame(b.effect, frame), "");
    // Drawing order is items in list order, then crab, boat, fish, and spray last.
    const Shape order[] = {Shape::Starfish, Shape::Pebble, Shape::Crab, Shape::Boat,
                           Shape::Fish,     Shape::Droplet, Shape::Droplet};
    ASSERT_EQ(frame.instances.size(), std::size(order));
    for (std::size_t k = 0; k < std::size(order); ++k)
        EXPECT_EQ(frame.instances[k].shape, order[k]) << k;

    const Instance& under = frame.instances[0];
    // An item under water is tinted and its alpha is 0.8 × appear = 0.4.
    EXPECT_EQ(under.color, (std::array<float, 4>{0.78f, 0.9f, 0.98f, 0.4f}));  // tinted, 0.8 × appear
    const Instance& pebble = frame.instances[1];
    EXPECT_EQ(pebble.color, (std::array<float, 4>{1, 1, 1, 1}));
    // A pebble sits 0.55 of its size above the sand surface and is raised further by its hop of 2.
    EXPECT_FLOAT_EQ(pebble.pos[1], 800 - b.effect.bed[dry] - 0.55f * 8 - 2);  // raised by its hop
    const Instance& crab = frame.instances[2];
    EXPECT_FLOAT_EQ(crab.pos[1], 800 - b.effect.bed[b.effect.col(450)] - 0.75f * 15 + 1.2f * 15 * 0.5f);
    EXPECT_EQ(crab.color[3], 0.5f);
    EXPECT_EQ(crab.aux, 1.5f);
    EXPECT_EQ(frame.instances[3].seed, -1.0f);  // boat heading left
    EXPECT_EQ(frame.instances[4].aux, 1.0f);    // fish facing right
    EXPECT_NEAR(frame.instances[4].rot, std::atan2(-100.0f, 60.0f), 1e-6);
    EXPECT_EQ(frame.params[0], 0.8f);
    // The first row shows the water: about full for the wet column, only the swell for the drained
    // one.
    EXPECT_GE(frame.grid[wet], 230);  // about the whole strip
    EXPECT_LT(frame.grid[dry], 30);  // no more than the swell over a drained column
    // The second row is the bed as a fraction of the band, turned into a byte.
    EXPECT_EQ(frame.grid[b.n() + dry], unit_to_byte(b.effect.bed[dry] / b.effect.band));
}

// --- A whole session ------------------------------------------------------

// Sixty simulated seconds of windows opening, moving slowly and fast,
// dropping into the water and closing, a Dock, a cursor sweeping through the
// water, special requests and intensity changes; every invariant is checked
// after every step and every frame. A twin fed the same input must produce
// the same frames bit for bit.
TEST(Tide, ScriptedSessionKeepsInvariants) {
    // This Dock spans x 900 to 1980 and reaches the floor at 1800, under 0.9 of the width, so it
    // blocks columns whenever present.
    const Rect dock{900, 1740, 1080, 60};
    Beach a(2880, 1800, 2, 1.0f);
    Beach twin(2880, 1800, 2, 1.0f);
    Frame frame, twin_frame;
    for (int k = 0; k < 1800; ++k) {
        // Time of step k in seconds; the windows and cursor are pure functions of it, so both rigs
        // see the same input.
        const float t = static_cast<float>(k) * kStep;
        std::vector<WindowRect> windows;
        windows.push_back({200 + 40 * t, 300, 800, 600, 1});                             // drifting, high
        windows.push_back({1500, 900 + 500 * std::fabs(std::sin(0.4f * t)), 700, 600, 2});  // bobbing in
        // During the first half of each 300 steps this window jumps among three positions 700 px
        // apart on every step.
        if (k % 300 < 150) windows.push_back({2200 - 700 * static_cast<float>(k % 3), 1500, 400, 400, 3});  // thrown around
        if (k > 900) windows.push_back({-50, 1600, 300, 500, 4});
        // The Dock is present for alternate blocks of 450 steps.
        const std::optional<Rect> d = (k / 450) % 2 ? std::optional<Rect>(dock) : std::nullopt;
        std::optional<Vec2> cursor;
        // The cursor sweeps along the bottom for 400 of every 600 steps, then leaves the scene.
        if (k % 600 < 400) cursor = Vec2{std::fmod(300 * t, 2880.0f), 1790 - 150 * std::fabs(std::sin(t))};
        for (Beach* b : {&a, &twin}) {
            b->h.windows(windows, d);
            b->h.cursor(cursor);
            // Requests at steps 10, 510, 1010 and 1510; the intensity drops to 0.3 at step 1200.
            if (k % 500 == 10) b->effect.special();
            if (k == 1200) b->effect.set_intensity(0.3f);
            b->h.step();
        }
        ASSERT_EQ(broken_invariant(a.effect, a.h.scene), "") << "step " << k;
        a.h.render(frame);
        twin.h.render(twin_frame);
        ASSERT_EQ(broken_frame(a.effect, frame), "") << "step " << k;
        ASSERT_EQ(frame.grid, twin_frame.grid) << "step " << k;
        ASSERT_EQ(frame.instances.size(), twin_frame.instances.size()) << "step " << k;
        // Compares the instances byte for byte, so the same seed and input must give bit-identical
        // sprites.
        ASSERT_EQ(0, std::memcmp(frame.instances.data(), twin_frame.instances.data(),
                                 frame.instances.size() * sizeof(Instance)))
            << "step " << k;
    }
    // After 60 s the beach still holds items and a crab.
    EXPECT_GT(a.effect.items.size(), 0u);
    EXPECT_TRUE(a.effect.crab);
}

}  // namespace
}  // namespace zuvano
