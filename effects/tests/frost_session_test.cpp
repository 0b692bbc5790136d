// Frost over a scripted window session: windows appear, are dragged fast,
// resized, moved slowly and closed while the cursor sweeps the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frost_rig.hpp"

namespace zuvano {
namespace {

using testing::FrostRig;
using testing::window;

// One step of the session at step `t`: changes the windows and the cursor as
// a user would, then steps the effect. The script repeats every 30 s.
void play(FrostRig& rig, int t) {
    const int s = t % 900;
    const float f = static_cast<float>(s);
    const WindowRect b = window(2, 1400, 700, 900, 600);
    const WindowRect c = window(3, 300, 1100, 700, 400);
    auto a_at = [](float x) { return window(1, x, 300, 1000, 700); };
    if (s == 0) rig.h.windows({a_at(200), b}, Rect{600, 1700, 1700, 100});
    if (s == 30) rig.h.windows({a_at(200), b, c}, Rect{600, 1700, 1700, 100});
    // A dragged at 2000 px/s to the right, then back more slowly.
    if (s > 60 && s <= 80) rig.h.windows({a_at(200 + (f - 60) * 66.7f), b, c}, Rect{600, 1700, 1700, 100});
    if (s > 80 && s <= 120) rig.h.windows({a_at(1534 - (f - 80) * 20), b, c}, Rect{600, 1700, 1700, 100});
    // B resized, C brought to the front.
    if (s == 150) rig.h.windows({c, a_at(734), window(2, 1400, 700, 700, 600)}, Rect{600, 1700, 1700, 100});
    // The cursor sweeps across the screen and back off it.
    if (s >= 200 && s < 260) rig.h.cursor(Vec2{100 + (f - 200) * 45, 600 + 300 * std::sin(f * 0.1f)});
    if (s == 260) rig.h.cursor(std::nullopt);
    // A closes; C moves slowly down.
    if (s == 300) rig.h.windows({c, window(2, 1400, 700, 700, 600)}, Rect{600, 1700, 1700, 100});
    if (s > 400 && s <= 450) rig.h.windows({window(3, 300, 1100 + (f - 400) * 2, 700, 400)}, std::nullopt);
    if (s == 500) rig.effect.special();
    // Fourteen windows at once: only the first twelve gather frost.
    if (s == 600) {
        std::vector<WindowRect> many;
        for (std::uint64_t i = 0; i < 14; ++i) {
            const float k = static_cast<float>(i);
            many.push_back(window(10 + i, 60 + 150 * k, 80 + 90 * k, 800, 500));
        }
        rig.h.windows(many, Rect{600, 1700, 1700, 100});
    }
    if (s == 800) rig.h.windows({}, std::nullopt);
    rig.h.step();
}

void expect_same_state(const FrostEffect& a, const FrostEffect& b) {
    EXPECT_EQ(a.rng.state, b.rng.state);
    EXPECT_EQ(a.live.values, b.live.values);
    EXPECT_EQ(a.target.values, b.target.values);
    EXPECT_EQ(a.band, b.band);
    EXPECT_EQ(a.delay, b.delay);
    EXPECT_EQ(a.shards, b.shards);
    EXPECT_EQ(a.flakes, b.flakes);
    EXPECT_EQ(a.clumps, b.clumps);
    EXPECT_EQ(a.puffs, b.puffs);
    EXPECT_EQ(a.icicles, b.icicles);
    EXPECT_EQ(a.drops, b.drops);
    EXPECT_EQ(a.plow, b.plow);
    EXPECT_EQ(a.caps, b.caps);
    EXPECT_EQ(a.time, b.time);
    EXPECT_EQ(a.step_count, b.step_count);
    EXPECT_EQ(a.flake_accumulator, b.flake_accumulator);
    EXPECT_EQ(a.plow_timer, b.plow_timer);
    EXPECT_EQ(a.since_rebuild, b.since_rebuild);
}

TEST(FrostSession, SameSeedSameScriptSameState) {
    FrostRig first(2880, 1800, 2, 0x1234'5678'9ABC'DEF0ull, 4242);
    FrostRig second(2880, 1800, 2, 0x1234'5678'9ABC'DEF0ull, 4242);
    FrostRig other(2880, 1800, 2, 0x0FED'CBA9'8765'4321ull, 4242);
    for (FrostRig* rig : {&first, &second, &other}) rig->start();
    for (int t = 0; t < 1000; ++t) {
        play(first, t);
        play(second, t);
        play(other, t);
    }
    expect_same_state(first.effect, second.effect);
    // The session really exercised the snow: caps, falling clumps, shards.
    EXPECT_GE(first.effect.caps.by_id.size(), 2u);
    EXPECT_GT(first.effect.flakes.size(), 0u);
    // Another seed gives another picture.
    EXPECT_NE(first.effect.flakes, other.effect.flakes);
}

// Sprite shapes the Frost effect draws.
bool frost_shape(Shape shape) {
    switch (shape) {
        case Shape::Shard:
        case Shape::Droplet:
        case Shape::Crust:
        case Shape::Icicle:
        case Shape::Flake:
        case Shape::Plow:
        case Shape::SnowSegment:
            return true;
        default:
            return false;
    }
}

TEST(FrostSession, SixtySecondsKeepEveryInvariant) {
    FrostRig rig(2880, 1800, 2, 99, 5);
    rig.start();
    Frame frame;
    std::size_t most_instances = 0;
    std::size_t most_shards = 0;
    std::size_t most_clumps = 0;
    bool plowed = false;
    for (int t = 0; t < 1800; ++t) {
        play(rig, t);
        rig.h.render(frame);
        const FrostEffect& f = rig.effect;
        ASSERT_EQ(frame.grid.size(), std::size_t{frame.grid_cols} * frame.grid_rows) << t;
        ASSERT_EQ(frame.grid_cols, f.live.cols);
        ASSERT_EQ(frame.grid_rows, f.live.rows);
        for (const Instance& i : frame.instances) {
            ASSERT_TRUE(frost_shape(i.shape)) << "step " << t << " shape " << std::uint32_t(i.shape);
            const float fields[] = {i.pos[0], i.pos[1], i.size, i.rot, i.color[0], i.color[1],
                                    i.color[2], i.color[3], i.seed, i.aux, i.layer};
            for (float v : fields) ASSERT_TRUE(std::isfinite(v)) << "step " << t << " shape " << std::uint32_t(i.shape);
            ASSERT_GT(i.size, 0.0f) << "step " << t << " shape " << std::uint32_t(i.shape);
            for (float c : i.color)
                ASSERT_TRUE(c >= 0.0f && c <= 1.0f) << "step " << t << " shape " << std::uint32_t(i.shape);
        }
        ASSERT_LE(f.shards.size(), kMaxShards);
        ASSERT_LE(f.clumps.size(), kMaxClumps);
        ASSERT_LE(f.flakes.size(), kMaxFlakes);
        ASSERT_LE(f.drops.size(), kMaxDrops);
        ASSERT_LE(f.puffs.size(), kMaxPuffs);
        for (const WindowRect& w : rig.scene().windows) {
            const std::size_t limit = static_cast<std::size_t>((f.intensity * 0.6f + 0.4f) * w.w / (34.0f * 2.0f));
            const auto mine = std::count_if(f.icicles.begin(), f.icicles.end(), [&](const Icicle& ice) {
                return ice.id == static_cast<std::int64_t>(w.id);
            });
            ASSERT_LE(static_cast<std::size_t>(mine), limit) << "step " << t;
        }
        for (float v : f.live.values) ASSERT_TRUE(v >= 0.0f && v <= 1.0f) << "step " << t;
        most_instances = std::max(most_instances, frame.instances.size());
        most_shards = std::max(most_shards, f.shards.size());
        most_clumps = std::max(most_clumps, f.clumps.size());
        plowed = plowed || f.plow.has_value();
    }
    // The session did what it set out to: things broke off and fell.
    EXPECT_GT(most_shards, 0u);
    EXPECT_GT(most_clumps, 0u);
    EXPECT_TRUE(plowed);
    EXPECT_GT(most_instances, 200u);
}

}  // namespace
}  // namespace zuvano
