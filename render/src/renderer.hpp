// The GPU state of one overlay layer: its surface, the uniform, instance and
// grid resources, one bind group, the sprite programs and the full-screen
// pipelines made on first use. Each frame is one render pass that clears to
// transparent, runs the frame's full-screen pass (if any) and draws every
// sprite instance in order, blending premultiplied colour; only frost's still
// picture and the aurora's columns, below, are drawn before it by passes of
// their own.
//
// On a software rasteriser every pixel a program covers pays for all of it, so
// the pass is drawn only on the tiles where it can show something (tile
// quads, the same fragment program; the mist's compiled without its occluder
// test for the tiles no occluder's edge reaches) and each run of sprites with
// the same figure by a program that knows only that figure (an effect's
// figures are compiled on the first frame of its mode). While the frost reads
// nothing new but the clock, its pass is kept as a still picture (copied whole
// into a target that allows it, in place of the clear) and only its twinkling
// cells are drawn anew, from their terms kept in a small texture of their own
// (everything the pass computes there but the clock); while only its grid
// changes (as it grows), the picture and those terms are mended on the tiles
// that read a changed cell. The aurora's curtains, whose
// shape along the screen depends on the column and the clock only, have that
// shape computed once a frame per column into a small texture its tiles
// read, and each of its tiles runs only the parts of the program that can
// change its pixels there. The pixels are the same as one full-screen
// triangle and one all-figure program would give; that plain path stays
// available to compare against, its pipelines made only when it is used.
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
#include <span>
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
    std::uint32_t still_mends = 0;       // frost's still picture mended where its grid changed
    std::uint32_t still_copies = 0;      // frames that took the still picture by a whole copy
    std::uint32_t terms_stored = 0;      // twinkling cells whose terms were drawn into the kept texture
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
    // `target_size`), drawing `size` pixels. `copyable` is the target's
    // texture when it can be copied into (made with CopyDst): frost's still
    // picture is then copied in whole, which is cheaper than drawing it.
    void draw(WGPUTextureView target, PixelSize target_size, PixelSize size, float scale, float time,
              const Frame& frame, WGPUTexture copyable = nullptr);

    // The context it draws with.
    const Gpu& gpu() const { return *m_gpu; }

    static wgpu::BindGroup create_bind_group(WGPUDevice device, WGPUBindGroupLayout layout, WGPUBuffer globals,
                                             WGPUTexture grid, WGPUSampler sampler);
    // The full-screen pass of a mode that has one, over one triangle.
    static wgpu::RenderPipeline create_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                WGPUTextureFormat format, FrameMode mode);
    // The full-screen pass of a mode that has one, over tile quads; `open`:
    // its variant without the occluder test (for a mode with one).
    static wgpu::RenderPipeline create_tile_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                     WGPUTextureFormat format, FrameMode mode, bool open = false);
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
    // A run of quads in the tile buffer.
    struct Quads {
        std::uint32_t first = 0;
        std::uint32_t count = 0;
    };
    // What is drawn into frost's still picture before the frame: all of it
    // (cleared first), or only where its grid changed (kept elsewhere).
    struct StillDraw {
        bool whole = false;
        Quads cleared;   // tiles cut back to transparent
        Quads drawn;     // tiles the pass is drawn on
        Quads twinkles;  // cells cut out again of what was drawn
    };
    // What the pass draws this frame: its tiles, and with frost's still
    // picture the twinkling cells over them.
    struct PassPlan {
        Quads tiles;
        std::uint32_t open = 0;  // the first of the tiles, clear of the occluders: drawn by the open variant
        Quads twinkles;          // only when the still picture is copied
        Quads stored;            // cells whose terms are drawn into the kept terms first
        bool kept_terms = false;  // the twinkles are drawn from the kept terms
        bool still = false;  // copy the still picture over the tiles
        bool still_copied = false;  // ... copied into the target before the pass
        std::optional<StillDraw> still_draw;
        bool columns = false;  // fill the aurora's curtain columns first
    };
    // How frost's still picture serves a frame.
    enum class StillUse {
        None,  // the pass is drawn directly
        Keep,  // copied as it is
        Make,  // drawn whole, then copied
        Mend,  // drawn anew where the grid changed (m_patch), then copied
    };
    // The pass's pipeline (made on first use) and the quads it is drawn on,
    // uploaded.
    PassPlan prepare_pass(const Frame& frame, const PassArea& area);
    // Whether and how frost's still picture stands in for the pass this
    // frame: the last few frames read what this one does, but for the clock
    // and grid bytes.
    StillUse choose_still(const Frame& frame, const PassArea& area);
    void forget_still();
    void make_still_resources();
    // Appends the rectangles to the tile buffer's quads.
    Quads add_quads(std::span<const PixelRect> rects, const PassArea& area);
    // Appends quads over the rectangles of a target of `space`, each with the
    // offset from its pixels to those of `to` (the same sizes).
    Quads add_offset_quads(std::span<const PixelRect> rects, PixelSize space, std::span<const PixelRect> to);
    // Whether the twinkling cells are drawn from kept terms this frame, and
    // which cells' terms are drawn into the kept texture first (into
    // `plan`); `repacked`: m_twinkles were made anew.
    void plan_terms(StillUse use, bool repacked, const PassArea& area, PassPlan& plan);
    void make_terms_resources(PixelSize size);
    void record_terms(WGPUCommandEncoder encoder, const PassArea& area, Quads stored);
    void upload_quads();
    void record_still(WGPUCommandEncoder encoder, const PassArea& area, const StillDraw& still);
    // The quads with `pipeline`, if there are any (the tile buffer bound).
    static void draw_quads(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, Quads quads);
    // Copies the still picture whole into the target's texture.
    void copy_still(WGPUCommandEncoder encoder, WGPUTexture target);
    // The aurora's tile program, which reads the curtain columns, and the
    // pass that fills them (made on first use, the texture on a new width).
    wgpu::RenderPipeline aurora_tile_pipeline();
    // The aurora's tiles and what each needs, the needs uploaded; made anew
    // only when the windows or the area change.
    void aurora_plan(const Frame& frame, const PassArea& area);
    void make_columns(std::uint32_t width);
    void record_columns(WGPUCommandEncoder encoder, const PassArea& area);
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
    std::map<FrameMode, wgpu::RenderPipeline> m_open_pipelines;  // their open variants
    std::map<ShapeSet, wgpu::RenderPipeline> m_sprite_programs;
    std::optional<FrameMode> m_prepared_mode;  // the mode whose sprite programs are made
    bool m_plain = false;
    wgpu::Buffer m_globals_buffer;
    wgpu::Buffer m_particles_buffer;
    std::uint32_t m_instance_capacity = kInitialInstanceCapacity;
    wgpu::Buffer m_tiles_buffer;  // clip-space corners of the pass's tiles
    std::uint32_t m_tile_capacity = 0;
    std::vector<std::uint8_t> m_grid_bytes{0};  // what the grid texture holds
    std::vector<float> m_tile_corners;          // this frame's quads, kept to reuse its storage
    std::vector<float> m_quad_corners;          // one run of them, kept likewise
    std::vector<SpriteRun> m_runs;
    std::vector<PixelRect> m_tiles;

    // Frost's still picture and what it was drawn from.
    StillKey m_still_key;       // the last frost frame's
    StillKey m_frame_key;       // this frame's, storage reused
    bool m_still_ready = false; // m_still holds the picture of m_still_key
    std::uint32_t m_still_frames = 0;  // frames in a row whose keys differ in grid bytes at most
    std::vector<PixelRect> m_twinkles;  // the twinkling cells of m_tiles
    StillPatch m_patch;
    wgpu::Texture m_still;
    PixelSize m_still_size;
    wgpu::BindGroupLayout m_still_group_layout;
    wgpu::PipelineLayout m_still_layout;
    wgpu::BindGroup m_still_group;
    wgpu::RenderPipeline m_copy_pipeline;
    wgpu::RenderPipeline m_clear_pipeline;

    // The terms of the twinkling cells (m_twinkles) over the still picture,
    // packed side by side.
    bool m_terms_ready = false;            // m_terms holds them at m_terms_places
    std::vector<PixelRect> m_terms_places;  // each of m_twinkles' place in m_terms
    wgpu::Texture m_terms;
    PixelSize m_terms_size;
    wgpu::BindGroupLayout m_terms_group_layout;
    wgpu::PipelineLayout m_terms_layout;
    wgpu::BindGroup m_terms_group;
    wgpu::RenderPipeline m_store_pipeline;
    wgpu::RenderPipeline m_twinkle_pipeline;
    std::vector<float> m_quad_offsets;  // this frame's quads' offsets, two floats a quad (zero when none)
    wgpu::Buffer m_offsets_buffer;
    std::uint32_t m_offsets_capacity = 0;

    // The aurora's curtain columns: one texel per column and curtain.
    wgpu::Texture m_columns;
    std::uint32_t m_columns_width = 0;
    wgpu::BindGroupLayout m_columns_group_layout;
    wgpu::PipelineLayout m_columns_layout;
    wgpu::BindGroup m_columns_group;
    wgpu::RenderPipeline m_columns_pipeline;
    wgpu::Buffer m_needs_buffer;  // what each of the aurora's tiles needs
    std::uint32_t m_needs_capacity = 0;
    std::vector<AuroraNeeds> m_needs;
    AuroraTilesKey m_aurora_key;        // what m_tiles and m_needs were made from
    AuroraTilesKey m_aurora_frame_key;  // this frame's, storage reused
    bool m_aurora_ready = false;        // m_tiles and m_needs hold the aurora's tiles of m_aurora_key
    wgpu::Sampler m_grid_sampler;
    wgpu::BindGroup m_bind_group;
    RendererCounts m_counts;
};

}  // namespace zuvano
