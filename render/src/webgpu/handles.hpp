// One owner per WebGPU handle: move-only, releases its reference in the
// destructor. `adopt` takes over the reference a create/request call returned,
// so no object is ever released by hand and the order in which a record's
// members are declared is the order in which they are kept alive.
#pragma once

#include <utility>

#include "webgpu/webgpu.h"

namespace zuvano::wgpu {

template <class Raw, void (*Release)(Raw)>
class Handle {
public:
    Handle() = default;
    ~Handle() { reset(); }

    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    Handle(Handle&& other) noexcept : m_raw(std::exchange(other.m_raw, nullptr)) {}
    Handle& operator=(Handle&& other) noexcept {
        if (this != &other) {
            reset();
            m_raw = std::exchange(other.m_raw, nullptr);
        }
        return *this;
    }

    // Takes ownership of a reference returned by the library (may be null).
    static Handle adopt(Raw raw) {
        Handle h;
        h.m_raw = raw;
        return h;
    }

    Raw get() const { return m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }

    void reset() {
        if (m_raw) Release(std::exchange(m_raw, nullptr));
    }

private:
    Raw m_raw = nullptr;
};

using Instance = Handle<WGPUInstance, wgpuInstanceRelease>;
using Adapter = Handle<WGPUAdapter, wgpuAdapterRelease>;
using Device = Handle<WGPUDevice, wgpuDeviceRelease>;
using Queue = Handle<WGPUQueue, wgpuQueueRelease>;
using Surface = Handle<WGPUSurface, wgpuSurfaceRelease>;
using Buffer = Handle<WGPUBuffer, wgpuBufferRelease>;
using Texture = Handle<WGPUTexture, wgpuTextureRelease>;
using TextureView = Handle<WGPUTextureView, wgpuTextureViewRelease>;
using Sampler = Handle<WGPUSampler, wgpuSamplerRelease>;
using BindGroupLayout = Handle<WGPUBindGroupLayout, wgpuBindGroupLayoutRelease>;
using BindGroup = Handle<WGPUBindGroup, wgpuBindGroupRelease>;
using PipelineLayout = Handle<WGPUPipelineLayout, wgpuPipelineLayoutRelease>;
using ShaderModule = Handle<WGPUShaderModule, wgpuShaderModuleRelease>;
using RenderPipeline = Handle<WGPURenderPipeline, wgpuRenderPipelineRelease>;
using CommandEncoder = Handle<WGPUCommandEncoder, wgpuCommandEncoderRelease>;
using CommandBuffer = Handle<WGPUCommandBuffer, wgpuCommandBufferRelease>;
using RenderPassEncoder = Handle<WGPURenderPassEncoder, wgpuRenderPassEncoderRelease>;

// A string view over a NUL-terminated literal or a std::string's data.
inline WGPUStringView view_of(const char* text) { return {text, WGPU_STRLEN}; }
inline WGPUStringView view_of(const char* data, size_t length) { return {data, length}; }

}  // namespace zuvano::wgpu
