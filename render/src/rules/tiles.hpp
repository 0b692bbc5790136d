// The screen as tiles for the full-screen passes: the grid a pass reads, the
// area it is drawn over, and the tile quads that stand in for its triangle.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "pixels.hpp"

namespace zuvano {

// Tiles are squares of this many pixels from the top-left corner.
inline constexpr std::uint32_t kPassTile = 16;

// The grid as it stands in the grid texture: the last valid grid uploaded.
struct GridView {
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::span<const std::uint8_t> bytes;  // cols × rows, or empty when unknown
};

// What a pass is drawn over: the draw size w × h (the uniform `size`), the
// viewport vw × vh it is clipped to, and the scale.
struct PassArea {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint32_t vw = 0;
    std::uint32_t vh = 0;
    float scale = 1.0f;
    friend bool operator==(const PassArea&, const PassArea&) = default;
};

// One tile quad in the tile buffer: left, top, right, bottom in clip space.
inline constexpr std::size_t kTileStride = 4 * sizeof(float);

// The clip-space corners of each tile of a vw × vh viewport, four floats a
// tile, into `out` (its storage reused).
void tile_corners(std::span<const PixelRect> tiles, std::uint32_t vw, std::uint32_t vh, std::vector<float>& out);

// ---- One triangle for a large tile -------------------------------------------
//
// A tile quad is two triangles along a diagonal, and the software rasteriser
// runs the whole program once per triangle on every 4x4 block the diagonal
// crosses. A rectangle whose diagonal crosses many blocks is drawn instead by
// one right triangle of twice its width and height, the rectangle at its
// right angle, cut back to the rectangle by a scissor: the same pixels, each
// shaded once, at the cost of a draw of its own. The triangle must lie inside
// the viewport, since one cut by the viewport's edges is split again along
// new edges; it extends right and down from the rectangle's top-left corner,
// or left and up from its bottom-right one.
enum class TileDraw { Quad, TopLeft, BottomRight };

// A rectangle is drawn as one triangle from this width plus height, in
// pixels: its diagonal crosses about a quarter as many blocks.
inline constexpr std::uint32_t kTriangleReach = 128;

// How `r`, inside a vw x vh viewport, is drawn.
TileDraw tile_draw(const PixelRect& r, std::uint32_t vw, std::uint32_t vh);

// The rectangle whose corners the quad buffer holds for `r` drawn `how`: `r`
// itself for a quad, else the bounds of its triangle.
PixelRect drawn_bounds(const PixelRect& r, TileDraw how);

// Orders a run of tiles (`rect_of` each) so that those drawn as quads come
// first, keeping their order otherwise: the quads are drawn at once, the
// triangles one by one. The tiles never overlap, so the order changes no
// pixel.
template <class T, class RectOf>
void quads_first(std::span<T> run, RectOf rect_of, std::uint32_t vw, std::uint32_t vh) {
    std::stable_partition(run.begin(), run.end(),
                          [&](const T& t) { return tile_draw(rect_of(t), vw, vh) == TileDraw::Quad; });
}

}  // namespace zuvano
