/*
 * Gives a log name for each backend, tells whether an adapter draws on the processor, and builds
 * the limits a device is requested with from those the adapter reports. The three functions are
 * independent and share no state.
 */
#include "rules/device.hpp"

#include <algorithm>
#include <cstdint>

namespace zuvano {

// The default case covers WGPUBackendType_Undefined and any value not listed, so every input gets
// a name.
const char* backend_name(WGPUBackendType backend) {
    switch (backend) {
        case WGPUBackendType_Null: return "Null";
        case WGPUBackendType_WebGPU: return "WebGPU";
        case WGPUBackendType_D3D11: return "D3D11";
        case WGPUBackendType_D3D12: return "D3D12";
        case WGPUBackendType_Metal: return "Metal";
        case WGPUBackendType_Vulkan: return "Vulkan";
        case WGPUBackendType_OpenGL: return "OpenGL";
        case WGPUBackendType_OpenGLES: return "OpenGLES";
        default: return "Undefined";
    }
}

// A CPU adapter type decides alone; any other type falls back to the device name. An empty name
// matches neither prefix and gives false.
bool is_software_adapter(WGPUAdapterType type, std::string_view device_name) {
    if (type == WGPUAdapterType_CPU) return true;
    // starts_with is case-sensitive, so "LLVMpipe" would not count as a software adapter.
    for (const std::string_view prefix : {"llvmpipe", "softpipe"}) {
        if (device_name.starts_with(prefix)) return true;
    }
    return false;
}

WGPULimits device_limits(const WGPULimits& adapter) {
    // A "max" limit asks for no more than the adapter has; a "min" alignment
    // for no less.
    const auto cap = [](auto baseline, auto offered) { return std::min<decltype(baseline)>(baseline, offered); };
    // Alignments are minimums, so the larger value wins: an adapter needing 512 gets 512, and one
    // offering 64 still gets 256.
    const auto floor = [](std::uint32_t baseline, std::uint32_t offered) { return std::max(baseline, offered); };

    WGPULimits l{};
    l.nextInChain = nullptr;
    // The texture sizes copy the adapter's values with no baseline, so the device may use the
    // largest textures the adapter allows.
    l.maxTextureDimension1D = adapter.maxTextureDimension1D;
    l.maxTextureDimension2D = adapter.maxTextureDimension2D;
    l.maxTextureDimension3D = adapter.maxTextureDimension3D;
    // cap turns the adapter's value into the baseline's type and takes the smaller: with a
    // baseline of 256 layers, an adapter offering 2048 gets 256 and one offering 128 gets 128.
    l.maxTextureArrayLayers = cap(256u, adapter.maxTextureArrayLayers);
    l.maxBindGroups = cap(4u, adapter.maxBindGroups);
    // WGPU_LIMIT_U32_UNDEFINED asks for no particular value here.
    l.maxBindGroupsPlusVertexBuffers = WGPU_LIMIT_U32_UNDEFINED;
    l.maxBindingsPerBindGroup = cap(1000u, adapter.maxBindingsPerBindGroup);
    l.maxDynamicUniformBuffersPerPipelineLayout = cap(8u, adapter.maxDynamicUniformBuffersPerPipelineLayout);
    l.maxDynamicStorageBuffersPerPipelineLayout = cap(4u, adapter.maxDynamicStorageBuffersPerPipelineLayout);
    l.maxSampledTexturesPerShaderStage = cap(16u, adapter.maxSampledTexturesPerShaderStage);
    l.maxSamplersPerShaderStage = cap(16u, adapter.maxSamplersPerShaderStage);
    l.maxStorageBuffersPerShaderStage = cap(4u, adapter.maxStorageBuffersPerShaderStage);
    l.maxStorageTexturesPerShaderStage = cap(4u, adapter.maxStorageTexturesPerShaderStage);
    l.maxUniformBuffersPerShaderStage = cap(12u, adapter.maxUniformBuffersPerShaderStage);
    // The 64-bit baselines keep the comparison in the field's own 64-bit type; 128 << 20 here and
    // 256 << 20 below are 128 MiB and 256 MiB.
    l.maxUniformBufferBindingSize = cap(std::uint64_t{16384}, adapter.maxUniformBufferBindingSize);
    l.maxStorageBufferBindingSize = cap(std::uint64_t{128} << 20, adapter.maxStorageBufferBindingSize);
    l.minUniformBufferOffsetAlignment = floor(256u, adapter.minUniformBufferOffsetAlignment);
    l.minStorageBufferOffsetAlignment = floor(256u, adapter.minStorageBufferOffsetAlignment);
    l.maxVertexBuffers = cap(8u, adapter.maxVertexBuffers);
    l.maxBufferSize = cap(std::uint64_t{256} << 20, adapter.maxBufferSize);
    l.maxVertexAttributes = cap(16u, adapter.maxVertexAttributes);
    l.maxVertexBufferArrayStride = cap(2048u, adapter.maxVertexBufferArrayStride);
    l.maxInterStageShaderVariables = cap(15u, adapter.maxInterStageShaderVariables);
    l.maxColorAttachments = cap(8u, adapter.maxColorAttachments);
    l.maxColorAttachmentBytesPerSample = cap(32u, adapter.maxColorAttachmentBytesPerSample);
    l.maxComputeWorkgroupStorageSize = cap(16352u, adapter.maxComputeWorkgroupStorageSize);
    l.maxComputeInvocationsPerWorkgroup = cap(256u, adapter.maxComputeInvocationsPerWorkgroup);
    l.maxComputeWorkgroupSizeX = cap(256u, adapter.maxComputeWorkgroupSizeX);
    l.maxComputeWorkgroupSizeY = cap(256u, adapter.maxComputeWorkgroupSizeY);
    l.maxComputeWorkgroupSizeZ = cap(64u, adapter.maxComputeWorkgroupSizeZ);
    l.maxComputeWorkgroupsPerDimension = cap(65535u, adapter.maxComputeWorkgroupsPerDimension);
    l.maxImmediateSize = WGPU_LIMIT_U32_UNDEFINED;
    return l;
}

}  // namespace zuvano
