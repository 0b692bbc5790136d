/*
 * Decides how the full-screen passes draw each tile and what the tile buffer holds. tile_draw
 * picks a plain quad or one doubled right triangle for a rectangle, drawn_quad turns that choice
 * into pixel bounds, and clip_corners maps those bounds to clip space. triangle_pieces first cuts
 * large rectangles that have no room for their triangle into pieces that do. tile_corners writes
 * every tile as a plain quad.
 */
#include "rules/tiles.hpp"

#include <algorithm>

namespace zuvano {

void tile_corners(std::span<const PixelRect> tiles, std::uint32_t vw, std::uint32_t vh, std::vector<float>& out) {
    out.clear();
    for (const PixelRect& t : tiles) {
        const std::array<float, 4> corners = clip_corners(drawn_quad(t, TileDraw::Quad), vw, vh);
        out.insert(out.end(), corners.begin(), corners.end());
    }
}

std::array<float, 4> clip_corners(const DrawnQuad& q, std::uint32_t vw, std::uint32_t vh) {
    // Pixel 0 maps to -1 and vw to +1; y is flipped so the top edge is +1, e.g. y = 150 of vh =
    // 600 gives 0.5.
    const auto clip_x = [vw](std::int64_t x) { return float(x) / float(vw) * 2.0f - 1.0f; };
    const auto clip_y = [vh](std::int64_t y) { return 1.0f - float(y) / float(vh) * 2.0f; };
    return {clip_x(q.left), clip_y(q.top), clip_x(q.right), clip_y(q.bottom)};
}

TileDraw tile_draw(const PixelRect& r, std::uint32_t vw, std::uint32_t vh) {
    if (r.w + r.h < kTriangleReach) return TileDraw::Quad;
    const auto x = std::uint64_t{r.x}, y = std::uint64_t{r.y}, w = std::uint64_t{r.w}, h = std::uint64_t{r.h};
    if (x + w > vw || y + h > vh) return TileDraw::Quad;
    // A side has room when the doubled leg stays inside the viewport, e.g. vw = 800, x = 500, w =
    // 200: right fails (900 > 800) and left holds.
    const bool right = x + 2 * w <= vw, left = x >= w, down = y + 2 * h <= vh, up = y >= h;
    if (right && down) return TileDraw::TopLeft;
    if (left && down) return TileDraw::TopRight;
    if (right && up) return TileDraw::BottomLeft;
    if (left && up) return TileDraw::BottomRight;
    return TileDraw::Quad;
}

DrawnQuad drawn_quad(const PixelRect& r, TileDraw how) {
    const std::int64_t x = r.x, y = r.y, w = r.w, h = r.h;
    switch (how) {
        case TileDraw::TopLeft: return {x, y, x + 2 * w, y + 2 * h, 0};
        // The right angle sits at the rectangle's top-right corner (x + w, y), strip corner 0,
        // with legs reaching 2w left and 2h down, so left exceeds right here.
        case TileDraw::TopRight: return {x + w, y, x - w, y + 2 * h, 0};
        case TileDraw::BottomLeft: return {x + 2 * w, y - h, x, y + h, 1};
        case TileDraw::BottomRight: return {x - w, y - h, x + w, y + h, 1};
        default: return {x, y, x + w, y + h, 0};
    }
}

namespace {

// Lengths that add up to `length`, as few as can be at most `most` each, as
// even as whole 4-pixel blocks allow (the last takes what is left).
std::vector<std::uint32_t> cut_lengths(std::uint32_t length, std::uint32_t most) {
    most = std::max<std::uint32_t>(most / 4 * 4, 4);
    const std::uint32_t count = (length + most - 1) / most;
    // Each piece length is rounded up to whole 4-pixel blocks. E.g. length 1000 with most 333 (cut
    // to 332) gives count 4 and even 252, so the pieces are 252, 252, 252 and 244.
    const std::uint32_t even = ((length + count - 1) / count + 3) / 4 * 4;
    std::vector<std::uint32_t> lengths;
    for (std::uint32_t done = 0; done < length; done += lengths.back()) lengths.push_back(std::min(even, length - done));
    return lengths;
}

}  // namespace

std::vector<PixelRect> triangle_pieces(const PixelRect& r, std::uint32_t vw, std::uint32_t vh) {
    if (r.w + r.h < kTriangleReach || tile_draw(r, vw, vh) != TileDraw::Quad) return {r};
    const auto x = std::uint64_t{r.x}, y = std::uint64_t{r.y}, w = std::uint64_t{r.w}, h = std::uint64_t{r.h};
    if (x + w > vw || y + h > vh) return {r};
    // A column no wider than a third of the viewport has room on one side
    // wherever it lies, and so has a row no higher than a third of it.
    const bool room_across = x + 2 * w <= vw || x >= w, room_down = y + 2 * h <= vh || y >= h;
    const std::vector<std::uint32_t> widths = room_across ? std::vector{r.w} : cut_lengths(r.w, vw / 3);
    const std::vector<std::uint32_t> heights = room_down ? std::vector{r.h} : cut_lengths(r.h, vh / 3);
    std::vector<PixelRect> pieces;
    std::uint32_t py = r.y;
    // Pieces go row by row, left to right; the lengths sum to w and h, so together they cover r
    // without gaps.
    for (const std::uint32_t ph : heights) {
        std::uint32_t px = r.x;
        for (const std::uint32_t pw : widths) {
            pieces.push_back({px, py, pw, ph});
            px += pw;
        }
        py += ph;
    }
    return pieces;
}

}  // namespace zuvano
