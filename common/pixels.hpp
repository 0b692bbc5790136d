// Whole-pixel sizes, rectangles and rows of pixels: the vocabulary the
// renderer and the windows share for what is drawn and shown.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zuvano {

// A size in whole pixels: a surface, a draw target, the area drawn.
struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A rectangle of whole pixels, from the top-left corner.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// Premultiplied RGBA8 pixels as drawn, rows top to bottom, `stride` bytes
// apart (at least width × 4).
struct RgbaRows {
    const std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

}  // namespace zuvano
