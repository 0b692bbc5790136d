/*
 * Draws the frost mode's pass through a kept still picture once frames keep reading the same.
 * prepare calls choose, which compares this frame's key with the kept one and picks None (draw the
 * pass directly), Keep (reuse the picture), Mend (redraw only the tiles a grid change touched) or
 * Make (draw the whole picture). Twinkling cells, which the picture leaves transparent, are drawn
 * every frame, either by the frost pipeline or from terms stored in a packed texture.
 * record_before fills the picture and the terms and may copy the picture straight into the target;
 * record then draws the picture over the tiles and the twinkles over their cells.
 */
#include "passes/frost_still.hpp"

#include <algorithm>
#include <string>

#include "rules/pass_tiles.hpp"
#include "shaders.hpp"

namespace zuvano {

namespace {

// Frames in a row that must read the same (but for grid bytes) for the
// still picture to be made.
constexpr std::uint32_t kStillAfterFrames = 4;

// The kept terms of the twinkling cells: four floats a pixel, in a texture
// this wide at least, as tall as the cells need (in steps of kTermsRows, so
// that a growing frost seldom needs a new one).
constexpr WGPUTextureFormat kTermsFormat = WGPUTextureFormat_RGBA32Float;
// Cells are packed into rows this wide at least.
constexpr std::uint32_t kTermsWidth = 256;
// The terms texture's height grows in multiples of this.
constexpr std::uint32_t kTermsRows = 32;
// Textures up to this size are allowed on every device.
constexpr std::uint32_t kTextureLimit = 8192;

}  // namespace

FrostStillPass::Plan FrostStillPass::prepare(const PassContext& context, const Frame& frame, const GridView& grid,
                                             const PassArea& area, TileQuads& quads, PixelSize target,
                                             bool copyable) {
    Plan plan;
    // choose may create the still resources, and then it sets plan.compiled.
    const Use use = choose(context, frame, grid, area, plan.compiled);
    bool twinkles_made = false;
    if (use != Use::Keep) {
        // Tiles are recomputed for every choice but Keep, and moved records whether they differ
        // from the last ones.
        std::vector<PixelRect> tiles = pass_tiles(frame, grid, area);
        const bool moved = tiles != m_tiles;
        m_tiles = std::move(tiles);
        // The twinkle cells are rebuilt on Make, or on Mend when the tiles moved; twinkles_made
        // tells plan_terms to repack them.
        if (use == Use::Make || (use == Use::Mend && moved)) {
            m_twinkles = twinkle_cells(m_tiles, area.scale);
            twinkles_made = true;
        }
    }

    // A mend clears the cleared tiles, redraws the drawn ones and clears the twinkle cells inside
    // those, so the picture stays transparent where the twinkles are drawn.
    if (use == Use::Mend && !m_patch.cleared.empty()) {
        StillDraw& mend = plan.still_draw.emplace();
        mend.cleared = quads.add(m_patch.cleared, area);
        mend.drawn = quads.add(m_patch.drawn, area);
        mend.twinkles = quads.add(twinkle_cells(m_patch.drawn, area.scale), area);
    }
    plan.tiles = quads.add(m_tiles, area);
    if (use != Use::None) {
        plan.still = true;
        plan_terms(context, use, twinkles_made, area, quads, plan);
        if (!plan.kept_terms) plan.twinkles = quads.add(m_twinkles, area);
    } else {
        // Reset on a plain frame so that the next still frame stores every cell's terms again.
        m_terms_ready = false;
    }
    // Make draws the whole picture: the cleared list is empty, every tile is drawn and every
    // twinkle cell is cleared again.
    if (use == Use::Make) plan.still_draw = StillDraw{true, {}, plan.tiles, plan.twinkles};
    // The picture is transparent wherever the frame's tiles are not, so
    // copied whole over a target of its size it stands for the clear and the
    // copy over the tiles together.
    plan.copied = plan.still && copyable && m_still_size == target && PixelSize{area.vw, area.vh} == target;
    // copied holds only when the picture, the pass area and the target all have one size and the
    // target accepts a copy.
    return plan;
}

FrostStillPass::Use FrostStillPass::choose(const PassContext& context, const Frame& frame, const GridView& grid,
                                           const PassArea& area, bool& compiled) {
    // The frame's key is filled into reused storage, then compared with the kept one.
    fill_still_key(frame, grid, area, m_frame_key);
    const StillChange change = still_change(m_still_key, m_frame_key);
    // Any change besides the grid drops the picture and starts counting again at 1.
    if (change == StillChange::Other) {
        std::swap(m_frame_key, m_still_key);
        m_still_ready = false;
        m_still_frames = 1;
        return Use::None;
    }
    // Only grid cells changed and a picture exists: the patch between the old and new grid says
    // which tiles to mend.
    if (change == StillChange::Grid && m_still_ready) {
        const auto grid_of = [](const StillKey& k) { return GridView{k.grid_cols, k.grid_rows, k.grid}; };
        m_patch = still_patch(frame, grid_of(m_still_key), grid_of(m_frame_key), area);
        std::swap(m_frame_key, m_still_key);
        ++context.counts->still_mends;
        return Use::Mend;
    }
    // A grid change before a picture exists only adopts the new key and keeps counting.
    if (change == StillChange::Grid) std::swap(m_frame_key, m_still_key);
    if (m_still_ready) return Use::Keep;
    // A window being dragged may rest a frame or two between moves: a
    // picture made then (a third dearer than drawing the pass directly)
    // would be drawn for nothing.
    if (m_still_frames < kStillAfterFrames) {
        // A change sets the count to 1, and the next three unchanged frames raise it to 4 while
        // still returning None, so the fifth frame in a row makes the picture.
        ++m_still_frames;
        return Use::None;
    }
    // compiled is set when the still pipelines had to be made now.
    compiled = make_still_resources(context) || compiled;
    m_still_ready = true;
    ++context.counts->still_pictures;
    return Use::Make;
}

void FrostStillPass::forget() {
    // Both the picture and the stored terms count as stale after this, so the next still frame
    // starts over.
    m_still_key = StillKey{};
    m_still_ready = false;
    m_terms_ready = false;
}

bool FrostStillPass::make_still_resources(const PassContext& context) {
    // first tells the caller whether pipelines were made this call.
    const bool first = !m_copy_pipeline;
    if (first) {
        m_still_group_layout = one_texture_layout(context.device, "zuvano still", WGPUTextureSampleType_Float);
        m_still_layout =
            globals_and(context.device, "zuvano still", context.globals_layout, m_still_group_layout.get());
        const std::string text = shader_text(STILL_PIECE);
        m_copy_pipeline = make_pipeline(context.device, m_still_layout.get(), context.format, text, Geometry::Tiles,
                                        "fs_copy");
        m_clear_pipeline = make_pipeline(context.device, context.layout, context.format, text, Geometry::Tiles,
                                         "fs_clear", Blend::Replace);
    }
    // This is the area of the key just adopted, so the picture always matches it.
    const PassArea& area = m_still_key.area;
    // A picture of the same size is kept; prepare's copied check relies on m_still_size matching
    // the area.
    if (m_still_size == PixelSize{area.vw, area.vh}) return first;
    // The picture is drawn into, sampled by the copy pipeline and used as a copy source.
    m_still = make_texture(context.device, "still", area.vw, area.vh, context.format,
                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                               WGPUTextureUsage_CopySrc);
    m_still_size = PixelSize{area.vw, area.vh};
    m_still_group = one_texture_group(context.device, "zuvano still", m_still_group_layout.get(), m_still.get());
    return first;
}

void FrostStillPass::plan_terms(const PassContext& context, Use use, bool repacked, const PassArea& area,
                                TileQuads& quads, Plan& plan) {
    std::vector<std::uint32_t> stored;
    // The cells are repacked when they were rebuilt or their stored terms are stale.
    if (repacked || !m_terms_ready) {
        m_terms_ready = false;
        TwinklePacking packed = pack_twinkles(m_twinkles, kTermsWidth);
        // Too many cells for one texture: they are drawn by the pass itself.
        if (packed.size.width > kTextureLimit || packed.size.height > kTextureLimit) return;
        // The store pipeline is made below on first use, so this frame counts as compiled.
        if (!m_store_pipeline) plan.compiled = true;
        make_terms_resources(context, packed.size);
        m_terms_places = std::move(packed.places);
        stored.resize(m_twinkles.size());
        // After a repack every cell's terms are stored again.
        for (std::uint32_t i = 0; i < stored.size(); ++i) stored[i] = i;
    } else if (use == Use::Mend) {
        // Only pixels of the cleared tiles read a changed grid cell.
        stored = touching(m_twinkles, m_patch.cleared);
    }
    // Ready now holds for every path that reaches here, a Keep with nothing to store included.
    m_terms_ready = true;
    std::vector<PixelRect> places, cells;
    for (const std::uint32_t i : stored) {
        places.push_back(m_terms_places[i]);
        cells.push_back(m_twinkles[i]);
    }
    // Each stored cell is drawn at its packed place in the terms texture, carrying its screen cell
    // as offset; the twinkle quads below do the reverse.
    plan.stored = quads.add_with_offsets(places, m_terms_size, cells);
    plan.twinkles = quads.add_with_offsets(m_twinkles, PixelSize{area.vw, area.vh}, m_terms_places);
    plan.kept_terms = true;
    // Only the cells stored this frame are counted.
    context.counts->terms_stored += static_cast<std::uint32_t>(stored.size());
}

void FrostStillPass::make_terms_resources(const PassContext& context, PixelSize size) {
    // Both pipelines are made once, from the frost mode's module.
    if (!m_store_pipeline) {
        m_terms_group_layout =
            one_texture_layout(context.device, "zuvano terms", WGPUTextureSampleType_UnfilterableFloat);
        m_terms_layout =
            globals_and(context.device, "zuvano terms", context.globals_layout, m_terms_group_layout.get());
        const auto module = compile_wgsl(context.device, shader_text(pass_piece(FrameMode::Frost)->text));
        m_store_pipeline = make_pipeline(context.device, context.layout, kTermsFormat, module.get(),
                                         Geometry::TilesWithOffset, "fs_store", Blend::Replace);
        m_twinkle_pipeline = make_pipeline(context.device, m_terms_layout.get(), context.format, module.get(),
                                           Geometry::TilesWithOffset, "fs_twinkle");
        context.counts->pipelines += 2;
    }
    // The texture only grows, so a smaller packing reuses it.
    if (size.width <= m_terms_size.width && size.height <= m_terms_size.height) return;
    // A packed height of 70 gives (70 + 31) / 32 = 3 steps, a height of 96 capped at 8192; a
    // height of 0 still gives one step of 32.
    const std::uint32_t rows = std::max(1u, (size.height + kTermsRows - 1) / kTermsRows);
    m_terms_size = PixelSize{std::max(size.width, m_terms_size.width),
                             std::max(std::min(rows * kTermsRows, kTextureLimit), m_terms_size.height)};
    m_terms = make_texture(context.device, "terms", m_terms_size.width, m_terms_size.height, kTermsFormat,
                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
    // The group is rebuilt because it must bind the new texture.
    m_terms_group = one_texture_group(context.device, "zuvano terms", m_terms_group_layout.get(), m_terms.get());
}

void FrostStillPass::record_before(const PassContext& context, WGPUCommandEncoder encoder, const PassArea& area,
                                   const Plan& plan, const TileQuads& quads, WGPURenderPipeline frost,
                                   WGPUTexture target) {
    // The picture's pass draws only the tiles the plan lists; still.whole is handed to begin_pass
    // as well.
    if (plan.still_draw) {
        const StillDraw& still = *plan.still_draw;
        const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(m_still.get(), nullptr));
        const auto pass = begin_pass(encoder, view.get(), "zuvano still", area, context.globals, still.whole);
        // Without quads there is nothing to bind or draw, and the pass is still ended.
        if (!quads.empty()) {
            quads.bind(pass.get());
            draw_quads(pass.get(), m_clear_pipeline.get(), still.cleared);
            draw_quads(pass.get(), frost, still.drawn);
            draw_quads(pass.get(), m_clear_pipeline.get(), still.twinkles);
        }
        wgpuRenderPassEncoderEnd(pass.get());
    }
    // Terms are stored only when kept terms are in use and some cells need storing this frame.
    if (plan.kept_terms && plan.stored.count > 0) {
        const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(m_terms.get(), nullptr));
        const auto [w, h] = m_terms_size;
        const auto pass = begin_pass(encoder, view.get(), "zuvano terms", PassArea{w, h, w, h, area.scale},
                                     context.globals, false);
        quads.bind(pass.get());
        quads.bind_offsets(pass.get());
        draw_quads(pass.get(), m_store_pipeline.get(), plan.stored);
        wgpuRenderPassEncoderEnd(pass.get());
    }
    // The copy puts in the whole picture, so record skips drawing it over the tiles.
    if (plan.copied) {
        ++context.counts->still_copies;
        WGPUTexelCopyTextureInfo from{};
        from.texture = m_still.get();
        from.aspect = WGPUTextureAspect_All;
        WGPUTexelCopyTextureInfo to{};
        to.texture = target;
        to.aspect = WGPUTextureAspect_All;
        const WGPUExtent3D extent{m_still_size.width, m_still_size.height, 1};
        wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &extent);
    }
}

void FrostStillPass::record(WGPURenderPassEncoder pass, const Plan& plan, const TileQuads& quads,
                            WGPURenderPipeline frost) const {
    // The kept picture over the tiles (unless copied in already), then the
    // pass over the cells that twinkle, which the picture leaves transparent.
    if (!plan.copied) {
        // The picture is bound in group slot 1, where the copy pipeline reads it.
        wgpuRenderPassEncoderSetBindGroup(pass, 1, m_still_group.get(), 0, nullptr);
        draw_quads(pass, m_copy_pipeline.get(), plan.tiles);
    }
    if (plan.kept_terms) {
        wgpuRenderPassEncoderSetBindGroup(pass, 1, m_terms_group.get(), 0, nullptr);
        // The twinkle pipeline reads each cell's place in the terms texture from the offsets bound
        // here.
        quads.bind_offsets(pass);
        draw_quads(pass, m_twinkle_pipeline.get(), plan.twinkles);
    } else {
        // Without kept terms, the frost pipeline draws the twinkle cells directly.
        draw_quads(pass, frost, plan.twinkles);
    }
}

}  // namespace zuvano
