// The screen as tiles for the full-screen passes: the grid a pass reads, the
// area it is drawn over, and the tile quads that stand in for its triangle.
#pragma once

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

}  // namespace zuvano
