// The GPU state of one overlay layer: its surface, the uniform, instance and
// grid resources, one bind group, the sprite pipeline and the full-screen
// pipelines made on first use. Each frame is one render pass that clears to
// transparent, runs the frame's full-screen pass (if any) and draws every
// sprite instance in order, blending premultiplied colour.
//
// The renderer never resizes its surface: it is configured once and again
// with the same configuration whenever an acquisition reports it outdated or
// lost. It installs no handler for errors the GPU layer reports on its own.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "frame.hpp"
#include "result.hpp"
#include "rules.hpp"
#include "webgpu/handles.hpp"

namespace zuvano {

// How often the renderer made or wrote its resources; read by tests.
struct RendererCounts {
    std::uint32_t grid_textures = 0;     // grid textures made, the first included
    std::uint32_t grid_writes = 0;       // grid uploads
    std::uint32_t instance_buffers = 0;  // "particles" buffers made, the first included
    std::uint32_t pipelines = 0;         // render pipelines compiled, the sprite one included
    std::uint32_t configures = 0;        // surface configurations
    std::uint32_t presents = 0;
};

class Renderer {
public:
    // A renderer for a layer's surface of width × height pixels. On failure
    // the surface is released.
    static Result<Renderer> create(WGPUAdapter adapter, WGPUDevice device, wgpu::Surface surface, std::uint32_t width,
                                   std::uint32_t height);

    // A renderer without a surface, drawing into targets of `format` through
    // `draw` (offscreen pictures, tests, benchmarks).
    static Renderer create_offscreen(WGPUDevice device, WGPUTextureFormat format);

    // Acquires the next surface texture, draws `frame` into it and presents it.
    // `size` is the draw size in pixels (the surface's size when absent). A
    // frame that cannot be acquired is skipped silently.
    void render(WGPUDevice device, WGPUQueue queue, const Frame& frame,
                std::optional<std::pair<std::uint32_t, std::uint32_t>> size, float scale, float time);

    // What `render` does once it holds a texture, or fails to: exposed so the
    // handling of every acquisition status can be driven directly.
    void handle_acquired(WGPUDevice device, WGPUQueue queue, WGPUSurfaceTexture acquired, const Frame& frame,
                         std::optional<std::pair<std::uint32_t, std::uint32_t>> size, float scale, float time);

    // Everything between acquiring and presenting: uploads the frame and
    // records and submits one pass into `target` (a view of a texture of
    // target_w × target_h), drawing w × h pixels.
    void draw(WGPUDevice device, WGPUQueue queue, WGPUTextureView target, std::uint32_t target_w,
              std::uint32_t target_h, std::uint32_t w, std::uint32_t h, float scale, float time, const Frame& frame);

    static wgpu::BindGroup create_bind_group(WGPUDevice device, WGPUBindGroupLayout layout, WGPUBuffer globals,
                                             WGPUTexture grid, WGPUSampler sampler);
    static wgpu::RenderPipeline create_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                WGPUTextureFormat format, std::uint8_t mode);

    WGPUTextureFormat format() const { return m_format; }
    const WGPUSurfaceConfiguration& config() const { return m_config; }
    std::array<std::uint32_t, 2> grid_size() const { return m_grid_size; }
    std::uint32_t instance_capacity() const { return m_instance_capacity; }
    bool has_pipeline(std::uint8_t mode) const { return mode < m_pipelines.size() && m_pipelines[mode]; }
    const RendererCounts& counts() const { return m_counts; }

private:
    Renderer() = default;
    void make_resources(WGPUDevice device);
    void configure(WGPUDevice device);

    wgpu::Surface m_surface;
    WGPUSurfaceConfiguration m_config{};
    WGPUTextureFormat m_format = WGPUTextureFormat_Undefined;
    wgpu::Texture m_grid_texture;
    std::array<std::uint32_t, 2> m_grid_size{1, 1};
    wgpu::PipelineLayout m_pipeline_layout;
    wgpu::BindGroupLayout m_bind_group_layout;
    wgpu::RenderPipeline m_sprite_pipeline;
    std::array<wgpu::RenderPipeline, 4> m_pipelines;  // by FrameMode 0..3
    wgpu::Buffer m_globals_buffer;
    wgpu::Buffer m_particles_buffer;
    std::uint32_t m_instance_capacity = kInitialInstanceCapacity;
    wgpu::Sampler m_grid_sampler;
    wgpu::BindGroup m_bind_group;
    RendererCounts m_counts;
};

}  // namespace zuvano
