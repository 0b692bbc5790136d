// Where the full-screen passes are drawn and which program draws which
// sprites: the renderer's choices, without a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames.hpp"
#include "rules.hpp"
#include "shaders.hpp"

namespace zuvano {
namespace {

constexpr PassArea kArea{640, 320, 640, 320, 1.0f};

// A 20 × 10 grid of 32-pixel cells over kArea, every byte `fill` but one
// cell at (5, 3) of `spot`.
struct Grid {
    std::vector<std::uint8_t> bytes;
    GridView view() const { return {20, 10, bytes}; }
};
Grid grid(std::uint8_t fill, std::uint8_t spot = 0) {
    Grid g{std::vector<std::uint8_t>(200, fill)};
    g.bytes[3 * 20 + 5] = std::max(fill, spot);
    return g;
}

// A 32-pixel square, the size of one grid cell here.
PixelRect tile(std::uint32_t col, std::uint32_t row) { return {col * 32, row * 32, 32, 32}; }

TEST(TileMayDraw, GridPassesOnlyWhereTheGridReachesTheirThreshold) {
    struct Case {
        const char* name;
        FrameMode mode;
        Grid grid;
        PixelRect tile;
        bool draws;
    };
    const Case cases[] = {
        {"frost, no ice", FrameMode::Frost, grid(0), tile(5, 3), false},
        {"frost, ice just under 0.03 everywhere", FrameMode::Frost, grid(7), tile(5, 3), false},
        {"frost, ice of 0.03", FrameMode::Frost, grid(8), tile(5, 3), true},
        {"frost, on the one icy cell", FrameMode::Frost, grid(0, 255), tile(5, 3), true},
        {"frost, blended from the next cell", FrameMode::Frost, grid(0, 255), tile(6, 3), true},
        {"frost, two cells away", FrameMode::Frost, grid(0, 255), tile(7, 3), false},
        {"frost, the row above", FrameMode::Frost, grid(0, 255), tile(5, 2), true},
        {"frost, two rows below", FrameMode::Frost, grid(0, 255), tile(5, 5), false},
        {"frost, unknown grid", FrameMode::Frost, Grid{}, tile(0, 0), true},
        {"mist, density just under 0.01", FrameMode::Mist, grid(2), tile(1, 1), false},
        {"mist, density of 0.01", FrameMode::Mist, grid(3), tile(1, 1), true},
        {"mist, near a dense cell", FrameMode::Mist, grid(0, 40), tile(4, 2), true},
        {"no pass in mode 255", FrameMode::None, grid(255), tile(5, 3), false},
        {"no pass in an unknown mode", FrameMode(9), grid(255), tile(5, 3), false},
    };
    for (const Case& k : cases) {
        Frame f;
        f.mode = k.mode;
        EXPECT_EQ(tile_may_draw(f, k.grid.view(), kArea, k.tile), k.draws) << k.name;
    }
}

// A tile is hidden only when it lies deep enough inside one occluder that its
// rounded corners and the half-pixel edge leave nothing showing.
TEST(TileMayDraw, HiddenOnlyInsideAnOccluderShrunkByItsCorners) {
    struct Case {
        const char* name;
        Rect occluder;
        float radius;
        PixelRect tile;
        bool draws;
    };
    const Case cases[] = {
        {"well inside", {0, 0, 640, 320}, 10, tile(5, 3), false},
        {"in the rounded corner", {0, 0, 640, 320}, 10, tile(0, 0), true},
        {"edge flush with the occluder's", {32, 32, 64, 64}, 0, tile(1, 1), true},
        {"one pixel inside each edge", {31, 31, 66, 66}, 0, tile(1, 1), false},
        {"inside but not past the radius", {22, 22, 84, 84}, 12, tile(1, 1), true},
        {"the empty Dock slot", {0, 0, 0, 0}, 10, tile(0, 0), true},
        {"a rounding radius beyond half the size", {0, 0, 640, 320}, 1000, tile(5, 3), true},
    };
    const Grid full = grid(255);
    for (const Case& k : cases) {
        Frame f;
        f.mode = FrameMode::Frost;
        f.occluders = {Rect{}, k.occluder};
        f.corner_radius = k.radius;
        EXPECT_EQ(tile_may_draw(f, full.view(), kArea, k.tile), k.draws) << k.name;
    }
    // Only the first 32 occluders hide anything.
    Frame f;
    f.mode = FrameMode::Frost;
    f.occluders.assign(32, Rect{});
    f.occluders.push_back({0, 0, 640, 320});
    EXPECT_TRUE(tile_may_draw(f, full.view(), kArea, tile(5, 3)));
}

// Tide: a band of 100 px whose columns lie 32 px apart; water and sand rise
// to `level` / 255 of the band from the bottom (y 320).
TEST(TileMayDraw, TideOnlyDownToItsWaterAndSand) {
    struct Case {
        const char* name;
        std::uint8_t level;
        float spacing;
        PixelRect tile;
        bool draws;
    };
    const Case cases[] = {
        {"bottom row", 128, 32, tile(3, 9), true},
        {"top row", 128, 32, tile(3, 0), false},
        {"tile ending 4 px above a 50 px sea", 128, 32, {96, 234, 32, 32}, true},
        {"tile ending 8 px above a 50 px sea", 128, 32, {96, 230, 32, 32}, false},
        {"flat beach, bottom row", 0, 32, tile(3, 9), true},
        {"flat beach, a row up", 0, 32, {96, 280, 32, 32}, false},
        {"no spacing known", 128, 0, tile(3, 0), true},
    };
    for (const Case& k : cases) {
        Frame f;
        f.mode = FrameMode::Tide;
        f.params = {1.0f, 100.0f, k.spacing, 0, 0, 0, 0, 0};
        const std::vector<std::uint8_t> bytes(40, k.level);
        EXPECT_EQ(tile_may_draw(f, GridView{20, 2, bytes}, kArea, k.tile), k.draws) << k.name;
    }
}

// Aurora: everything above 0.52 of the height, down to 0.7 only on the cells
// that hold a star, below that only near the top edges of the lit windows.
TEST(TileMayDraw, AuroraAboveItsSkyAndNearItsGlow) {
    struct Case {
        const char* name;
        std::vector<Rect> rects;
        PixelRect tile;
        bool draws;
    };
    const Case cases[] = {
        {"sky", {}, tile(5, 0), true},
        {"straddling 0.52 of the height", {}, {0, 160, 32, 32}, true},
        {"on a cell that holds a star", {}, {96, 208, 32, 32}, true},
        {"no star's cell near", {}, {256, 208, 32, 32}, false},
        {"below the sky, no windows", {}, tile(5, 8), false},
        {"beside a window top", {{200, 250, 200, 60}}, {416, 256, 32, 32}, true},
        {"far from the window", {{0, 250, 100, 60}}, {600, 288, 32, 32}, false},
        {"more than 30 px below the window top", {{0, 240, 640, 80}}, {0, 288, 32, 32}, false},
    };
    for (const Case& k : cases) {
        Frame f;
        f.mode = FrameMode::Aurora;
        f.rects = k.rects;
        f.corner_radius = 0.0f;
        EXPECT_EQ(tile_may_draw(f, GridView{}, kArea, k.tile), k.draws) << k.name;
    }
}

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

TEST(PassTiles, RowsOfTilesMergedStackedAndClippedToTheViewport) {
    static_assert(kPassTile == 16, "the rows below are 16 pixels high");
    Frame f;
    f.mode = FrameMode::Frost;
    const std::vector<std::uint8_t> ice(4, 255);
    const GridView g{2, 2, ice};
    EXPECT_EQ(pass_tiles(f, g, {100, 40, 100, 40, 1.0f}), (std::vector<PixelRect>{{0, 0, 100, 40}}));
    // A window down the middle (hiding the tiles from x 32 to 64) splits every
    // row; the rows are stacked on either side; the viewport cuts the draw
    // size.
    f.occluders = {Rect{}, Rect{20, -20, 60, 100}};
    EXPECT_EQ(pass_tiles(f, g, {100, 40, 100, 40, 1.0f}),
              (std::vector<PixelRect>{{0, 0, 32, 40}, {64, 0, 36, 40}}));
    EXPECT_EQ(pass_tiles(f, g, {100, 40, 50, 20, 1.0f}), (std::vector<PixelRect>{{0, 0, 32, 20}}));
    // A window over the top row only: the rows below, wider, are stacked
    // apart from it.
    f.occluders = {Rect{}, Rect{20, -20, 60, 40}};
    EXPECT_EQ(pass_tiles(f, g, {100, 40, 100, 40, 1.0f}),
              (std::vector<PixelRect>{{0, 0, 32, 16}, {64, 0, 36, 16}, {0, 16, 100, 24}}));
    f.mode = FrameMode::None;
    EXPECT_TRUE(pass_tiles(f, g, {100, 40, 100, 40, 1.0f}).empty());
}

// The occluder test gives exactly 1 only from half a pixel outside every
// occluder's rectangle; anything unknown counts as reaching the tile.
TEST(TileClearOfOccluders, OnlyWhereNoOccluderEdgeReaches) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<Rect> occluders;
        float radius;
        PixelRect tile;
        bool clear;
    };
    const PixelRect t{32, 32, 16, 16};
    const Case cases[] = {
        {"no occluders", {}, 10, t, true},
        {"the empty Dock slot, far", {Rect{}}, 10, t, true},
        {"the empty Dock slot at the tile's corner", {Rect{}}, 10, {0, 0, 16, 16}, false},
        {"edge on the tile's edge", {{0, 0, 32, 100}}, 0, t, false},
        {"edge half a pixel from the tile's", {{0, 0, 31.5f, 100}}, 0, t, false},
        {"edge a pixel from the tile's", {{0, 0, 31, 100}}, 0, t, true},
        {"below the tile", {{0, 50, 100, 20}}, 0, t, true},
        {"across the tile", {{40, 0, 4, 100}}, 0, t, false},
        {"beyond a corner on both axes", {{0, 0, 30, 30}}, 10, t, true},
        {"diagonal, near on one axis only", {{0, 0, 30, 33}}, 10, t, true},
        {"covering the tile", {{0, 0, 100, 100}}, 10, t, false},
        {"one of several reaches", {{200, 200, 10, 10}, {47, 47, 5, 5}}, 10, t, false},
        {"a size below 0", {{200, 200, -10, 10}}, 10, t, false},
        {"a coordinate not a number", {{kNaN, 200, 10, 10}}, 10, t, false},
        {"far beyond the screen", {{1e9f, 200, 10, 10}}, 10, t, false},
        {"a radius not a number", {{200, 200, 10, 10}}, kNaN, t, false},
    };
    for (const Case& k : cases) {
        Frame f;
        f.mode = FrameMode::Mist;
        f.occluders = k.occluders;
        f.corner_radius = k.radius;
        EXPECT_EQ(tile_clear_of_occluders(f, k.tile), k.clear) << k.name;
    }
    // Only the first 32 occluders are tested.
    Frame f;
    f.occluders.assign(32, Rect{200, 200, 10, 10});
    f.occluders.push_back({0, 0, 100, 100});
    EXPECT_TRUE(tile_clear_of_occluders(f, t));
}

TEST(PassTilesByOccluders, TheClearTilesFirstEachGroupMergedAlongRows) {
    Frame f;
    f.mode = FrameMode::Mist;
    const std::vector<std::uint8_t> fog(4, 255);
    const GridView g{2, 2, fog};
    const PassArea area{100, 40, 100, 40, 1.0f};
    // A window from x 20 to 80 hides the tiles from 32 to 64. The tiles
    // beside it are looked at again in 8-pixel squares: those inside it are
    // left out, those clear of it (88 to 96) drawn open; the first and last
    // columns are clear whole. Rows with the same left and right edges are
    // stacked into one rectangle.
    static_assert(kPassTile == 16 && kEdgeTile == 8, "the columns below are of 16 and 8 pixels");
    f.occluders = {Rect{20, -20, 60, 100}};
    EXPECT_EQ(pass_tiles_by_occluders(f, g, area),
              (PassTiles{{{0, 0, 16, 40}, {96, 0, 4, 40}, {88, 0, 8, 40}, {16, 0, 8, 40}, {72, 0, 16, 40}}, 3}));
    // A window across the middle rows: the rows above and below it differ.
    f.occluders = {Rect{-10, 14, 200, 12}};
    EXPECT_EQ(pass_tiles_by_occluders(f, g, area),
              (PassTiles{{{0, 0, 100, 8}, {0, 32, 100, 8}, {0, 8, 100, 8}, {0, 24, 100, 8}}, 2}));
    // Without occluders every tile is clear.
    f.occluders.clear();
    EXPECT_EQ(pass_tiles_by_occluders(f, g, area), (PassTiles{{{0, 0, 100, 40}}, 1}));
    EXPECT_TRUE(has_open_variant(FrameMode::Mist));
    EXPECT_FALSE(has_open_variant(FrameMode::Frost));
    f.mode = FrameMode::None;
    EXPECT_EQ(pass_tiles_by_occluders(f, g, area), PassTiles{});
}

TEST(TileCorners, PixelEdgesInClipSpace) {
    std::vector<float> out{9.0f};
    const PixelRect tiles[] = {{0, 0, 100, 40}, {50, 10, 25, 30}};
    tile_corners(tiles, 100, 40, out);
    EXPECT_EQ(out, (std::vector<float>{-1, 1, 1, -1, 0, 0.5f, 0.5f, -1}));
}

TEST(SpriteRuns, ConsecutiveInstancesOfOneFigure) {
    const auto bit = [](Shape s) { return ShapeSet{1} << static_cast<std::uint32_t>(s); };
    std::vector<Instance> list;
    for (const std::uint32_t shape : {5u, 5u, 3u, 99u, 2u, 2u, 5u}) {
        list.push_back(Instance{.size = 1, .color = {1, 1, 1, 1}, .shape = Shape(shape)});
    }
    EXPECT_EQ(sprite_runs(list), (std::vector<SpriteRun>{{0, 2, bit(Shape::Flake)},
                                                         {2, 1, bit(Shape::Crust)},
                                                         {3, 3, bit(Shape::Droplet)},  // 99 is drawn as a droplet
                                                         {6, 1, bit(Shape::Flake)}}));
    EXPECT_TRUE(sprite_runs({}).empty());

    // Figures mixed too finely: one run with every figure of the list.
    list.clear();
    for (std::size_t i = 0; i <= kMaxSpriteRuns; ++i) list.push_back(Instance{.size = 1, .color = {1, 1, 1, 1}, .shape = Shape(i % 2 ? 5 : 3)});
    EXPECT_EQ(sprite_runs(list),
              (std::vector<SpriteRun>{{0, std::uint32_t(list.size()), bit(Shape::Flake) | bit(Shape::Crust)}}));
}

// The dispatch part of a sprite program: what follows its `switch`.
std::string dispatch(ShapeSet shapes) {
    const std::string text = sprite_shader_text(shapes);
    return text.substr(text.find("switch v.shape"));
}

TEST(SpriteShaderText, KeepsOnlyTheFiguresAsked) {
    const auto bit = [](Shape s) { return ShapeSet{1} << static_cast<std::uint32_t>(s); };
    EXPECT_EQ(sprite_shader_text(kAllShapes), shader_text(SPRITES_PIECE));
    EXPECT_EQ(sprite_shader_text(0), shader_text(SPRITES_PIECE));

    // One figure: its case alone, as the default.
    const std::string flake = dispatch(bit(Shape::Flake));
    EXPECT_EQ(flake.find("case "), std::string::npos);
    EXPECT_NE(flake.find("default: {\n            let f = flake_shape(v.uv);"), std::string::npos);
    // With the droplet, the droplet stays the default for unknown numbers.
    const std::string two = dispatch(bit(Shape::Flake) | bit(Shape::Droplet));
    EXPECT_NE(two.find("case SHAPE_FLAKE: {"), std::string::npos);
    EXPECT_NE(two.find("default: {\n            let f = droplet_shape(v.uv);"), std::string::npos);
    EXPECT_EQ(two.find("case SHAPE_LAMB"), std::string::npos);
    // A case with its own nested blocks is kept whole.
    const std::string snow = dispatch(bit(Shape::SnowSegment) | bit(Shape::Lamb));
    EXPECT_NE(
        snow.find("case SHAPE_SNOW_SEGMENT: {\n            fig = snow_segment(v);\n            if (fig.a <= 0.0) {"),
        std::string::npos);
    EXPECT_NE(snow.find("default: {\n            fig = lamb_shape("), std::string::npos);
}

TEST(ShapesOfMode, EachEffectsFigures) {
    const auto has = [](FrameMode mode, Shape s) { return (shapes_of_mode(mode) >> std::uint32_t(s)) & 1u; };
    EXPECT_TRUE(has(FrameMode::Frost, Shape::Flake));
    EXPECT_FALSE(has(FrameMode::Frost, Shape::Penguin));
    EXPECT_TRUE(has(FrameMode::Aurora, Shape::Penguin));
    EXPECT_TRUE(has(FrameMode::Tide, Shape::Crab));
    EXPECT_TRUE(has(FrameMode::Mist, Shape::Web));
    EXPECT_TRUE(has(FrameMode::None, Shape::Lamb));
    EXPECT_EQ(shapes_of_mode(FrameMode(9)), 0u);
}

}  // namespace
}  // namespace zuvano

namespace zuvano {
namespace {

// Every pixel whose cell twinkles (as the frost pass assigns pixels to its
// cells of 3 × scale) is covered exactly once, and nothing outside the tiles.
TEST(TwinkleCells, CoverEveryTwinklingPixelOnceInsideTheTiles) {
    const std::vector<PixelRect> tiles = {{0, 0, 640, 64}, {96, 64, 64, 32}, {300, 200, 37, 29}};
    for (const float scale : {1.0f, 1.25f, 2.0f}) {
        const std::vector<PixelRect> cells = twinkle_cells(tiles, scale);
        std::vector<int> hits(640 * 320, 0);
        for (const PixelRect& r : cells) {
            for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.w; ++x) ++hits[y * 640 + x];
        }
        int twinkling = 0;
        for (std::uint32_t y = 0; y < 320; ++y) {
            for (std::uint32_t x = 0; x < 640; ++x) {
                const bool inside = std::any_of(tiles.begin(), tiles.end(), [&](const PixelRect& t) {
                    return x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h;
                });
                const int h = hits[y * 640 + x];
                ASSERT_LE(h, inside ? 1 : 0) << x << ", " << y << " at scale " << scale;
                const float size = 3.0f * scale;
                const float tw = hash21(std::floor((float(x) + 0.5f) / size), std::floor((float(y) + 0.5f) / size));
                if (inside && tw >= 0.992f) {
                    ++twinkling;
                    EXPECT_EQ(h, 1) << x << ", " << y << " at scale " << scale;
                }
            }
        }
        EXPECT_GT(twinkling, 0) << scale;
    }
}

// The still picture is mended tile by tile, the twinkling cells of each tile
// cut out of it: a pixel must be cut the same whichever tiles it is cut with.
TEST(TwinkleCells, ThePixelsCoveredDoNotDependOnTheTiles) {
    const PixelRect region{32, 16, 320, 96};
    std::vector<PixelRect> tiles;
    for (std::uint32_t y = region.y; y < region.y + region.h; y += kPassTile)
        for (std::uint32_t x = region.x; x < region.x + region.w; x += kPassTile) tiles.push_back({x, y, 16, 16});
    const auto covered = [](const std::vector<PixelRect>& cells) {
        std::vector<bool> on(640 * 320, false);
        for (const PixelRect& r : cells)
            for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.w; ++x) on[y * 640 + x] = true;
        return on;
    };
    for (const float scale : {0.5f, 1.0f, 1.25f, 2.0f, 3.0f}) {
        const std::vector<PixelRect> whole = twinkle_cells(std::span(&region, 1), scale);
        EXPECT_FALSE(whole.empty()) << scale;
        EXPECT_TRUE(covered(twinkle_cells(tiles, scale)) == covered(whole)) << "at scale " << scale;
    }
}

// The twinkling cells' terms packed side by side: each keeps its size, none
// overlaps another or leaves the texture, and a shelf is full before the next.
TEST(PackTwinkles, PlacesEveryRectangleApartInsideTheTexture) {
    struct Case {
        const char* name;
        std::vector<PixelRect> rects;
        std::uint32_t min_width;
        std::vector<PixelRect> places;
        PixelSize size;
    };
    const Case cases[] = {
        {"none", {}, 16, {}, {16, 0}},
        {"one shelf", {{100, 7, 5, 5}, {3, 9, 5, 6}, {40, 40, 6, 5}}, 16, {{0, 0, 5, 5}, {5, 0, 5, 6}, {10, 0, 6, 5}},
         {16, 6}},
        {"a second shelf below the tallest", {{0, 0, 5, 5}, {9, 0, 5, 7}, {20, 0, 7, 5}, {30, 0, 2, 2}},
         12, {{0, 0, 5, 5}, {5, 0, 5, 7}, {0, 7, 7, 5}, {7, 7, 2, 2}}, {12, 12}},
        {"wider than the texture", {{0, 0, 4, 4}, {0, 0, 30, 3}, {0, 0, 4, 4}}, 8,
         {{0, 0, 4, 4}, {0, 4, 30, 3}, {0, 7, 4, 4}}, {30, 11}},
    };
    for (const Case& c : cases) {
        const TwinklePacking packed = pack_twinkles(c.rects, c.min_width);
        EXPECT_EQ(packed.places, c.places) << c.name;
        EXPECT_EQ(packed.size, c.size) << c.name;
    }

    // The cells of a real frost band: apart, inside, the same sizes.
    const std::vector<PixelRect> tiles = {{0, 0, 1440, 48}, {0, 48, 64, 800}};
    const std::vector<PixelRect> cells = twinkle_cells(tiles, 1.25f);
    const TwinklePacking packed = pack_twinkles(cells, 256);
    ASSERT_EQ(packed.places.size(), cells.size());
    std::vector<int> hits(std::size_t{packed.size.width} * packed.size.height, 0);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const PixelRect& p = packed.places[i];
        EXPECT_EQ(p.w, cells[i].w);
        EXPECT_EQ(p.h, cells[i].h);
        ASSERT_LE(p.x + p.w, packed.size.width);
        ASSERT_LE(p.y + p.h, packed.size.height);
        for (std::uint32_t y = p.y; y < p.y + p.h; ++y)
            for (std::uint32_t x = p.x; x < p.x + p.w; ++x) ASSERT_EQ(++hits[y * packed.size.width + x], 1);
    }
}

TEST(Touching, TheRectanglesThatShareAPixelWithAnArea) {
    const std::vector<PixelRect> rects = {{0, 0, 5, 5}, {10, 0, 5, 5}, {20, 20, 5, 5}, {5, 5, 0, 3}};
    struct Case {
        const char* name;
        std::vector<PixelRect> areas;
        std::vector<std::uint32_t> indices;
    };
    const Case cases[] = {
        {"no areas", {}, {}},
        {"edges meet, no pixel shared", {{5, 0, 5, 5}, {0, 5, 30, 5}}, {}},
        {"one pixel shared", {{4, 4, 1, 1}}, {0}},
        {"two areas, each rectangle once", {{0, 0, 30, 30}, {12, 2, 1, 1}}, {0, 1, 2}},
    };
    for (const Case& c : cases) EXPECT_EQ(touching(rects, c.areas), c.indices) << c.name;
}

// Where the still picture is drawn anew when only grid bytes change: a
// 20 x 10 grid of 32-pixel cells, so a changed cell is sampled by the pixels
// less than a cell from its centre (and a tile more each side for rounding).
TEST(StillPatch, TheTilesThatSampleAChangedCell) {
    const std::vector<PixelRect> round_spot = {{128, 64, 96, 96}};  // round the cell (5, 3), rows stacked
    struct Case {
        const char* name;
        Grid before;
        Grid after;
        Rect occluder;
        std::vector<PixelRect> cleared;
        std::vector<PixelRect> drawn;
    };
    const Case cases[] = {
        {"nothing changed", grid(0, 255), grid(0, 255), {}, {}, {}},
        {"ice grows on one cell", grid(0), grid(0, 255), {}, round_spot, round_spot},
        {"one cell's ice wiped", grid(0, 255), grid(0), {}, round_spot, {}},
        {"a byte more under a window", grid(0, 200), grid(0, 201), {0, 0, 640, 320}, round_spot, {}},
        {"a byte more in a frost all over", grid(40, 200), grid(40, 201), {}, round_spot, round_spot},
        {"a change below the threshold", grid(0, 6), grid(0, 7), {}, round_spot, {}},
        {"grids that cannot be compared", Grid{}, grid(0, 255), {}, {{0, 0, 640, 320}}, round_spot},
    };
    for (const Case& k : cases) {
        Frame f;
        f.mode = FrameMode::Frost;
        f.occluders = {Rect{}, k.occluder};
        const GridView before = k.before.bytes.empty() ? GridView{} : k.before.view();
        const StillPatch patch = still_patch(f, before, k.after.view(), kArea);
        EXPECT_EQ(patch.cleared, k.cleared) << k.name;
        EXPECT_EQ(patch.drawn, k.drawn) << k.name;
    }
}

// Every pixel whose grid sample blends a changed cell (as the sampler
// stretches the grid over the draw size, clamped at its edges) lies in a
// cleared tile, whichever cells change and however the grid is stretched.
TEST(StillPatch, CoversEveryPixelThatSamplesAChangedCell) {
    struct Case {
        std::uint32_t cols, rows;
        PassArea area;
    };
    const Case cases[] = {{20, 10, kArea}, {90, 57, {700, 450, 700, 450, 1.0f}}, {7, 5, {300, 200, 280, 190, 2.0f}}};
    Frame f;
    f.mode = FrameMode::Frost;
    for (const Case& k : cases) {
        const std::vector<std::uint8_t> before(std::size_t{k.cols} * k.rows, 30);
        for (const auto& [cc, cr] : {std::pair{0u, 0u}, {k.cols - 1, k.rows - 1}, {k.cols / 2, k.rows / 3}}) {
            std::vector<std::uint8_t> after = before;
            after[std::size_t{cr} * k.cols + cc] = 31;
            const StillPatch patch =
                still_patch(f, GridView{k.cols, k.rows, before}, GridView{k.cols, k.rows, after}, k.area);
            const auto blends = [](double px, std::uint32_t size, std::uint32_t n, std::uint32_t cell) {
                const double t = (px + 0.5) / size * n - 0.5;
                const auto c0 = std::uint32_t(std::clamp(std::floor(t), 0.0, double(n - 1)));
                const auto c1 = std::uint32_t(std::clamp(std::floor(t) + 1.0, 0.0, double(n - 1)));
                return c0 == cell || c1 == cell;
            };
            std::size_t sampling = 0;
            for (std::uint32_t y = 0; y < k.area.vh; ++y) {
                for (std::uint32_t x = 0; x < k.area.vw; ++x) {
                    if (!blends(x, k.area.w, k.cols, cc) || !blends(y, k.area.h, k.rows, cr)) continue;
                    ++sampling;
                    const bool cleared = std::any_of(patch.cleared.begin(), patch.cleared.end(), [&](const PixelRect& t) {
                        return x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h;
                    });
                    ASSERT_TRUE(cleared) << x << ", " << y << " for cell " << cc << ", " << cr;
                }
            }
            EXPECT_GT(sampling, 0u);
            EXPECT_EQ(patch.drawn, patch.cleared);
        }
    }
}

// The still picture is kept only while the frost pass reads nothing new.
TEST(StillKey, ChangesWithEverythingTheFrostPassReadsButTheClock) {
    Frame base = testing::frost_frame(4, 2, [](int c, int) { return std::uint8_t(c * 60); });
    base.occluders = {Rect{}, Rect{10, 10, 100, 80}};
    base.occluders.resize(kMaxOccluders);
    base.corner_radius = 10.0f;
    const PassArea area{640, 320, 640, 320, 1.0f};
    const auto key = [&](const Frame& f, const PassArea& a) {
        StillKey k;
        fill_still_key(f, GridView{f.grid_cols, f.grid_rows, f.grid}, a, k);
        return k;
    };
    const StillKey first = key(base, area);
    struct Case {
        const char* name;
        std::function<void(Frame&, PassArea&)> change;
        StillChange kind;
    };
    const Case cases[] = {
        {"nothing", [](Frame&, PassArea&) {}, StillChange::None},
        {"the sprites", [](Frame& f, PassArea&) { f.instances.push_back(Instance{.pos = {1, 1}, .size = 1, .color = {1, 1, 1, 1}, .shape = Shape::Flake}); }, StillChange::None},
        {"a grid byte", [](Frame& f, PassArea&) { f.grid[3] += 1; }, StillChange::Grid},
        {"the grid's shape", [](Frame& f, PassArea&) { f.grid_cols = 2; f.grid_rows = 4; }, StillChange::Other},
        {"the grid's size", [](Frame& f, PassArea&) { f.grid_cols = 2; f.grid.resize(4); }, StillChange::Other},
        {"an occluder", [](Frame& f, PassArea&) { f.occluders[1].x += 1; }, StillChange::Other},
        {"an occluder past the 32nd", [](Frame& f, PassArea&) { f.occluders.push_back({5, 5, 5, 5}); }, StillChange::None},
        {"the corner radius", [](Frame& f, PassArea&) { f.corner_radius = 12.0f; }, StillChange::Other},
        {"the intensity", [](Frame& f, PassArea&) { f.params[0] = 0.5f; }, StillChange::Other},
        {"the scale", [](Frame&, PassArea& a) { a.scale = 2.0f; }, StillChange::Other},
        {"the draw size", [](Frame&, PassArea& a) { a.h = 300; }, StillChange::Other},
        {"the viewport", [](Frame&, PassArea& a) { a.vw = 600; }, StillChange::Other},
        {"a grid byte and an occluder", [](Frame& f, PassArea&) { f.grid[3] += 1; f.occluders[1].y += 1; }, StillChange::Other},
    };
    for (const Case& k : cases) {
        Frame f = base;
        PassArea a = area;
        k.change(f, a);
        const StillKey next = key(f, a);
        EXPECT_EQ(next == first, k.kind == StillChange::None) << k.name;
        EXPECT_EQ(still_change(first, next), k.kind) << k.name;
    }
}

}  // namespace
}  // namespace zuvano
