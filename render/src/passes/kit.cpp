/*
 * Builds the GPU objects the passes share, and the tile quads one frame draws from. make_pipeline
 * picks its vertex entry point and instance buffers from the Geometry, so a pipeline reads the
 * buffers TileQuads binds: corners at slot 0 and, for two geometries, needs or offsets at slot 1.
 * Within a frame, TileQuads is cleared, has runs appended by each pass (each run's Quads index
 * into this frame's buffer), is uploaded once and is then bound inside render passes opened by
 * begin_pass. draw_quads and draw_tiles draw runs by their first instance, so a run's Quads stay
 * valid only until the next clear.
 */
#include "passes/kit.hpp"

#include <cstddef>
#include <iterator>

#include "frame.hpp"
#include "rules/aurora_tiles.hpp"
#include "rules/uploads.hpp"

namespace zuvano {

// Each quad is one instance drawn as a 4-vertex strip, and its vertex stage reads that instance's
// record. Triangle geometry has no buffers and draws a list, its vertices made by "vs_full" alone.
wgpu::RenderPipeline make_pipeline(WGPUDevice device, WGPUPipelineLayout layout, WGPUTextureFormat format,
                                   WGPUShaderModule module, Geometry geometry, const char* fragment_entry, Blend blend,
                                   std::span<const WGPUConstantEntry> constants) {
    // The instance layout mirrors `Instance` field by field.
    static constexpr WGPUVertexAttribute attributes[] = {
        {nullptr, WGPUVertexFormat_Float32x2, offsetof(Instance, pos), 0},
        {nullptr, WGPUVertexFormat_Float32, offsetof(Instance, size), 1},
        {nullptr, WGPUVertexFormat_Float32, offsetof(Instance, rot), 2},
        {nullptr, WGPUVertexFormat_Float32x4, offsetof(Instance, color), 3},
        {nullptr, WGPUVertexFormat_Uint32, offsetof(Instance, shape), 4},
        {nullptr, WGPUVertexFormat_Float32, offsetof(Instance, seed), 5},
        {nullptr, WGPUVertexFormat_Float32, offsetof(Instance, aux), 6},
        {nullptr, WGPUVertexFormat_Float32, offsetof(Instance, layer), 7},
    };
    static constexpr WGPUVertexAttribute tile_corners[] = {{nullptr, WGPUVertexFormat_Float32x4, 0, 0}};
    static constexpr WGPUVertexAttribute tile_needs[] = {{nullptr, WGPUVertexFormat_Uint32x4, 0, 1}};
    static constexpr WGPUVertexAttribute tile_offset[] = {{nullptr, WGPUVertexFormat_Float32x2, 0, 1}};
    WGPUVertexBufferLayout instances[2]{};
    instances[0].stepMode = instances[1].stepMode = WGPUVertexStepMode_Instance;
    // Sprites read the whole Instance record; every tiled geometry reads one four-float corners
    // attribute at location 0.
    if (geometry == Geometry::Sprites) {
        instances[0].arrayStride = kInstanceStride;
        instances[0].attributeCount = std::size(attributes);
        instances[0].attributes = attributes;
    } else {
        instances[0].arrayStride = kTileStride;
        instances[0].attributeCount = std::size(tile_corners);
        instances[0].attributes = tile_corners;
        const bool offsets = geometry == Geometry::TilesWithOffset;
        // The second buffer holds either two floats of offset or kNeedsStride bytes of needs a
        // quad, both at location 1. Plain Tiles fills it too, but bufferCount below leaves it out.
        instances[1].arrayStride = offsets ? 2 * sizeof(float) : kNeedsStride;
        instances[1].attributeCount = 1;
        instances[1].attributes = offsets ? tile_offset : tile_needs;
    }

    const bool quads = geometry != Geometry::Triangle;
    WGPURenderPipelineDescriptor desc{};
    desc.label = wgpu::view_of("zuvano pipeline");
    desc.layout = layout;
    desc.vertex.module = module;
    desc.vertex.entryPoint = wgpu::view_of(geometry == Geometry::Sprites          ? "vs_main"
                                           : geometry == Geometry::Tiles          ? "vs_tile"
                                           : geometry == Geometry::TilesWithNeeds  ? "vs_needs"
                                           : geometry == Geometry::TilesWithOffset ? "vs_offset"
                                                                                   : "vs_full");
    const bool two_buffers = geometry == Geometry::TilesWithNeeds || geometry == Geometry::TilesWithOffset;
    // TilesWithNeeds and TilesWithOffset take 2 buffers, Tiles and Sprites 1, and Triangle 0.
    desc.vertex.bufferCount = two_buffers ? 2 : quads ? 1 : 0;
    desc.vertex.buffers = quads ? instances : nullptr;
    desc.primitive.topology = quads ? WGPUPrimitiveTopology_TriangleStrip : WGPUPrimitiveTopology_TriangleList;
    desc.primitive.stripIndexFormat = WGPUIndexFormat_Undefined;
    desc.primitive.frontFace = WGPUFrontFace_CCW;
    desc.primitive.cullMode = WGPUCullMode_None;
    desc.primitive.unclippedDepth = 0;
    desc.depthStencil = nullptr;
    desc.multisample.count = 1;
    desc.multisample.mask = 0xFFFFFFFF;
    desc.multisample.alphaToCoverageEnabled = 0;

    // Premultiplied colour over what is already there.
    static constexpr WGPUBlendComponent over = {WGPUBlendOperation_Add, WGPUBlendFactor_One,
                                                WGPUBlendFactor_OneMinusSrcAlpha};
    static constexpr WGPUBlendState over_target = {over, over};
    WGPUColorTargetState target{};
    target.format = format;
    // With no blend state, Replace writes the fragment's output as it is.
    target.blend = blend == Blend::Over ? &over_target : nullptr;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = wgpu::view_of(fragment_entry);
    // An empty span gives a count of 0, for pipelines with no overridable constants.
    fragment.constantCount = constants.size();
    fragment.constants = constants.data();
    fragment.targetCount = 1;
    fragment.targets = &target;
    desc.fragment = &fragment;

    return wgpu::RenderPipeline::adopt(wgpuDeviceCreateRenderPipeline(device, &desc));
}

wgpu::RenderPipeline make_pipeline(WGPUDevice device, WGPUPipelineLayout layout, WGPUTextureFormat format,
                                   std::string_view text, Geometry geometry, const char* fragment_entry, Blend blend) {
    // The module handle is released on return; only the pipeline made from it is kept.
    const auto module = compile_wgsl(device, text);
    return make_pipeline(device, layout, format, module.get(), geometry, fragment_entry, blend);
}

wgpu::BindGroupLayout one_texture_layout(WGPUDevice device, const char* label, WGPUTextureSampleType type) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Fragment;
    // The sample type limits which formats a texture bound through this layout may have, for
    // example an unsigned-integer texture needs the Uint type.
    entry.texture.sampleType = type;
    entry.texture.viewDimension = WGPUTextureViewDimension_2D;
    WGPUBindGroupLayoutDescriptor desc{};
    desc.label = wgpu::view_of(label);
    desc.entryCount = 1;
    desc.entries = &entry;
    return wgpu::BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device, &desc));
}

wgpu::BindGroup one_texture_group(WGPUDevice device, const char* label, WGPUBindGroupLayout layout,
                                  WGPUTexture texture) {
    // The view lives on only inside the bind group.
    const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(texture, nullptr));
    WGPUBindGroupEntry entry{};
    entry.binding = 0;
    entry.textureView = view.get();
    WGPUBindGroupDescriptor desc{};
    desc.label = wgpu::view_of(label);
    desc.layout = layout;
    desc.entryCount = 1;
    desc.entries = &entry;
    return wgpu::BindGroup::adopt(wgpuDeviceCreateBindGroup(device, &desc));
}

wgpu::PipelineLayout globals_and(WGPUDevice device, const char* label, WGPUBindGroupLayout globals,
                                 WGPUBindGroupLayout group) {
    // The array order makes the globals group 0 and `group` group 1, which matches the globals
    // that begin_pass binds at 0.
    const WGPUBindGroupLayout layouts[] = {globals, group};
    WGPUPipelineLayoutDescriptor desc{};
    desc.label = wgpu::view_of(label);
    desc.bindGroupLayoutCount = std::size(layouts);
    desc.bindGroupLayouts = layouts;
    return wgpu::PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(device, &desc));
}

wgpu::RenderPassEncoder begin_pass(WGPUCommandEncoder encoder, WGPUTextureView target, const char* label,
                                   const PassArea& area, WGPUBindGroup globals, bool clear) {
    WGPURenderPassColorAttachment colour{};
    colour.view = target;
    colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colour.resolveTarget = nullptr;
    // With clear false the target's contents are loaded, so draws only change the pixels they
    // cover.
    colour.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    colour.storeOp = WGPUStoreOp_Store;
    colour.clearValue = {0.0, 0.0, 0.0, 0.0};
    WGPURenderPassDescriptor pd{};
    pd.label = wgpu::view_of(label);
    pd.colorAttachmentCount = 1;
    pd.colorAttachments = &colour;
    auto pass = wgpu::RenderPassEncoder::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
    // The viewport is vw × vh from the top-left corner, whatever the target's size.
    wgpuRenderPassEncoderSetViewport(pass.get(), 0.0f, 0.0f, float(area.vw), float(area.vh), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, globals, 0, nullptr);
    return pass;
}

void draw_quads(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, Quads quads) {
    // An empty run sets no pipeline either, which is why draw_tiles sets it again before its
    // triangles.
    if (quads.count == 0) return;
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    // 4 strip vertices a quad, and quads.count instances from quads.first, so each instance reads
    // its own quad's corners.
    wgpuRenderPassEncoderDraw(pass, 4, quads.count, 0, quads.first);
}

void TileQuads::clear() {
    m_corners.clear();
    m_offsets.clear();
}

std::uint32_t TileQuads::count() const {
    // The count is m_corners' bytes over kTileStride; at four floats a quad, 12 floats give 3
    // quads.
    return static_cast<std::uint32_t>(m_corners.size() * sizeof(float) / kTileStride);
}

void draw_tiles(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, Quads run, std::span<const PixelRect> rects,
                const PassArea& area) {
    // This counts only the leading quads, so `rects` must list the quads first. For example, with
    // kinds Quad, Quad, triangle, the 2 quads go in one call and the third tile goes through the
    // loop.
    std::uint32_t quads = 0;
    while (quads < rects.size() && tile_draw(rects[quads], area.vw, area.vh) == TileDraw::Quad) ++quads;
    draw_quads(pass, pipeline, Quads{run.first, quads});
    if (quads == rects.size()) return;
    // Set here because draw_quads does nothing when there are no leading quads.
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    for (std::uint32_t i = quads; i < rects.size(); ++i) {
        const PixelRect& r = rects[i];
        // The triangle covers more than its tile, and the scissor cuts it back to the rectangle.
        wgpuRenderPassEncoderSetScissorRect(pass, r.x, r.y, r.w, r.h);
        const std::uint32_t first_corner = drawn_quad(r, tile_draw(r, area.vw, area.vh)).first_corner;
        // 3 vertices from the triangle's first corner, with instance run.first + i, which reads
        // that tile's corners.
        wgpuRenderPassEncoderDraw(pass, 3, 1, first_corner, run.first + i);
    }
    // The scissor is set back to the whole viewport so that later draws in the pass are not
    // clipped.
    wgpuRenderPassEncoderSetScissorRect(pass, 0, 0, area.vw, area.vh);
}

Quads TileQuads::add(std::span<const PixelRect> rects, const PassArea& area, bool triangles) {
    // The run starts after the quads this frame already holds, which is why its first index points
    // into the shared buffer.
    const Quads quads{count(), static_cast<std::uint32_t>(rects.size())};
    for (const PixelRect& r : rects) {
        // Tiles that draw_tiles draws as triangles store their triangle's bounding quad, which is
        // what its 3-vertex draw reads.
        const TileDraw how = triangles ? tile_draw(r, area.vw, area.vh) : TileDraw::Quad;
        const std::array<float, 4> corners = clip_corners(drawn_quad(r, how), area.vw, area.vh);
        m_corners.insert(m_corners.end(), corners.begin(), corners.end());
    }
    return quads;
}

Quads TileQuads::add_with_offsets(std::span<const PixelRect> rects, PixelSize space, std::span<const PixelRect> to) {
    const Quads quads{count(), static_cast<std::uint32_t>(rects.size())};
    // These corners are over `space` (another target's size), not over the viewport of an area.
    tile_corners(rects, space.width, space.height, m_run);
    m_corners.insert(m_corners.end(), m_run.begin(), m_run.end());
    // Offsets are read by instance index, like the corners.
    m_offsets.resize(std::size_t{quads.first} * 2, 0.0f);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        // The offset is `to` minus the tile; a tile at x 40 packed at x 8 gives −32.
        m_offsets.push_back(float(to[i].x) - float(rects[i].x));
        m_offsets.push_back(float(to[i].y) - float(rects[i].y));
    }
    return quads;
}

void TileQuads::upload(WGPUDevice device, WGPUQueue queue) {
    // Each buffer is written by element count in its own stride; runs added by add after the last
    // offsets have none.
    m_corners_buffer.write(device, queue, m_corners.data(), count());
    m_offsets_buffer.write(device, queue, m_offsets.data(), m_offsets.size() / 2);
}

void TileQuads::bind(WGPURenderPassEncoder pass) const {
    // The whole buffer is bound, and draws pick their quads by first instance.
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, m_corners_buffer.get(), 0, WGPU_WHOLE_SIZE);
}

void TileQuads::bind_offsets(WGPURenderPassEncoder pass) const {
    // Slot 1 is the second instance buffer in the TilesWithOffset pipelines.
    wgpuRenderPassEncoderSetVertexBuffer(pass, 1, m_offsets_buffer.get(), 0, WGPU_WHOLE_SIZE);
}

}  // namespace zuvano
