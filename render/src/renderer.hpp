// The GPU state of one overlay layer: its surface, the uniform block and the
// grid, the sprite instances and their programs, and the order of the passes
// of a frame. Each frame is one render pass that clears to transparent, runs
// the frame's full-screen pass (if any) and draws every sprite instance in
// order, blending premultiplied colour; only the passes that keep something
// from frame to frame draw before it, into textures of their own.
//
// On a software rasteriser every pixel a program covers pays for all of it, so
// the full-screen pass is drawn only on the tiles where it can show something
// (tile quads, the same fragment program) and each run of sprites with the
// same figure by a program that knows only that figure (an effect's figures
// are compiled on the first frame of its mode). Three effects have a pass of
// their own on top of that: frost's still picture with its kept terms
// (passes/frost_still.hpp), the aurora's columns (passes/aurora_columns.hpp)
// and the mist's tiles by the occluders they test (passes/mist_tiles.hpp). The pixels are the same as one full-screen
// triangle and one all-figure program would give; that plain path stays
// available to compare against, its pipelines made only when it is used.
//
// After a frame that compiled a program, the shader compiler's freed working
// memory is handed back to the system.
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
#include "passes/aurora_columns.hpp"
#include "passes/frost_still.hpp"
#include "passes/kit.hpp"
#include "passes/mist_tiles.hpp"
#include "result.hpp"
#include "rules/sprite_runs.hpp"
#include "rules/uploads.hpp"
#include "webgpu/handles.hpp"

namespace zuvano {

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
    // `target_size`), drawing `size` pixels. `copyable` is the target's
    // texture when it can be copied into (made with CopyDst): frost's still
    // picture is then copied in whole, which is cheaper than drawing it.
    void draw(WGPUTextureView target, PixelSize target_size, PixelSize size, float scale, float time,
              const Frame& frame, WGPUTexture copyable = nullptr);

    // The context it draws with.
    const Gpu& gpu() const { return *m_gpu; }

    // Plain: one full-screen triangle and one all-figure sprite program, the
    // reference the tiled and specialised drawing is held to.
    void set_plain(bool plain) { m_plain = plain; }

    // For tests: the configuration, what was made and written, and the
    // sizes of the grid texture and the instance buffer.
    const WGPUSurfaceConfiguration& config() const { return m_config; }
    const RendererCounts& counts() const { return m_counts; }
    std::array<std::uint32_t, 2> grid_size() const { return m_grid_size; }
    std::uint32_t instance_capacity() const { return m_particles.capacity(); }
    bool has_pipeline(FrameMode mode) const;

private:
    // The full-screen pass of one frame.
    struct PassPlan {
        Quads tiles;  // plain: one triangle when count is 1
        std::optional<FrostStillPass::Plan> frost;
        std::optional<AuroraColumnsPass::Plan> aurora;
        std::optional<MistTilesPass::Plan> mist;
    };

    explicit Renderer(std::shared_ptr<const Gpu> gpu) : m_gpu(std::move(gpu)) {}
    WGPUDevice device() const { return m_gpu->device.get(); }
    WGPUQueue queue() const { return m_gpu->queue.get(); }
    PassContext pass_context();
    void make_resources();
    void configure();
    void upload_grid(const Frame& frame);
    void upload_instances(const Frame& frame);
    // The pass's pipeline (made on first use) and the quads it is drawn on,
    // uploaded.
    PassPlan prepare_pass(const Frame& frame, const PassArea& area, PixelSize target, bool copyable);
    // The pass of a mode over tiles, made on first use.
    WGPURenderPipeline tile_pipeline(FrameMode mode);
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
    bool m_plain = false;

    // The globals' group: the uniform block, the grid and its sampler.
    wgpu::BindGroupLayout m_bind_group_layout;
    wgpu::PipelineLayout m_pipeline_layout;
    wgpu::Buffer m_globals_buffer;
    wgpu::Texture m_grid_texture;
    std::array<std::uint32_t, 2> m_grid_size{1, 1};
    std::vector<std::uint8_t> m_grid_bytes{0};  // what the grid texture holds
    std::vector<std::uint8_t> m_grid_texels;    // the same as uploaded, four bytes a texel
    wgpu::Sampler m_grid_sampler;
    wgpu::BindGroup m_bind_group;

    // The sprites: the instances, each run's program by its figures.
    GrowingBuffer m_particles{"particles", kInstanceStride, WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst};
    std::vector<SpriteRun> m_runs;
    std::map<ShapeSet, wgpu::RenderPipeline> m_sprite_programs;
    std::optional<FrameMode> m_prepared_mode;  // the mode whose sprite programs are made
    wgpu::RenderPipeline m_sprite_pipeline;    // plain: every figure

    // The full-screen passes, their tiles and the passes of their own.
    std::map<FrameMode, wgpu::RenderPipeline> m_pipelines;       // plain: one triangle
    std::map<FrameMode, wgpu::RenderPipeline> m_tile_pipelines;  // over tile quads
    std::vector<PixelRect> m_tiles;                              // this frame's, storage reused
    TileQuads m_quads;
    FrostStillPass m_frost;
    AuroraColumnsPass m_aurora;
    MistTilesPass m_mist;

    bool m_compiled = false;  // this frame made a program
    RendererCounts m_counts;
};

}  // namespace zuvano
