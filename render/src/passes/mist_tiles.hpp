// The mist's pass over tiles, each group of them by a program that tests only
// the occluders whose edge reaches it.
//
// The occluder test runs over every occluder on every pixel and, on the
// software rasteriser, costs as much as a good part of the mist's noise. The
// tiles clear of every occluder are drawn by a program without the test, and
// those along the occluders' edges in groups by the first eight occluders
// that reach them, each group by a program that reads only those, at fixed
// places (rules/tile_programs.hpp); a tile reached by a later occluder is
// drawn by the program that tests them all in a loop. The tiles and their
// groups follow which grid cells reach the mist's floor, the windows and the
// area: the grid's bytes drift every frame, the tiles far less often. The
// pixels are the same as the mist's program over one full-screen triangle
// would give.
//
// Owns the programs, the tiles and what they were made from. Draws nothing of
// other modes.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "frame.hpp"
#include "passes/kit.hpp"
#include "rules/pass_tiles.hpp"
#include "rules/tile_programs.hpp"
#include "webgpu/handles.hpp"

namespace zuvano {

class MistTilesPass {
public:
    // The mist's part of one frame.
    struct Plan {
        Quads tiles;
        PassArea area;
        bool compiled = false;  // programs were made for it
    };

    // This frame's tiles over the grid the texture holds, their quads added
    // to `quads`, the programs made as needed.
    Plan prepare(const PassContext& context, const Frame& frame, const GridView& grid, const PassArea& area,
                 TileQuads& quads);

    // A frame of another mode, or drawn plainly: the tiles are made anew for
    // the next mist frame.
    void forget() { m_ready = false; }

    // Whether its programs are made.
    bool made() const { return static_cast<bool>(m_module); }

    // Inside the frame's pass, the tile quads bound: the tiles.
    void record(WGPURenderPassEncoder pass, const Plan& plan) const;

private:
    // The tiles and their runs for this frame's key.
    void make_tiles(const Frame& frame, const GridView& grid, const PassArea& area);
    // The program of the tiles testing `occluders`.
    wgpu::RenderPipeline make_program(const PassContext& context, std::uint32_t occluders);

    std::vector<PixelRect> m_tiles;
    std::vector<OccluderRun> m_runs;  // m_tiles by the occluders they test
    MistTilesKey m_key;               // what m_tiles and m_runs were made from
    MistTilesKey m_frame_key;         // this frame's, storage reused
    bool m_ready = false;             // m_tiles and m_runs hold the tiles of m_key

    wgpu::ShaderModule m_module;  // every program below is made from it
    std::map<std::uint32_t, wgpu::RenderPipeline> m_programs;  // how many: see kKeptPrograms
};

}  // namespace zuvano
