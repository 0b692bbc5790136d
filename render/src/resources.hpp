// Small makers of GPU objects shared by the renderer and the offscreen path.
#pragma once

#include <cstdint>
#include <string_view>

#include "webgpu/handles.hpp"

namespace zuvano {

wgpu::Buffer make_buffer(WGPUDevice device, const char* label, std::uint64_t size, WGPUBufferUsage usage);

// A 2-D texture with one mip level and one sample.
wgpu::Texture make_texture(WGPUDevice device, const char* label, std::uint32_t width, std::uint32_t height,
                           WGPUTextureFormat format, WGPUTextureUsage usage);

// Compiles WGSL text as one module labelled "zuvano shader".
wgpu::ShaderModule compile_wgsl(WGPUDevice device, std::string_view code);

}  // namespace zuvano
