// What the aurora's program runs on each tile, and what its tiles are made
// from, without a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames.hpp"
#include "rules/aurora_tiles.hpp"
#include "rules/pass_tiles.hpp"
#include "rules/wgsl_mirror.hpp"
#include "tile_cases.hpp"

namespace zuvano {
namespace {

using namespace testing;

// What each aurora tile runs: the occluders and window glows that can change
// its pixels, the curtains above 0.55 of the height (176 px here).
TEST(AuroraNeeds, OccludersGlowsAndCurtainsOnlyWhereTheyCount) {
    struct Case {
        const char* name;
        std::vector<Rect> occluders;
        std::vector<Rect> rects;
        float radius;
        PixelRect tile;
        AuroraNeeds needs;
    };
    const PixelRect sky{320, 64, 16, 16};  // pixel centres 320.5 to 335.5
    const Case cases[] = {
        {"nothing near", {Rect{}, {0, 200, 100, 100}}, {}, 0, sky, {0, 0, 1, 0}},
        {"an occluder's edge 2 px away", {{337.5f, 0, 50, 300}}, {}, 0, sky, {0, 0, 1, 0}},
        {"an occluder's edge 1 px away", {{336.5f, 0, 50, 300}}, {}, 0, sky, {1, 0, 1, 0}},
        {"an occluder over part of the tile", {Rect{}, {300, 70, 30, 30}}, {}, 0, sky, {2, 0, 1, 0}},
        {"an occluder without a size", {{0, 0, -4, 10}}, {}, 0, sky, {1, 0, 1, 0}},
        {"an occluder not a number", {{NAN, 0, 10, 10}}, {}, 0, sky, {1, 0, 1, 0}},
        {"the glow of a window below and a window far above",
         {},
         {{0, 200, 100, 50}, {600, 0, 40, 20}},
         0,
         sky,
         {0, 1, 1, 0}},
        {"a window whose glow ends 30 px below its top", {}, {{0, 33, 100, 50}}, 0, sky, {0, 0, 1, 0}},
        {"its rounded corners carry the glow lower", {}, {{0, 33, 100, 50}}, 10, sky, {0, 1, 1, 0}},
        {"below the curtains", {}, {}, 0, {320, 192, 16, 16}, {0, 0, 0, 0}},
        {"straddling their end", {}, {}, 0, {320, 168, 16, 16}, {0, 0, 1, 0}},
    };
    for (const Case& k : cases) {
        Frame f;
        f.mode = FrameMode::Aurora;
        f.occluders = k.occluders;
        f.rects = k.rects;
        f.corner_radius = k.radius;
        const AuroraNeeds got = aurora_needs(f, kArea, k.tile);
        EXPECT_EQ(got.occluders, k.needs.occluders) << k.name;
        EXPECT_EQ(got.glows, k.needs.glows) << k.name;
        EXPECT_EQ(got.curtains, k.needs.curtains) << k.name;
    }
}

// A star lights only 1.6 points round its centre: a tile in its cell away
// from there runs no star, one on the centre does, and nothing does below
// 0.7 of the height.
TEST(AuroraNeeds, StarsOnlyRoundTheirCentres) {
    const double cell = 26.0;
    // The first cell of the fourth row (78 to 104 px) surely holding a star, its centre as the program puts it.
    float cx = 0, cy = 3;
    while (hash21(cx, cy) < 0.9f) cx += 1.0f;
    const double x = (cx + hash21(cx + 3.1f, cy + 3.1f)) * cell;
    const double y = (cy + hash21(cx + 7.7f, cy + 7.7f)) * cell;
    const auto at = [](double px, double py) {
        return PixelRect{std::uint32_t(px) - 2, std::uint32_t(py) - 2, 4, 4};
    };
    Frame f;
    f.mode = FrameMode::Aurora;
    EXPECT_EQ(aurora_needs(f, kArea, at(x, y)).stars, 1u);
    // The farthest corner of the cell from the centre, at least 9 px away.
    const double far_x = x - cx * cell < cell / 2 ? (cx + 1) * cell - 3 : cx * cell + 3;
    const double far_y = y - cy * cell < cell / 2 ? (cy + 1) * cell - 3 : cy * cell + 3;
    EXPECT_EQ(aurora_needs(f, kArea, at(far_x, far_y)).stars, 0u) << far_x << ", " << far_y;
    EXPECT_EQ(aurora_needs(f, PassArea{640, 100, 640, 100, 1.0f}, at(x, y)).stars, 0u);  // 0.7 of it: 70 px
}

// The aurora's runs cover the very pixels of pass_tiles, and every tile of a
// run, along its rows and down its stacked rows, needs what the run says.
TEST(AuroraTiles, RunsCoverThePassAndShareTheirNeeds) {
    Frame f;
    f.mode = FrameMode::Aurora;
    f.occluders = {Rect{}, {100, 40, 200, 120}, {380, 150, 120, 100}};
    f.rects = {{100, 40, 200, 120}, {380, 150, 120, 100}};
    f.corner_radius = 8.0f;
    const std::vector<NeedsTile> runs = aurora_tiles(f, kArea);
    const std::vector<PixelRect> tiles = pass_tiles(f, GridView{}, kArea);
    std::vector<bool> drawn(std::size_t{kArea.w} * kArea.h), expected(drawn.size());
    const auto fill = [](std::vector<bool>& px, const PixelRect& r) {
        for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
            for (std::uint32_t x = r.x; x < r.x + r.w; ++x) px[std::size_t{y} * kArea.w + x] = true;
    };
    for (const PixelRect& t : tiles) fill(expected, t);
    std::size_t distinct = 0, stacked = 0;
    for (const NeedsTile& run : runs) {
        fill(drawn, run.rect);
        for (std::uint32_t y = run.rect.y; y < run.rect.y + run.rect.h; y += kPassTile) {
            for (std::uint32_t x = run.rect.x; x < run.rect.x + run.rect.w; x += kPassTile) {
                const PixelRect one{x, y, std::min(kPassTile, run.rect.x + run.rect.w - x),
                                    std::min(kPassTile, run.rect.y + run.rect.h - y)};
                EXPECT_EQ(aurora_needs(f, kArea, one), run.needs) << x << ", " << y;
            }
        }
        if (&run != runs.data() && !(run.needs == (&run)[-1].needs)) ++distinct;
        if (run.rect.h > kPassTile) ++stacked;
    }
    EXPECT_EQ(drawn, expected);
    EXPECT_GT(stacked, 3u);  // rows that need the same stacked
    EXPECT_GT(runs.size(), tiles.size());  // split where the needs change
    EXPECT_GT(distinct, 3u);
}

// The aurora's tiles are kept while the windows, the corner radius and the
// area stay: the clock, the cursor and the sprites leave the key alone.
TEST(AuroraTilesKey, FollowsTheWindowsAndTheAreaOnly) {
    Frame base;
    base.mode = FrameMode::Aurora;
    base.occluders = {Rect{}, {10, 20, 300, 200}};
    base.rects = {{10, 20, 300, 200}};
    base.corner_radius = 8.0f;
    AuroraTilesKey a, b;
    fill_aurora_key(base, kArea, a);
    const std::pair<const char*, std::function<void(Frame&, PassArea&)>> same[] = {
        {"the cursor", [](Frame& f, PassArea&) { f.params[2] = 400.0f; }},
        {"the intensity", [](Frame& f, PassArea&) { f.params[0] = 0.3f; }},
        {"the sprites", [](Frame& f, PassArea&) { f.instances.push_back(Instance{}); }},
    };
    const std::pair<const char*, std::function<void(Frame&, PassArea&)>> other[] = {
        {"a moved occluder", [](Frame& f, PassArea&) { f.occluders[1].x += 1.0f; }},
        {"a moved window", [](Frame& f, PassArea&) { f.rects[0].y -= 1.0f; }},
        {"another radius", [](Frame& f, PassArea&) { f.corner_radius = 9.0f; }},
        {"another scale", [](Frame&, PassArea& area) { area.scale = 2.0f; }},
        {"another viewport", [](Frame&, PassArea& area) { area.vw = 600; }},
    };
    const auto same_key = [&](const std::function<void(Frame&, PassArea&)>& change) {
        Frame f = base;
        PassArea area = kArea;
        change(f, area);
        fill_aurora_key(f, area, b);
        return a == b;
    };
    for (const auto& [name, change] : same) EXPECT_TRUE(same_key(change)) << name;
    for (const auto& [name, change] : other) EXPECT_FALSE(same_key(change)) << name;
}

}  // namespace
}  // namespace zuvano
