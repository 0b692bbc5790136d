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

}  // namespace zuvano
