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
    if (!m_module) {
        make_programs(context);
        ++context.counts->pipelines;
        plan.compiled = true;
    }
    fill_aurora_key(frame, area, m_frame_key);
    if (!m_ready || !(m_frame_key == m_key)) {
        std::swap(m_frame_key, m_key);
        m_ready = true;
        std::vector<NeedsTile> tiles = aurora_tiles(frame, area);
        cut_for_triangles(tiles, [](NeedsTile& t) -> PixelRect& { return t.rect; }, area.vw, area.vh);
        m_runs = group_by_program(frame, tiles);
        for (const AuroraRun& run : m_runs) {
            quads_first(std::span(tiles).subspan(run.first, run.count), [](const NeedsTile& t) { return t.rect; },
                        area.vw, area.vh);
        }
        m_tiles.clear();
        m_needs.clear();
        for (const NeedsTile& t : tiles) {
            m_tiles.push_back(t.rect);
            m_needs.push_back(t.needs);
        }
        m_needs_buffer.write(context.device, context.queue, m_needs.data(), m_needs.size());
    }
    plan.compiled = keep_programs(m_programs, m_runs, AuroraProgram{}, kKeptPrograms,
                                  [&](const AuroraProgram& program) { return make_program(context, program); }) ||
                    plan.compiled;
    // The needs are read by instance index: the aurora's tiles come first.
    plan.tiles = quads.add(m_tiles, area, true);
    plan.area = area;
    if (plan.tiles.count > 0) make_columns(context, area.vw);
    return plan;
}

void AuroraColumnsPass::make_programs(const PassContext& context) {
    m_columns_group_layout = one_texture_layout(context.device, "zuvano columns", WGPUTextureSampleType_Uint);
    m_columns_layout =
        globals_and(context.device, "zuvano columns", context.globals_layout, m_columns_group_layout.get());
    // Every program from one module: the columns over a triangle that covers
    // their target, the pixels over the tiles.
    m_module = compile_wgsl(context.device, shader_text(pass_piece(FrameMode::Aurora)->text));
    m_columns_pipeline = make_pipeline(context.device, context.layout, kColumnsFormat, m_module.get(),
                                       Geometry::Triangle, "fs_columns", Blend::Replace);
    m_columns_width = 0;
}

wgpu::RenderPipeline AuroraColumnsPass::make_program(const PassContext& context, const AuroraProgram& program) {
    const WGPUConstantEntry constants[] = {
        {nullptr, wgpu::view_of("tile_curtains"), program.curtains ? 1.0 : 0.0},
        {nullptr, wgpu::view_of("tile_stars"), program.stars ? 1.0 : 0.0},
        {nullptr, wgpu::view_of("tile_occluders"), double(program.occluders)},
        {nullptr, wgpu::view_of("tile_glows"), double(program.glows)},
    };
    ++context.counts->pipelines;
    return make_pipeline(context.device, m_columns_layout.get(), context.format, m_module.get(),
                         Geometry::TilesWithNeeds, "fs_tiled", Blend::Over, constants);
}

void AuroraColumnsPass::make_columns(const PassContext& context, std::uint32_t width) {
    if (width == m_columns_width) return;
    m_columns = make_texture(context.device, "columns", width, kCurtains, kColumnsFormat,
                             WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
    m_columns_width = width;
    for (wgpu::BindGroup& group : m_columns_groups) {
        group = one_texture_group(context.device, "zuvano columns", m_columns_group_layout.get(), m_columns.get());
    }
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
    wgpuRenderPassEncoderSetVertexBuffer(pass, 1, m_needs_buffer.get(), 0, WGPU_WHOLE_SIZE);
    // The GL layer binds a group's textures for the program in use when the
    // group is set (after the program), and only then, and the programs without the curtains
    // read no columns. So the columns' group is set anew for each program,
    // alternating between two groups of the same texture so that setting it
    // is never skipped as a repeat; the programs that read the columns come
    // first.
    for (std::size_t i = 0; i < m_runs.size(); ++i) {
        const AuroraRun& run = m_runs[i];
        const WGPURenderPipeline program = m_programs.at(run.program).get();
        wgpuRenderPassEncoderSetPipeline(pass, program);
        wgpuRenderPassEncoderSetBindGroup(pass, 1, m_columns_groups[i % 2].get(), 0, nullptr);
        draw_tiles(pass, program, Quads{plan.tiles.first + run.first, run.count},
                   std::span(m_tiles).subspan(run.first, run.count), plan.area);
    }
}

}  // namespace zuvano
