// Drawing a frame into an offscreen texture and reading the pixels back: for
// tests, pictures and benchmarks, and for overlay windows on a software
// rasteriser, whose frames are put into the window by the platform layer. The
// picture is drawn by `Renderer::draw`, exactly as on a window's surface.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "gpu.hpp"
#include "pixels.hpp"
#include "renderer.hpp"

namespace zuvano {

// Premultiplied RGBA8, rows top to bottom, width × 4 bytes each.
struct Pixels {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;

    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &rgba[(std::size_t{y} * width + x) * 4]; }
};

class OffscreenTarget {
public:
    // An RGBA8 unorm texture of width × height on the gpu's device.
    OffscreenTarget(const Gpu& gpu, std::uint32_t width, std::uint32_t height);

    // Draws `frame` at `size` (the texture's size when absent) with the
    // renderer, whose GPU made this target, and waits for it.
    void draw(Renderer& renderer, const Frame& frame, float scale = 1.0f, float time = 0.0f,
              std::optional<PixelSize> size = std::nullopt);

    // Draws, then hands the texture's rows to `use` while they are mapped (not
    // after: the mapping ends when `use` returns); rows are padded beyond
    // width × 4. False, with `use` not
    // called, when the rows could not be read back.
    bool draw_and_read(Renderer& renderer, const Frame& frame, float scale, float time, std::optional<PixelSize> size,
                       const std::function<void(const RgbaRows&)>& use);

    // Draws, then copies the texture back.
    Pixels render(Renderer& renderer, const Frame& frame, float scale = 1.0f, float time = 0.0f,
                  std::optional<PixelSize> size = std::nullopt);

    // Waits until the queue has finished everything submitted so far.
    static bool finish(const Gpu& gpu);

    static constexpr WGPUTextureFormat kFormat = WGPUTextureFormat_RGBA8Unorm;

private:
    // `renderer` draws `frame` into the texture.
    void draw_with(Renderer& renderer, const Frame& frame, float scale, float time, std::optional<PixelSize> size);
    // Copies the texture into the readback buffer and maps it for `use`.
    bool read_back(const Gpu& gpu, const std::function<void(const RgbaRows&)>& use);

    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_row_bytes;  // rows padded to 256 bytes for the copy
    wgpu::Texture m_texture;
    wgpu::TextureView m_view;
    wgpu::Buffer m_readback;
};

}  // namespace zuvano
