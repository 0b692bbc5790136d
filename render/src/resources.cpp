/*
 * Makes buffers, textures and shader modules from filled-in descriptors, each returned as an
 * owning handle. `GrowingBuffer::write` calls `reserve`, which asks `grown_capacity` for the size
 * and makes a new buffer only when that size changes. Contents are not carried over when it does,
 * so each write fills the buffer again from record 0.
 */
#include "resources.hpp"

#include <algorithm>

#include "rules/uploads.hpp"

namespace zuvano {

wgpu::Buffer make_buffer(WGPUDevice device, const char* label, std::uint64_t size, WGPUBufferUsage usage) {
    WGPUBufferDescriptor desc{};
    desc.label = wgpu::view_of(label);
    desc.usage = usage;
    desc.size = size;
    // Not mapped, so the contents come only from queue writes.
    desc.mappedAtCreation = 0;
    return wgpu::Buffer::adopt(wgpuDeviceCreateBuffer(device, &desc));
}

wgpu::Texture make_texture(WGPUDevice device, const char* label, std::uint32_t width, std::uint32_t height,
                           WGPUTextureFormat format, WGPUTextureUsage usage) {
    WGPUTextureDescriptor desc{};
    desc.label = wgpu::view_of(label);
    desc.usage = usage;
    desc.dimension = WGPUTextureDimension_2D;
    desc.size = {width, height, 1};
    desc.format = format;
    desc.mipLevelCount = 1;
    desc.sampleCount = 1;
    desc.viewFormatCount = 0;
    return wgpu::Texture::adopt(wgpuDeviceCreateTexture(device, &desc));
}

wgpu::ShaderModule compile_wgsl(WGPUDevice device, std::string_view code) {
    WGPUShaderSourceWGSL source{};
    source.chain.sType = WGPUSType_ShaderSourceWGSL;
    // The WGSL text is passed with its length, so it need not end in a null byte.
    source.code = wgpu::view_of(code.data(), code.size());
    WGPUShaderModuleDescriptor desc{};
    desc.nextInChain = &source.chain;
    desc.label = wgpu::view_of("zuvano shader");
    return wgpu::ShaderModule::adopt(wgpuDeviceCreateShaderModule(device, &desc));
}

bool GrowingBuffer::reserve(WGPUDevice device, std::size_t n) {
    // Never below kInitialInstanceCapacity, and otherwise unchanged while n fits: with a capacity
    // of 1024, n = 1500 gives 2048, while n = 900 keeps 1024.
    const std::uint32_t capacity = grown_capacity(std::max(m_capacity, kInitialInstanceCapacity), n);
    if (capacity == m_capacity) return false;
    m_capacity = capacity;
    // The byte size is capacity × stride, widened to 64 bits before the product.
    m_buffer = make_buffer(device, m_label, std::uint64_t{capacity} * m_stride, m_usage);
    return true;
}

bool GrowingBuffer::write(WGPUDevice device, WGPUQueue queue, const void* data, std::size_t n) {
    // Returns before `reserve`, so an empty write neither grows the buffer nor touches it.
    if (n == 0) return false;
    const bool made = reserve(device, n);
    wgpuQueueWriteBuffer(queue, m_buffer.get(), 0, data, n * m_stride);
    return made;
}

}  // namespace zuvano
