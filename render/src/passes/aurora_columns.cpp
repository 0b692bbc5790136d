#include "passes/aurora_columns.hpp"

#include "shaders.hpp"
#include "wgsl_numbers.hpp"

namespace zuvano {

namespace {

// A row per curtain, each texel the bits of three 32-bit floats, kept exact.
constexpr WGPUTextureFormat kColumnsFormat = WGPUTextureFormat_RGBA32Uint;
constexpr std::uint32_t kCurtains = wgsl::CURTAINS;

}  // namespace

AuroraColumnsPass::Plan AuroraColumnsPass::prepare(const PassContext& context, const Frame& frame,
                                                   const PassArea& area, TileQuads& quads) {
    Plan plan;
    if (!m_tile_pipeline) {
        make_programs(context);
        ++context.counts->pipelines;
        plan.compiled = true;
    }
    fill_aurora_key(frame, area, m_frame_key);
    if (!m_ready || !(m_frame_key == m_key)) {
        std::swap(m_frame_key, m_key);
        m_ready = true;
        m_tiles.clear();
        m_needs.clear();
        for (const NeedsTile& t : aurora_tiles(frame, area)) {
            m_tiles.push_back(t.rect);
            m_needs.push_back(t.needs);
        }
        m_needs_buffer.write(context.device, context.queue, m_needs.data(), m_needs.size());
    }
    // The needs are read by instance index: the aurora's tiles come first.
    plan.tiles = quads.add(m_tiles, area);
    if (plan.tiles.count > 0) make_columns(context, area.vw);
    return plan;
}

void AuroraColumnsPass::make_programs(const PassContext& context) {
    m_columns_group_layout = one_texture_layout(context.device, "zuvano columns", WGPUTextureSampleType_Uint);
    m_columns_layout =
        globals_and(context.device, "zuvano columns", context.globals_layout, m_columns_group_layout.get());
    // Both programs from one module: the columns over a triangle that covers
    // their target, the pixels over the tiles.
    const auto module = compile_wgsl(context.device, shader_text(pass_piece(FrameMode::Aurora)->text));
    m_columns_pipeline = make_pipeline(context.device, context.layout, kColumnsFormat, module.get(),
                                       Geometry::Triangle, "fs_columns", Blend::Replace);
    m_columns_width = 0;
    m_tile_pipeline = make_pipeline(context.device, m_columns_layout.get(), context.format, module.get(),
                                    Geometry::TilesWithNeeds, "fs_tiled");
}

void AuroraColumnsPass::make_columns(const PassContext& context, std::uint32_t width) {
    if (width == m_columns_width) return;
    m_columns = make_texture(context.device, "columns", width, kCurtains, kColumnsFormat,
                             WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
    m_columns_width = width;
    m_columns_group =
        one_texture_group(context.device, "zuvano columns", m_columns_group_layout.get(), m_columns.get());
}

void AuroraColumnsPass::record_before(const PassContext& context, WGPUCommandEncoder encoder,
                                      const PassArea& area, const Plan& plan) {
    if (plan.tiles.count == 0) return;
    const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(m_columns.get(), nullptr));
    const PassArea columns{area.vw, kCurtains, area.vw, kCurtains, area.scale};
    const auto pass = begin_pass(encoder, view.get(), "zuvano columns", columns, context.globals);
    wgpuRenderPassEncoderSetPipeline(pass.get(), m_columns_pipeline.get());
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
}

void AuroraColumnsPass::record(WGPURenderPassEncoder pass, const Plan& plan) const {
    if (plan.tiles.count == 0) return;
    wgpuRenderPassEncoderSetBindGroup(pass, 1, m_columns_group.get(), 0, nullptr);
    wgpuRenderPassEncoderSetVertexBuffer(pass, 1, m_needs_buffer.get(), 0, WGPU_WHOLE_SIZE);
    draw_quads(pass, m_tile_pipeline.get(), plan.tiles);
}

}  // namespace zuvano
