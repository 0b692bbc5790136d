#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "effects/mist.hpp"
#include "harness.hpp"
#include "numeric.hpp"

namespace zuvano {
namespace {

using testing::kStep;

constexpr std::uint64_t kSeed = 0x5EED5EED1234ull;
constexpr std::uint32_t kNoise = 77;

// A Mist effect over its own scene, built and reset as the core does it.
struct Rig : testing::EffectRig<MistEffect> {
    explicit Rig(float intensity = 0.65f, std::vector<WindowRect> windows = {}, float width = 1000,
                 float height = 800, float scale = 1, std::optional<Rect> dock = std::nullopt)
        : EffectRig(MistEffect(kSeed, kNoise), testing::make_scene(width, height, scale, dock)) {
        if (!windows.empty()) h.windows(std::move(windows), dock);
        effect.set_intensity(intensity);
        effect.reset(h.scene);
    }
    Rig(const Rig&) = delete;

    // Steps past the first rebuild the fresh scene asks for, so that later
    // steps see only the changes a test makes.
    void settle() { h.steps(15); }

    float target_at(float x, float y) const {
        const auto c = static_cast<std::size_t>(x / effect.live.cell);
        const auto r = static_cast<std::size_t>(y / effect.live.cell);
        return effect.target[r * effect.live.cols + c];
    }

    // A mushroom standing on the surface `id` at x, as spawn_mushroom places one.
    Mushroom& plant(std::int64_t id, float x, float growth = 10.0f, float seed = 42.0f) {
        const Rect rect = *h.scene.surface_rect(id);
        Mushroom m;
        m.rect = rect;
        m.surface = id;
        m.offset = x - rect.x;
        m.growth = growth;
        m.size = 12.0f;
        m.seed = seed;
        m.life = 1.0e6f;
        effect.mushrooms.push_back(m);
        return effect.mushrooms.back();
    }

    Spider& hang(std::int64_t id, float offset, float length) {
        Spider sp;
        sp.rect = *h.scene.surface_rect(id);
        sp.surface = id;
        sp.offset = offset;
        sp.length = length;
        sp.target = length;
        sp.seed = 5.0f;
        effect.spiders.push_back(sp);
        return effect.spiders.back();
    }

    std::size_t particles_of(Shape shape) const {
        return static_cast<std::size_t>(std::count_if(
            effect.mist_particles.begin(), effect.mist_particles.end(),
            [&](const MistParticle& p) { return p.shape == shape; }));
    }
};

WindowRect win(float x, float y, float w, float h, std::uint64_t id) { return {x, y, w, h, id}; }

// ---- Target density ----

TEST(MistTarget, Table) {
    // 2400 × 1600 at scale 1: 16-px cells whose centres lie at 8 + 16k.
    auto thirteen = [] {
        std::vector<WindowRect> list;
        for (int i = 0; i < 13; ++i) {
            list.push_back(
                win(40.0f + 180.0f * static_cast<float>(i), 1000, 40, 40, static_cast<std::uint64_t>(100 + i)));
        }
        return list;
    };
    enum Expect { Value, Ramp, Thin };  // Thin: 0.22 × ramp + 0.04
    struct Case {
        const char* name;
        std::vector<WindowRect> windows;
        Vec2 probe;
        Expect kind;
        float value = 0;
    };
    const WindowRect front = win(200, 200, 400, 300, 1);
    const WindowRect low = win(200, 400, 400, 300, 2);
    const Case cases[] = {
        // The height ramp alone.
        {"top row", {}, {8, 8}, Value, 0.06f},
        {"flat over the upper 35 %", {}, {600, 552}, Value, 0.06f},
        {"half way up the ramp", {}, {600, 1080}, Value, 0.43f},
        {"bottom row", {}, {600, 1592}, Value, 0.80f},
        // Inside the front window, and windows behind it.
        {"inside the front window", {front}, {408, 344}, Thin},
        {"behind, under the front window: not thinned twice", {front, win(100, 150, 600, 500, 3)}, {408, 344}, Thin},
        {"behind, uncovered part", {front, win(100, 150, 600, 500, 3)}, {120, 600}, Thin},
        {"ledge of a covered window is skipped", {win(100, 300, 800, 300, 4), low}, {408, 392}, Thin},
        // Ledges and the halo.
        {"ledge right above a top", {low}, {408, 392}, Value, 0.9f},
        {"ledge band is two cells high", {low}, {408, 376}, Value, 0.9f},
        {"above the ledge band: halo", {low}, {408, 360}, Value, 0.39f},
        {"halo beside a window", {low}, {168, 552}, Value, 0.468f},
        {"halo ends at the margin", {low}, {120, 552}, Ramp},
        // Only the first 12 windows shape the mist.
        {"12th window thins", thirteen(), {2040, 1016}, Thin},
        {"13th window is ignored", thirteen(), {2216, 1016}, Ramp},
    };
    Rig empty(0.65f, {}, 2400, 1600);
    for (const Case& c : cases) {
        Rig rig(0.65f, c.windows, 2400, 1600);
        const float ramp = empty.target_at(c.probe.x, c.probe.y);
        const float expect = c.kind == Thin ? 0.22f * ramp + 0.04f : c.kind == Ramp ? ramp : c.value;
        const float tolerance = c.name == std::string_view("bottom row") ? 1e-3f : 1e-4f;
        EXPECT_NEAR(rig.target_at(c.probe.x, c.probe.y), expect, tolerance) << c.name;
        // The first picture is the target itself.
        EXPECT_EQ(rig.effect.live.values, rig.effect.target) << c.name;
    }
}

TEST(MistTarget, GridSizes) {
    struct Case {
        float width, height, scale;
        std::size_t cols, rows;
        float cell;
    };
    const Case cases[] = {
        {2880, 1800, 2, 90, 57, 32},  // 1800 / 32 = 56.25, rounded up
        {1000, 800, 1, 63, 50, 16},
        {1000, 800, 0.5f, 125, 100, 8},
        {1, 1, 1, 1, 1, 16},
        {0, 0, 1, 1, 1, 16},  // never an empty grid
    };
    for (const Case& c : cases) {
        Rig rig(0.65f, {}, c.width, c.height, c.scale);
        const MistEffect& m = rig.effect;
        EXPECT_EQ(m.live.cols, c.cols) << c.width;
        EXPECT_EQ(m.live.rows, c.rows) << c.width;
        EXPECT_EQ(m.live.cell, c.cell) << c.width;
        EXPECT_EQ(m.live.values.size(), c.cols * c.rows);
        EXPECT_EQ(m.target.size(), c.cols * c.rows);
        EXPECT_EQ(m.scratch.size(), c.cols * c.rows);
        rig.h.step();
        Frame frame;
        rig.h.render(frame);
        EXPECT_EQ(frame.mode, FrameMode::Mist);
        EXPECT_EQ(frame.grid_cols, c.cols);
        EXPECT_EQ(frame.grid_rows, c.rows);
        EXPECT_EQ(frame.grid.size(), c.cols * c.rows);
        EXPECT_EQ(frame.params[1], c.cell);
    }
}

TEST(MistTarget, RebuildWaitsForAQuietSpellOfPointFourSeconds) {
    Rig rig(0.65f, {win(200, 200, 300, 300, 1)});
    rig.settle();
    rig.h.steps(15);  // quiet for longer than 0.4 s
    const float before = rig.target_at(344, 344);
    // A window moved after a quiet spell: rebuilt at once.
    rig.h.windows({win(500, 200, 300, 300, 1)});
    rig.h.step();
    EXPECT_NE(rig.target_at(344, 344), before);
    EXPECT_FALSE(rig.effect.rebuild_pending);
    // Moved again right away: the rebuild waits until 0.4 s have passed.
    rig.h.windows({win(200, 200, 300, 300, 1)});
    int waited = 0;
    do {
        rig.h.step();
        ++waited;
    } while (rig.effect.rebuild_pending);
    EXPECT_EQ(rig.target_at(344, 344), before);
    EXPECT_EQ(waited, 13);  // the first step after more than 0.4 s
}

// ---- Webs ----

struct WebSpot {
    float x, y, dir_x;
};

std::vector<WebSpot> spots(const MistEffect& m) {
    std::vector<WebSpot> out;
    for (const Web& w : m.webs) out.push_back({w.x, w.y, w.dir_x});
    return out;
}

TEST(MistWebs, CornersTable) {
    // 1000 × 800: the floor always gives the two bottom corners of the screen.
    const WebSpot right{1000, 800, -1}, left{0, 800, 1};
    const WindowRect ledge = win(100, 400, 300, 200, 1);  // top piece 100..400 at y 400
    struct Case {
        const char* name;
        std::vector<WindowRect> windows;
        std::optional<Rect> dock;
        float scale;
        std::vector<WebSpot> expect;
    };
    const Case cases[] = {
        {"empty screen: the bottom corners", {}, {}, 1, {right, left}},
        {"right end meets a taller window", {win(400, 300, 300, 400, 2), ledge}, {}, 1, {{400, 400, -1}, right, left}},
        {"rises only 20 px", {win(400, 380, 300, 320, 2), ledge}, {}, 1, {right, left}},
        {"rises 31 px", {win(400, 369, 300, 331, 2), ledge}, {}, 1, {{400, 400, -1}, right, left}},
        {"its bottom 3 px above the ledge", {win(400, 300, 300, 97, 2), ledge}, {}, 1, {right, left}},
        {"its bottom 2 px above the ledge", {win(400, 300, 300, 98, 2), ledge}, {}, 1, {{400, 400, -1}, right, left}},
        {"edge 3 px away", {win(403, 300, 300, 400, 2), ledge}, {}, 1, {{400, 400, -1}, right, left}},
        {"edge 4 px away", {win(404, 300, 300, 400, 2), ledge}, {}, 1, {right, left}},
        {"left end meets a taller window",
         {win(100, 300, 300, 400, 2), win(400, 400, 300, 200, 1)},
         {},
         1,
         {{400, 400, 1}, right, left}},
        {"a bottom Dock rises from the floor",
         {},
         Rect{300, 740, 400, 60},
         1,
         {{300, 800, -1}, left, right, {700, 800, 1}}},
        {"scale 2 doubles the heights", {win(400, 360, 300, 340, 2), ledge}, {}, 2, {right, left}},
    };
    for (const Case& c : cases) {
        Rig rig(0.65f, c.windows, 1000, 800, c.scale, c.dock);
        const std::vector<WebSpot> got = spots(rig.effect);
        ASSERT_EQ(got.size(), c.expect.size()) << c.name;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].x, c.expect[i].x) << c.name << " web " << i;
            EXPECT_EQ(got[i].y, c.expect[i].y) << c.name << " web " << i;
            EXPECT_EQ(got[i].dir_x, c.expect[i].dir_x) << c.name << " web " << i;
        }
        for (const Web& w : rig.effect.webs) {
            EXPECT_EQ(w.dir_y, -1.0f);
            EXPECT_GE(w.size, 42.0f * c.scale);
            EXPECT_LT(w.size, 62.0f * c.scale);
            EXPECT_GE(w.progress, 0.3f);  // the first webs are partly woven
            EXPECT_LT(w.progress, 0.8f);
        }
    }
}

TEST(MistWebs, MovedCornerKeepsItsWebOnTheSameSixPixelStep) {
    // The corner starts at (400, 400): key (67, 67), since 400 / 6 = 66.67.
    struct Case {
        float dx, dy;
        bool replaced;
    };
    const Case cases[] = {
        {1, 0, false},  {4, 0, false},  {5, 0, true},  // 405 / 6 = 67.5 rounds away to 68
        {-1, 0, false},                                // 399 / 6 = 66.5 rounds away to 67
        {-2, 0, true},  {0, 3, false},  {0, 5, true},  {0, -2, true},
    };
    for (const Case& c : cases) {
        Rig rig(0.65f, {win(400, 300, 300, 400, 2), win(100, 400, 300, 200, 1)});
        rig.settle();
        Web& before = rig.effect.webs.front();
        ASSERT_EQ(before.x, 400.0f);
        before.progress = 0.5f;
        before.tear = 0.25f;
        const float seed = before.seed;
        const float size = before.size;
        rig.effect.mist_particles.clear();

        rig.h.windows({win(400 + c.dx, 300 + c.dy, 300, 400, 2), win(100 + c.dx, 400 + c.dy, 300, 200, 1)});
        rig.h.step();

        const auto it = std::find_if(rig.effect.webs.begin(), rig.effect.webs.end(),
                                     [](const Web& w) { return w.y < 700 && w.dir_x < 0; });
        ASSERT_NE(it, rig.effect.webs.end()) << c.dx << "," << c.dy;
        ASSERT_EQ(rig.effect.webs.size(), 3u);
        if (c.replaced) {
            EXPECT_EQ(it->x, 400 + c.dx);
            EXPECT_EQ(it->y, 400 + c.dy);
            EXPECT_NEAR(it->progress, kStep / (90 - 40 * 0.65f), 1e-6f);  // unwoven, one step of weaving
            EXPECT_EQ(it->tear, 0.0f);
            // The old web shed six dew drops around 0.4 × size into it.
            ASSERT_EQ(rig.particles_of(Shape::Droplet), 6u) << c.dx << "," << c.dy;
            for (const MistParticle& p : rig.effect.mist_particles) {
                if (p.shape != Shape::Droplet) continue;
                EXPECT_NEAR(p.x, 400 - 0.4f * size, 14.0f);
                EXPECT_NEAR(p.y, 400 - 0.4f * size, 15.0f);
            }
        } else {
            EXPECT_EQ(it->x, 400.0f);  // the web keeps its corner
            EXPECT_EQ(it->seed, seed);
            EXPECT_EQ(it->tear, 0.25f);
            EXPECT_GT(it->progress, 0.5f);
            EXPECT_EQ(rig.particles_of(Shape::Droplet), 0u) << c.dx << "," << c.dy;
        }
    }
}

TEST(MistWebs, FastCursorTearsAndCalmMends) {
    Rig rig;
    rig.settle();
    const Web& web = rig.effect.webs[1];  // bottom-left corner, opening up and right
    ASSERT_EQ(web.x, 0.0f);
    ASSERT_LT(web.size, 62.0f);
    // A slow cursor in the web does nothing.
    for (int i = 0; i < 10; ++i) {
        rig.h.cursor(Vec2{10.0f + 0.5f * static_cast<float>(i), 790});
        rig.h.step();
    }
    EXPECT_EQ(web.tear, 0.0f);
    // Sweeping through it at 90 px/s tears it.
    for (int i = 0; i < 10; ++i) {
        rig.h.cursor(Vec2{5.0f + 3.0f * static_cast<float>(i), 790});
        rig.h.step();
    }
    const float torn = web.tear;
    EXPECT_NEAR(torn, 8 * 2.5f * kStep, 1e-4f);  // the first two steps are below 60 px/s
    EXPECT_EQ(web.calm, 0.0f);
    EXPECT_EQ(rig.effect.webs[0].tear, 0.0f);  // the other corner is untouched
    // The same fast sweep outside the web's quarter (below its ledge) does not
    // tear it; its calm counts from the last tear.
    for (int i = 0; i < 10; ++i) {
        rig.h.cursor(Vec2{5.0f + 3.0f * static_cast<float>(i), 805});
        rig.h.step();
    }
    EXPECT_EQ(web.tear, torn);
    // Without a cursor it waits 3 s, then mends at 0.06 per second.
    rig.h.cursor(std::nullopt);
    rig.h.steps(78);
    EXPECT_EQ(web.tear, torn);
    rig.h.steps(72);
    EXPECT_NEAR(web.tear, torn - 0.06f * (160 * kStep - 3.0f), 3e-3f);
}

// ---- Mushrooms ----

TEST(MistMushrooms, LimitsFollowTheIntensity) {
    struct Case {
        float intensity;
        std::size_t first;  // reset's spawns
        std::size_t most;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Out of range and not-a-number intensities are clamped first.
    const Case cases[] = {{0.0f, 4, 6}, {0.65f, 7, 15}, {1.0f, 10, 20}, {1.5f, 10, 20}, {-0.5f, 4, 6}, {nan, 4, 6}};
    for (const Case& c : cases) {
        Rig rig(c.intensity);
        EXPECT_EQ(rig.effect.mushrooms.size(), c.first) << c.intensity;
        for (const Mushroom& m : rig.effect.mushrooms) {
            EXPECT_EQ(m.surface, kFloorSurface);  // an empty screen has only the floor
            EXPECT_GE(m.growth, 0.5f * m.size);   // the first ones are half grown or more
            EXPECT_GE(m.x(), 14.0f);
            EXPECT_LE(m.x(), 986.0f);
        }
        for (int i = 0; i < 40; ++i) rig.effect.spawn_mushroom(rig.scene(), false);
        EXPECT_EQ(rig.effect.mushrooms.size(), c.most) << c.intensity;
        EXPECT_EQ(rig.effect.mushrooms.back().growth, 0.0f);  // later ones start from nothing
    }
}

TEST(MistMushrooms, NoLedgeLongEnoughNoMushroom) {
    // A 40-px screen: the floor piece is not longer than 40 px.
    Rig rig(1.0f, {}, 40, 800);
    EXPECT_TRUE(rig.effect.mushrooms.empty());
}

TEST(MistMushrooms, FallWhenTheirLedgeChanges) {
    const WindowRect ledge = win(200, 300, 500, 200, 1);
    struct Case {
        const char* name;
        std::vector<WindowRect> windows;
        bool falls;
    };
    const Case cases[] = {
        {"moved by 1 px", {win(201, 300, 500, 200, 1)}, true},
        {"moved by 0.4 px", {win(200.4f, 300, 500, 200, 1)}, false},
        {"resized", {win(200, 300, 500, 201, 1)}, true},
        {"closed", {}, true},
        {"covered by a window in front", {win(400, 250, 200, 300, 2), ledge}, true},
        {"a window in front elsewhere", {win(800, 100, 100, 100, 2), ledge}, false},
        {"only the order changed", {ledge, win(800, 100, 100, 100, 2)}, false},
    };
    for (const Case& c : cases) {
        Rig rig(0.65f, {ledge, win(800, 100, 100, 100, 2)});
        rig.settle();
        rig.effect.mushrooms.clear();
        rig.effect.mushroom_timer = 1000;
        rig.plant(1, 450, 10, 42);
        rig.plant(kFloorSurface, 100, 10, 7);
        rig.effect.mist_particles.clear();

        rig.h.windows(c.windows);
        rig.h.step();

        ASSERT_EQ(rig.effect.mushrooms.size(), c.falls ? 1u : 2u) << c.name;
        EXPECT_EQ(rig.effect.mushrooms.front().surface, c.falls ? kFloorSurface : 1) << c.name;
        ASSERT_EQ(rig.particles_of(Shape::Mushroom), c.falls ? 1u : 0u) << c.name;
        if (c.falls) {
            const MistParticle& p = rig.effect.mist_particles.front();
            EXPECT_EQ(p.color[0], 42.0f);  // the seed travels with it
            EXPECT_EQ(p.size, 10.0f);
            EXPECT_EQ(p.layer, kBehindEverything);
            EXPECT_NEAR(p.y, 290 + (-40 + 700 * kStep) * kStep, 1e-3f);  // tossed up, then gravity
        }
    }
}

TEST(MistMushrooms, SporesFromWiltingAndFromATouch) {
    Rig rig(0.65f, {win(200, 300, 500, 200, 1)});
    rig.settle();
    rig.effect.mushrooms.clear();
    rig.effect.mushroom_timer = 1000;
    rig.effect.mist_particles.clear();

    // Wilting: past its life it shrinks and puffs away at 15 % of its size.
    Mushroom& old = rig.plant(1, 300, 12 * 0.15f + 0.05f);
    old.age = old.life = 100;
    rig.h.step();
    EXPECT_TRUE(rig.effect.mushrooms.empty());
    ASSERT_EQ(rig.particles_of(Shape::Flake), 6u);
    for (const MistParticle& p : rig.effect.mist_particles) {
        EXPECT_EQ(p.layer, 1.0f);  // drawn on its window: index 0, layer 1
        EXPECT_LT(p.vy, 0.0f);     // spores rise
    }

    // A fast cursor at the head shakes out spores once; the mushroom stays.
    rig.effect.mist_particles.clear();
    Mushroom& m = rig.plant(1, 450, 10);
    rig.h.cursor(Vec2{440, 290});
    rig.h.cursor(Vec2{450, 290});  // 300 px/s, on the head
    rig.h.step();
    ASSERT_EQ(rig.effect.mushrooms.size(), 1u);
    EXPECT_NEAR(m.shake, 1.0f, 1e-6f);
    EXPECT_EQ(rig.particles_of(Shape::Flake), 6u);
    rig.h.cursor(Vec2{460, 290});
    rig.h.step();
    EXPECT_EQ(rig.particles_of(Shape::Flake), 6u);  // still shaking: no second puff
}

// ---- Spiders ----

TEST(MistSpiders, FollowTheirWindowAndSwing) {
    const WindowRect home = win(300, 100, 400, 200, 9);  // bottom edge at y 300
    struct Case {
        const char* name;
        std::vector<WindowRect> windows;
        bool stays;
        float angle_sign;  // sign of the swing after one step, 0 for none
    };
    const Case cases[] = {
        {"moved right", {win(330, 100, 400, 200, 9)}, true, -1},
        {"moved left", {win(270, 100, 400, 200, 9)}, true, 1},
        {"moved down", {win(300, 150, 400, 200, 9)}, true, 0},
        {"resized", {win(300, 100, 401, 200, 9)}, false, 0},
        {"closed", {}, false, 0},
    };
    for (const Case& c : cases) {
        Rig rig(0.0f, {home});  // intensity 0 with one bottom: no spider of its own
        rig.settle();
        rig.hang(9, 200, 60);
        rig.h.windows(c.windows);
        rig.h.step();
        ASSERT_EQ(rig.effect.spiders.size(), c.stays ? 1u : 0u) << c.name;
        if (!c.stays) continue;
        const Spider& sp = rig.effect.spiders.front();
        const WindowRect& now = c.windows.front();
        EXPECT_EQ(sp.anchor().x, now.x + 200) << c.name;
        EXPECT_EQ(sp.anchor().y, now.y + now.h) << c.name;
        if (c.angle_sign == 0) {
            EXPECT_EQ(sp.angle, 0.0f) << c.name;
        } else {
            EXPECT_GT(sp.angle * c.angle_sign, 0.0f) << c.name;
            // It swings back through the vertical and stays within its limits.
            bool crossed = false;
            for (int i = 0; i < 60; ++i) {
                rig.h.step();
                crossed = crossed || sp.angle * c.angle_sign < 0.0f;
                ASSERT_LE(std::fabs(sp.angle), 1.2f);
            }
            EXPECT_TRUE(crossed) << c.name;
        }
    }
}

TEST(MistSpiders, ClimbAwayFromTheCursorAndFromAHiddenEdge) {
    const WindowRect home = win(300, 100, 400, 200, 9);
    Rig rig(0.0f, {home});
    rig.settle();
    const Spider& sp = rig.hang(9, 200, 60);
    // The cursor at the body: it climbs at 160 px/s.
    rig.h.cursor(Vec2{500, 360});
    rig.h.step();
    EXPECT_NEAR(sp.length, 60 - 160 * kStep, 1e-4f);
    rig.h.cursor(std::nullopt);
    rig.h.step();
    EXPECT_NEAR(sp.length, 60 - 160 * kStep + 18 * kStep, 1e-4f);  // back down toward its target

    // A window in front hides its anchor: it climbs back and leaves.
    rig.h.windows({win(450, 280, 100, 100, 10), home});
    rig.h.step();
    EXPECT_EQ(sp.target, 0.0f);
    // (The scene now has two bottoms, so another spider may come later.)
    int steps = 0;
    while (!rig.effect.spiders.empty() && steps < 200) {
        rig.h.step();
        ++steps;
    }
    EXPECT_EQ(steps, 91);  // 54.7 px at 0.6 px a step
}

TEST(MistSpiders, HowManyHang) {
    struct Case {
        int windows;
        float intensity;
        std::size_t wanted;  // round(min(bottoms, 3) × (0.4 + 0.6 × intensity))
    };
    const Case cases[] = {
        {0, 1.0f, 0},  {1, 0.0f, 0},   {2, 0.0f, 1}, {3, 0.0f, 1},
        {1, 1.0f, 1},  {5, 1.0f, 3},   {1, 0.25f, 1},
    };
    for (const Case& c : cases) {
        std::vector<WindowRect> list;
        for (int i = 0; i < c.windows; ++i) {
            list.push_back(win(50.0f + static_cast<float>(180 * i), 100, 150, 100, static_cast<std::uint64_t>(1 + i)));
        }
        Rig rig(c.intensity, list);
        std::size_t most = 0;
        for (int i = 0; i < 30 * 200; ++i) {
            rig.h.step();
            ASSERT_LE(rig.effect.spiders.size(), c.wanted) << c.windows << " " << c.intensity;
            most = std::max(most, rig.effect.spiders.size());
        }
        EXPECT_EQ(most, c.wanted) << c.windows << " " << c.intensity;
        for (const Spider& sp : rig.effect.spiders) {
            EXPECT_GE(sp.anchor().x, sp.rect.x + 30);
            EXPECT_LE(sp.anchor().x, sp.rect.x + sp.rect.w - 30);
        }
    }
}

// ---- Hedgehog ----

TEST(MistHedgehog, ComesByItselfAfterSeventySeconds) {
    Rig rig;
    rig.h.steps(30 * 70 - 10);
    EXPECT_FALSE(rig.effect.hedgehog);
    rig.h.steps(20);
    ASSERT_TRUE(rig.effect.hedgehog);
    EXPECT_GE(rig.effect.hedgehog_timer, 120.0f);
}

TEST(MistHedgehog, SpecialTwiceWhileWalkingBringsExactlyOneMore) {
    Rig rig;
    EXPECT_TRUE(rig.effect.special());
    rig.h.step();
    ASSERT_TRUE(rig.effect.hedgehog);
    rig.effect.special();
    rig.effect.special();
    int arrivals = 1;
    int left_at = -1;
    bool was_there = true;
    for (int i = 1; i < 30 * 100; ++i) {  // less than the 120 s before one comes by itself
        rig.h.step();
        const bool there = rig.effect.hedgehog.has_value();
        if (there && !was_there) {
            ++arrivals;
            EXPECT_EQ(i, left_at + 1);  // the step right after the first has left
        }
        if (!there && was_there && left_at < 0) left_at = i;
        was_there = there;
    }
    EXPECT_EQ(arrivals, 2);
    EXPECT_FALSE(rig.effect.hedgehog_requested);
}

TEST(MistHedgehog, EatsTheMushroomsOnTheFloorOnly) {
    Rig rig(1.0f, {win(300, 400, 300, 200, 1)});
    rig.effect.mushroom_timer = 1000;
    for (Mushroom& m : rig.effect.mushrooms) m.life = 1.0e6f;
    const auto on = [&](std::int64_t id) {
        return std::count_if(rig.effect.mushrooms.begin(), rig.effect.mushrooms.end(),
                             [&](const Mushroom& m) { return m.surface == id; });
    };
    const auto window_ones = on(1);
    ASSERT_GT(on(kFloorSurface), 0);
    rig.effect.special();
    float last_x = 0;
    bool spores_behind = false;
    do {
        const auto floor_before = on(kFloorSurface);
        rig.h.step();
        if (on(kFloorSurface) < floor_before) {
            spores_behind = std::any_of(rig.effect.mist_particles.begin(), rig.effect.mist_particles.end(),
                                        [](const MistParticle& p) {
                                            return p.shape == Shape::Flake &&
                                                   p.layer == kBehindEverything;
                                        });
        }
        if (rig.effect.hedgehog) last_x = rig.effect.hedgehog->x;
    } while (rig.effect.hedgehog);
    EXPECT_TRUE(last_x < -39 || last_x > 1039);
    EXPECT_EQ(on(kFloorSurface), 0);
    EXPECT_EQ(on(1), window_ones);
    EXPECT_TRUE(spores_behind);
}

// ---- Particles ----

TEST(MistParticles, CapsHold) {
    Rig rig;
    rig.effect.mist_particles.clear();
    rig.effect.spawn_dew(500, 100, 100);
    EXPECT_EQ(rig.effect.mist_particles.size(), MistEffect::kMaxParticles);
    rig.effect.spawn_spores(10, 100, 100, 1);
    EXPECT_EQ(rig.effect.mist_particles.size(), MistEffect::kMaxParticles);

    // Falling mushrooms need fewer than 160 particles.
    struct Case {
        std::size_t before;
        std::size_t after;
    };
    for (const Case c : {Case{160, 160}, Case{159, 160}, Case{10, 12}}) {
        Rig r(0.65f, {win(200, 300, 500, 200, 1)});
        r.settle();
        r.effect.mushrooms.clear();
        r.effect.mushroom_timer = 1000;
        r.plant(1, 300);
        r.plant(1, 500);
        r.effect.mist_particles.clear();
        r.effect.spawn_spores(static_cast<int>(c.before), 100, 100, 1);
        r.h.windows({});
        r.h.step();
        EXPECT_EQ(r.effect.mist_particles.size(), c.after) << c.before;
        EXPECT_TRUE(r.effect.mushrooms.empty());
    }
}

TEST(MistParticles, DewFallsAndSporesDriftUp) {
    Rig rig;
    rig.effect.mist_particles.clear();
    rig.effect.spawn_dew(1, 500, 100);
    rig.effect.spawn_spores(1, 500, 100, 1);
    const MistParticle dew = rig.effect.mist_particles[0];
    const MistParticle spore = rig.effect.mist_particles[1];
    EXPECT_EQ(spore.x, 500.0f);
    EXPECT_LT(spore.vy, 0.0f);
    rig.h.step();
    const MistParticle& d = rig.effect.mist_particles[0];
    const MistParticle& s = rig.effect.mist_particles[1];
    EXPECT_NEAR(d.vy, dew.vy + 700 * kStep, 1e-3f);
    EXPECT_NEAR(s.vy, spore.vy * std::exp(-0.8f * kStep), 1e-4f);
    EXPECT_NEAR(d.life, dew.life - kStep, 1e-6f);
    // Both are gone once their lives run out.
    rig.h.steps(30 * 3);
    EXPECT_EQ(rig.particles_of(Shape::Droplet) + rig.particles_of(Shape::Flake), 0u);
}

// ---- Density field ----

TEST(MistField, DriftMovesDensityToTheRight) {
    Rig rig;
    rig.settle();
    MistEffect& m = rig.effect;
    const std::size_t cols = m.live.cols;
    // A band of mist two cells wide in every row, no target to relax toward
    // except at the left edge, where fresh mist enters.
    std::fill(m.target.begin(), m.target.end(), 0.0f);
    std::fill(m.live.values.begin(), m.live.values.end(), 0.0f);
    for (std::size_t r = 0; r < m.live.rows; ++r) {
        m.target[r * cols] = 0.5f;
        m.live.at(20, r) = 1.0f;
        m.live.at(21, r) = 1.0f;
    }
    const int steps = 30;
    rig.h.steps(steps);
    // Wind 12..26 px/s, each row at 0.7..1.3 times it, in 16-px cells.
    const float least = 0.7f * 12 * steps * kStep / 16;
    const float most = 1.3f * 26 * steps * kStep / 16;
    for (std::size_t r = 0; r < m.live.rows; ++r) {
        double mass = 0, moment = 0;
        for (std::size_t c = 5; c < cols; ++c) {
            mass += m.live.at(c, r);
            moment += m.live.at(c, r) * static_cast<double>(c);
        }
        const double shift = moment / mass - 20.5;
        EXPECT_GT(shift, least) << "row " << r;
        EXPECT_LT(shift, most) << "row " << r;
        EXPECT_GT(m.live.at(0, r), 0.1f) << "row " << r;  // fresh mist came in at the left
    }
}

TEST(MistField, CursorWipesOnlyNearIt) {
    // Two effects with the same seed; only one sees a resting cursor.
    Rig plain, wiped;
    plain.settle();
    wiped.settle();
    wiped.h.cursor(Vec2{500, 400});
    wiped.h.cursor(Vec2{500, 400});  // at rest: nothing is torn or shaken
    plain.h.step();
    wiped.h.step();
    const Grid& a = plain.effect.live;
    const Grid& b = wiped.effect.live;
    const float f = 7 * kStep;
    int touched = 0;
    for (std::size_t r = 0; r < a.rows; ++r) {
        for (std::size_t c = 0; c < a.cols; ++c) {
            const float dx = a.centre_x(c) - 500, dy = a.centre_y(r) - 400;
            const float d = std::sqrt(dx * dx + dy * dy);
            if (d < 120) {
                EXPECT_EQ(b.at(c, r), a.at(c, r) * (1.0f - f * (1.0f - d / 120)));
                ++touched;
            } else {
                EXPECT_EQ(b.at(c, r), a.at(c, r));
            }
        }
    }
    EXPECT_GT(touched, 150);
}

TEST(MistField, ClockKeepsRunningAfterWeeks) {
    Rig rig;
    const double start = 40.0 * 86400.0;  // a float clock would no longer move by 1/30 s
    rig.effect.time = start;
    rig.h.steps(300);
    EXPECT_NEAR(rig.effect.time - start, 300.0 * static_cast<double>(kStep), 1e-6);
}

// ---- Render ----

TEST(MistRender, InstancesInOrder) {
    Rig rig(0.0f, {win(300, 100, 400, 200, 7)});
    MistEffect& m = rig.effect;
    m.mushrooms.clear();
    m.mist_particles.clear();
    ASSERT_EQ(m.webs.size(), 2u);
    rig.plant(7, 500, 10, 42);
    rig.plant(7, 302, 10, 43);       // on the rounded corner: its head dips 4 px
    rig.plant(7, 600, 0.5f, 44);     // smaller than a pixel: not drawn
    rig.hang(7, 100, 30);
    rig.hang(7, 300, 0.5f);          // not yet down: not drawn
    m.hedgehog = Hedgehog{500, -1, 2};
    m.spawn_dew(1, 100, 100);
    m.spawn_spores(1, 200, 200, 1);

    Frame frame;
    rig.h.render(frame);
    const std::vector<Instance>& in = frame.instances;
    ASSERT_EQ(in.size(), 2u + 2 + 1 + 10 + 1 + 2);

    const Web& w = m.webs[0];  // bottom-right corner
    EXPECT_EQ(in[0].pos[0], 1000 - 0.5f * w.size);
    EXPECT_EQ(in[0].pos[1], 800 - 0.5f * w.size);
    EXPECT_EQ(in[0].size, 0.5f * w.size);
    EXPECT_EQ(in[0].color, (std::array<float, 4>{1, 1, 0, 0.9f}));
    EXPECT_EQ(in[0].shape, Shape::Web);
    EXPECT_EQ(in[0].aux, w.progress);
    EXPECT_EQ(in[1].color[0], 0.0f);  // bottom-left opens to the right

    EXPECT_EQ(in[2].pos[1], 100 - 10 + 1.0f);
    EXPECT_EQ(in[2].layer, 1.0f);
    EXPECT_EQ(in[2].seed, 42.0f);
    EXPECT_EQ(in[3].pos[1], 100 + 4 - 10 + 1.0f);
    EXPECT_EQ(in[3].shape, Shape::Mushroom);

    EXPECT_EQ(in[4].shape, Shape::Spider);
    EXPECT_EQ(in[4].pos, (std::array<float, 2>{400, 330}));
    EXPECT_EQ(in[4].aux, 30.0f);
    EXPECT_EQ(in[5].pos, (std::array<float, 2>{400, 300}));  // the thread starts at the anchor
    EXPECT_EQ(in[5].shape, Shape::Flake);
    EXPECT_EQ(in[14].pos, (std::array<float, 2>{400, 327}));

    EXPECT_EQ(in[15].shape, Shape::Hedgehog);
    EXPECT_EQ(in[15].pos, (std::array<float, 2>{500, 800 - 9.92f}));
    EXPECT_EQ(in[15].seed, -1.0f);
    EXPECT_EQ(in[15].aux, 2.0f);

    EXPECT_EQ(in[16].shape, Shape::Droplet);
    EXPECT_EQ(in[16].color, (std::array<float, 4>{0.85f, 0.93f, 1.0f, 0.8f}));
    EXPECT_EQ(in[17].layer, 1.0f);

    EXPECT_EQ(frame.params[0], 0.5f);
    EXPECT_EQ(frame.grid[0], unit_to_byte(m.live.values[0]));
    EXPECT_EQ(m.count(), 0u);
}

// ---- A scripted session ----

// Windows open, move, get dragged, resized, raised and closed, a Dock comes
// and goes, the cursor sweeps and leaves, the hedgehog is called: every step
// the state must stay finite and within its caps, and a second effect with
// the same seed must draw exactly the same frames.
TEST(MistSession, SixtySecondsOfWindows) {
    const float W = 2880, H = 1800, S = 2;
    Rig a(1.0f, {}, W, H, S), b(1.0f, {}, W, H, S);
    const std::size_t cells = a.effect.live.cols * a.effect.live.rows;
    std::vector<WindowRect> list = {win(200, 300, 900, 600, 1), win(1300, 500, 800, 700, 2),
                                    win(600, 1100, 1000, 500, 3)};
    std::optional<Rect> dock;
    Frame fa, fb;
    const auto finite = [](float v) { return std::isfinite(v); };
    // What the session went through, so that it is known to reach the caps.
    std::size_t most_particles = 0, most_spiders = 0, most_webs = 0;
    int hedgehog_steps = 0;

    for (int i = 0; i < 60 * 30; ++i) {
        const float t = static_cast<float>(i) * kStep;
        bool changed = false;
        if (i % 60 == 0 && list.size() < 15) {  // a new window every 2 s, past the 12 that shape the mist
            const float k = static_cast<float>(list.size());
            list.push_back(win(100 + 170 * k, 150 + 80 * k, 500, 400, 10 + list.size()));
            changed = true;
        }
        if (t >= 10 && t < 20) {  // a window dragged across the screen
            list[0].x += 4;
            list[0].y += (i % 2) ? 1.5f : -1.0f;
            changed = true;
        }
        if (i == 25 * 30) list[1].h += 120, changed = true;
        if (i == 30 * 30) list.erase(list.begin() + 2), changed = true;
        if (i == 35 * 30) dock = Rect{600, 1650, 1700, 150}, changed = true;
        if (i == 45 * 30) dock = Rect{400, 1650, 2100, 150}, changed = true;
        if (i >= 40 * 30 && i < 50 * 30 && i % 45 == 0) {
            std::rotate(list.begin(), list.begin() + 1, list.end());  // raise the one at the back
            changed = true;
        }
        if (i == 55 * 30) dock.reset(), changed = true;
        if (changed) {
            a.h.windows(list, dock);
            b.h.windows(list, dock);
        }
        if (i == 5 * 30 || i == 15 * 30 || i == 16 * 30) {
            a.effect.special();
            b.effect.special();
        }
        if (i == 40 * 30) {
            a.effect.set_intensity(0.3f);
            b.effect.set_intensity(0.3f);
        }
        std::optional<Vec2> cursor;
        if (t < 50 || t > 55) cursor = Vec2{W / 2 + 1200 * std::sin(1.3f * t), H / 2 + 800 * std::sin(2.1f * t)};
        a.h.cursor(cursor);
        b.h.cursor(cursor);
        a.h.step();
        b.h.step();
        a.h.render(fa);
        b.h.render(fb);

        const MistEffect& m = a.effect;
        ASSERT_EQ(m.live.values.size(), cells);
        ASSERT_EQ(m.target.size(), cells);
        ASSERT_EQ(m.scratch.size(), cells);
        for (float v : m.live.values) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "step " << i;
        for (float v : m.target) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "step " << i;
        ASSERT_LE(m.mist_particles.size(), MistEffect::kMaxParticles);
        ASSERT_LE(m.spiders.size(), MistEffect::kMaxSpiders);
        ASSERT_LE(m.mushrooms.size(), 20u);
        ASSERT_EQ(m.count(), 0u);
        for (const MistParticle& p : m.mist_particles) {
            ASSERT_TRUE(finite(p.x) && finite(p.y) && finite(p.vx) && finite(p.vy) && p.life > 0) << i;
        }
        for (const Spider& sp : m.spiders) {
            ASSERT_TRUE(finite(sp.length) && finite(sp.spin) && std::fabs(sp.angle) <= 1.2f) << i;
        }
        for (const Web& w : m.webs) ASSERT_TRUE(clamp01(w.progress) == w.progress && clamp01(w.tear) == w.tear);
        for (const Mushroom& mu : m.mushrooms) ASSERT_TRUE(finite(mu.growth) && mu.growth <= mu.size);

        most_particles = std::max(most_particles, m.mist_particles.size());
        most_spiders = std::max(most_spiders, m.spiders.size());
        most_webs = std::max(most_webs, m.webs.size());
        hedgehog_steps += m.hedgehog.has_value();

        ASSERT_EQ(fa.grid.size(), cells);
        for (const Instance& in : fa.instances) {
            ASSERT_TRUE(finite(in.pos[0]) && finite(in.pos[1]) && finite(in.size) && finite(in.rot)) << i;
        }
        ASSERT_EQ(fa.instances.size(), fb.instances.size()) << "step " << i;
        ASSERT_EQ(std::memcmp(fa.instances.data(), fb.instances.data(), fa.instances.size() * sizeof(Instance)), 0)
            << "step " << i;
        ASSERT_EQ(fa.grid, fb.grid) << "step " << i;
    }
    EXPECT_GT(most_particles, 100u);
    EXPECT_EQ(most_spiders, MistEffect::kMaxSpiders);
    EXPECT_GT(most_webs, 2u);
    EXPECT_GT(hedgehog_steps, 0);
}

}  // namespace
}  // namespace zuvano
