// The screen as tiles for the full-screen passes: the grid a pass reads, the
// area it is drawn over, and the tile quads that stand in for its triangle.
#pragma once

#include <algorithm>
#include <array>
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
// new edges; its right angle is at whichever corner of the rectangle leaves
// it room, trying top-left, top-right, bottom-left and bottom-right in turn.
enum class TileDraw { Quad, TopLeft, TopRight, BottomLeft, BottomRight };

// A rectangle is drawn as one triangle from this width plus height, in
// pixels: its diagonal crosses about a quarter as many blocks.
inline constexpr std::uint32_t kTriangleReach = 128;

// How `r`, inside a vw x vh viewport, is drawn.
TileDraw tile_draw(const PixelRect& r, std::uint32_t vw, std::uint32_t vh);

// What the quad buffer holds for `r` drawn `how`, in pixels: the quad's
// left, top, right and bottom edges, whose strip corners `first_corner` to
// `first_corner` + 2 make the triangle (corner 0 is left and top, 1 right and
// top, 2 left and bottom, 3 right and bottom; the triangle's right angle is
// at corner 0 or 3). `r` itself for a quad; for a triangle the bounds of the
// triangle, left and right swapped when its right angle is at the
// rectangle's top-right or bottom-left corner.
struct DrawnQuad {
    std::int64_t left = 0;
    std::int64_t top = 0;
    std::int64_t right = 0;
    std::int64_t bottom = 0;
    std::uint32_t first_corner = 0;
    friend bool operator==(const DrawnQuad&, const DrawnQuad&) = default;
};

DrawnQuad drawn_quad(const PixelRect& r, TileDraw how);

// The corners of `q` in clip space: left, top, right, bottom.
std::array<float, 4> clip_corners(const DrawnQuad& q, std::uint32_t vw, std::uint32_t vh);

// The pieces `r` is drawn in: `r` itself, unless it is large but has no room
// for its triangle (a rectangle wider than a third of the viewport, say, with
// no room on either side); then it is cut into columns at most a third of the
// viewport wide and rows at most a third as high, each of which has room. The
// cuts lie on the rasteriser's 4x4 blocks when `r` does, so no block is
// shaded twice along them.
std::vector<PixelRect> triangle_pieces(const PixelRect& r, std::uint32_t vw, std::uint32_t vh);

// Replaces each tile (`rect_of` gives its rectangle, to read or set) by its
// pieces, in order, each piece a copy of the tile with the piece's rectangle.
template <class T, class RectOf>
void cut_for_triangles(std::vector<T>& tiles, RectOf rect_of, std::uint32_t vw, std::uint32_t vh) {
    std::vector<T> cut;
    cut.reserve(tiles.size());
    for (T& t : tiles) {
        for (const PixelRect& piece : triangle_pieces(rect_of(t), vw, vh)) {
            cut.push_back(t);
            rect_of(cut.back()) = piece;
        }
    }
    tiles = std::move(cut);
}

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
