/*
 * Renders frames into an RGBA8 texture and reads them back to the CPU. The constructor makes the
 * texture, its view and a map-readable buffer sized for padded rows. draw submits a frame and
 * waits for the queue. draw_and_read and render follow the drawing with a texture-to-buffer copy,
 * a blocking map and a callback over the mapped rows, and render repacks those padded rows into
 * tightly packed Pixels.
 */
#include "offscreen.hpp"

#include <cstring>

#include "resources.hpp"

namespace zuvano {

OffscreenTarget::OffscreenTarget(const Gpu& gpu, std::uint32_t width, std::uint32_t height)
    : m_width(width), m_height(height), m_row_bytes((width * 4 + 255) / 256 * 256) {
    m_texture = make_texture(gpu.device.get(), "offscreen", width, height, kFormat,
                             WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst);
    m_view = wgpu::TextureView::adopt(wgpuTextureCreateView(m_texture.get(), nullptr));
    m_readback = make_buffer(gpu.device.get(), "readback", std::uint64_t{m_row_bytes} * height,
                             WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst);
}

void OffscreenTarget::draw_with(Renderer& renderer, const Frame& frame, float scale, float time,
                                std::optional<PixelSize> size) {
    const PixelSize whole{m_width, m_height};
    // When size is absent the whole texture is drawn, and the texture itself goes last as the
    // renderer's copy target.
    renderer.draw(m_view.get(), whole, size.value_or(whole), scale, time, frame, m_texture.get());
}

void OffscreenTarget::draw(Renderer& renderer, const Frame& frame, float scale, float time,
                           std::optional<PixelSize> size) {
    draw_with(renderer, frame, scale, time, size);
    // Waits only for the queue; nothing is read back here.
    finish(renderer.gpu());
}

bool OffscreenTarget::finish(const Gpu& gpu) {
    WGPUQueueWorkDoneCallbackInfo cb{};
    cb.mode = WGPUCallbackMode_WaitAnyOnly;
    // Only completion matters, so the work-done status and message are ignored.
    cb.callback = [](WGPUQueueWorkDoneStatus, WGPUStringView, void*, void*) {};
    return wait_for(gpu.instance.get(), wgpuQueueOnSubmittedWorkDone(gpu.queue.get(), cb));
}

bool OffscreenTarget::draw_and_read(Renderer& renderer, const Frame& frame, float scale, float time,
                                    std::optional<PixelSize> size, const std::function<void(const RgbaRows&)>& use) {
    draw_with(renderer, frame, scale, time, size);
    return read_back(renderer.gpu(), use);
}

bool OffscreenTarget::read_back(const Gpu& gpu, const std::function<void(const RgbaRows&)>& use) {
    WGPUCommandEncoderDescriptor ed{};
    const auto encoder = wgpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(gpu.device.get(), &ed));
    WGPUTexelCopyTextureInfo src{};
    src.texture = m_texture.get();
    src.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferInfo dst{};
    // Offset 0, rows of m_row_bytes each, m_height rows in the image, matching the buffer's size.
    dst.layout = {0, m_row_bytes, m_height};
    dst.buffer = m_readback.get();
    const WGPUExtent3D extent{m_width, m_height, 1};
    wgpuCommandEncoderCopyTextureToBuffer(encoder.get(), &src, &dst, &extent);
    WGPUCommandBufferDescriptor cd{};
    const auto commands = wgpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), &cd));
    const WGPUCommandBuffer list[] = {commands.get()};
    wgpuQueueSubmit(gpu.queue.get(), 1, list);

    struct Reply {
        // Starts at 0 and is changed only by the map callback below.
        WGPUMapAsyncStatus status = WGPUMapAsyncStatus(0);
    } reply;
    WGPUBufferMapCallbackInfo cb{};
    cb.mode = WGPUCallbackMode_WaitAnyOnly;
    cb.callback = [](WGPUMapAsyncStatus status, WGPUStringView, void* out, void*) {
        static_cast<Reply*>(out)->status = status;
    };
    cb.userdata1 = &reply;
    // The whole buffer is mapped, padding included.
    const std::size_t bytes = std::size_t{m_row_bytes} * m_height;
    if (!wait_for(gpu.instance.get(), wgpuBufferMapAsync(m_readback.get(), WGPUMapMode_Read, 0, bytes, cb)) ||
        reply.status != WGPUMapAsyncStatus_Success) {
        return false;
    }
    const auto* mapped = static_cast<const std::uint8_t*>(wgpuBufferGetConstMappedRange(m_readback.get(), 0, bytes));
    // use sees the rows only while the buffer is mapped, and each row is stride bytes apart, not
    // width × 4.
    if (mapped) use(RgbaRows{mapped, m_row_bytes, m_width, m_height});
    // Unmapped after use so that a later read_back can map the buffer again.
    wgpuBufferUnmap(m_readback.get());
    return mapped != nullptr;
}

Pixels OffscreenTarget::render(Renderer& renderer, const Frame& frame, float scale, float time,
                               std::optional<PixelSize> size) {
    Pixels out{m_width, m_height, {}};
    draw_and_read(renderer, frame, scale, time, size, [&out](const RgbaRows& rows) {
        // Sized inside the callback, so rgba stays empty when the read fails.
        out.rgba.resize(std::size_t{rows.width} * rows.height * 4);
        for (std::uint32_t y = 0; y < rows.height; ++y) {
            // Row y is stride bytes into the mapping and width × 4 bytes into out; with width 100,
            // row 2 is read at byte 1024 and written at byte 800.
            std::memcpy(&out.rgba[std::size_t{y} * rows.width * 4], rows.data + y * rows.stride,
                        std::size_t{rows.width} * 4);
        }
    });
    return out;
}

}  // namespace zuvano
