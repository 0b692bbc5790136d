/*
 * Draws the mist over tiles grouped by the occluders they reach, one program for each occluder
 * count. prepare remakes the tiles and their runs only when the mist's key changes, makes any
 * missing programs from one module, and appends the tiles' quads; record then draws each run with
 * its own program.
 */
#include "passes/mist_tiles.hpp"

#include "shaders.hpp"

namespace zuvano {

MistTilesPass::Plan MistTilesPass::prepare(const PassContext& context, const Frame& frame, const GridView& grid,
                                           const PassArea& area, TileQuads& quads) {
    Plan plan;
    // The module is compiled once, on the first prepare; every program is made from it.
    if (!m_module) m_module = compile_wgsl(context.device, shader_text(pass_piece(FrameMode::Mist)->text));
    fill_mist_key(frame, grid, area, m_frame_key);
    // Tiles are remade only after forget or when the key changes. The swap keeps the old key's
    // storage for the next frame's key.
    if (!m_ready || !(m_frame_key == m_key)) {
        std::swap(m_frame_key, m_key);
        m_ready = true;
        make_tiles(frame, grid, area);
    }
    // The lambda is how keep_programs makes a program for a given occluder count; plan.compiled
    // reports whether any were made.
    plan.compiled = keep_programs(m_programs, m_runs, kEveryOne, kKeptPrograms,
                                  [&](std::uint32_t occluders) { return make_program(context, occluders); });
    // `triangles` is true so that the stored quads match draw_tiles' triangle draws.
    plan.tiles = quads.add(m_tiles, area, true);
    plan.area = area;
    return plan;
}

void MistTilesPass::make_tiles(const Frame& frame, const GridView& grid, const PassArea& area) {
    // The tiles clear of every occluder test none of them.
    m_tiles = pass_tiles_by_occluders(frame, grid, area).rects;
    cut_for_triangles(m_tiles, [](PixelRect& r) -> PixelRect& { return r; }, area.vw, area.vh);
    // Runs index into m_tiles after the cut, so the cut must come first.
    m_runs = group_by_occluders(frame, m_tiles);
    for (const OccluderRun& run : m_runs) {
        // Each run puts its quads first, as draw_tiles requires.
        quads_first(std::span(m_tiles).subspan(run.first, run.count), [](const PixelRect& r) { return r; }, area.vw,
                    area.vh);
    }
}

wgpu::RenderPipeline MistTilesPass::make_program(const PassContext& context, std::uint32_t occluders) {
    const WGPUConstantEntry constants[] = {{nullptr, wgpu::view_of("tile_occluders"), double(occluders)}};
    ++context.counts->pipelines;
    return make_pipeline(context.device, context.layout, context.format, m_module.get(), Geometry::Tiles, "fs_main",
                         pass_replaces_target(FrameMode::Mist) ? Blend::Replace : Blend::Over, constants);
}

void MistTilesPass::record(WGPURenderPassEncoder pass, const Plan& plan) const {
    for (const OccluderRun& run : m_runs) {
        // A run's indices are relative to m_tiles, so the first instance is offset by where this
        // frame's tiles begin.
        draw_tiles(pass, m_programs.at(run.program).get(), Quads{plan.tiles.first + run.first, run.count},
                   std::span(m_tiles).subspan(run.first, run.count), plan.area);
    }
}

}  // namespace zuvano
