// Copying frames into a window's image: the pixels land in the image's byte
// order, and exactly the blocks whose pixels changed are reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/frame_image.hpp"

namespace zuvano {
namespace {

// A width × height picture with rows padded by 8 bytes, as a readback's are.
struct Picture {
    std::uint32_t width, height;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;

    Picture(std::uint32_t w, std::uint32_t h)
        : width(w), height(h), stride(std::size_t{w} * 4 + 8), bytes(stride * h) {}
    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &bytes[y * stride + std::size_t{x} * 4]; }
    RgbaRows frame() const { return {bytes.data(), stride, width, height}; }
    ImageRows image() { return {bytes.data(), stride, width, height}; }
};

TEST(CopyFrame, PixelsInTheImagesByteOrder) {
    struct Case {
        PixelOrder order;
        std::uint8_t expected[4];
    };
    for (const Case& c : {Case{PixelOrder::Bgra, {30, 20, 10, 40}}, Case{PixelOrder::Rgba, {10, 20, 30, 40}}}) {
        Picture frame(3, 2), image(3, 2);
        const std::uint8_t rgba[4] = {10, 20, 30, 40};
        std::copy(rgba, rgba + 4, frame.at(2, 1));
        ClearBlocks clear;
        copy_frame(frame.frame(), image.image(), c.order, clear);
        EXPECT_TRUE(std::equal(c.expected, c.expected + 4, image.at(2, 1)));
        EXPECT_EQ(image.at(1, 1)[0], 0);
        // The padding beyond each row is never written.
        EXPECT_EQ(image.bytes[image.stride - 1], 0);
    }
}

TEST(CopyFrame, ReportsTheChangedBlocks) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> changed_pixels;
        std::vector<PixelRect> blocks;
    };
    // A 200 × 40 frame: blocks of 32 × 8, the last column 8 wide.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"one pixel", {{70, 20}}, {{64, 16, 32, 8}}},
        {"neighbours along a row merge", {{0, 0}, {32, 5}, {64, 7}}, {{0, 0, 96, 8}}},
        {"a gap keeps them apart", {{0, 0}, {130, 0}}, {{0, 0, 32, 8}, {128, 0, 32, 8}}},
        {"rows stay apart", {{10, 7}, {10, 8}}, {{0, 0, 32, 8}, {0, 8, 32, 8}}},
        {"edge blocks are cut to the frame", {{199, 39}}, {{192, 32, 8, 8}}},
    };
    for (const Case& c : cases) {
        Picture frame(200, 40), image(200, 40);
        ClearBlocks clear;
        const auto copy = [&] { return copy_frame(frame.frame(), image.image(), PixelOrder::Bgra, clear); };
        copy();
        for (const auto& [x, y] : c.changed_pixels) frame.at(x, y)[3] = 255;
        EXPECT_EQ(copy(), c.blocks) << c.name;
        // The image now holds the frame: copying again changes nothing.
        EXPECT_TRUE(copy().empty()) << c.name;
        // Cleared again, the same blocks change back.
        for (const auto& [x, y] : c.changed_pixels) frame.at(x, y)[3] = 0;
        EXPECT_EQ(copy(), c.blocks) << c.name;
        EXPECT_TRUE(copy().empty()) << c.name;
        EXPECT_TRUE(std::all_of(image.bytes.begin(), image.bytes.end(), [](std::uint8_t b) { return b == 0; }));
    }
}

TEST(CopyFrame, OnlyWhereFrameAndImageOverlap) {
    Picture frame(100, 30), image(70, 50);
    for (std::uint32_t y = 0; y < 30; ++y)
        for (std::uint32_t x = 0; x < 100; ++x) frame.at(x, y)[0] = 1;
    const std::vector<PixelRect> expected = {{0, 0, 70, 8}, {0, 8, 70, 8}, {0, 16, 70, 8}, {0, 24, 70, 6}};
    ClearBlocks clear;
    EXPECT_EQ(copy_frame(frame.frame(), image.image(), PixelOrder::Rgba, clear), expected);
    EXPECT_EQ(image.at(69, 29)[0], 1);
    EXPECT_EQ(image.at(0, 30)[0], 0);
}

}  // namespace
}  // namespace zuvano
