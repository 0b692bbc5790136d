// Frost's still picture: what keeps it, where it is mended, and its
// twinkling cells, without a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames.hpp"
#include "rules/frost_still.hpp"
#include "rules/pass_tiles.hpp"
#include "rules/wgsl_mirror.hpp"
#include "tile_cases.hpp"

namespace zuvano {
namespace {

using namespace testing;

// Every pixel whose cell twinkles (as the frost pass assigns pixels to its
// cells of 3 × scale) is covered exactly once, and nothing outside the tiles.
TEST(TwinkleCells, CoverEveryTwinklingPixelOnceInsideTheTiles) {
    // The tiles are a full-width band, a block below it, and one of odd size at an odd offset, so
    // twinkle cells are clipped at tile edges. All three fit inside the 640 × 320 hit buffer.
    const std::vector<PixelRect> tiles = {{0, 0, 640, 64}, {96, 64, 64, 32}, {300, 200, 37, 29}};
    // At scale 1.25 a cell is 3.75 pixels wide, so cell edges fall between pixel centres.
    for (const float scale : {1.0f, 1.25f, 2.0f}) {
        const std::vector<PixelRect> cells = twinkle_cells(tiles, scale);
        // One counter per pixel, indexed y × 640 + x, counting how many returned cells cover it.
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
                // Inside a tile a pixel may be covered at most once, and outside every tile never.
                // Covering a non-twinkling pixel inside a tile still passes this bound.
                ASSERT_LE(h, inside ? 1 : 0) << x << ", " << y << " at scale " << scale;
                const float size = 3.0f * scale;
                // This mirrors the frost pass. The pixel centre divided by the cell size picks the
                // cell, and the cell's hash decides whether it twinkles. For example, at scale
                // 1.25 pixel x 7 gives 7.5 / 3.75 = 2, so it lies in cell 2.
                const float tw = hash21(std::floor((float(x) + 0.5f) / size), std::floor((float(y) + 0.5f) / size));
                // Cells hashing to 0.992 or more twinkle, and each of their pixels inside a tile
                // must be covered exactly once.
                if (inside && tw >= 0.992f) {
                    ++twinkling;
                    EXPECT_EQ(h, 1) << x << ", " << y << " at scale " << scale;
                }
            }
        }
        // With no twinkling pixel at all, the loop above would check nothing.
        EXPECT_GT(twinkling, 0) << scale;
    }
}

// The still picture is mended tile by tile, the twinkling cells of each tile
// cut out of it: a pixel must be cut the same whichever tiles it is cut with.
TEST(TwinkleCells, ThePixelsCoveredDoNotDependOnTheTiles) {
    // The region starts away from the origin, so tiles stepped from its corner do not begin at
    // zero.
    const PixelRect region{32, 16, 320, 96};
    std::vector<PixelRect> tiles;
    // Tiles 16 × 16 are laid every kPassTile pixels across and down the region.
    for (std::uint32_t y = region.y; y < region.y + region.h; y += kPassTile)
        for (std::uint32_t x = region.x; x < region.x + region.w; x += kPassTile) tiles.push_back({x, y, 16, 16});
    // Only the union of covered pixels is compared, so cells that neighbouring tiles both return
    // are not counted twice.
    const auto covered = [](const std::vector<PixelRect>& cells) {
        std::vector<bool> on(640 * 320, false);
        for (const PixelRect& r : cells)
            for (std::uint32_t y = r.y; y < r.y + r.h; ++y)
                for (std::uint32_t x = r.x; x < r.x + r.w; ++x) on[y * 640 + x] = true;
        return on;
    };
    // The scales run from cells of 1.5 pixels at 0.5 up to 9 pixels at 3.
    for (const float scale : {0.5f, 1.0f, 1.25f, 2.0f, 3.0f}) {
        // The whole region, passed as a one-element span, gives the reference coverage.
        const std::vector<PixelRect> whole = twinkle_cells(std::span(&region, 1), scale);
        EXPECT_FALSE(whole.empty()) << scale;
        // A cell split by tile borders must cover the same pixels as when it is worked out over
        // the whole region.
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
    // In "one shelf" the widths 5 + 5 + 6 fill the width of 16 exactly, and the height is the
    // tallest, 6. In "a second shelf" a 7 after 10 would pass 12, so a new shelf starts at y 7
    // under the tallest one, and the height is 7 + 5 = 12. A 30-wide rectangle gets its own shelf
    // and widens the texture to 30. With no rectangles the width is still the minimum and the
    // height 0.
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
        // Each input rectangle gets its place at the same index.
        const TwinklePacking packed = pack_twinkles(c.rects, c.min_width);
        EXPECT_EQ(packed.places, c.places) << c.name;
        EXPECT_EQ(packed.size, c.size) << c.name;
    }

    // The cells of a real frost band: apart, inside, the same sizes.
    const std::vector<PixelRect> tiles = {{0, 0, 1440, 48}, {0, 48, 64, 800}};
    const std::vector<PixelRect> cells = twinkle_cells(tiles, 1.25f);
    // The minimum width is 256.
    const TwinklePacking packed = pack_twinkles(cells, 256);
    ASSERT_EQ(packed.places.size(), cells.size());
    // The counters span the packed texture. Each must reach exactly 1, so any overlap between
    // placed rectangles fails at once.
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
    // The fourth rectangle has zero width and covers no pixel.
    const std::vector<PixelRect> rects = {{0, 0, 5, 5}, {10, 0, 5, 5}, {20, 20, 5, 5}, {5, 5, 0, 3}};
    struct Case {
        const char* name;
        std::vector<PixelRect> areas;
        std::vector<std::uint32_t> indices;
    };
    // In "edges meet" the first area starts at x 5, where rectangle 0 ends, so no pixel is shared.
    // In the last case two areas both hit rectangle 1, yet each index appears once and the indices
    // ascend. The empty fourth rectangle never appears.
    const Case cases[] = {
        {"no areas", {}, {}},
        {"edges meet, no pixel shared", {{5, 0, 5, 5}, {0, 5, 30, 5}}, {}},
        {"one pixel shared", {{4, 4, 1, 1}}, {0}},
        {"two areas, each rectangle once", {{0, 0, 30, 30}, {12, 2, 1, 1}}, {0, 1, 2}},
    };
    // touching returns indices into rects, not copies of them.
    for (const Case& c : cases) EXPECT_EQ(touching(rects, c.areas), c.indices) << c.name;
}

// Where the still picture is drawn anew when only grid bytes change: a
// 20 x 10 grid of 32-pixel cells, so a changed cell is sampled by the pixels
// less than a cell from its centre (and a tile more each side for rounding).
TEST(StillPatch, TheTilesThatSampleAChangedCell) {
    // Cell (5, 3) has its centre at (176, 112). Less than a cell either side gives x 144–208 and y
    // 80–144, and a 16-pixel margin each side gives 128–224 by 64–160.
    const std::vector<PixelRect> round_spot = {{128, 64, 96, 96}};  // round the cell (5, 3), rows stacked
    struct Case {
        const char* name;
        Grid before;
        Grid after;
        Rect occluder;
        std::vector<PixelRect> cleared;
        std::vector<PixelRect> drawn;
    };
    // Judging by the expected tiles, the spot is always cleared but drawn again only where frost
    // can show. A wipe, a window over the cell or a change below the threshold only clears it.
    // Grids that cannot be compared clear the whole area yet draw only the spot.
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
        // Slot 0 is the empty place-holder and slot 1 holds the case's window.
        f.occluders = {Rect{}, k.occluder};
        // An empty before grid becomes a default GridView, which is the case where the grids
        // cannot be compared.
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
    // PassArea is read here as draw size w × h, then viewport vw × vh, then scale. The 90 × 57
    // grid stretches to cells of fractional size. The last case has a 280 × 190 viewport inside a
    // 300 × 200 draw size.
    const Case cases[] = {{20, 10, kArea}, {90, 57, {700, 450, 700, 450, 1.0f}}, {7, 5, {300, 200, 280, 190, 2.0f}}};
    Frame f;
    f.mode = FrameMode::Frost;
    for (const Case& k : cases) {
        const std::vector<std::uint8_t> before(std::size_t{k.cols} * k.rows, 30);
        // The changed cells are the two clamped corners and one interior cell.
        for (const auto& [cc, cr] : {std::pair{0u, 0u}, {k.cols - 1, k.rows - 1}, {k.cols / 2, k.rows / 3}}) {
            std::vector<std::uint8_t> after = before;
            after[std::size_t{cr} * k.cols + cc] = 31;
            const StillPatch patch =
                still_patch(f, GridView{k.cols, k.rows, before}, GridView{k.cols, k.rows, after}, k.area);
            // This mirrors the sampler. The pixel centre maps to grid coordinate t, which blends
            // cells floor(t) and floor(t) + 1, both clamped to [0, n − 1]. For example, size 640,
            // 20 columns and pixel 0 give t = 0.5 / 640 × 20 − 0.5 = −0.48, so both neighbours
            // clamp to cell 0.
            const auto blends = [](double px, std::uint32_t size, std::uint32_t n, std::uint32_t cell) {
                const double t = (px + 0.5) / size * n - 0.5;
                const auto c0 = std::uint32_t(std::clamp(std::floor(t), 0.0, double(n - 1)));
                const auto c1 = std::uint32_t(std::clamp(std::floor(t) + 1.0, 0.0, double(n - 1)));
                return c0 == cell || c1 == cell;
            };
            std::size_t sampling = 0;
            for (std::uint32_t y = 0; y < k.area.vh; ++y) {
                for (std::uint32_t x = 0; x < k.area.vw; ++x) {
                    // Only pixels that blend the changed cell along both axes must lie in a
                    // cleared tile.
                    if (!blends(x, k.area.w, k.cols, cc) || !blends(y, k.area.h, k.rows, cr)) continue;
                    ++sampling;
                    const bool cleared = std::any_of(patch.cleared.begin(), patch.cleared.end(), [&](const PixelRect& t) {
                        return x >= t.x && x < t.x + t.w && y >= t.y && y < t.y + t.h;
                    });
                    ASSERT_TRUE(cleared) << x << ", " << y << " for cell " << cc << ", " << cr;
                }
            }
            EXPECT_GT(sampling, 0u);
            // With a byte going from 30 to 31 and no windows, every cleared tile is drawn again.
            EXPECT_EQ(patch.drawn, patch.cleared);
        }
    }
}

// The still picture is kept only while the frost pass reads nothing new.
TEST(StillKey, ChangesWithEverythingTheFrostPassReadsButTheClock) {
    // The base frame is a 4 × 2 grid whose columns hold 0, 60, 120 and 180.
    Frame base = testing::frost_frame(4, 2, [](int c, int) { return std::uint8_t(c * 60); });
    base.occluders = {Rect{}, Rect{10, 10, 100, 80}};
    // The list is padded to kMaxOccluders, so the push in "an occluder past the 32nd" adds one
    // that the key does not read.
    base.occluders.resize(kMaxOccluders);
    base.corner_radius = 10.0f;
    const PassArea area{640, 320, 640, 320, 1.0f};
    const auto key = [&](const Frame& f, const PassArea& a) {
        StillKey k;
        // The key is filled from the frame's own grid viewed at its stated shape.
        fill_still_key(f, GridView{f.grid_cols, f.grid_rows, f.grid}, a, k);
        return k;
    };
    const StillKey first = key(base, area);
    struct Case {
        const char* name;
        std::function<void(Frame&, PassArea&)> change;
        StillChange kind;
    };
    // Sprites and occluders past the limit leave the key unchanged. A grid byte alone is a Grid
    // change, which still_patch can mend in place. A new grid shape with the same bytes, and any
    // other input, is Other. Other also wins when a grid byte and an occluder change together.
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
        // The key equals the first one exactly when the case expects no change, and still_change
        // must also name which kind of change it is.
        EXPECT_EQ(next == first, k.kind == StillChange::None) << k.name;
        EXPECT_EQ(still_change(first, next), k.kind) << k.name;
    }
}

}  // namespace
}  // namespace zuvano
