// Where the full-screen passes are drawn: the renderer's choice of tiles,
// without a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames.hpp"
#include "rules/pass_tiles.hpp"
#include "shaders.hpp"
#include "tile_cases.hpp"

namespace zuvano {
namespace {

using namespace testing;

TEST(PassPieces, EachModeItsOwnPiece) {
    const struct {
        FrameMode mode;
        const char* piece;  // none: sprites only
    } cases[] = {
        {FrameMode::Frost, "frost"}, {FrameMode::Aurora, "aurora"}, {FrameMode::Tide, "tide"},
        {FrameMode::Mist, "mist"},   {FrameMode::None, nullptr},    {FrameMode(4), nullptr},
    };
    for (const auto& c : cases) {
        const PassPiece* piece = pass_piece(c.mode);
        EXPECT_EQ(has_fullscreen_pass(c.mode), c.piece != nullptr) << int(c.mode);
        if (!c.piece) {
            EXPECT_EQ(piece, nullptr) << int(c.mode);
            continue;
        }
        ASSERT_NE(piece, nullptr) << int(c.mode);
        EXPECT_EQ(piece->name, c.piece);
        EXPECT_NE(piece->text, SPRITES_PIECE);
    }
}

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
// A tile is left out where the occluder test gives 0 on all of it: half a
// pixel and the slack inside the occluder's rounded outline.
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
        {"under half a pixel and the slack inside", {31.1f, 31, 66, 66}, 0, tile(1, 1), true},
        {"two pixels inside a straight edge", {30, 0, 640, 320}, 10, tile(1, 5), false},
        {"a corner pixel in the rounded-off corner", {31, 31, 66, 66}, 12, tile(1, 1), true},
        // The tile in each other corner of the occluder: only the pixel in
        // that corner lies outside the shrunken outline.
        {"only the top-right pixel outside", {0, 30, 66, 66}, 12, tile(1, 1), true},
        {"only the bottom-left pixel outside", {30, 0, 66, 66}, 12, tile(1, 1), true},
        {"only the bottom-right pixel outside", {0, 0, 66, 66}, 12, tile(1, 1), true},
        {"the bottom-right pixel inside as well", {0, 0, 70, 70}, 12, tile(1, 1), false},
        {"every pixel inside the curve of the corner", {22, 22, 84, 84}, 12, tile(1, 1), false},
        {"the empty Dock slot", {0, 0, 0, 0}, 10, tile(0, 0), true},
        {"a radius beyond half the size rounds by half", {0, 0, 640, 320}, 1000, tile(1, 1), true},
        {"inside that wider rounding", {0, 0, 640, 320}, 1000, tile(5, 3), false},
        {"a corner radius that is not a number", {0, 0, 640, 320}, NAN, tile(5, 3), true},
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
    // beside it are looked at again in 4-pixel squares: those inside it are
    // left out, those clear of it (84 to 96) drawn open; the first and last
    // columns are clear whole. Rows with the same left and right edges are
    // stacked into one rectangle.
    static_assert(kPassTile == 16 && kEdgeTile == 4, "the columns below are of 16 and 4 pixels");
    f.occluders = {Rect{20, -20, 60, 100}};
    EXPECT_EQ(pass_tiles_by_occluders(f, g, area),
              (PassTiles{{{0, 0, 16, 40}, {96, 0, 4, 40}, {84, 0, 12, 40}, {16, 0, 8, 40}, {76, 0, 8, 40}}, 3}));
    // A window across rows 14 to 26: the squares clear of it are drawn open.
    f.occluders = {Rect{-10, 14, 200, 12}};
    EXPECT_EQ(pass_tiles_by_occluders(f, g, area),
              (PassTiles{{{0, 0, 100, 12}, {0, 28, 100, 12}, {0, 12, 100, 4}, {0, 24, 100, 4}}, 2}));
    // Without occluders every tile is clear.
    f.occluders.clear();
    EXPECT_EQ(pass_tiles_by_occluders(f, g, area), (PassTiles{{{0, 0, 100, 40}}, 1}));
    f.mode = FrameMode::None;
    EXPECT_EQ(pass_tiles_by_occluders(f, g, area), PassTiles{});
}

// Whatever the viewport's size, the rectangles cover each pixel at most once
// and none reaches past the viewport: every pixel clear of the occluders is
// drawn, none well inside one. The edge squares here are cut short by the
// viewport's last row and column, which are not whole 4-pixel squares.
TEST(PassTilesByOccluders, EveryPixelAtMostOnceInsideTheViewport) {
    struct Case {
        const char* name;
        PassArea area;
        Rect occluder;
    };
    const Case cases[] = {
        {"a corner in the last row and column", {102, 42, 102, 42, 1.0f}, {50, 30, 100, 100}},
        {"an edge across a last row 13 pixels high", {100, 45, 100, 45, 1.0f}, {-10, 40, 200, 20}},
        {"an edge down a last column 6 pixels wide", {102, 42, 102, 42, 1.0f}, {99, -10, 50, 100}},
        {"drawn over more than the viewport", {200, 100, 102, 42, 1.0f}, {50, 30, 100, 100}},
    };
    const std::vector<std::uint8_t> fog(4, 255);
    for (const Case& c : cases) {
        Frame f;
        f.mode = FrameMode::Mist;
        f.occluders = {c.occluder};
        f.corner_radius = 0.0f;
        const std::uint32_t vw = c.area.vw, vh = c.area.vh;
        std::vector<int> drawn(std::size_t{vw} * vh, 0);
        for (const PixelRect& r : pass_tiles_by_occluders(f, GridView{2, 2, fog}, c.area).rects) {
            ASSERT_TRUE(r.w > 0 && r.h > 0 && r.x + r.w <= vw && r.y + r.h <= vh)
                << c.name << ": " << r.x << "," << r.y << " " << r.w << "x" << r.h;
            for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.w; ++x) ++drawn[std::size_t{y} * vw + x];
        }
        // How far pixel (x, y) lies inside the occluder, negative outside.
        const Rect& o = c.occluder;
        const auto inside = [&](std::uint32_t x, std::uint32_t y) {
            const double cx = x + 0.5, cy = y + 0.5;
            return std::min({cx - o.x, o.x + o.w - cx, cy - o.y, o.y + o.h - cy});
        };
        // Clear of the occluder: drawn; deep inside it: hidden; in between
        // either, but never twice.
        std::size_t wrong = 0;
        std::string first_wrong;
        for (std::uint32_t y = 0; y < vh; ++y) {
            for (std::uint32_t x = 0; x < vw; ++x) {
                const int n = drawn[std::size_t{y} * vw + x];
                const double depth = inside(x, y);
                const int expected = depth <= -2.0 ? 1 : depth >= 6.0 ? 0 : std::min(n, 1);
                if (n != expected && wrong++ == 0) {
                    first_wrong = std::to_string(x) + "," + std::to_string(y) + " drawn " + std::to_string(n);
                }
            }
        }
        EXPECT_EQ(wrong, 0u) << c.name << ", first at " << first_wrong;
    }
}

// The mist's tiles are kept while what they are made from stays: the grid's
// bytes drift every frame, but which cells reach the floor seldom changes.
TEST(MistTilesKey, FollowsTheDenseCellsTheWindowsAndTheAreaOnly) {
    Frame base;
    base.mode = FrameMode::Mist;
    base.occluders = {Rect{}, {10, 20, 300, 200}};
    base.corner_radius = 8.0f;
    const std::vector<std::uint8_t> bytes = {0, 2, 3, 200, 90, 1};
    MistTilesKey a, b;
    fill_mist_key(base, GridView{3, 2, bytes}, kArea, a);
    using Change = std::function<void(Frame&, std::vector<std::uint8_t>&, PassArea&)>;
    const std::pair<const char*, Change> same[] = {
        {"denser cells", [](Frame&, std::vector<std::uint8_t>& g, PassArea&) { g[3] = 255; g[4] = 3; }},
        {"thin cells as thin", [](Frame&, std::vector<std::uint8_t>& g, PassArea&) { g[0] = 2; g[5] = 0; }},
        {"the intensity", [](Frame& f, std::vector<std::uint8_t>&, PassArea&) { f.params[0] = 0.3f; }},
    };
    const std::pair<const char*, Change> other[] = {
        {"a cell past the floor", [](Frame&, std::vector<std::uint8_t>& g, PassArea&) { g[1] = 3; }},
        {"a cell down to it", [](Frame&, std::vector<std::uint8_t>& g, PassArea&) { g[2] = 2; }},
        {"a moved occluder", [](Frame& f, std::vector<std::uint8_t>&, PassArea&) { f.occluders[1].x += 1.0f; }},
        {"another radius", [](Frame& f, std::vector<std::uint8_t>&, PassArea&) { f.corner_radius = 9.0f; }},
        {"another scale", [](Frame&, std::vector<std::uint8_t>&, PassArea& area) { area.scale = 2.0f; }},
        {"the grid unknown", [](Frame&, std::vector<std::uint8_t>& g, PassArea&) { g.pop_back(); }},
    };
    const auto same_key = [&](const Change& change) {
        Frame f = base;
        std::vector<std::uint8_t> g = bytes;
        PassArea area = kArea;
        change(f, g, area);
        fill_mist_key(f, GridView{3, 2, g}, area, b);
        return a == b;
    };
    for (const auto& [name, change] : same) EXPECT_TRUE(same_key(change)) << name;
    for (const auto& [name, change] : other) EXPECT_FALSE(same_key(change)) << name;
}

// A large rectangle is drawn as one triangle inside the viewport, its right
// angle at a corner of the rectangle that leaves it room; a small one, or one
// without room for its triangle, as a quad.
TEST(TileDraw, OneTriangleInsideTheViewportForLargeRectangles) {
    static_assert(kTriangleReach == 128, "the sizes below are about 128 pixels");
    struct Case {
        const char* name;
        PixelRect rect;
        TileDraw how;
        DrawnQuad quad;
    };
    const Case cases[] = {
        {"small", {0, 0, 64, 63}, TileDraw::Quad, {0, 0, 64, 63, 0}},
        {"room right and down", {0, 0, 64, 64}, TileDraw::TopLeft, {0, 0, 128, 128, 0}},
        {"just room right and down", {300, 100, 170, 110}, TileDraw::TopLeft, {300, 100, 640, 320, 0}},
        {"room left and down", {500, 0, 140, 120}, TileDraw::TopRight, {640, 0, 360, 240, 0}},
        {"just room left and down", {300, 0, 300, 20}, TileDraw::TopRight, {600, 0, 0, 40, 0}},
        {"room right and up", {0, 200, 200, 120}, TileDraw::BottomLeft, {400, 80, 0, 320, 1}},
        {"just room right and up", {0, 160, 100, 160}, TileDraw::BottomLeft, {200, 0, 0, 320, 1}},
        {"room left and up", {500, 200, 140, 120}, TileDraw::BottomRight, {360, 80, 640, 320, 1}},
        {"a whole row", {0, 16, 640, 16}, TileDraw::Quad, {0, 16, 640, 32, 0}},
        {"past the viewport", {600, 0, 64, 64}, TileDraw::Quad, {600, 0, 664, 64, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tile_draw(c.rect, 640, 320), c.how) << c.name;
        EXPECT_EQ(drawn_quad(c.rect, c.how), c.quad) << c.name;
    }
    // Quads first, each kind in its own order.
    std::vector<PixelRect> run = {{0, 0, 64, 64}, {0, 300, 8, 8}, {500, 200, 140, 120}, {16, 300, 8, 8}};
    quads_first(std::span(run), [](const PixelRect& r) { return r; }, 640, 320);
    EXPECT_EQ(run, (std::vector<PixelRect>{{0, 300, 8, 8}, {16, 300, 8, 8}, {0, 0, 64, 64}, {500, 200, 140, 120}}));
}

// A large rectangle without room for its triangle is cut into pieces that
// each have room, on 4-pixel blocks, covering it exactly once.
TEST(TileDraw, PiecesWithRoomForTheirTriangles) {
    struct Case {
        const char* name;
        PixelRect rect;
        std::vector<PixelRect> pieces;
    };
    const Case cases[] = {
        {"has room", {0, 0, 64, 64}, {{0, 0, 64, 64}}},
        {"small", {200, 100, 40, 40}, {{200, 100, 40, 40}}},
        {"a whole row", {0, 16, 640, 16}, {{0, 16, 160, 16}, {160, 16, 160, 16}, {320, 16, 160, 16}, {480, 16, 160, 16}}},
        {"a whole column", {96, 0, 16, 320}, {{96, 0, 16, 80}, {96, 80, 16, 80}, {96, 160, 16, 80}, {96, 240, 16, 80}}},
        {"a wide row off the edges", {100, 16, 404, 16}, {{100, 16, 204, 16}, {304, 16, 200, 16}}},
        {"past the viewport", {600, 0, 64, 64}, {{600, 0, 64, 64}}},
    };
    for (const Case& c : cases) {
        const std::vector<PixelRect> pieces = triangle_pieces(c.rect, 640, 320);
        EXPECT_EQ(pieces, c.pieces) << c.name;
        for (const PixelRect& p : pieces) {
            if (p.w + p.h >= kTriangleReach && c.name != std::string("past the viewport")) {
                EXPECT_NE(tile_draw(p, 640, 320), TileDraw::Quad) << c.name;
            }
        }
    }
    // Each tile is replaced by its pieces in place, with what else it holds.
    struct Held {
        PixelRect rect;
        int tag;
    };
    std::vector<Held> held = {{{0, 0, 8, 8}, 1}, {{0, 16, 640, 16}, 2}, {{0, 40, 8, 8}, 3}};
    cut_for_triangles(held, [](Held& h) -> PixelRect& { return h.rect; }, 640, 320);
    std::vector<int> tags;
    for (const Held& h : held) tags.push_back(h.tag);
    EXPECT_EQ(tags, (std::vector<int>{1, 2, 2, 2, 2, 3}));
    EXPECT_EQ(held[2].rect, (PixelRect{160, 16, 160, 16}));
}

TEST(TileCorners, PixelEdgesInClipSpace) {
    std::vector<float> out{9.0f};
    const PixelRect tiles[] = {{0, 0, 100, 40}, {50, 10, 25, 30}};
    tile_corners(tiles, 100, 40, out);
    EXPECT_EQ(out, (std::vector<float>{-1, 1, 1, -1, 0, 0.5f, 0.5f, -1}));
}

}  // namespace
}  // namespace zuvano
