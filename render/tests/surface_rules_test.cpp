// How a surface is configured and what its acquisitions mean, without a
// GPU.
#include <gtest/gtest.h>

#include <vector>

#include "rules/surface.hpp"

namespace zuvano {
namespace {

// The choice is the first plain eight-bit Unorm format in the offered order, passing over the Srgb
// ones. In the fourth case RGBA8Unorm wins over BGRA8Unorm only because it comes first. With no
// such format the first entry is taken, as RGBA16Float is in the second case, and an empty list
// gives nullopt.
TEST(ChooseFormat, FirstPlainEightBitElseFirst) {
    using V = std::vector<WGPUTextureFormat>;
    struct Case {
        V formats;
        std::optional<WGPUTextureFormat> want;
    };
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

// The cases show the see-through preference as Premultiplied, then Unpremultiplied, then Inherit,
// whatever their place in the list. Each of these marks the choice transparent. Otherwise the
// first offered mode is used with transparent false, and an empty list falls back to Auto.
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
        // The offered list is streamed so a failing case shows which modes it had, in the
        // bracketed form checked below.
        EXPECT_EQ(got.mode, c.want) << alpha_mode_list(c.modes);
        EXPECT_EQ(got.transparent, c.transparent) << alpha_mode_list(c.modes);
    }
    EXPECT_EQ(alpha_mode_list(V{WGPUCompositeAlphaMode_Opaque}), "[Opaque]");
}

// Both success statuses draw, and Outdated and Lost reconfigure. Timeout and Error skip, and so
// does status 0, which is none of the named statuses: any unrecognised value is skipped.
TEST(AcquireActionRule, EveryStatus) {
    struct Case {
        WGPUSurfaceGetCurrentTextureStatus status;
        AcquireAction want;
    };
    const Case cases[] = {
        {WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal, AcquireAction::Draw},
        {WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal, AcquireAction::Draw},
        {WGPUSurfaceGetCurrentTextureStatus_Outdated, AcquireAction::Reconfigure},
        {WGPUSurfaceGetCurrentTextureStatus_Lost, AcquireAction::Reconfigure},
        {WGPUSurfaceGetCurrentTextureStatus_Timeout, AcquireAction::Skip},
        {WGPUSurfaceGetCurrentTextureStatus_Error, AcquireAction::Skip},
        {WGPUSurfaceGetCurrentTextureStatus(0), AcquireAction::Skip},
    };
    // status_name labels the failing case, including the unnamed status 0.
    for (const Case& c : cases) EXPECT_EQ(acquire_action(c.status), c.want) << status_name(c.status);
}

}  // namespace
}  // namespace zuvano
