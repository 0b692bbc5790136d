// The renderer's decisions, without a GPU.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rules.hpp"
#include "shaders.hpp"

namespace zuvano {
namespace {

Frame frame_with_rects(std::size_t rects, std::size_t occluders) {
    Frame f;
    for (std::size_t i = 0; i < rects; ++i) f.rects.push_back({float(i), 1, 2, 3});
    for (std::size_t i = 0; i < occluders; ++i) f.occluders.push_back({float(100 + i), 4, 5, 6});
    return f;
}

// The empty clearing frame: size from the caller, counts and parameters zero.
TEST(PackGlobals, EmptyFrameGivesSizeAndZeroes) {
    // A default Frame packed at 1440x900 with scale 1 and a zero fourth argument must still carry
    // the surface size, while both counts and every parameter and occluder slot stay zero.
    const Globals g = pack_globals(Frame{}, 1440, 900, 1.0f, 0.0f);
    EXPECT_EQ(g.size[0], 1440.0f);
    EXPECT_EQ(g.size[1], 900.0f);
    EXPECT_EQ(g.scale, 1.0f);
    EXPECT_EQ(g.rect_count, 0u);
    EXPECT_EQ(g.occluder_count, 0u);
    for (float p : g.params) EXPECT_EQ(p, 0.0f);
    for (const Rect& r : g.occluders) EXPECT_EQ(r, Rect{});
}

// Every field lands where the WGSL block reads it.
TEST(PackGlobals, FieldsAtTheirOffsets) {
    Frame f = frame_with_rects(2, 3);
    f.params = {0.75f, 2, 3, 4, 5, 6, 7, 8};
    f.corner_radius = 10.0f;
    const Globals g = pack_globals(f, 800, 600, 2.0f, 12.5f);
    // The layout is checked byte by byte, as the shader sees it; memcpy reads each 4-byte value
    // without breaking aliasing rules.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&g);
    const auto f32_at = [&](std::size_t off) { float v; std::memcpy(&v, bytes + off, 4); return v; };
    const auto u32_at = [&](std::size_t off) { std::uint32_t v; std::memcpy(&v, bytes + off, 4); return v; };
    // Header layout: size at 0 and 4, the fifth argument (12.5) at 8, scale at 12, params[0] at
    // 16, rect and occluder counts at 20 and 24, corner radius at 28, then the eight params from
    // 32 to 60.
    EXPECT_EQ(f32_at(0), 800.0f);
    EXPECT_EQ(f32_at(4), 600.0f);
    EXPECT_EQ(f32_at(8), 12.5f);
    EXPECT_EQ(f32_at(12), 2.0f);
    EXPECT_EQ(f32_at(16), 0.75f);  // intensity is params[0]
    EXPECT_EQ(u32_at(20), 2u);
    EXPECT_EQ(u32_at(24), 3u);
    EXPECT_EQ(f32_at(28), 10.0f);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(f32_at(32 + 4 * i), f.params[i]);
    // Rects start at 64, 16 bytes each, so rects[1].x sits at 80; only two rects are set here, so
    // slot 2 is zero.
    EXPECT_EQ(f32_at(64 + 16), 1.0f);          // rects[1].x
    EXPECT_EQ(f32_at(64 + 2 * 16), 0.0f);      // rects[2] unused
    // Occluders follow 32 rect slots: 64 + 32 * 16 = 576, so occluders[2] starts at 608 and its
    // fourth field at 620.
    EXPECT_EQ(f32_at(576 + 2 * 16), 102.0f);   // occluders[2].x
    EXPECT_EQ(f32_at(576 + 2 * 16 + 12), 6.0f);
}

// 40 occluders and 6 rects: the first 32 occluders, 6 rects, the rest zero.
TEST(PackGlobals, CountsCappedAt32) {
    // Six rects stay under the cap; forty occluders are cut to 32.
    const Globals g = pack_globals(frame_with_rects(6, 40), 10, 10, 1, 0);
    EXPECT_EQ(g.occluder_count, 32u);
    EXPECT_EQ(g.rect_count, 6u);
    // 131 = 100 + 31 shows that the first 32 occluders are kept, in their order.
    EXPECT_EQ(g.occluders[31].x, 131.0f);
    EXPECT_EQ(g.rects[5].x, 5.0f);
    for (std::size_t i = 6; i < 32; ++i) EXPECT_EQ(g.rects[i], Rect{});
}

// Each case doubles the current capacity until it holds n instances; it never goes below the
// current one. For 70000 from 256, the doubling passes 65536, which is too small, and stops at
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
    // 512 slots giving 24576 bytes fixes kInstanceStride at 48 bytes per instance.
    EXPECT_EQ(std::size_t{grown_capacity(256, 300)} * kInstanceStride, 24576u);
}

// The grid's byte count must equal cols * rows exactly, and neither may be zero; otherwise the
// texture is kept. A matching size writes in place, and any other size, even a transposed one,
// resizes.
TEST(GridUploadRule, OnlyWholeGridsAreUploaded) {
    struct Case {
        const char* what;
        std::uint32_t cols, rows;
        std::size_t bytes;
        std::array<std::uint32_t, 2> current;
        GridUpload want;
    };
    // The current texture starts at 1x1, so a first 1x1 grid is written without a resize.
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
        // Only the byte count matters to the rule; the value 7 is filler.
        f.grid.assign(c.bytes, 7);
        EXPECT_EQ(grid_upload(f, c.current), c.want) << c.what;
    }
}

// The first non-sRGB 8-bit format in list order wins. With none in the list, the first listed
// format is used, and an empty list gives no format.
TEST(ChooseFormat, FirstPlainEightBitElseFirst) {
    using V = std::vector<WGPUTextureFormat>;
    struct Case {
        V formats;
        std::optional<WGPUTextureFormat> want;
    };
    // The second case has no plain 8-bit entry, so the float format that comes first is chosen
    // over the sRGB one.
    const Case cases[] = {
        {{WGPUTextureFormat_BGRA8UnormSrgb, WGPUTextureFormat_BGRA8Unorm, WGPUTextureFormat_RGBA16Float},
         WGPUTextureFormat_BGRA8Unorm},
        {{WGPUTextureFormat_RGBA16Float, WGPUTextureFormat_BGRA8UnormSrgb}, WGPUTextureFormat_RGBA16Float},
        {{WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_RGBA8UnormSrgb}, WGPUTextureFormat_RGBA8Unorm},
        {{WGPUTextureFormat_RGBA8UnormSrgb, WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm},
         WGPUTextureFormat_RGBA8Unorm},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(choose_format(c.formats), c.want);
}

// The modes that can show through are preferred in a fixed order, Premultiplied, then
// Unpremultiplied, then Inherit, whatever the list order. With none of them the first listed mode
// is used, not transparent, and an empty list gives Auto.
TEST(ChooseAlphaMode, SeeThroughModesInOrderElseFirstWithWarning) {
    using V = std::vector<WGPUCompositeAlphaMode>;
    struct Case {
        V modes;
        WGPUCompositeAlphaMode want;
        bool transparent;
    };
    const Case cases[] = {
        {{WGPUCompositeAlphaMode_Opaque, WGPUCompositeAlphaMode_Unpremultiplied, WGPUCompositeAlphaMode_Premultiplied},
         WGPUCompositeAlphaMode_Premultiplied, true},
        {{WGPUCompositeAlphaMode_Opaque, WGPUCompositeAlphaMode_Inherit}, WGPUCompositeAlphaMode_Inherit, true},
        {{WGPUCompositeAlphaMode_Inherit, WGPUCompositeAlphaMode_Unpremultiplied},
         WGPUCompositeAlphaMode_Unpremultiplied, true},
        {{WGPUCompositeAlphaMode_Opaque}, WGPUCompositeAlphaMode_Opaque, false},
        {{WGPUCompositeAlphaMode_Auto, WGPUCompositeAlphaMode_Opaque}, WGPUCompositeAlphaMode_Auto, false},
        {{}, WGPUCompositeAlphaMode_Auto, false},
    };
    for (const Case& c : cases) {
        const AlphaChoice got = choose_alpha_mode(c.modes);
        // alpha_mode_list prints the offered modes so that a failing case shows its input.
        EXPECT_EQ(got.mode, c.want) << alpha_mode_list(c.modes);
        EXPECT_EQ(got.transparent, c.transparent) << alpha_mode_list(c.modes);
    }
    EXPECT_EQ(alpha_mode_list(V{WGPUCompositeAlphaMode_Opaque}), "[Opaque]");
}

// The four effect modes each have a named piece and a fullscreen pass. None and the unnamed value
// 4 have neither, so only sprites are drawn.
TEST(PassPieces, EachModeItsOwnPiece) {
    const struct {
        FrameMode mode;
        const char* piece;  // none: sprites only
    } cases[] = {
        {FrameMode::Frost, "frost"}, {FrameMode::Aurora, "aurora"}, {FrameMode::Tide, "tide"},
        {FrameMode::Mist, "mist"},   {FrameMode::None, nullptr},    {FrameMode(4), nullptr},
    };
    for (const auto& c : cases) {
        const PassPiece* piece = pass_piece(c.mode);
        EXPECT_EQ(has_fullscreen_pass(c.mode), c.piece != nullptr) << int(c.mode);
        if (!c.piece) {
            EXPECT_EQ(piece, nullptr) << int(c.mode);
            continue;
        }
        ASSERT_NE(piece, nullptr) << int(c.mode);
        EXPECT_EQ(piece->name, c.piece);
        // An effect piece must be separate text from the sprites piece.
        EXPECT_NE(piece->text, SPRITES_PIECE);
    }
}

TEST(AcquireActionRule, EveryStatus) {
    struct Case {
        WGPUSurfaceGetCurrentTextureStatus status;
        AcquireAction want;
    };
    // Both success statuses draw; Outdated and Lost ask for a reconfigure; Timeout, Error and the
    // unlisted value 0 skip the frame.
    const Case cases[] = {
        {WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal, AcquireAction::Draw},
        {WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal, AcquireAction::Draw},
        {WGPUSurfaceGetCurrentTextureStatus_Outdated, AcquireAction::Reconfigure},
        {WGPUSurfaceGetCurrentTextureStatus_Lost, AcquireAction::Reconfigure},
        {WGPUSurfaceGetCurrentTextureStatus_Timeout, AcquireAction::Skip},
        {WGPUSurfaceGetCurrentTextureStatus_Error, AcquireAction::Skip},
        {WGPUSurfaceGetCurrentTextureStatus(0), AcquireAction::Skip},
    };
    for (const Case& c : cases) EXPECT_EQ(acquire_action(c.status), c.want) << status_name(c.status);
}

TEST(SoftwareAdapter, ByTypeOrMesaName) {
    struct Case {
        WGPUAdapterType type;
        const char* name;
        bool software;
    };
    // A CPU adapter type counts as software whatever its name, and so do the llvmpipe and softpipe
    // names under an Unknown type. A Mesa hardware name and an empty name do not.
    const Case cases[] = {
        {WGPUAdapterType_CPU, "SwiftShader Device", true},
        {WGPUAdapterType_Unknown, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {WGPUAdapterType_Unknown, "softpipe", true},
        {WGPUAdapterType_IntegratedGPU, "Mesa Intel(R) UHD Graphics 620", false},
        {WGPUAdapterType_DiscreteGPU, "AMD Radeon RX 6600", false},
        {WGPUAdapterType_Unknown, "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(is_software_adapter(c.type, c.name), c.software) << c.name;
}

// Texture dimensions come from the adapter as they are; every other limit takes a baseline value
// unless the adapter offers less.
TEST(DeviceLimits, BaselineCappedByAdapterWithItsTextureSizes) {
    WGPULimits adapter{};
    adapter.maxTextureDimension1D = 16384;
    adapter.maxTextureDimension2D = 16384;
    adapter.maxTextureDimension3D = 2048;
    adapter.maxBindGroups = 4;
    adapter.maxVertexBuffers = 16;
    adapter.maxVertexAttributes = 30;
    adapter.maxVertexBufferArrayStride = 2048;
    adapter.maxUniformBufferBindingSize = 65536;
    adapter.maxBufferSize = 1ull << 32;
    adapter.maxColorAttachments = 4;  // below the baseline: the adapter's value
    adapter.minUniformBufferOffsetAlignment = 64;
    const WGPULimits l = device_limits(adapter);
    EXPECT_EQ(l.maxTextureDimension1D, 16384u);
    EXPECT_EQ(l.maxTextureDimension2D, 16384u);
    EXPECT_EQ(l.maxTextureDimension3D, 2048u);
    EXPECT_EQ(l.maxBindGroups, 4u);
    // The adapter offers more vertex buffers, attributes, uniform binding size and buffer size,
    // but the baseline values 8, 16, 16384 and 268435456 are requested.
    EXPECT_EQ(l.maxVertexBuffers, 8u);
    EXPECT_EQ(l.maxVertexAttributes, 16u);
    EXPECT_EQ(l.maxVertexBufferArrayStride, 2048u);
    EXPECT_EQ(l.maxUniformBufferBindingSize, 16384u);
    EXPECT_EQ(l.maxBufferSize, 268435456u);
    EXPECT_EQ(l.maxColorAttachments, 4u);
    // For an alignment a larger number is the weaker demand, so the baseline 256 is kept over the
    // adapter's 64.
    EXPECT_EQ(l.minUniformBufferOffsetAlignment, 256u);
}

}  // namespace
}  // namespace zuvano
