#include "rules/tiles.hpp"

namespace zuvano {

void tile_corners(std::span<const PixelRect> tiles, std::uint32_t vw, std::uint32_t vh, std::vector<float>& out) {
    out.clear();
    const auto clip_x = [vw](std::uint32_t x) { return float(x) / float(vw) * 2.0f - 1.0f; };
    const auto clip_y = [vh](std::uint32_t y) { return 1.0f - float(y) / float(vh) * 2.0f; };
    for (const PixelRect& t : tiles) {
        out.insert(out.end(), {clip_x(t.x), clip_y(t.y), clip_x(t.x + t.w), clip_y(t.y + t.h)});
    }
}

TileDraw tile_draw(const PixelRect& r, std::uint32_t vw, std::uint32_t vh) {
    if (r.w + r.h < kTriangleReach) return TileDraw::Quad;
    const auto x = std::uint64_t{r.x}, y = std::uint64_t{r.y}, w = std::uint64_t{r.w}, h = std::uint64_t{r.h};
    if (x + 2 * w <= vw && y + 2 * h <= vh) return TileDraw::TopLeft;
    if (x + w >= 2 * w && y + h >= 2 * h && x + w <= vw && y + h <= vh) return TileDraw::BottomRight;
    return TileDraw::Quad;
}

PixelRect drawn_bounds(const PixelRect& r, TileDraw how) {
    switch (how) {
        case TileDraw::TopLeft: return {r.x, r.y, 2 * r.w, 2 * r.h};
        case TileDraw::BottomRight: return {r.x + r.w - 2 * r.w, r.y + r.h - 2 * r.h, 2 * r.w, 2 * r.h};
        default: return r;
    }
}

}  // namespace zuvano
