/*
 * Copies a drawn RGBA frame into a window image block by block, converting to the image's byte
 * order, and reports which blocks changed. copy_frame picks one of two copy_blocks instances by
 * pixel order, so the red-blue swap is decided when compiling. copy_blocks walks 32×8 blocks and
 * reads and updates the caller's ClearBlocks record. For each block row it calls copy_pixels and
 * all_zero.
 */
#include "platform/frame_image.hpp"

#include <algorithm>
#include <cstring>

namespace zuvano {

namespace {

// Red and blue of a little-endian RGBA pixel swapped.
inline std::uint32_t swap_red_blue(std::uint32_t p) {
    // Green and alpha (mask 0xff00ff00) stay; the low and high bytes trade places, so 0xAABBGGRR
    // becomes 0xAARRGGBB.
    return (p & 0xff00ff00u) | ((p & 0xffu) << 16) | ((p >> 16) & 0xffu);
}

// Copies n pixels, converting them; true when any differed from what the
// image held. Written branch-free so that it vectorises; a whole block's
// width is known when compiling, which the vectoriser needs.
template <PixelOrder order>
inline bool copy_pixels(const std::uint8_t* from, std::uint8_t* to, std::uint32_t n) {
    std::uint32_t differ = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t p, q;
        std::memcpy(&p, from + 4 * i, 4);
        std::memcpy(&q, to + 4 * i, 4);
        if constexpr (order == PixelOrder::Bgra) p = swap_red_blue(p);
        // XOR collects every bit that differs, so one test at the end replaces a branch per pixel.
        differ |= p ^ q;
        std::memcpy(to + 4 * i, &p, 4);
    }
    return differ != 0;
}

// Whether n pixels are all zero.
inline bool all_zero(const std::uint8_t* from, std::uint32_t n) {
    std::uint32_t any = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t p;
        std::memcpy(&p, from + 4 * i, 4);
        any |= p;
    }
    return any == 0;
}

template <PixelOrder order>
std::vector<PixelRect> copy_blocks(const RgbaRows& frame, const ImageRows& image, ClearBlocks& clear) {
    std::vector<PixelRect> changed;
    const std::uint32_t width = std::min(frame.width, image.width);
    const std::uint32_t height = std::min(frame.height, image.height);
    // Rounded up over the image's size: a 100-pixel-wide image has 4 block columns, the last 4
    // pixels wide.
    const std::uint32_t columns = (image.width + kImageBlockWidth - 1) / kImageBlockWidth;
    const std::uint32_t rows = (image.height + kImageBlockHeight - 1) / kImageBlockHeight;
    // A new record is filled with zeros (not known clear), so every block is read on the first
    // copy.
    clear.resize(std::size_t{columns} * rows, 0);
    for (std::uint32_t y0 = 0; y0 < height; y0 += kImageBlockHeight) {
        const std::uint32_t h = std::min(kImageBlockHeight, height - y0);
        for (std::uint32_t x0 = 0; x0 < width; x0 += kImageBlockWidth) {
            const std::uint32_t w = std::min(kImageBlockWidth, width - x0);
            const auto from = [&](std::uint32_t y) { return frame.data + y * frame.stride + std::size_t{x0} * 4; };
            std::uint8_t& block_clear = clear[std::size_t{y0 / kImageBlockHeight} * columns + x0 / kImageBlockWidth];
            // A clear block the frame leaves clear: nothing to read there.
            bool frame_clear = true;
            if (block_clear) {
                for (std::uint32_t y = y0; y < y0 + h && frame_clear; ++y) {
                    // Full-width blocks pass the constant width so the loop length is fixed when
                    // compiling; edge blocks pass w.
                    frame_clear = w == kImageBlockWidth ? all_zero(from(y), kImageBlockWidth) : all_zero(from(y), w);
                }
                if (frame_clear) continue;
            }
            bool differ = false;
            for (std::uint32_t y = y0; y < y0 + h; ++y) {
                std::uint8_t* to = image.data + y * image.stride + std::size_t{x0} * 4;
                differ |= w == kImageBlockWidth ? copy_pixels<order>(from(y), to, kImageBlockWidth)
                                                : copy_pixels<order>(from(y), to, w);
                // frame_clear is still true here only for a block not marked clear. Its converted
                // rows are tested, and testing stops at the first nonzero row. A marked block that
                // the frame dirtied leaves here unmarked.
                if (frame_clear) {
                    frame_clear = w == kImageBlockWidth ? all_zero(to, kImageBlockWidth) : all_zero(to, w);
                }
            }
            block_clear = frame_clear ? 1 : 0;
            if (!differ) continue;
            // Merging needs the same block row and an exact left neighbour. Blocks changed at x0
            // 32 and 64 in row y0 8 give one rectangle {32, 8, 64, h}.
            if (!changed.empty() && changed.back().y == y0 && changed.back().x + changed.back().w == x0) {
                changed.back().w += w;  // the next block along the same row
            } else {
                changed.push_back({x0, y0, w, h});
            }
        }
    }
    return changed;
}

}  // namespace

std::vector<PixelRect> copy_frame(const RgbaRows& frame, const ImageRows& image, PixelOrder order, ClearBlocks& clear) {
    return order == PixelOrder::Bgra ? copy_blocks<PixelOrder::Bgra>(frame, image, clear)
                                     : copy_blocks<PixelOrder::Rgba>(frame, image, clear);
}

}  // namespace zuvano
