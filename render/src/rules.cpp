#include "rules.hpp"

#include <algorithm>
#include <bit>

namespace zuvano {

Globals pack_globals(const Frame& frame, std::uint32_t w, std::uint32_t h, float scale, float time) {
    Globals g;
    g.size = {static_cast<float>(w), static_cast<float>(h)};
    g.time = time;
    g.scale = scale;
    g.intensity = frame.params[0];
    const std::size_t rects = std::min(frame.rects.size(), kMaxOccluders);
    const std::size_t occluders = std::min(frame.occluders.size(), kMaxOccluders);
    g.rect_count = static_cast<std::uint32_t>(rects);
    g.occluder_count = static_cast<std::uint32_t>(occluders);
    g.occluder_radius = frame.corner_radius;
    g.params = frame.params;
    std::copy_n(frame.rects.begin(), rects, g.rects.begin());
    std::copy_n(frame.occluders.begin(), occluders, g.occluders.begin());
    return g;
}

std::optional<WGPUTextureFormat> choose_format(std::span<const WGPUTextureFormat> formats) {
    if (formats.empty()) return std::nullopt;
    for (const WGPUTextureFormat f : formats) {
        if (f == WGPUTextureFormat_RGBA8Unorm || f == WGPUTextureFormat_BGRA8Unorm) return f;
    }
    return formats.front();
}

AlphaChoice choose_alpha_mode(std::span<const WGPUCompositeAlphaMode> modes) {
    for (const WGPUCompositeAlphaMode wanted :
         {WGPUCompositeAlphaMode_Premultiplied, WGPUCompositeAlphaMode_Unpremultiplied,
          WGPUCompositeAlphaMode_Inherit}) {
        if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) return {wanted, true};
    }
    return {modes.empty() ? WGPUCompositeAlphaMode_Auto : modes.front(), false};
}

std::uint32_t grown_capacity(std::uint32_t capacity, std::size_t n) {
    if (n <= capacity) return capacity;
    return static_cast<std::uint32_t>(std::bit_ceil(n));
}

GridUpload grid_upload(const Frame& frame, std::array<std::uint32_t, 2> current) {
    const std::uint64_t cols = frame.grid_cols;
    const std::uint64_t rows = frame.grid_rows;
    if (cols == 0 || rows == 0 || frame.grid.size() != cols * rows) return GridUpload::Keep;
    if (current[0] != cols || current[1] != rows) return GridUpload::Resize;
    return GridUpload::Write;
}

AcquireAction acquire_action(WGPUSurfaceGetCurrentTextureStatus status) {
    switch (status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
            return AcquireAction::Draw;
        case WGPUSurfaceGetCurrentTextureStatus_Outdated:
        case WGPUSurfaceGetCurrentTextureStatus_Lost:
            return AcquireAction::Reconfigure;
        default:
            return AcquireAction::Skip;
    }
}

const char* status_name(WGPUSurfaceGetCurrentTextureStatus status) {
    switch (status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal: return "Success";
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal: return "Suboptimal";
        case WGPUSurfaceGetCurrentTextureStatus_Timeout: return "Timeout";
        case WGPUSurfaceGetCurrentTextureStatus_Outdated: return "Outdated";
        case WGPUSurfaceGetCurrentTextureStatus_Lost: return "Lost";
        case WGPUSurfaceGetCurrentTextureStatus_Error: return "Validation";
        default: return "Unknown";
    }
}

std::string format_name(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_R8Unorm: return "R8Unorm";
        case WGPUTextureFormat_RGBA8Unorm: return "Rgba8Unorm";
        case WGPUTextureFormat_RGBA8UnormSrgb: return "Rgba8UnormSrgb";
        case WGPUTextureFormat_BGRA8Unorm: return "Bgra8Unorm";
        case WGPUTextureFormat_BGRA8UnormSrgb: return "Bgra8UnormSrgb";
        case WGPUTextureFormat_RGB10A2Unorm: return "Rgb10a2Unorm";
        case WGPUTextureFormat_RGBA16Float: return "Rgba16Float";
        default: return "TextureFormat(" + std::to_string(static_cast<unsigned>(format)) + ")";
    }
}

std::string alpha_mode_name(WGPUCompositeAlphaMode mode) {
    switch (mode) {
        case WGPUCompositeAlphaMode_Auto: return "Auto";
        case WGPUCompositeAlphaMode_Opaque: return "Opaque";
        case WGPUCompositeAlphaMode_Premultiplied: return "PreMultiplied";
        case WGPUCompositeAlphaMode_Unpremultiplied: return "PostMultiplied";
        case WGPUCompositeAlphaMode_Inherit: return "Inherit";
        default: return "CompositeAlphaMode(" + std::to_string(static_cast<unsigned>(mode)) + ")";
    }
}

std::string alpha_mode_list(std::span<const WGPUCompositeAlphaMode> modes) {
    std::string out = "[";
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (i) out += ", ";
        out += alpha_mode_name(modes[i]);
    }
    return out + "]";
}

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

WGPULimits device_limits(const WGPULimits& adapter) {
    // A "max" limit asks for no more than the adapter has; a "min" alignment
    // for no less.
    const auto cap = [](auto baseline, auto offered) { return std::min<decltype(baseline)>(baseline, offered); };
    const auto floor = [](std::uint32_t baseline, std::uint32_t offered) { return std::max(baseline, offered); };

    WGPULimits l{};
    l.nextInChain = nullptr;
    l.maxTextureDimension1D = adapter.maxTextureDimension1D;
    l.maxTextureDimension2D = adapter.maxTextureDimension2D;
    l.maxTextureDimension3D = adapter.maxTextureDimension3D;
    l.maxTextureArrayLayers = cap(256u, adapter.maxTextureArrayLayers);
    l.maxBindGroups = cap(4u, adapter.maxBindGroups);
    l.maxBindGroupsPlusVertexBuffers = WGPU_LIMIT_U32_UNDEFINED;
    l.maxBindingsPerBindGroup = cap(1000u, adapter.maxBindingsPerBindGroup);
    l.maxDynamicUniformBuffersPerPipelineLayout = cap(8u, adapter.maxDynamicUniformBuffersPerPipelineLayout);
    l.maxDynamicStorageBuffersPerPipelineLayout = cap(4u, adapter.maxDynamicStorageBuffersPerPipelineLayout);
    l.maxSampledTexturesPerShaderStage = cap(16u, adapter.maxSampledTexturesPerShaderStage);
    l.maxSamplersPerShaderStage = cap(16u, adapter.maxSamplersPerShaderStage);
    l.maxStorageBuffersPerShaderStage = cap(4u, adapter.maxStorageBuffersPerShaderStage);
    l.maxStorageTexturesPerShaderStage = cap(4u, adapter.maxStorageTexturesPerShaderStage);
    l.maxUniformBuffersPerShaderStage = cap(12u, adapter.maxUniformBuffersPerShaderStage);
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
