// What the renderer and its passes share: the GPU objects a pass is made
// with, pipelines of one program and one colour target, render passes over a
// viewport, bind groups of one texture, and the tile quads every tiled pass
// draws from. Makes no decision of its own: which quads and programs a frame
// uses is each pass's (rules/ says where).
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "pixels.hpp"
#include "resources.hpp"
#include "rules/tiles.hpp"
#include "webgpu/handles.hpp"

namespace zuvano {

// How often the renderer and its passes made or wrote their resources; read
// by tests.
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

// The renderer's objects a pass is made and drawn with: its device and
// queue, the target's format, the globals' group (group 0), its layout and
// a pipeline layout of that group alone, and the counts it keeps.
struct PassContext {
    WGPUDevice device = nullptr;
    WGPUQueue queue = nullptr;
    WGPUTextureFormat format = WGPUTextureFormat_Undefined;
    WGPUBindGroupLayout globals_layout = nullptr;
    WGPUPipelineLayout layout = nullptr;
    WGPUBindGroup globals = nullptr;
    RendererCounts* counts = nullptr;
};

// What a pipeline's vertex stage draws. Tiles with needs: tile quads with
// what each tile's pixels need (the aurora). Tiles with offsets: each quad
// with the offset from its pixels to the ones it stands for (frost's
// twinkling cells and their kept terms).
enum class Geometry { Triangle, Tiles, TilesWithNeeds, TilesWithOffset, Sprites };

// How a pipeline writes its colour: premultiplied over the target, or
// replacing it (no blending: cheaper on the software rasteriser than a blend
// that keeps nothing of the target, and the only way into integer and
// 32-bit float targets).
enum class Blend { Over, Replace };

// A pipeline of `module` into targets of `format`; `constants` fix the
// fragment stage's overridable constants.
wgpu::RenderPipeline make_pipeline(WGPUDevice device, WGPUPipelineLayout layout, WGPUTextureFormat format,
                                   WGPUShaderModule module, Geometry geometry, const char* fragment_entry = "fs_main",
                                   Blend blend = Blend::Over, std::span<const WGPUConstantEntry> constants = {});

// The same with a module of its own compiled from `text`.
wgpu::RenderPipeline make_pipeline(WGPUDevice device, WGPUPipelineLayout layout, WGPUTextureFormat format,
                                   std::string_view text, Geometry geometry, const char* fragment_entry = "fs_main",
                                   Blend blend = Blend::Over);

// A bind group layout of one 2-D texture, read by the fragment stage, and a
// bind group of such a layout holding all of `texture`.
wgpu::BindGroupLayout one_texture_layout(WGPUDevice device, const char* label, WGPUTextureSampleType type);
wgpu::BindGroup one_texture_group(WGPUDevice device, const char* label, WGPUBindGroupLayout layout,
                                  WGPUTexture texture);

// A pipeline layout of the globals' group and one more.
wgpu::PipelineLayout globals_and(WGPUDevice device, const char* label, WGPUBindGroupLayout globals,
                                 WGPUBindGroupLayout group);

// A render pass into `target` that clears it to transparent (or keeps what
// it holds), with the viewport of `area` and the globals bound.
wgpu::RenderPassEncoder begin_pass(WGPUCommandEncoder encoder, WGPUTextureView target, const char* label,
                                   const PassArea& area, WGPUBindGroup globals, bool clear = true);

// A run of quads in the tile buffer.
struct Quads {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// The quads with `pipeline`, if there are any (the tile buffer bound).
void draw_quads(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, Quads quads);

// A run of tiles with `pipeline`, the tile buffer bound: the quads at once,
// then each tile drawn as one triangle (rules/tiles.hpp) by itself, cut to
// its rectangle by a scissor, which is left at the viewport of `area`.
// `rects` are the run's rectangles, those drawn as quads first.
void draw_tiles(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, Quads run, std::span<const PixelRect> rects,
                const PassArea& area);

// One frame's tile quads, built up by the passes and uploaded once: the
// clip-space corners of each, and for some the offset from its pixels to
// those it stands for. Its storage is kept from frame to frame.
class TileQuads {
public:
    void clear();

    // Appends the rectangles of the viewport of `area`; with `triangles`,
    // those that draw_tiles draws as one triangle by their triangle's bounds.
    Quads add(std::span<const PixelRect> rects, const PassArea& area, bool triangles = false);

    // Appends quads over the rectangles of a target of `space`, each with the
    // offset from its pixels to those of `to` (the same sizes).
    Quads add_with_offsets(std::span<const PixelRect> rects, PixelSize space, std::span<const PixelRect> to);

    bool empty() const { return m_corners.empty(); }

    // Puts this frame's quads into the buffers.
    void upload(WGPUDevice device, WGPUQueue queue);

    // Binds the corners at vertex slot 0, and the offsets at slot 1.
    void bind(WGPURenderPassEncoder pass) const;
    void bind_offsets(WGPURenderPassEncoder pass) const;

private:
    std::uint32_t count() const;

    std::vector<float> m_corners;  // four floats a quad
    std::vector<float> m_run;      // one run of them, its storage reused
    std::vector<float> m_offsets;  // two floats a quad, zero where a quad has none
    GrowingBuffer m_corners_buffer{"tiles", kTileStride, WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst};
    GrowingBuffer m_offsets_buffer{"offsets", 2 * sizeof(float), WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst};
};

}  // namespace zuvano
