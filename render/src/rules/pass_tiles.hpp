// On which tiles a full-screen pass is drawn, and which of them need its
// occluder test.
#pragma once

#include <cstddef>
#include <vector>

#include "frame.hpp"
#include "rules/tiles.hpp"

namespace zuvano {

// ---- Where the full-screen passes are drawn --------------------------------
//
// The software rasteriser runs a whole program on every pixel it covers, even
// where an early return makes the pixel transparent. A full-screen pass is
// therefore drawn only on the tiles of the screen where its output can be
// non-zero; every other tile keeps the transparent clear, exactly what the
// pass would have left there. A tile is left out only when that is provable
// from the frame: the grid below the pass's threshold round it, the tile
// inside an occluder, above the tide's water and sand, far from the aurora.

// Whether a frame mode has a full-screen pass (a piece of its own among the
// WGSL programs). None draws sprites only; so does a byte no mode names.
bool has_fullscreen_pass(FrameMode mode);

// Whether the pass of `frame.mode` can write a non-zero pixel in `tile`.
bool tile_may_draw(const Frame& frame, const GridView& grid, const PassArea& area, const PixelRect& tile);

// The tiles of the viewport on which the pass of `frame.mode` is drawn, runs
// of neighbouring tiles along a row merged into one rectangle, then rows with
// the same left and right edges stacked (see pass_tiles_by_occluders); none
// when the mode has no pass.
std::vector<PixelRect> pass_tiles(const Frame& frame, const GridView& grid, const PassArea& area);

// ---- Tiles clear of the occluders -------------------------------------------
//
// A pass's occluder test runs over every occluder on every pixel and costs as
// much as the rest of a light pass. Where no occluder's edge comes within
// half a pixel of a tile it gives exactly 1 on all of it, so the mist's pass
// is drawn there by a program without the test, and with it only on the
// tiles along the occluders' edges (passes/mist_tiles.hpp).

// Whether the tiled pass of `mode` writes its output instead of blending it:
// drawn first, over the transparent clear, on tiles that never overlap, where
// blending over zero changes no byte but costs a read of the target.
bool pass_replaces_target(FrameMode mode);

// Whether the occluder test gives exactly 1 on every pixel of `tile`: each of
// the first 32 occluders is known (finite, of size 0 or more) and lies at
// least half a pixel, with slack, from every pixel centre of the tile.
bool tile_clear_of_occluders(const Frame& frame, const PixelRect& tile);

// Whether the test of occluder `o` of `frame` gives exactly 1 on every pixel
// of `tile` (Clear), may not (Reaches), or cannot be told (Unknown: a
// coordinate or the corner radius not finite, a size below 0 or a coordinate
// too far out).
enum class OccluderReach { Clear, Reaches, Unknown };
OccluderReach occluder_reach(const Frame& frame, const Rect& o, const PixelRect& tile);

// The tiles along the occluders' edges are looked at again in squares of this
// many pixels: the rasteriser's own blocks, which it shades whole however
// little of one a draw covers, so finer squares would spare nothing.
inline constexpr std::uint32_t kEdgeTile = 4;

// The pixels of pass_tiles but those of the edge squares hidden by an
// occluder, those clear of the occluders first. In each group neighbouring
// tiles along a row are merged, then rows with the same left and right edges
// stacked: every rectangle is drawn as two triangles, and the rasteriser
// shades the blocks along their shared diagonal once for each.
struct PassTiles {
    std::vector<PixelRect> rects;  // the open rectangles, then the rest
    std::size_t open = 0;          // how many of `rects` are open
    friend bool operator==(const PassTiles&, const PassTiles&) = default;
};

PassTiles pass_tiles_by_occluders(const Frame& frame, const GridView& grid, const PassArea& area);

// Everything the mist's tiles are made from: which grid cells reach its
// density floor (not the bytes themselves, which change every frame as the
// mist drifts), the windows and the area.
struct MistTilesKey {
    std::vector<bool> dense;  // a cell's byte above the floor; empty when the grid is unknown
    std::uint32_t grid_cols = 0;
    std::uint32_t grid_rows = 0;
    std::vector<Rect> occluders;  // the first 32
    float corner_radius = 0.0f;
    PassArea area;
    friend bool operator==(const MistTilesKey&, const MistTilesKey&) = default;
};

// The key of a mist frame's tiles over the grid the texture holds, filled in
// place so that its storage is reused.
void fill_mist_key(const Frame& frame, const GridView& grid, const PassArea& area, MistTilesKey& key);

}  // namespace zuvano
