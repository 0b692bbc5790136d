// What the GPU context asks of the adapter, without a GPU.
#include <gtest/gtest.h>

#include "rules/device.hpp"

namespace zuvano {
namespace {

// A CPU adapter counts as software whatever its name. An Unknown-typed adapter counts as software
// only by its name, as llvmpipe and softpipe show. A Mesa-named integrated GPU and an empty name
// are not software.
TEST(SoftwareAdapter, ByTypeOrMesaName) {
    struct Case {
        WGPUAdapterType type;
        const char* name;
        bool software;
    };
    const Case cases[] = {
        {WGPUAdapterType_CPU, "SwiftShader Device", true},
        {WGPUAdapterType_Unknown, "llvmpipe (LLVM 15.0.6, 256 bits)", true},
        {WGPUAdapterType_Unknown, "softpipe", true},
        {WGPUAdapterType_IntegratedGPU, "Mesa Intel(R) UHD Graphics 620", false},
        {WGPUAdapterType_DiscreteGPU, "AMD Radeon RX 6600", false},
        {WGPUAdapterType_Unknown, "", false},
    };
    // The streamed name tells which case failed.
    for (const Case& c : cases) EXPECT_EQ(is_software_adapter(c.type, c.name), c.software) << c.name;
}

// The expected values show the rule. Most limits take the smaller of a fixed baseline and the
// adapter's value: vertex buffers go from 16 to 8 and the buffer size from 2^32 to 2^28. The three
// texture dimensions keep the adapter's own values. The offset alignment is a minimum, so it rises
// from the adapter's 64 to 256.
TEST(DeviceLimits, BaselineCappedByAdapterWithItsTextureSizes) {
    // Limits that are not set here stay zero.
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
    EXPECT_EQ(l.maxVertexBuffers, 8u);
    EXPECT_EQ(l.maxVertexAttributes, 16u);
    EXPECT_EQ(l.maxVertexBufferArrayStride, 2048u);
    EXPECT_EQ(l.maxUniformBufferBindingSize, 16384u);
    EXPECT_EQ(l.maxBufferSize, 268435456u);
    EXPECT_EQ(l.maxColorAttachments, 4u);
    EXPECT_EQ(l.minUniformBufferOffsetAlignment, 256u);
}

}  // namespace
}  // namespace zuvano
