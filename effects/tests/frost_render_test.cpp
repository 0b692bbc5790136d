// The Frost picture: the frost grid, the parameters and the sprites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frost_rig.hpp"

namespace zuvano {
namespace {

using testing::FrostRig;
using testing::window;

TEST(FrostRender, GridBytesModeAndParams) {
    FrostRig rig(48, 16, 1);  // 6 × 2 cells
    rig.start();
    rig.effect.set_intensity(0.5f);
    struct Case {
        float value;
        std::uint8_t byte;
    };
    const Case cases[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {0, 0}, {1, 255}, {NAN, 0}, {0.25f, 64}};
    ASSERT_EQ(rig.effect.live.values.size(), 12u);
    std::fill(rig.effect.live.values.begin(), rig.effect.live.values.end(), 0.0f);
    for (std::size_t i = 0; i < std::size(cases); ++i) rig.effect.live.values[i] = cases[i].value;
    Frame frame;
    rig.h.render(frame);
    EXPECT_EQ(frame.mode, FrameMode::Frost);
    EXPECT_EQ(frame.grid_cols, 6u);
    EXPECT_EQ(frame.grid_rows, 2u);
    ASSERT_EQ(frame.grid.size(), 12u);
    for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(frame.grid[i], cases[i].byte) << cases[i].value;
    EXPECT_FLOAT_EQ(frame.params[0], 0.45f * 0.5f + 0.55f);
    EXPECT_EQ(frame.params[1], 8.0f);
    for (std::size_t i = 2; i < 8; ++i) EXPECT_EQ(frame.params[i], 0.0f);
}

// A scene with one of every sprite kind: snow on the Dock, on two windows
// and on the floor, an icicle, a flake, a clump, a puff, a running snowplow
// with a heap, a drop and a shard.
struct EveryKind {
    FrostRig rig{1600, 1000, 1};

    EveryKind() {
        const Rect dock{400, 900, 800, 100};
        rig.start({window(1, 100, 100, 400, 300), window(2, 700, 200, 500, 300)}, dock);
        rig.quiet_snow();
        rig.h.step();  // caps for every top
        for (auto& [id, cap] : rig.effect.caps.by_id) std::fill(cap.slots.begin(), cap.slots.end(), 8.0f);
        FrostEffect& f = rig.effect;
        Icicle ice;
        ice.owner = rig.scene().windows[1].rect();
        ice.id = 2;
        ice.x_offset = 100;
        ice.length = 10;
        ice.max_length = 10;
        ice.seed = 42;
        f.icicles = {ice};
        f.flakes = {Flake{50, 50, 0, 30, 3, 17}};
        Clump clump;
        clump.x = 60;
        clump.size = 3;
        clump.life = 0.25f;
        clump.life0 = 4;
        clump.layer = 2;
        f.clumps = {clump};
        PlowPuff puff;
        puff.size = 3;
        puff.life = 0.8f;
        puff.life0 = 1.6f;
        puff.layer = kBehindEverything;
        f.puffs = {puff};
        f.plow = Plow{300, 1, 115, 800, 0};
        Drop drop;
        drop.size = 2.2f;
        drop.life = 0.6f;
        drop.life0 = 1.2f;
        drop.layer = kBehindEverything;
        f.drops = {drop};
        Shard shard;
        shard.size = 4;
        shard.rot = 0.5f;
        shard.life = 3;
        shard.life0 = 1.5f;
        shard.layer = 1;
        f.shards = {shard};
    }
};

TEST(FrostRender, InstancesInOrderWithTheirLayers) {
    EveryKind scene;
    Frame frame;
    scene.rig.h.render(frame);
    // Groups in drawing order: shape, layer, and whether several may come.
    struct Group {
        Shape shape;
        std::vector<float> layers;  // the layers seen, in order of first sight
    };
    std::vector<Group> groups;
    for (const Instance& i : frame.instances) {
        const Shape shape = i.shape;
        if (groups.empty() || groups.back().shape != shape) groups.push_back({shape, {}});
        auto& layers = groups.back().layers;
        if (std::find(layers.begin(), layers.end(), i.layer) == layers.end()) layers.push_back(i.layer);
    }
    // Snow segments (Dock 0, window 1 → 1, window 2 → 2, floor behind all;
    // caps in id order), the icicle of window 2, flake, clump and puff
    // (three flakes shapes in a row), the heap, the plow, the drop, the shard.
    const std::vector<Group> expect = {
        {Shape::SnowSegment, {kBehindEverything, 0, 1, 2}},
        {Shape::Icicle, {2}},
        {Shape::Flake, {kBehindEverything, 2}},
        {Shape::Crust, {kBehindEverything}},
        {Shape::Plow, {kBehindEverything}},
        {Shape::Droplet, {kBehindEverything}},
        {Shape::Shard, {1}},
    };
    ASSERT_EQ(groups.size(), expect.size());
    for (std::size_t g = 0; g < expect.size(); ++g) {
        EXPECT_EQ(groups[g].shape, expect[g].shape) << g;
        EXPECT_EQ(groups[g].layers, expect[g].layers) << g;
    }
    // The flake, clump and puff in that order, told apart by their colours.
    const auto flakes = std::find_if(frame.instances.begin(), frame.instances.end(),
                                     [](const Instance& i) { return i.shape == Shape::Flake; });
    ASSERT_LE(flakes + 3, frame.instances.end());
    EXPECT_EQ(flakes[0].color, (std::array<float, 4>{1, 1, 1, 0.92f}));
    EXPECT_EQ(flakes[0].seed, 17.0f);
    EXPECT_FLOAT_EQ(flakes[1].color[3], 0.5f * 0.95f);
    EXPECT_EQ(flakes[1].seed, 124.0f);
    EXPECT_FLOAT_EQ(flakes[2].color[3], 0.5f * 0.45f);
    const Instance& shard = frame.instances.back();
    EXPECT_FLOAT_EQ(shard.color[3], 0.9f);  // life above life0 is clamped
    EXPECT_EQ(shard.rot, 0.5f);
    const Instance& drop = frame.instances[frame.instances.size() - 2];
    EXPECT_FLOAT_EQ(drop.color[3], 0.4f);
    const Instance& plow = frame.instances[frame.instances.size() - 3];
    EXPECT_EQ(plow.pos, (std::array<float, 2>{300, 980}));
    EXPECT_EQ(plow.size, 19.0f);
    EXPECT_EQ(plow.seed, 1.0f);
    // Render changes nothing in the effect.
    Frame again;
    scene.rig.h.render(again);
    EXPECT_EQ(std::memcmp(frame.instances.data(), again.instances.data(), frame.instances.size() * sizeof(Instance)), 0);
}

TEST(FrostRender, HeapPilesInFrontOfTheBlade) {
    EveryKind scene;
    Frame frame;
    scene.rig.h.render(frame);
    // carried 800 px²: T = 20 px, 1.8 × T = 36 px of heap in 6 px steps.
    std::vector<const Instance*> heap;
    for (const Instance& i : frame.instances) {
        if (i.shape == Shape::Crust) heap.push_back(&i);
    }
    ASSERT_EQ(heap.size(), 6u);
    EXPECT_FLOAT_EQ(heap[0]->pos[0], 300 + 0.92f * 36);
    EXPECT_FLOAT_EQ(heap[0]->pos[1], 1000 - 10);
    for (std::size_t k = 1; k < heap.size(); ++k) {
        EXPECT_GT(heap[k]->pos[0], heap[k - 1]->pos[0]);  // ahead of the blade, moving right
        EXPECT_LT(heap[k]->size, heap[k - 1]->size);      // lower further ahead
    }
}

TEST(FrostRender, SnowSegmentsOnlyWhereTheTopIsVisible) {
    struct Case {
        const char* name;
        std::vector<WindowRect> windows;
        float hidden_from, hidden_to;  // x range of window 2's top that is hidden
    };
    const Case cases[] = {
        {"front window over the middle", {window(1, 500, 100, 300, 500), window(2, 300, 300, 800, 300)}, 500, 800},
        {"front window over the left end", {window(1, 200, 200, 300, 500), window(2, 300, 300, 800, 300)}, 300, 500},
        {"nothing hidden", {window(2, 300, 300, 800, 300)}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FrostRig rig(1600, 1000, 1);
        rig.start(c.windows);
        rig.quiet_snow();
        rig.h.step();
        Cap& cap = *rig.effect.caps.find(2);
        std::fill(cap.slots.begin(), cap.slots.end(), 10.0f);
        Frame frame;
        rig.h.render(frame);
        std::size_t drawn = 0;
        const float layer = static_cast<float>(c.windows.size());  // window 2 is the last
        for (const Instance& i : frame.instances) {
            if (i.shape != Shape::SnowSegment || i.layer != layer) continue;
            ++drawn;
            // A segment spans one slot either side of its centre; a slot on
            // the hidden stretch has no snow, so no segment lies wholly on it.
            EXPECT_FALSE(i.pos[0] - 3 > c.hidden_from && i.pos[0] + 3 < c.hidden_to) << i.pos[0];
            for (float f : i.color) {
                ASSERT_TRUE(std::isfinite(f));
            }
            EXPECT_GT(i.size, 0.0f);
        }
        const float visible = 800 - (c.hidden_to - c.hidden_from);
        EXPECT_GE(static_cast<float>(drawn), visible / 6 - 4);
        EXPECT_LE(static_cast<float>(drawn), visible / 6 + 4);
    }
}

TEST(FrostOperations, SmallOperations) {
    FrostEffect f(1, 2);
    EXPECT_EQ(f.kind(), EffectKind::Frost);
    struct Case {
        float given, stored;
    };
    const Case cases[] = {{0.3f, 0.3f}, {-1, 0}, {2, 1}, {NAN, 0}};
    for (const Case& c : cases) {
        f.set_intensity(c.given);
        EXPECT_EQ(f.intensity, c.stored) << c.given;
    }
    EXPECT_FALSE(f.plow_requested);
    EXPECT_TRUE(f.special());
    EXPECT_TRUE(f.plow_requested);
    f.shards.resize(3);
    f.clumps.resize(4);
    f.flakes.resize(50);
    f.drops.resize(5);
    EXPECT_EQ(f.count(), 7u);
}

}  // namespace
}  // namespace zuvano
