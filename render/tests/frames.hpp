// Frames built by hand for tests and pictures: a frost grid.
#pragma once

#include <cstdint>
#include <functional>

#include "frame.hpp"

namespace zuvano::testing {

// A frost frame: a hand-made grid of frost amounts and FrameMode::Frost.
inline Frame frost_frame(std::uint32_t cols, std::uint32_t rows, const std::function<std::uint8_t(int, int)>& cell,
                         float intensity = 1.0f) {
    Frame f;
    f.mode = FrameMode::Frost;
    f.grid_cols = cols;
    f.grid_rows = rows;
    f.grid.resize(std::size_t{cols} * rows);
    for (std::uint32_t r = 0; r < rows; ++r)
        for (std::uint32_t c = 0; c < cols; ++c) f.grid[std::size_t{r} * cols + c] = cell(int(c), int(r));
    f.params[0] = intensity;
    return f;
}

}  // namespace zuvano::testing
