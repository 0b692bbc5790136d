// Small makers of GPU objects shared by the renderer, its passes and the
// offscreen path.
#pragma once

#include <cstddef>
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

// A buffer of records that is made anew only when what it is given no
// longer fits: then for a power of two of them (grown_capacity), at least
// kInitialInstanceCapacity. It never shrinks.
class GrowingBuffer {
public:
    GrowingBuffer(const char* label, std::size_t stride, WGPUBufferUsage usage)
        : m_label(label), m_stride(stride), m_usage(usage) {}

    // Room for n records; true when the buffer was made anew.
    bool reserve(WGPUDevice device, std::size_t n);

    // Writes n records from `data`, making room first (nothing for none);
    // true when the buffer was made anew.
    bool write(WGPUDevice device, WGPUQueue queue, const void* data, std::size_t n);

    WGPUBuffer get() const { return m_buffer.get(); }
    std::uint32_t capacity() const { return m_capacity; }

private:
    const char* m_label;
    std::size_t m_stride;
    WGPUBufferUsage m_usage;
    std::uint32_t m_capacity = 0;
    wgpu::Buffer m_buffer;
};

}  // namespace zuvano
