// The tile rules' test cases share one screen: a 640 x 320 area at scale 1
// with a 20 x 10 grid of 32-pixel cells over it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "rules/tiles.hpp"

namespace zuvano::testing {

inline constexpr PassArea kArea{640, 320, 640, 320, 1.0f};

// A 20 × 10 grid of 32-pixel cells over kArea, every byte `fill` but one
// cell at (5, 3) of `spot`.
struct Grid {
    std::vector<std::uint8_t> bytes;
    GridView view() const { return {20, 10, bytes}; }
};

inline Grid grid(std::uint8_t fill, std::uint8_t spot = 0) {
    Grid g{std::vector<std::uint8_t>(200, fill)};
    g.bytes[3 * 20 + 5] = std::max(fill, spot);
    return g;
}

// A 32-pixel square, the size of one grid cell here.
inline PixelRect tile(std::uint32_t col, std::uint32_t row) { return {col * 32, row * 32, 32, 32}; }

}  // namespace zuvano::testing
