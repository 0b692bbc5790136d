// Copying a drawn frame into the image a window is shown from, keeping track
// of what changed: only the changed blocks are sent to the X server, which
// then also recomposites only those. Pure memory work, tested without a
// display; the X side is window_image.hpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "pixels.hpp"

namespace zuvano {

// A window image: 32-bit pixels, rows `stride` bytes apart.
struct ImageRows {
    std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The order of a 32-bit image pixel's bytes in memory.
enum class PixelOrder {
    Rgba,  // as drawn
    Bgra,  // a little-endian ARGB visual (red in bits 16-23): red and blue swap
};

// Changes are tracked in blocks of this many pixels from the top-left corner:
// small enough that falling snow changes little of the screen, which the X
// server then recomposites, large enough to keep the puts few.
inline constexpr std::uint32_t kImageBlockWidth = 32;
inline constexpr std::uint32_t kImageBlockHeight = 8;

// What is known of the image's blocks, row by row: 1 where a block is all
// zero (transparent), which spares reading and writing it while the frame
// leaves it so, as it does most of the screen. Empty: nothing known yet.
using ClearBlocks = std::vector<std::uint8_t>;

// Copies the frame into the image where both reach, in the image's pixel
// order, and returns the blocks whose pixels changed, runs of neighbouring
// changed blocks along a block row merged into one rectangle. `clear` is
// kept up to date for the next copy into the same image.
std::vector<PixelRect> copy_frame(const RgbaRows& frame, const ImageRows& image, PixelOrder order, ClearBlocks& clear);

}  // namespace zuvano
