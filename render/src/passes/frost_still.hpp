// Frost's still picture and its kept terms: the frost pass while it reads
// nothing new but the clock.
//
// Only the twinkling cells of the frost follow the clock. While nothing else
// it reads changes, its pass is kept as a still picture (copied whole into a
// target that allows it, in place of the clear) and only its twinkling cells
// are drawn anew, from their terms kept in a small texture of their own
// (everything the pass computes there but the clock); while only its grid
// changes (as it grows), the picture and those terms are mended on the tiles
// that read a changed cell. The pixels are the same as the frost pass drawn
// whole would give.
//
// Owns the picture, the terms, their pipelines and what they were drawn
// from. Does not draw the frost pass itself: its tiled pipeline is the
// renderer's, lent to each call.
#pragma once

#include <optional>
#include <vector>

#include "frame.hpp"
#include "passes/kit.hpp"
#include "rules/frost_still.hpp"
#include "webgpu/handles.hpp"

namespace zuvano {

class FrostStillPass {
public:
    // What is drawn into the still picture before the frame: all of it
    // (cleared first), or only where its grid changed (kept elsewhere).
    struct StillDraw {
        bool whole = false;
        Quads cleared;   // tiles cut back to transparent
        Quads drawn;     // tiles the pass is drawn on
        Quads twinkles;  // cells cut out again of what was drawn
    };

    // The frost's part of one frame.
    struct Plan {
        Quads tiles;              // the frost pass's tiles
        bool still = false;       // the still picture stands for the pass over them
        bool copied = false;      // ... copied whole into the target before the frame's pass
        Quads twinkles;           // with the still picture: the cells drawn anew over it
        Quads stored;             // cells whose terms are drawn into the kept terms first
        bool kept_terms = false;  // the twinkles are drawn from the kept terms
        std::optional<StillDraw> still_draw;
        bool compiled = false;  // programs were made for it
    };

    // This frame's frost: its tiles, and whether and how the still picture
    // stands in for the pass, its quads added to `quads`. `target` is the
    // size of the texture drawn into, `copyable` whether it can be copied
    // into.
    Plan prepare(const PassContext& context, const Frame& frame, const GridView& grid, const PassArea& area,
                 TileQuads& quads, PixelSize target, bool copyable);

    // A frame of another mode, or drawn plainly: nothing kept stands for the
    // next frost frame.
    void forget();

    // What comes before the frame's pass: the picture drawn or mended, terms
    // stored, the picture copied into `target`. `frost` is the frost pass
    // over tiles.
    void record_before(const PassContext& context, WGPUCommandEncoder encoder, const PassArea& area,
                       const Plan& plan, const TileQuads& quads, WGPURenderPipeline frost, WGPUTexture target);

    // Inside the frame's pass, the tile quads bound: the picture over the
    // tiles (unless copied in already), then the twinkling cells.
    void record(WGPURenderPassEncoder pass, const Plan& plan, const TileQuads& quads, WGPURenderPipeline frost) const;

private:
    // How the still picture serves a frame.
    enum class Use {
        None,  // the pass is drawn directly
        Keep,  // copied as it is
        Make,  // drawn whole, then copied
        Mend,  // drawn anew where the grid changed (m_patch), then copied
    };

    // Whether and how the picture stands in for the pass this frame: the
    // last few frames read what this one does, but for the clock and grid
    // bytes.
    Use choose(const PassContext& context, const Frame& frame, const GridView& grid, const PassArea& area,
               bool& compiled);
    bool make_still_resources(const PassContext& context);
    // Whether the twinkling cells are drawn from kept terms this frame, and
    // which cells' terms are drawn into the kept texture first (into
    // `plan`); `repacked`: m_twinkles were made anew.
    void plan_terms(const PassContext& context, Use use, bool repacked, const PassArea& area, TileQuads& quads,
                    Plan& plan);
    void make_terms_resources(const PassContext& context, PixelSize size);

    std::vector<PixelRect> m_tiles;     // the pass's tiles
    std::vector<PixelRect> m_twinkles;  // the twinkling cells of m_tiles

    // The picture and what it was drawn from.
    StillKey m_still_key;        // the last frost frame's
    StillKey m_frame_key;        // this frame's, storage reused
    bool m_still_ready = false;  // m_still holds the picture of m_still_key
    std::uint32_t m_still_frames = 0;  // frames in a row whose keys differ in grid bytes at most
    StillPatch m_patch;
    wgpu::Texture m_still;
    PixelSize m_still_size;
    wgpu::BindGroupLayout m_still_group_layout;
    wgpu::PipelineLayout m_still_layout;
    wgpu::BindGroup m_still_group;
    wgpu::RenderPipeline m_copy_pipeline;
    wgpu::RenderPipeline m_clear_pipeline;

    // The terms of the twinkling cells (m_twinkles) over the picture, packed
    // side by side.
    bool m_terms_ready = false;             // m_terms holds them at m_terms_places
    std::vector<PixelRect> m_terms_places;  // each of m_twinkles' place in m_terms
    wgpu::Texture m_terms;
    PixelSize m_terms_size;
    wgpu::BindGroupLayout m_terms_group_layout;
    wgpu::PipelineLayout m_terms_layout;
    wgpu::BindGroup m_terms_group;
    wgpu::RenderPipeline m_store_pipeline;
    wgpu::RenderPipeline m_twinkle_pipeline;
};

}  // namespace zuvano
