#include "renderer.hpp"

#include <malloc.h>

#include <algorithm>
#include <span>
#include <string>

#include "log.hpp"
#include "resources.hpp"
#include "shaders.hpp"

namespace zuvano {

namespace {
constexpr log::Logger kLog{"zuvano_render"};

// Frames in a row that must read the same (but for grid bytes) for frost's
// still picture to be made.
constexpr std::uint32_t kStillAfterFrames = 4;

// The aurora's curtain columns: a row per curtain, each texel the bits of
// three 32-bit floats, kept exact.
constexpr WGPUTextureFormat kColumnsFormat = WGPUTextureFormat_RGBA32Uint;
constexpr std::uint32_t kCurtains = 3;
// The kept terms of frost's twinkling cells: four floats a pixel, in a
// texture this wide at least, as tall as the cells need (in steps of
// kTermsRows, so that a growing frost seldom needs a new one).
constexpr WGPUTextureFormat kTermsFormat = WGPUTextureFormat_RGBA32Float;
constexpr std::uint32_t kTermsWidth = 256;
constexpr std::uint32_t kTermsRows = 32;
// Textures up to this size are allowed on every device.
constexpr std::uint32_t kTextureLimit = 8192;
}  // namespace
namespace {

wgpu::Texture make_grid_texture(WGPUDevice device, std::uint32_t cols, std::uint32_t rows) {
    return make_texture(device, "grid", cols, rows, WGPUTextureFormat_R8Unorm,
                        WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
}

wgpu::Buffer make_particles(WGPUDevice device, std::uint32_t capacity) {
    return make_buffer(device, "particles", std::uint64_t{capacity} * kInstanceStride,
                       WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
}

}  // namespace

Result<Renderer> Renderer::create(std::shared_ptr<const Gpu> gpu, wgpu::Surface surface, PixelSize size) {
    WGPUSurfaceCapabilities caps{};
    if (wgpuSurfaceGetCapabilities(surface.get(), gpu->adapter.get(), &caps) != WGPUStatus_Success) {
        return make_error("superfície incompatível com o adaptador");
    }
    const auto format = choose_format(std::span(caps.formats, caps.formatCount));
    if (!format) {
        wgpuSurfaceCapabilitiesFreeMembers(caps);
        return make_error("superfície incompatível com o adaptador");
    }
    const std::span alpha_modes(caps.alphaModes, caps.alphaModeCount);
    const AlphaChoice alpha = choose_alpha_mode(alpha_modes);
    if (!alpha.transparent) {
        kLog.warn("a superfície não suporta transparência: {}", alpha_mode_list(alpha_modes));
    }
    wgpuSurfaceCapabilitiesFreeMembers(caps);
    kLog.info("superfície {}, alpha {}", format_name(*format), alpha_mode_name(alpha.mode));

    Renderer r(std::move(gpu));
    r.m_surface = std::move(surface);
    r.m_format = *format;
    r.m_config.usage = WGPUTextureUsage_RenderAttachment;
    r.m_config.format = *format;
    r.m_config.width = std::max(size.width, 1u);
    r.m_config.height = std::max(size.height, 1u);
    r.m_config.presentMode = WGPUPresentMode_Fifo;
    r.m_config.alphaMode = alpha.mode;
    r.m_config.viewFormatCount = 0;
    r.m_config.viewFormats = nullptr;
    // This build's configuration has no colour space (the library chooses)
    // and no frame latency setting.
    r.configure();
    r.make_resources();
    return r;
}

Renderer Renderer::create_offscreen(std::shared_ptr<const Gpu> gpu, WGPUTextureFormat format) {
    Renderer r(std::move(gpu));
    r.m_format = format;
    r.m_config.format = format;
    r.make_resources();
    return r;
}

void Renderer::configure() {
    if (!m_surface) return;
    m_config.device = device();
    wgpuSurfaceConfigure(m_surface.get(), &m_config);
    ++m_counts.configures;
}

void Renderer::make_resources() {
    WGPUBindGroupLayoutEntry entries[3]{};
    entries[0].binding = 0;
    entries[0].visibility = WGPUShaderStage_Vertex | WGPUShaderStage_Fragment;
    entries[0].buffer.type = WGPUBufferBindingType_Uniform;
    entries[0].buffer.hasDynamicOffset = 0;
    entries[0].buffer.minBindingSize = 0;
    entries[1].binding = 1;
    entries[1].visibility = WGPUShaderStage_Fragment;
    entries[1].texture.sampleType = WGPUTextureSampleType_Float;
    entries[1].texture.viewDimension = WGPUTextureViewDimension_2D;
    entries[1].texture.multisampled = 0;
    entries[2].binding = 2;
    entries[2].visibility = WGPUShaderStage_Fragment;
    entries[2].sampler.type = WGPUSamplerBindingType_Filtering;
    WGPUBindGroupLayoutDescriptor bgl{};
    bgl.label = wgpu::view_of("zuvano globals");
    bgl.entryCount = 3;
    bgl.entries = entries;
    m_bind_group_layout = wgpu::BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device(), &bgl));

    const WGPUBindGroupLayout layouts[] = {m_bind_group_layout.get()};
    WGPUPipelineLayoutDescriptor pl{};
    pl.label = wgpu::view_of("zuvano");
    pl.bindGroupLayoutCount = 1;
    pl.bindGroupLayouts = layouts;
    pl.immediateSize = 0;
    m_pipeline_layout = wgpu::PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(device(), &pl));

    m_globals_buffer =
        make_buffer(device(), "globals", sizeof(Globals), WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst);
    m_instance_capacity = kInitialInstanceCapacity;
    m_particles_buffer = make_particles(device(), m_instance_capacity);
    ++m_counts.instance_buffers;

    WGPUSamplerDescriptor sd{};
    sd.label = wgpu::view_of("grid");
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = WGPUFilterMode_Linear;
    sd.minFilter = WGPUFilterMode_Linear;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMinClamp = 0.0f;
    sd.lodMaxClamp = 32.0f;
    sd.compare = WGPUCompareFunction_Undefined;
    sd.maxAnisotropy = 1;
    m_grid_sampler = wgpu::Sampler::adopt(wgpuDeviceCreateSampler(device(), &sd));

    m_grid_texture = make_grid_texture(device(), 1, 1);
    m_grid_size = {1, 1};
    ++m_counts.grid_textures;

    m_bind_group = create_bind_group(device(), m_bind_group_layout.get(), m_globals_buffer.get(), m_grid_texture.get(),
                                     m_grid_sampler.get());
}

wgpu::BindGroup Renderer::create_bind_group(WGPUDevice device, WGPUBindGroupLayout layout, WGPUBuffer globals,
                                            WGPUTexture grid, WGPUSampler sampler) {
    // The view lives on only inside the bind group.
    const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(grid, nullptr));
    WGPUBindGroupEntry entries[3]{};
    entries[0].binding = 0;
    entries[0].buffer = globals;
    entries[0].offset = 0;
    entries[0].size = WGPU_WHOLE_SIZE;
    entries[1].binding = 1;
    entries[1].textureView = view.get();
    entries[2].binding = 2;
    entries[2].sampler = sampler;
    WGPUBindGroupDescriptor desc{};
    desc.label = wgpu::view_of("zuvano");
    desc.layout = layout;
    desc.entryCount = 3;
    desc.entries = entries;
    return wgpu::BindGroup::adopt(wgpuDeviceCreateBindGroup(device, &desc));
}

namespace {

// Tiles with needs: tile quads with what each tile's pixels need (the aurora).
// Tiles with offsets: each quad with the offset from its pixels to the ones it
// stands for (frost's twinkling cells and their kept terms).
enum class Geometry { Triangle, Tiles, TilesWithNeeds, TilesWithOffset, Sprites };

// Every pipeline: one program and one colour target, no depth.
// A pipeline of `module`, blending premultiplied colour over the target or
// (`blend_over` false) replacing it; `constants` fix the fragment stage's
// overridable constants.
wgpu::RenderPipeline make_pipeline(WGPUDevice device, WGPUPipelineLayout layout, WGPUTextureFormat format,
                                   WGPUShaderModule module, Geometry geometry, const char* fragment_entry = "fs_main",
                                   bool blend_over = true, std::span<const WGPUConstantEntry> constants = {}) {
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
    if (geometry == Geometry::Sprites) {
        instances[0].arrayStride = kInstanceStride;
        instances[0].attributeCount = std::size(attributes);
        instances[0].attributes = attributes;
    } else {
        instances[0].arrayStride = kTileStride;
        instances[0].attributeCount = std::size(tile_corners);
        instances[0].attributes = tile_corners;
        const bool offsets = geometry == Geometry::TilesWithOffset;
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
    static constexpr WGPUBlendState blend = {over, over};
    WGPUColorTargetState target{};
    target.format = format;
    // Replacing: no blending, the output written as it is (cheaper on the
    // software rasteriser than a blend that keeps nothing of the target).
    // Integer and 32-bit float targets take no blending either.
    target.blend = blend_over && format != kColumnsFormat && format != kTermsFormat ? &blend : nullptr;
    target.writeMask = WGPUColorWriteMask_All;
    WGPUFragmentState fragment{};
    fragment.module = module;
    fragment.entryPoint = wgpu::view_of(fragment_entry);
    fragment.constantCount = constants.size();
    fragment.constants = constants.data();
    fragment.targetCount = 1;
    fragment.targets = &target;
    desc.fragment = &fragment;

    return wgpu::RenderPipeline::adopt(wgpuDeviceCreateRenderPipeline(device, &desc));
}

// A pipeline of its own module compiled from `text`.
wgpu::RenderPipeline make_pipeline(WGPUDevice device, WGPUPipelineLayout layout, WGPUTextureFormat format,
                                   const std::string& text, Geometry geometry, const char* fragment_entry = "fs_main",
                                   bool blend_over = true) {
    const auto module = compile_wgsl(device, text);
    return make_pipeline(device, layout, format, module.get(), geometry, fragment_entry, blend_over);
}

}  // namespace

wgpu::RenderPipeline Renderer::create_pipeline(WGPUDevice device, WGPUPipelineLayout layout, WGPUTextureFormat format,
                                               FrameMode mode) {
    return make_pipeline(device, layout, format, shader_text(pass_piece(mode)->text), Geometry::Triangle);
}

wgpu::RenderPipeline Renderer::create_tile_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                    WGPUTextureFormat format, FrameMode mode, bool open) {
    const bool blend_over = !pass_replaces_target(mode);
    const auto module = compile_wgsl(device, shader_text(pass_piece(mode)->text));
    const WGPUConstantEntry occluded{nullptr, wgpu::view_of("occluded"), 0.0};
    return make_pipeline(device, layout, format, module.get(), Geometry::Tiles, "fs_main", blend_over,
                         open ? std::span(&occluded, 1) : std::span<const WGPUConstantEntry>{});
}

wgpu::RenderPipeline Renderer::create_sprite_pipeline(WGPUDevice device, WGPUPipelineLayout layout,
                                                      WGPUTextureFormat format, ShapeSet shapes) {
    return make_pipeline(device, layout, format, sprite_shader_text(shapes), Geometry::Sprites);
}

void Renderer::render(const Frame& frame, std::optional<PixelSize> size, float scale, float time) {
    if (!m_surface) return;  // an offscreen renderer draws only through `draw`
    WGPUSurfaceTexture acquired{};
    wgpuSurfaceGetCurrentTexture(m_surface.get(), &acquired);
    handle_acquired(acquired, frame, size, scale, time);
}

void Renderer::handle_acquired(WGPUSurfaceTexture acquired, const Frame& frame, std::optional<PixelSize> size,
                               float scale, float time) {
    // The acquisition hands us one reference to the texture.
    const auto texture = wgpu::Texture::adopt(acquired.texture);
    switch (acquire_action(acquired.status)) {
        case AcquireAction::Draw: {
            if (!texture) return;
            const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(texture.get(), nullptr));
            const PixelSize target{wgpuTextureGetWidth(texture.get()), wgpuTextureGetHeight(texture.get())};
            draw(view.get(), target, size.value_or(PixelSize{m_config.width, m_config.height}), scale, time, frame);
            wgpuSurfacePresent(m_surface.get());
            ++m_counts.presents;
            return;
        }
        case AcquireAction::Reconfigure:
            configure();
            return;
        case AcquireAction::Skip:
            kLog.debug("quadro saltado: {}", status_name(acquired.status));
            return;
    }
}

void Renderer::upload_grid(const Frame& frame) {
    // The grid is uploaded whatever the mode; an invalid one leaves the last.
    const GridUpload upload = grid_upload(frame, m_grid_size);
    if (upload == GridUpload::Resize) {
        m_grid_texture = make_grid_texture(device(), frame.grid_cols, frame.grid_rows);
        m_grid_size = {frame.grid_cols, frame.grid_rows};
        m_bind_group = create_bind_group(device(), m_bind_group_layout.get(), m_globals_buffer.get(),
                                         m_grid_texture.get(), m_grid_sampler.get());
        ++m_counts.grid_textures;
    }
    if (upload != GridUpload::Keep) {
        WGPUTexelCopyTextureInfo dst{};
        dst.texture = m_grid_texture.get();
        dst.mipLevel = 0;
        dst.origin = {0, 0, 0};
        dst.aspect = WGPUTextureAspect_All;
        WGPUTexelCopyBufferLayout layout{0, frame.grid_cols, frame.grid_rows};
        const WGPUExtent3D extent{frame.grid_cols, frame.grid_rows, 1};
        wgpuQueueWriteTexture(queue(), &dst, frame.grid.data(), frame.grid.size(), &layout, &extent);
        m_grid_bytes.assign(frame.grid.begin(), frame.grid.end());
        ++m_counts.grid_writes;
    }
}

void Renderer::upload_instances(const Frame& frame) {
    const std::size_t n = frame.instances.size();
    const std::uint32_t capacity = grown_capacity(m_instance_capacity, n);
    if (capacity != m_instance_capacity) {
        m_instance_capacity = capacity;
        m_particles_buffer = make_particles(device(), capacity);
        ++m_counts.instance_buffers;
    }
    if (n > 0) {
        wgpuQueueWriteBuffer(queue(), m_particles_buffer.get(), 0, frame.instances.data(), n * kInstanceStride);
    }
}

Renderer::PassPlan Renderer::prepare_pass(const Frame& frame, const PassArea& area) {
    PassPlan plan;
    const FrameMode mode = frame.mode;
    if (mode != FrameMode::Frost || m_plain) forget_still();
    if (mode != FrameMode::Aurora || m_plain) m_aurora_ready = false;
    if (!has_fullscreen_pass(mode)) return plan;
    if (m_plain) {
        if (!m_pipelines.contains(mode)) {
            m_pipelines[mode] = create_pipeline(device(), m_pipeline_layout.get(), m_format, mode);
            ++m_counts.pipelines;
        }
        plan.tiles.count = 1;
        return plan;
    }
    if (!m_tile_pipelines.contains(mode)) {
        m_tile_pipelines[mode] = mode == FrameMode::Aurora
                                     ? aurora_tile_pipeline()
                                     : create_tile_pipeline(device(), m_pipeline_layout.get(), m_format, mode);
        ++m_counts.pipelines;
    }
    const StillUse use = mode == FrameMode::Frost ? choose_still(frame, area) : StillUse::None;
    bool twinkles_made = false;
    const GridView grid{m_grid_size[0], m_grid_size[1], m_grid_bytes};
    if (mode == FrameMode::Aurora) {
        aurora_plan(frame, area);
    } else if (has_open_variant(mode)) {
        // The tiles clear of the occluders first, drawn without their test.
        PassTiles split = pass_tiles_by_occluders(frame, grid, area);
        m_tiles = std::move(split.rects);
        plan.open = static_cast<std::uint32_t>(split.open);
        if (plan.open > 0 && !m_open_pipelines.contains(mode)) {
            m_open_pipelines[mode] = create_tile_pipeline(device(), m_pipeline_layout.get(), m_format, mode, true);
            ++m_counts.pipelines;
        }
    } else if (use != StillUse::Keep) {
        std::vector<PixelRect> tiles = pass_tiles(frame, grid, area);
        const bool moved = tiles != m_tiles;
        m_tiles = std::move(tiles);
        if (use == StillUse::Make || (use == StillUse::Mend && moved)) {
            m_twinkles = twinkle_cells(m_tiles, area.scale);
            twinkles_made = true;
        }
    }

    m_tile_corners.clear();
    m_quad_offsets.clear();
    if (use == StillUse::Mend && !m_patch.cleared.empty()) {
        StillDraw& mend = plan.still_draw.emplace();
        mend.cleared = add_quads(m_patch.cleared, area);
        mend.drawn = add_quads(m_patch.drawn, area);
        mend.twinkles = add_quads(twinkle_cells(m_patch.drawn, area.scale), area);
    }
    plan.tiles = add_quads(m_tiles, area);
    if (use != StillUse::None) {
        plan.still = true;
        plan_terms(use, twinkles_made, area, plan);
        if (!plan.kept_terms) plan.twinkles = add_quads(m_twinkles, area);
    } else {
        m_terms_ready = false;
    }
    if (use == StillUse::Make) plan.still_draw = StillDraw{true, {}, plan.tiles, plan.twinkles};
    upload_quads();
    // The needs are read by instance index: the aurora's tiles come first.
    plan.columns = mode == FrameMode::Aurora && plan.tiles.count > 0;
    if (plan.columns) make_columns(area.vw);
    return plan;
}

Renderer::StillUse Renderer::choose_still(const Frame& frame, const PassArea& area) {
    fill_still_key(frame, GridView{m_grid_size[0], m_grid_size[1], m_grid_bytes}, area, m_frame_key);
    const StillChange change = still_change(m_still_key, m_frame_key);
    if (change == StillChange::Other) {
        std::swap(m_frame_key, m_still_key);
        m_still_ready = false;
        m_still_frames = 1;
        return StillUse::None;
    }
    if (change == StillChange::Grid && m_still_ready) {
        const auto grid = [](const StillKey& k) { return GridView{k.grid_cols, k.grid_rows, k.grid}; };
        m_patch = still_patch(frame, grid(m_still_key), grid(m_frame_key), area);
        std::swap(m_frame_key, m_still_key);
        ++m_counts.still_mends;
        return StillUse::Mend;
    }
    if (change == StillChange::Grid) std::swap(m_frame_key, m_still_key);
    if (m_still_ready) return StillUse::Keep;
    // A window being dragged may rest a frame or two between moves: a
    // picture made then (a third dearer than drawing the pass directly)
    // would be drawn for nothing.
    if (m_still_frames < kStillAfterFrames) {
        ++m_still_frames;
        return StillUse::None;
    }
    make_still_resources();
    m_still_ready = true;
    ++m_counts.still_pictures;
    return StillUse::Make;
}

void Renderer::forget_still() {
    m_still_key = StillKey{};
    m_still_ready = false;
    m_terms_ready = false;
}

void Renderer::plan_terms(StillUse use, bool repacked, const PassArea& area, PassPlan& plan) {
    std::vector<std::uint32_t> stored;
    if (repacked || !m_terms_ready) {
        m_terms_ready = false;
        TwinklePacking packed = pack_twinkles(m_twinkles, kTermsWidth);
        // Too many cells for one texture: they are drawn by the pass itself.
        if (packed.size.width > kTextureLimit || packed.size.height > kTextureLimit) return;
        make_terms_resources(packed.size);
        m_terms_places = std::move(packed.places);
        stored.resize(m_twinkles.size());
        for (std::uint32_t i = 0; i < stored.size(); ++i) stored[i] = i;
    } else if (use == StillUse::Mend) {
        // Only pixels of the cleared tiles read a changed grid cell.
        stored = touching(m_twinkles, m_patch.cleared);
    }
    m_terms_ready = true;
    std::vector<PixelRect> places, cells;
    for (const std::uint32_t i : stored) {
        places.push_back(m_terms_places[i]);
        cells.push_back(m_twinkles[i]);
    }
    plan.stored = add_offset_quads(places, m_terms_size, cells);
    plan.twinkles = add_offset_quads(m_twinkles, PixelSize{area.vw, area.vh}, m_terms_places);
    plan.kept_terms = true;
    m_counts.terms_stored += static_cast<std::uint32_t>(stored.size());
}

Renderer::Quads Renderer::add_quads(std::span<const PixelRect> rects, const PassArea& area) {
    const Quads quads{static_cast<std::uint32_t>(m_tile_corners.size() * sizeof(float) / kTileStride),
                      static_cast<std::uint32_t>(rects.size())};
    tile_corners(rects, area.vw, area.vh, m_quad_corners);
    m_tile_corners.insert(m_tile_corners.end(), m_quad_corners.begin(), m_quad_corners.end());
    return quads;
}

Renderer::Quads Renderer::add_offset_quads(std::span<const PixelRect> rects, PixelSize space,
                                           std::span<const PixelRect> to) {
    const Quads quads{static_cast<std::uint32_t>(m_tile_corners.size() * sizeof(float) / kTileStride),
                      static_cast<std::uint32_t>(rects.size())};
    tile_corners(rects, space.width, space.height, m_quad_corners);
    m_tile_corners.insert(m_tile_corners.end(), m_quad_corners.begin(), m_quad_corners.end());
    // Offsets are read by instance index, like the corners.
    m_quad_offsets.resize(std::size_t{quads.first} * 2, 0.0f);
    for (std::size_t i = 0; i < rects.size(); ++i) {
        m_quad_offsets.push_back(float(to[i].x) - float(rects[i].x));
        m_quad_offsets.push_back(float(to[i].y) - float(rects[i].y));
    }
    return quads;
}

void Renderer::upload_quads() {
    const std::size_t quads = m_tile_corners.size() * sizeof(float) / kTileStride;
    if (quads == 0) return;
    const std::uint32_t capacity = grown_capacity(std::max(m_tile_capacity, kInitialInstanceCapacity), quads);
    if (capacity != m_tile_capacity) {
        m_tile_capacity = capacity;
        m_tiles_buffer = make_buffer(device(), "tiles", std::uint64_t{m_tile_capacity} * kTileStride,
                                     WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
    }
    wgpuQueueWriteBuffer(queue(), m_tiles_buffer.get(), 0, m_tile_corners.data(), quads * kTileStride);
    if (m_quad_offsets.empty()) return;
    const std::size_t offset_bytes = 2 * sizeof(float);
    if (m_tile_capacity != m_offsets_capacity) {
        m_offsets_capacity = m_tile_capacity;
        m_offsets_buffer = make_buffer(device(), "offsets", std::uint64_t{m_offsets_capacity} * offset_bytes,
                                       WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
    }
    wgpuQueueWriteBuffer(queue(), m_offsets_buffer.get(), 0, m_quad_offsets.data(),
                         m_quad_offsets.size() * sizeof(float));
}

namespace {

// A bind group layout of one 2-D texture, read by the fragment stage.
wgpu::BindGroupLayout one_texture_layout(WGPUDevice device, const char* label, WGPUTextureSampleType type) {
    WGPUBindGroupLayoutEntry entry{};
    entry.binding = 0;
    entry.visibility = WGPUShaderStage_Fragment;
    entry.texture.sampleType = type;
    entry.texture.viewDimension = WGPUTextureViewDimension_2D;
    WGPUBindGroupLayoutDescriptor desc{};
    desc.label = wgpu::view_of(label);
    desc.entryCount = 1;
    desc.entries = &entry;
    return wgpu::BindGroupLayout::adopt(wgpuDeviceCreateBindGroupLayout(device, &desc));
}

// A bind group of that layout holding all of `texture`.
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

// A pipeline layout of the globals' group and one more.
wgpu::PipelineLayout globals_and(WGPUDevice device, const char* label, WGPUBindGroupLayout globals,
                                 WGPUBindGroupLayout group) {
    const WGPUBindGroupLayout layouts[] = {globals, group};
    WGPUPipelineLayoutDescriptor desc{};
    desc.label = wgpu::view_of(label);
    desc.bindGroupLayoutCount = std::size(layouts);
    desc.bindGroupLayouts = layouts;
    return wgpu::PipelineLayout::adopt(wgpuDeviceCreatePipelineLayout(device, &desc));
}

}  // namespace

void Renderer::make_still_resources() {
    if (!m_copy_pipeline) {
        m_still_group_layout = one_texture_layout(device(), "zuvano still", WGPUTextureSampleType_Float);
        m_still_layout = globals_and(device(), "zuvano still", m_bind_group_layout.get(), m_still_group_layout.get());
        std::string text(PRELUDE);
        text += '\n';
        text += STILL_PIECE;
        m_copy_pipeline = make_pipeline(device(), m_still_layout.get(), m_format, text, Geometry::Tiles, "fs_copy");
        m_clear_pipeline =
            make_pipeline(device(), m_pipeline_layout.get(), m_format, text, Geometry::Tiles, "fs_clear", false);
    }
    const PassArea& area = m_still_key.area;
    if (m_still_size == PixelSize{area.vw, area.vh}) return;
    m_still = make_texture(device(), "still", area.vw, area.vh, m_format,
                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding |
                               WGPUTextureUsage_CopySrc);
    m_still_size = PixelSize{area.vw, area.vh};
    m_still_group = one_texture_group(device(), "zuvano still", m_still_group_layout.get(), m_still.get());
}

namespace {

// A render pass into `target` that clears it to transparent (or keeps what
// it holds), with the viewport of `area` and the globals bound.
wgpu::RenderPassEncoder begin_pass(WGPUCommandEncoder encoder, WGPUTextureView target, const char* label,
                                   const PassArea& area, WGPUBindGroup globals, bool clear = true) {
    WGPURenderPassColorAttachment colour{};
    colour.view = target;
    colour.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    colour.resolveTarget = nullptr;
    colour.loadOp = clear ? WGPULoadOp_Clear : WGPULoadOp_Load;
    colour.storeOp = WGPUStoreOp_Store;
    colour.clearValue = {0.0, 0.0, 0.0, 0.0};
    WGPURenderPassDescriptor pd{};
    pd.label = wgpu::view_of(label);
    pd.colorAttachmentCount = 1;
    pd.colorAttachments = &colour;
    auto pass = wgpu::RenderPassEncoder::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &pd));
    wgpuRenderPassEncoderSetViewport(pass.get(), 0.0f, 0.0f, float(area.vw), float(area.vh), 0.0f, 1.0f);
    wgpuRenderPassEncoderSetBindGroup(pass.get(), 0, globals, 0, nullptr);
    return pass;
}

}  // namespace

void Renderer::draw_quads(WGPURenderPassEncoder pass, WGPURenderPipeline pipeline, Quads quads) {
    if (quads.count == 0) return;
    wgpuRenderPassEncoderSetPipeline(pass, pipeline);
    wgpuRenderPassEncoderDraw(pass, 4, quads.count, 0, quads.first);
}

void Renderer::record_still(WGPUCommandEncoder encoder, const PassArea& area, const StillDraw& still) {
    const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(m_still.get(), nullptr));
    const auto pass = begin_pass(encoder, view.get(), "zuvano still", area, m_bind_group.get(), still.whole);
    if (!m_tile_corners.empty()) {
        wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, m_tiles_buffer.get(), 0, WGPU_WHOLE_SIZE);
        draw_quads(pass.get(), m_clear_pipeline.get(), still.cleared);
        draw_quads(pass.get(), m_tile_pipelines.at(FrameMode::Frost).get(), still.drawn);
        draw_quads(pass.get(), m_clear_pipeline.get(), still.twinkles);
    }
    wgpuRenderPassEncoderEnd(pass.get());
}

void Renderer::make_terms_resources(PixelSize size) {
    if (!m_store_pipeline) {
        m_terms_group_layout = one_texture_layout(device(), "zuvano terms", WGPUTextureSampleType_UnfilterableFloat);
        m_terms_layout = globals_and(device(), "zuvano terms", m_bind_group_layout.get(), m_terms_group_layout.get());
        const auto module = compile_wgsl(device(), shader_text(pass_piece(FrameMode::Frost)->text));
        m_store_pipeline = make_pipeline(device(), m_pipeline_layout.get(), kTermsFormat, module.get(),
                                         Geometry::TilesWithOffset, "fs_store", false);
        m_twinkle_pipeline = make_pipeline(device(), m_terms_layout.get(), m_format, module.get(),
                                           Geometry::TilesWithOffset, "fs_twinkle");
        m_counts.pipelines += 2;
    }
    if (size.width <= m_terms_size.width && size.height <= m_terms_size.height) return;
    const std::uint32_t rows = std::max(1u, (size.height + kTermsRows - 1) / kTermsRows);
    m_terms_size = PixelSize{std::max(size.width, m_terms_size.width),
                             std::max(std::min(rows * kTermsRows, kTextureLimit), m_terms_size.height)};
    m_terms = make_texture(device(), "terms", m_terms_size.width, m_terms_size.height, kTermsFormat,
                           WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
    m_terms_group = one_texture_group(device(), "zuvano terms", m_terms_group_layout.get(), m_terms.get());
}

void Renderer::record_terms(WGPUCommandEncoder encoder, const PassArea& area, Quads stored) {
    if (stored.count == 0) return;
    const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(m_terms.get(), nullptr));
    const auto [w, h] = m_terms_size;
    const auto pass = begin_pass(encoder, view.get(), "zuvano terms", PassArea{w, h, w, h, area.scale},
                                 m_bind_group.get(), false);
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 0, m_tiles_buffer.get(), 0, WGPU_WHOLE_SIZE);
    wgpuRenderPassEncoderSetVertexBuffer(pass.get(), 1, m_offsets_buffer.get(), 0, WGPU_WHOLE_SIZE);
    draw_quads(pass.get(), m_store_pipeline.get(), stored);
    wgpuRenderPassEncoderEnd(pass.get());
}

void Renderer::copy_still(WGPUCommandEncoder encoder, WGPUTexture target) {
    ++m_counts.still_copies;
    WGPUTexelCopyTextureInfo from{};
    from.texture = m_still.get();
    from.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyTextureInfo to{};
    to.texture = target;
    to.aspect = WGPUTextureAspect_All;
    const WGPUExtent3D extent{m_still_size.width, m_still_size.height, 1};
    wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &extent);
}

wgpu::RenderPipeline Renderer::aurora_tile_pipeline() {
    m_columns_group_layout = one_texture_layout(device(), "zuvano columns", WGPUTextureSampleType_Uint);
    m_columns_layout =
        globals_and(device(), "zuvano columns", m_bind_group_layout.get(), m_columns_group_layout.get());

    // Both programs from one module: the columns over a triangle that covers
    // their target, the pixels over the tiles.
    const auto module = compile_wgsl(device(), shader_text(pass_piece(FrameMode::Aurora)->text));
    m_columns_pipeline = make_pipeline(device(), m_pipeline_layout.get(), kColumnsFormat, module.get(),
                                       Geometry::Triangle, "fs_columns");
    m_columns_width = 0;
    return make_pipeline(device(), m_columns_layout.get(), m_format, module.get(), Geometry::TilesWithNeeds,
                         "fs_tiled");
}

void Renderer::aurora_plan(const Frame& frame, const PassArea& area) {
    fill_aurora_key(frame, area, m_aurora_frame_key);
    if (m_aurora_ready && m_aurora_frame_key == m_aurora_key) return;
    std::swap(m_aurora_frame_key, m_aurora_key);
    m_aurora_ready = true;
    const std::vector<NeedsTile> tiles = aurora_tiles(frame, area);
    m_tiles.clear();
    m_needs.clear();
    for (const NeedsTile& t : tiles) {
        m_tiles.push_back(t.rect);
        m_needs.push_back(t.needs);
    }
    if (m_needs.empty()) return;
    const std::uint32_t capacity = grown_capacity(std::max(m_needs_capacity, kInitialInstanceCapacity), m_needs.size());
    if (capacity != m_needs_capacity) {
        m_needs_capacity = capacity;
        m_needs_buffer = make_buffer(device(), "needs", std::uint64_t{capacity} * kNeedsStride,
                                     WGPUBufferUsage_Vertex | WGPUBufferUsage_CopyDst);
    }
    wgpuQueueWriteBuffer(queue(), m_needs_buffer.get(), 0, m_needs.data(), m_needs.size() * kNeedsStride);
}

void Renderer::make_columns(std::uint32_t width) {
    if (width == m_columns_width) return;
    m_columns = make_texture(device(), "columns", width, kCurtains, kColumnsFormat,
                             WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding);
    m_columns_width = width;
    m_columns_group = one_texture_group(device(), "zuvano columns", m_columns_group_layout.get(), m_columns.get());
}

void Renderer::record_columns(WGPUCommandEncoder encoder, const PassArea& area) {
    const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(m_columns.get(), nullptr));
    const PassArea columns{area.vw, kCurtains, area.vw, kCurtains, area.scale};
    const auto pass = begin_pass(encoder, view.get(), "zuvano columns", columns, m_bind_group.get());
    wgpuRenderPassEncoderSetPipeline(pass.get(), m_columns_pipeline.get());
    wgpuRenderPassEncoderDraw(pass.get(), 3, 1, 0, 0);
    wgpuRenderPassEncoderEnd(pass.get());
}

void Renderer::prepare_sprites(const Frame& frame) {
    if (m_plain) {
        if (!frame.instances.empty() && !m_sprite_pipeline) {
            m_sprite_pipeline = create_sprite_pipeline(device(), m_pipeline_layout.get(), m_format, kAllShapes);
            ++m_counts.pipelines;
        }
        return;
    }
    // The clearing frame of a hidden or idle layer starts no effect.
    if (frame.mode != FrameMode::None || !frame.instances.empty()) {
        prepare_sprite_programs(frame.mode);
    }
    m_runs = sprite_runs(frame.instances);
    for (const SpriteRun& run : m_runs) sprite_program(run.shapes);
}

void Renderer::prepare_sprite_programs(FrameMode mode) {
    if (m_plain || m_prepared_mode == mode) return;
    m_prepared_mode = mode;
    const ShapeSet shapes = shapes_of_mode(mode);
    for (std::uint32_t shape = 0; shape <= kLastShape; ++shape) {
        if ((shapes >> shape) & 1u) sprite_program(ShapeSet{1} << shape);
    }
}

WGPURenderPipeline Renderer::sprite_program(ShapeSet shapes) {
    auto [it, made] = m_sprite_programs.try_emplace(shapes);
    if (made) {
        // A program of its own text, holding only its figures' code: the
        // rasteriser keeps less for it than for the whole sprites module with
        // the figure fixed by a pipeline constant (about 0.3 MB a figure).
        it->second = create_sprite_pipeline(device(), m_pipeline_layout.get(), m_format, shapes);
        ++m_counts.sprite_programs;
    }
    return it->second.get();
}

void Renderer::record_pass(WGPURenderPassEncoder pass, const Frame& frame, const PassPlan& plan) {
    const FrameMode mode = frame.mode;
    if (m_plain) {
        if (plan.tiles.count > 0) {
            wgpuRenderPassEncoderSetPipeline(pass, m_pipelines.at(mode).get());
            wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
        }
    } else if (plan.tiles.count > 0) {
        if (plan.columns) {
            wgpuRenderPassEncoderSetBindGroup(pass, 1, m_columns_group.get(), 0, nullptr);
            wgpuRenderPassEncoderSetVertexBuffer(pass, 1, m_needs_buffer.get(), 0, WGPU_WHOLE_SIZE);
        }
        wgpuRenderPassEncoderSetVertexBuffer(pass, 0, m_tiles_buffer.get(), 0, WGPU_WHOLE_SIZE);
        if (plan.still) {
            // The kept picture over the tiles (unless copied in already),
            // then the pass over the cells that twinkle, which the picture
            // leaves transparent.
            if (!plan.still_copied) {
                wgpuRenderPassEncoderSetBindGroup(pass, 1, m_still_group.get(), 0, nullptr);
                draw_quads(pass, m_copy_pipeline.get(), plan.tiles);
            }
            if (plan.kept_terms) {
                wgpuRenderPassEncoderSetBindGroup(pass, 1, m_terms_group.get(), 0, nullptr);
                wgpuRenderPassEncoderSetVertexBuffer(pass, 1, m_offsets_buffer.get(), 0, WGPU_WHOLE_SIZE);
                draw_quads(pass, m_twinkle_pipeline.get(), plan.twinkles);
            } else {
                draw_quads(pass, m_tile_pipelines.at(mode).get(), plan.twinkles);
            }
        } else {
            // The open tiles first, by the variant without the occluder test.
            if (plan.open > 0) {
                draw_quads(pass, m_open_pipelines.at(mode).get(), Quads{plan.tiles.first, plan.open});
            }
            draw_quads(pass, m_tile_pipelines.at(mode).get(),
                       Quads{plan.tiles.first + plan.open, plan.tiles.count - plan.open});
        }
    }
    const auto n = static_cast<std::uint32_t>(frame.instances.size());
    if (n == 0) return;
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, m_particles_buffer.get(), 0, WGPU_WHOLE_SIZE);
    if (m_plain) {
        wgpuRenderPassEncoderSetPipeline(pass, m_sprite_pipeline.get());
        wgpuRenderPassEncoderDraw(pass, 4, n, 0, 0);
        return;
    }
    // Each run of one figure by that figure's program, in list order.
    for (const SpriteRun& run : m_runs) {
        wgpuRenderPassEncoderSetPipeline(pass, m_sprite_programs.at(run.shapes).get());
        wgpuRenderPassEncoderDraw(pass, 4, run.count, 0, run.first);
    }
}

void Renderer::draw(WGPUTextureView target, PixelSize target_size, PixelSize size, float scale, float time,
                    const Frame& frame, WGPUTexture copyable) {
    const auto [w, h] = size;
    const Globals globals = pack_globals(frame, w, h, scale, time);
    wgpuQueueWriteBuffer(queue(), m_globals_buffer.get(), 0, &globals, sizeof globals);
    upload_grid(frame);
    upload_instances(frame);

    const PassArea area{w, h, std::min(w, target_size.width), std::min(h, target_size.height), scale};
    const std::uint32_t compiled = m_counts.pipelines + m_counts.sprite_programs;
    PassPlan plan = prepare_pass(frame, area);
    // The still picture is transparent wherever the frame's tiles are not,
    // so copied whole over a target of its size it stands for the clear
    // and the copy over the tiles together.
    plan.still_copied = plan.still && copyable && m_still_size == target_size &&
                        PixelSize{area.vw, area.vh} == target_size;
    prepare_sprites(frame);

    WGPUCommandEncoderDescriptor ed{};
    ed.label = wgpu::view_of("zuvano");
    const auto encoder = wgpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device(), &ed));
    if (plan.still_draw) record_still(encoder.get(), area, *plan.still_draw);
    if (plan.kept_terms) record_terms(encoder.get(), area, plan.stored);
    if (plan.still_copied) copy_still(encoder.get(), copyable);
    if (plan.columns) record_columns(encoder.get(), area);
    {
        const auto pass = begin_pass(encoder.get(), target, "zuvano", area, m_bind_group.get(), !plan.still_copied);
        record_pass(pass.get(), frame, plan);
        wgpuRenderPassEncoderEnd(pass.get());
    }
    WGPUCommandBufferDescriptor cd{};
    cd.label = wgpu::view_of("zuvano");
    const auto commands = wgpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), &cd));
    const WGPUCommandBuffer list[] = {commands.get()};
    wgpuQueueSubmit(queue(), 1, list);
    if (m_counts.pipelines + m_counts.sprite_programs != compiled) {
        // The rasteriser compiles a new program into machine code on its
        // first draw, inside the submission: its working memory is freed by
        // now. Hand it back rather than keep it as idle heap for the
        // program's life.
        malloc_trim(0);
    }
}

}  // namespace zuvano
