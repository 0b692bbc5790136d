// The aurora's pass over tiles, its curtains' columns computed once a frame.
//
// The shape of the aurora's curtains along the screen depends on the column
// and the clock only: a first small pass computes it once a frame per column
// and curtain into a texture that the pixels read. Each of the aurora's tiles
// then runs only the parts of the program that can change its pixels there
// (rules/aurora_tiles.hpp); the tiles and what each needs are made anew only
// when the windows or the area change. The pixels are the same as the
// aurora's program over one full-screen triangle would give.
//
// The tiles are drawn in groups that need the same parts of the program, each
// group by a program holding only those (rules/tile_programs.hpp), made on
// first use from the one module.
//
// Owns the columns texture, the programs, the tiles' needs and what they
// were made from. Draws nothing of other modes.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "frame.hpp"
#include "passes/kit.hpp"
#include "rules/aurora_tiles.hpp"
#include "rules/tile_programs.hpp"
#include "webgpu/handles.hpp"

namespace zuvano {

class AuroraColumnsPass {
public:
    // The aurora's part of one frame.
    struct Plan {
        Quads tiles;
        PassArea area;
        bool compiled = false;  // programs were made for it
    };

    // This frame's tiles, their quads added to `quads`, their needs
    // uploaded, the programs and the columns texture made as needed.
    Plan prepare(const PassContext& context, const Frame& frame, const PassArea& area, TileQuads& quads);

    // A frame of another mode, or drawn plainly: the tiles are made anew for
    // the next aurora frame.
    void forget() { m_ready = false; }

    // Whether its programs are made.
    bool made() const { return static_cast<bool>(m_module); }

    // Before the frame's pass: the columns filled.
    void record_before(const PassContext& context, WGPUCommandEncoder encoder, const PassArea& area,
                       const Plan& plan);

    // Inside the frame's pass, the tile quads bound: the tiles.
    void record(WGPURenderPassEncoder pass, const Plan& plan) const;

private:
    void make_programs(const PassContext& context);
    void make_columns(const PassContext& context, std::uint32_t width);
    // The program of a group of tiles.
    wgpu::RenderPipeline make_program(const PassContext& context, const AuroraProgram& program);

    // The tiles and what each needs, uploaded, and the runs of them each
    // program draws; made anew only when the windows or the area change.
    std::vector<PixelRect> m_tiles;
    std::vector<AuroraRun> m_runs;
    std::vector<AuroraNeeds> m_needs;
    GrowingBuffer m_needs_buffer{"needs", kNeedsStride, WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst};
    AuroraTilesKey m_key;        // what m_tiles and m_needs were made from
    AuroraTilesKey m_frame_key;  // this frame's, storage reused
    bool m_ready = false;        // m_tiles and m_needs hold the tiles of m_key

    // The curtains' columns: one texel per column and curtain.
    wgpu::Texture m_columns;
    std::uint32_t m_columns_width = 0;
    wgpu::BindGroupLayout m_columns_group_layout;
    wgpu::PipelineLayout m_columns_layout;
    // Two groups of the same texture: see record().
    std::array<wgpu::BindGroup, 2> m_columns_groups;
    wgpu::ShaderModule m_module;              // every program below is made from it
    wgpu::RenderPipeline m_columns_pipeline;  // fills the columns
    std::map<AuroraProgram, wgpu::RenderPipeline> m_programs;  // the pixels over the tiles; how many: see kKeptPrograms
};

}  // namespace zuvano
