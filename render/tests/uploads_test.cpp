// What a frame puts on the GPU, without a GPU.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rules/uploads.hpp"

namespace zuvano {
namespace {

// Rect i has x equal to i and occluder i has x equal to 100 + i, so a packed slot shows which
// source entry it holds. For example, occluder 2 is {102, 4, 5, 6}.
Frame frame_with_rects(std::size_t rects, std::size_t occluders) {
    Frame f;
    for (std::size_t i = 0; i < rects; ++i) f.rects.push_back({float(i), 1, 2, 3});
    for (std::size_t i = 0; i < occluders; ++i) f.occluders.push_back({float(100 + i), 4, 5, 6});
    return f;
}

// The empty clearing frame: size from the caller, counts and parameters zero.
TEST(PackGlobals, EmptyFrameGivesSizeAndZeroes) {
    // The fourth argument becomes scale and the fifth sits at byte offset 8, as the next test
    // shows.
    const Globals g = pack_globals(Frame{}, 1440, 900, 1.0f, 0.0f);
    EXPECT_EQ(g.size[0], 1440.0f);
    EXPECT_EQ(g.size[1], 900.0f);
    EXPECT_EQ(g.scale, 1.0f);
    EXPECT_EQ(g.rect_count, 0u);
    EXPECT_EQ(g.occluder_count, 0u);
    for (float p : g.params) EXPECT_EQ(p, 0.0f);
    // Unused occluder slots equal a default Rect, so stale data cannot leak into the shader.
    for (const Rect& r : g.occluders) EXPECT_EQ(r, Rect{});
}

// Every field lands where the WGSL block reads it.
TEST(PackGlobals, FieldsAtTheirOffsets) {
    // The block layout is size at 0 and 4, the fifth argument at 8, scale at 12, and params[0]
    // again at 16. rect_count is at 20, occluder_count at 24 and corner_radius at 28. The eight
    // params fill 32 to 63, then 32 rects of 16 bytes from 64, and occluders from 576.
    Frame f = frame_with_rects(2, 3);
    f.params = {0.75f, 2, 3, 4, 5, 6, 7, 8};
    f.corner_radius = 10.0f;
    const Globals g = pack_globals(f, 800, 600, 2.0f, 12.5f);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&g);
    // memcpy reads each field by its byte offset without aliasing the struct through another type.
    const auto f32_at = [&](std::size_t off) { float v; std::memcpy(&v, bytes + off, 4); return v; };
    const auto u32_at = [&](std::size_t off) { std::uint32_t v; std::memcpy(&v, bytes + off, 4); return v; };
    EXPECT_EQ(f32_at(0), 800.0f);
    EXPECT_EQ(f32_at(4), 600.0f);
    EXPECT_EQ(f32_at(8), 12.5f);
    EXPECT_EQ(f32_at(12), 2.0f);
    EXPECT_EQ(f32_at(16), 0.75f);  // intensity is params[0]
    EXPECT_EQ(u32_at(20), 2u);
    EXPECT_EQ(u32_at(24), 3u);
    EXPECT_EQ(f32_at(28), 10.0f);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(f32_at(32 + 4 * i), f.params[i]);
    EXPECT_EQ(f32_at(64 + 16), 1.0f);          // rects[1].x
    EXPECT_EQ(f32_at(64 + 2 * 16), 0.0f);      // rects[2] unused
    // 576 is 64 plus 32 rect slots of 16 bytes, and +12 is the fourth float, h, of that occluder.
    EXPECT_EQ(f32_at(576 + 2 * 16), 102.0f);   // occluders[2].x
    EXPECT_EQ(f32_at(576 + 2 * 16 + 12), 6.0f);
}

// 40 occluders and 6 rects: the first 32 occluders, 6 rects, the rest zero.
TEST(PackGlobals, CountsCappedAt32) {
    // Only the first 32 occluders survive, so the last kept one is occluder 31, with x of 100 + 31
    // = 131.
    const Globals g = pack_globals(frame_with_rects(6, 40), 10, 10, 1, 0);
    EXPECT_EQ(g.occluder_count, 32u);
    EXPECT_EQ(g.rect_count, 6u);
    EXPECT_EQ(g.occluders[31].x, 131.0f);
    EXPECT_EQ(g.rects[5].x, 5.0f);
    for (std::size_t i = 6; i < 32; ++i) EXPECT_EQ(g.rects[i], Rect{});
}

// The capacity stays as it is when n fits, even when n is far smaller. Otherwise it doubles until
// it holds n: 2000 needs three doublings of 256 to reach 2048, and 70000 needs nine to reach
// 131072.
TEST(GrownCapacity, PowersOfTwoNeverShrinking) {
    struct Case {
        std::uint32_t capacity;
        std::size_t n;
        std::uint32_t want;
    };
    const Case cases[] = {
        {256, 0, 256},      // nothing drawn
        {256, 256, 256},    // exactly full: no new buffer
        {256, 257, 512},
        {256, 300, 512},    // 24,576 bytes
        {512, 100, 512},    // never shrinks
        {256, 2000, 2048},
        {256, 70000, 131072},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(grown_capacity(c.capacity, c.n), c.want) << c.capacity << " " << c.n;
    }
    // 24,576 bytes over 512 instances means kInstanceStride is 48 bytes.
    EXPECT_EQ(std::size_t{grown_capacity(256, 300)} * kInstanceStride, 24576u);
}

// A grid is kept when either dimension is zero or its bytes differ from cols × rows, even if the
// dimensions match the current texture. A whole grid is written when its dimensions equal the
// current ones, which start as 1×1, and resizes otherwise; transposed 4×10 counts as different.
TEST(GridUploadRule, OnlyWholeGridsAreUploaded) {
    struct Case {
        const char* what;
        std::uint32_t cols, rows;
        std::size_t bytes;
        std::array<std::uint32_t, 2> current;
        GridUpload want;
    };
    const Case cases[] = {
        {"10x4 with 39 bytes", 10, 4, 39, {1, 1}, GridUpload::Keep},
        {"10x4 with 41 bytes", 10, 4, 41, {10, 4}, GridUpload::Keep},
        {"no columns", 0, 4, 0, {1, 1}, GridUpload::Keep},
        {"no rows", 10, 0, 0, {1, 1}, GridUpload::Keep},
        {"empty frame", 0, 0, 0, {1, 1}, GridUpload::Keep},
        {"first 10x4", 10, 4, 40, {1, 1}, GridUpload::Resize},
        {"10x4 again", 10, 4, 40, {10, 4}, GridUpload::Write},
        {"12x4 after 10x4", 12, 4, 48, {10, 4}, GridUpload::Resize},
        {"4x10 after 10x4", 4, 10, 40, {10, 4}, GridUpload::Resize},
        {"1x1 into the first texture", 1, 1, 1, {1, 1}, GridUpload::Write},
    };
    for (const Case& c : cases) {
        Frame f;
        f.grid_cols = c.cols;
        f.grid_rows = c.rows;
        // Only the byte count matters to the rule, so every byte is an arbitrary 7.
        f.grid.assign(c.bytes, 7);
        EXPECT_EQ(grid_upload(f, c.current), c.want) << c.what;
    }
}

}  // namespace
}  // namespace zuvano
