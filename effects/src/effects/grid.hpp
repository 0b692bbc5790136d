// A rectangular field of f32 cell values, row-major, with square cells.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

namespace zuvano {

struct Grid {
    std::vector<float> values;  // index = row * cols + col
    std::size_t cols = 0;
    std::size_t rows = 0;
    float cell = 1.0f;  // side of one cell, px

    // cols × rows cells of `fill`.
    static Grid filled(std::size_t cols, std::size_t rows, float cell, float fill = 0.0f) {
        return Grid{std::vector<float>(cols * rows, fill), cols, rows, cell};
    }

    std::size_t index(std::size_t col, std::size_t row) const {
        assert(col < cols && row < rows);
        return row * cols + col;
    }
    float& at(std::size_t col, std::size_t row) { return values[index(col, row)]; }
    float at(std::size_t col, std::size_t row) const { return values[index(col, row)]; }

    // Centre of a cell, px.
    float centre_x(std::size_t col) const { return (static_cast<float>(col) + 0.5f) * cell; }
    float centre_y(std::size_t row) const { return (static_cast<float>(row) + 0.5f) * cell; }
};

}  // namespace zuvano
