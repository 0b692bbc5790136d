// Frost's still picture: what it is kept by, where it is mended, and the
// twinkling cells drawn anew over it from their kept terms.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "frame.hpp"
#include "rules/tiles.hpp"

namespace zuvano {

// ---- Frost's still picture ----------------------------------------------------
//
// Only the twinkling cells of the frost pass follow the clock. While nothing
// else it reads changes, the pass is drawn once into a kept picture; each frame
// copies that back and draws the pass anew only over the cells that may
// twinkle, which the kept picture leaves transparent. While the frost grows
// only grid bytes change, and only on its moving front: the picture is then
// mended on the tiles that read a changed cell rather than drawn anew.

// Everything the frost pass reads but the clock.
struct StillKey {
    std::vector<std::uint8_t> grid;
    std::uint32_t grid_cols = 0;
    std::uint32_t grid_rows = 0;
    std::vector<Rect> occluders;  // the first 32
    float corner_radius = 0.0f;
    float intensity = 0.0f;
    PassArea area;
    friend bool operator==(const StillKey&, const StillKey&) = default;
};

// The key of a frost frame over the grid the texture holds; `key` is filled
// in place so that its storage is reused.
void fill_still_key(const Frame& frame, const GridView& grid, const PassArea& area, StillKey& key);

// How the next frame's key differs from a kept one's.
enum class StillChange {
    None,   // the same key
    Grid,   // grid bytes only: the grid's size and all else the same
    Other,  // anything else the pass reads
};

StillChange still_change(const StillKey& kept, const StillKey& next);

// Where a still picture of the frost over grid `before` is drawn anew for grid
// `after` (the same size), the rest of the frame the same.
struct StillPatch {
    // The tiles whose pixels can sample a cell that differs, row runs merged
    // and rows stacked: the pass may draw something else there. Every tile
    // when the grids cannot be compared.
    std::vector<PixelRect> cleared;
    // Those of them on which the pass may draw over `after`.
    std::vector<PixelRect> drawn;
};

StillPatch still_patch(const Frame& frame, const GridView& before, const GridView& after, const PassArea& area);

// The pixels the twinkling cells of the frost pass may cover inside `tiles`:
// the pass's cells are TWINKLE_CELL × scale pixels; each cell whose hash
// reaches TWINKLE_THRESHOLD gives a rectangle widened by a pixel each side (the
// pass's own division may round a pixel into the next cell) and cut to its
// tile, as rectangles that do not overlap. Whether a pixel is covered does
// not depend on how the tiles cut the screen.
std::vector<PixelRect> twinkle_cells(std::span<const PixelRect> tiles, float scale);

// While the still picture holds, what the pass computes for the twinkling
// cells but the clock (their terms) is kept in a texture of its own, the
// cells' rectangles packed side by side: in shelves from the top-left corner,
// left to right, a new shelf below when the next one does not fit. The
// texture is `min_width` wide, or as wide as the widest rectangle.
struct TwinklePacking {
    std::vector<PixelRect> places;  // each rectangle's place, in order
    PixelSize size;                 // the texture's
};

TwinklePacking pack_twinkles(std::span<const PixelRect> rects, std::uint32_t min_width);

// The indices of the rectangles that share a pixel with any of `areas`, in
// order.
std::vector<std::uint32_t> touching(std::span<const PixelRect> rects, std::span<const PixelRect> areas);

}  // namespace zuvano
