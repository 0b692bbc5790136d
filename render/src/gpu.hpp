// The GPU context all overlay layers share: instance, adapter, device, queue.
//
// The adapter is always the OpenGL ES backend at the Compatibility feature
// level (on a machine without a GPU: Mesa's software rasteriser through EGL).
// The Null adapter, which draws nothing, is refused. Headless use (no
// surface) needs EGL_PLATFORM=surfaceless in the environment.
#pragma once

#include <cstdint>

#include "result.hpp"
#include "webgpu/handles.hpp"

namespace zuvano {

// A new instance with blocking waits enabled. Empty when the library cannot
// make one.
wgpu::Instance create_instance();

// A surface on an X11 window (Xlib display pointer and window id).
Result<wgpu::Surface> create_xlib_surface(const wgpu::Instance& instance, void* display, std::uint64_t window);

// Blocks until the future completes. False when the wait itself failed.
bool wait_for(WGPUInstance instance, WGPUFuture future);

struct Gpu {
    wgpu::Instance instance;
    wgpu::Adapter adapter;
    wgpu::Device device;
    wgpu::Queue queue;
    bool software = false;  // the adapter is a software rasteriser

    // Chooses an adapter that can present to `surface` (null: headless), then
    // makes the device and queue. On failure the instance is released.
    static Result<Gpu> create(wgpu::Instance instance, WGPUSurface surface);
};

}  // namespace zuvano
