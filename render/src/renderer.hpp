// The GPU state of one overlay layer: its surface, the uniform, instance and
// grid resources, one bind group, the sprite programs and the full-screen
// pipelines made on first use. Each frame is one render pass that clears to
// transparent, runs the frame's full-screen pass (if any) and draws every
// sprite instance in order, blending premultiplied colour.
//
// On a software rasteriser every pixel a program covers pays for all of it, so
// the pass is drawn only on the tiles where it can show something (tile
// quads, the same fragment program) and each run of sprites with the same
// figure by a program that knows only that figure (an effect's figures are
// compiled on the first frame of its mode). While the frost reads nothing new
// but the clock, its pass is kept as a still picture and only its twinkling
// cells are drawn anew. The pixels are the same as one full-screen triangle
// and one all-figure program would give; that plain path stays available to
// compare against, its pipelines made only when it is used.
//
// After compiling, the shader compiler's freed working memory is handed back
// to the system.
//
// The renderer never resizes its surface: it is configured once and again
// with the same configuration whenever an acquisition reports it outdated or
// lost. It installs no handler for errors the GPU layer reports on its own.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "frame.hpp"
#include "gpu.hpp"
#include "result.hpp"
#include "rules.hpp"
#include "webgpu/handles.hpp"

namespace zuvano {

// How often the renderer made or wrote its resources; read by tests.
struct RendererCounts {
    std::uint32_t grid_textures = 0;     // grid textures made, the first included
    std::uint32_t grid_writes = 0;       // grid uploads
    std::uint32_t instance_buffers = 0;  // "particles" buffers made, the first included
    std::uint32_t pipelines = 0;         // full-screen pipelines compiled, and the all-figure one
    std::uint32_t sprite_programs = 0;   // sprite pipelines for a set of figures
    std::uint32_t still_pictures = 0;    // frost's still picture drawn anew
    std::uint32_t configures = 0;        // surface configurations
    std::uint32_t presents = 0;
};

class Renderer {
public:
    // A renderer for a layer's surface of `size` pixels, drawing with the
    // shared `gpu` (kept alive as long as the renderer). On failure the
    // surface is released.
    static Result<Renderer> create(std::shared_ptr<const Gpu> gpu, wgpu::Surface surface, PixelSize size);

    // A renderer without a surface, drawing into targets of `format` through
    // `draw` (offscreen pictures, tests, benchmarks).
    static Renderer create_offscreen(std::shared_ptr<const Gpu> gpu, WGPUTextureFormat format);

    // Acquires the next surface texture, draws `frame` into it and presents it.
    // `size` is the draw size (the surface's size when absent). A frame that
    // cannot be acquired is skipped silently.
    void render(const Frame& frame, std::optional<PixelSize> size, float scale, float time);

    // What `render` does once it holds a texture, or fails to: exposed so the
    // handling of every acquisition status can be driven directly.
    void handle_acquired(WGPUSurfaceTexture acquired, const Frame& frame, std::optional<PixelSize> size, float scale,
                         float time);

    // Everything between acquiring and presenting: uploads the frame and
    // records and submits one pass into `target` (a view of a texture of
    // `target_size`), drawing `size` pixels.
    void draw(WGPUTextureView target, PixelSize target_size, PixelSize size, float scale, float time,
              const Frame& frame);

    // The context it draws with.
    const Gpu& gpu() const { return *m_gpu; }

    static wgpu::BindGroup create_bind_group(WGPUDevice device, WGPUBindGroupLayout layout, WGPUBuffer globals,
                                             WGPUTexture grid, WGPUSampler sampler);
    // The full-screen pass of a mode that has one, over one triangle.
    static wgpu::RenderPipeline create_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                WGPUTextureFormat format, FrameMode mode);
    // The full-screen pass of a mode that has one, over tile quads.
    static wgpu::RenderPipeline create_tile_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                     WGPUTextureFormat format, FrameMode mode);
    // The sprites with only the figures of `shapes` (every figure: all of them).
    static wgpu::RenderPipeline create_sprite_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                       WGPUTextureFormat format, ShapeSet shapes);

    // Plain: one full-screen triangle and one all-figure sprite program, the
    // reference the tiled and specialised drawing is held to.
    void set_plain(bool plain) { m_plain = plain; }

    WGPUTextureFormat format() const { return m_format; }
    const WGPUSurfaceConfiguration& config() const { return m_config; }
    std::array<std::uint32_t, 2> grid_size() const { return m_grid_size; }
    std::uint32_t instance_capacity() const { return m_instance_capacity; }
    bool has_pipeline(FrameMode mode) const { return m_pipelines.contains(mode) || m_tile_pipelines.contains(mode); }
    const RendererCounts& counts() const { return m_counts; }

private:
    explicit Renderer(std::shared_ptr<const Gpu> gpu) : m_gpu(std::move(gpu)) {}
    WGPUDevice device() const { return m_gpu->device.get(); }
    WGPUQueue queue() const { return m_gpu->queue.get(); }
    void make_resources();
    void configure();
    void upload_grid(const Frame& frame);
    void upload_instances(const Frame& frame);
    // What the pass draws this frame: its tiles, and with frost's still
    // picture the twinkling cells after them in the tile buffer.
    struct PassPlan {
        std::uint32_t tiles = 0;
        std::uint32_t twinkles = 0;  // > 0 only when the still picture is copied
        bool still = false;          // copy the still picture over the tiles
        bool build_still = false;    // draw the still picture first
    };
    // The pass's pipeline (made on first use) and the tiles it is drawn on,
    // uploaded.
    PassPlan prepare_pass(const Frame& frame, const PassArea& area);
    // Whether frost's still picture can stand in for the pass this frame:
    // the last few frames read what this one does, but for the clock.
    bool use_still(const Frame& frame, const PassArea& area);
    void make_still_resources();
    void record_still(WGPUCommandEncoder encoder, const PassArea& area, const PassPlan& plan);
    // The runs of sprites and the program of each (made on first use).
    void prepare_sprites(const Frame& frame);
    // Compiles the sprite programs of a mode's effect the first time it is drawn.
    void prepare_sprite_programs(FrameMode mode);
    WGPURenderPipeline sprite_program(ShapeSet shapes);
    void record_pass(WGPURenderPassEncoder pass, const Frame& frame, const PassPlan& plan);

    // Declared first, so released last: everything below was made on it.
    std::shared_ptr<const Gpu> m_gpu;
    wgpu::Surface m_surface;
    WGPUSurfaceConfiguration m_config{};
    WGPUTextureFormat m_format = WGPUTextureFormat_Undefined;
    wgpu::Texture m_grid_texture;
    std::array<std::uint32_t, 2> m_grid_size{1, 1};
    wgpu::PipelineLayout m_pipeline_layout;
    wgpu::BindGroupLayout m_bind_group_layout;
    wgpu::RenderPipeline m_sprite_pipeline;
    std::map<FrameMode, wgpu::RenderPipeline> m_pipelines;       // full-screen passes, one triangle
    std::map<FrameMode, wgpu::RenderPipeline> m_tile_pipelines;  // full-screen passes, tile quads
    std::map<ShapeSet, wgpu::RenderPipeline> m_sprite_programs;
    std::optional<FrameMode> m_prepared_mode;  // the mode whose sprite programs are made
    bool m_plain = false;
    wgpu::Buffer m_globals_buffer;
    wgpu::Buffer m_particles_buffer;
    std::uint32_t m_instance_capacity = kInitialInstanceCapacity;
    wgpu::Buffer m_tiles_buffer;  // clip-space corners of the pass's tiles
    std::uint32_t m_tile_capacity = 0;
    std::vector<std::uint8_t> m_grid_bytes{0};  // what the grid texture holds
    std::vector<float> m_tile_corners;          // kept to reuse its storage
    std::vector<SpriteRun> m_runs;
    std::vector<PixelRect> m_tiles;

    // Frost's still picture and what it was drawn from.
    StillKey m_still_key;       // the last frost frame's
    StillKey m_frame_key;       // this frame's, storage reused
    bool m_still_ready = false; // m_still holds the picture of m_still_key
    std::uint32_t m_still_frames = 0;  // frames in a row with m_still_key
    std::vector<PixelRect> m_twinkles;
    wgpu::Texture m_still;
    PixelSize m_still_size;
    wgpu::BindGroupLayout m_still_group_layout;
    wgpu::PipelineLayout m_still_layout;
    wgpu::BindGroup m_still_group;
    wgpu::RenderPipeline m_copy_pipeline;
    wgpu::RenderPipeline m_clear_pipeline;
    wgpu::Sampler m_grid_sampler;
    wgpu::BindGroup m_bind_group;
    RendererCounts m_counts;
};

}  // namespace zuvano
