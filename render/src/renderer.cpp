/*
 * Draws one overlay layer with WebGPU. `create` configures a surface, while `create_offscreen`
 * skips that, and both then call `make_resources` for the layouts, uniform buffer, instance
 * buffer, sampler and a 1×1 grid. `render` acquires a surface texture and `handle_acquired` passes
 * it to `draw`. `draw` uploads the uniform block, grid and instances, plans the full-screen pass
 * with `prepare_pass` and the sprite runs with `prepare_sprites`, records the frost and aurora
 * work that goes first, then one main pass through `record_pass`, and submits. Pipelines and
 * sprite programs live in maps keyed by mode or figure set and are made on first use, and
 * `m_compiled` marks a frame that made one.
 */
#include "renderer.hpp"

#include <malloc.h>

#include <algorithm>
#include <span>
#include <string>

#include "log.hpp"
#include "resources.hpp"
#include "rules/pass_tiles.hpp"
#include "rules/surface.hpp"
#include "shaders.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_render"};

// The grid's bytes in the red channel of four-byte texels: the software
// rasteriser samples these with the same filtering, bit for bit, at a good
// deal less cost than single-byte texels.
constexpr WGPUTextureFormat kGridFormat = WGPUTextureFormat_RGBA8Unorm;
constexpr std::uint32_t kGridTexelBytes = 4;

// Made only through queue writes and read only by sampling; `make_texture` gives it a single mip
// level.
wgpu::Texture make_grid_texture(WGPUDevice device, std::uint32_t cols, std::uint32_t rows) {
    return make_texture(device, "grid", cols, rows, kGridFormat,
                        WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
}

// The globals' group: the whole uniform block, a view of the grid (which
// lives on only inside the group) and its sampler.
wgpu::BindGroup make_globals_group(WGPUDevice device, WGPUBindGroupLayout layout, WGPUBuffer globals,
                                   WGPUTexture grid, WGPUSampler sampler) {
    const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(grid, nullptr));
    // Bindings 0, 1 and 2 must match the layout entries made in `make_resources`: the uniform
    // buffer, a float 2-D texture and a filtering sampler.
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

}  // namespace

Result<Renderer> Renderer::create(std::shared_ptr<const Gpu> gpu, wgpu::Surface surface, PixelSize size) {
    WGPUSurfaceCapabilities caps{};
    // The spans built below point into `caps`, so they are only read before its members are freed.
    if (wgpuSurfaceGetCapabilities(surface.get(), gpu->adapter.get(), &caps) != WGPUStatus_Success) {
        return make_error("superfície incompatível com o adaptador");
    }
    // Empty only when the surface offers no format; RGBA8Unorm or BGRA8Unorm is preferred, else
    // the first one offered.
    const auto format = choose_format(std::span(caps.formats, caps.formatCount));
    if (!format) {
        wgpuSurfaceCapabilitiesFreeMembers(caps);
        return make_error("superfície incompatível com o adaptador");
    }
    const std::span alpha_modes(caps.alphaModes, caps.alphaModeCount);
    // Premultiplied is tried first, then Unpremultiplied, then Inherit; failing all three the
    // first mode offered (Auto if none) is used, with `transparent` false.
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
    // A zero side is raised to 1, so a 0×600 size configures a 1×600 surface.
    r.m_config.width = std::max(size.width, 1u);
    r.m_config.height = std::max(size.height, 1u);
    // Fifo is the present mode every WebGPU surface must support.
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

// With no surface, `configure` and `render` return at once and `m_config` holds only the format.
// Every pipeline is made for `m_format`, so targets passed to `draw` must share it.
Renderer Renderer::create_offscreen(std::shared_ptr<const Gpu> gpu, WGPUTextureFormat format) {
    Renderer r(std::move(gpu));
    r.m_format = format;
    r.m_config.format = format;
    r.make_resources();
    return r;
}

// Only the device is filled in here; the rest of `m_config` stays as `create` set it, so
// reconfiguring after Outdated or Lost restores the same size.
void Renderer::configure() {
    if (!m_surface) return;
    m_config.device = device();
    wgpuSurfaceConfigure(m_surface.get(), &m_config);
    ++m_counts.configures;
}

// Objects every pass shares; pipelines come later, on first use, from the pipeline layout made
// here.
void Renderer::make_resources() {
    WGPUBindGroupLayoutEntry entries[3]{};
    entries[0].binding = 0;
    // The uniform block is read by both stages, the grid and its sampler by the fragment stage
    // only.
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
    // Made at its initial capacity up front so `get` is valid before any instance is written, and
    // counted like each later regrowth.
    m_particles.reserve(device(), kInitialInstanceCapacity);
    ++m_counts.instance_buffers;

    WGPUSamplerDescriptor sd{};
    sd.label = wgpu::view_of("grid");
    // Clamping keeps linear samples at the grid's border from blending in the opposite edge.
    sd.addressModeU = sd.addressModeV = sd.addressModeW = WGPUAddressMode_ClampToEdge;
    sd.magFilter = WGPUFilterMode_Linear;
    sd.minFilter = WGPUFilterMode_Linear;
    sd.mipmapFilter = WGPUMipmapFilterMode_Nearest;
    sd.lodMinClamp = 0.0f;
    sd.lodMaxClamp = 32.0f;
    sd.compare = WGPUCompareFunction_Undefined;
    sd.maxAnisotropy = 1;
    m_grid_sampler = wgpu::Sampler::adopt(wgpuDeviceCreateSampler(device(), &sd));

    // A 1×1 placeholder so the bind group is complete before the first frame; `m_grid_bytes`
    // starts as one zero byte to match it.
    m_grid_texture = make_grid_texture(device(), 1, 1);
    m_grid_size = {1, 1};
    ++m_counts.grid_textures;

    m_bind_group = make_globals_group(device(), m_bind_group_layout.get(), m_globals_buffer.get(),
                                      m_grid_texture.get(), m_grid_sampler.get());
}

// Raw handles borrowed from this renderer plus a pointer to its counters. A grid resize replaces
// `m_bind_group`, so a context must be taken after `upload_grid` in the same frame.
PassContext Renderer::pass_context() {
    return {device(), queue(), m_format, m_bind_group_layout.get(), m_pipeline_layout.get(), m_bind_group.get(),
            &m_counts};
}

// Aurora and mist may hold their pipelines inside their own passes; every other mode, frost
// included, is found in the two maps.
bool Renderer::has_pipeline(FrameMode mode) const {
    if (mode == FrameMode::Aurora && m_aurora.made()) return true;
    if (mode == FrameMode::Mist && m_mist.made()) return true;
    return m_pipelines.contains(mode) || m_tile_pipelines.contains(mode);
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
            // A success status with no texture draws and presents nothing.
            if (!texture) return;
            const auto view = wgpu::TextureView::adopt(wgpuTextureCreateView(texture.get(), nullptr));
            // The texture's own size bounds the viewport; the draw size falls back to the
            // configured size, so a 1920×1080 configuration with `size` absent draws 1920×1080.
            const PixelSize target{wgpuTextureGetWidth(texture.get()), wgpuTextureGetHeight(texture.get())};
            draw(view.get(), target, size.value_or(PixelSize{m_config.width, m_config.height}), scale, time, frame);
            wgpuSurfacePresent(m_surface.get());
            ++m_counts.presents;
            return;
        }
        case AcquireAction::Reconfigure:
            // Nothing is drawn this time; the next `render` acquires again with the restored
            // configuration.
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
    // The bind group holds a view of the old texture, so it is rebuilt along with the texture;
    // assigning releases both old handles.
    if (upload == GridUpload::Resize) {
        m_grid_texture = make_grid_texture(device(), frame.grid_cols, frame.grid_rows);
        m_grid_size = {frame.grid_cols, frame.grid_rows};
        m_bind_group = make_globals_group(device(), m_bind_group_layout.get(), m_globals_buffer.get(),
                                          m_grid_texture.get(), m_grid_sampler.get());
        ++m_counts.grid_textures;
    }
    // Keep covers an empty grid or one whose byte count is not cols × rows (say 4 × 3 with 11
    // bytes): nothing is written and `m_grid_bytes` still describes the texture.
    if (upload != GridUpload::Keep) {
        WGPUTexelCopyTextureInfo dst{};
        dst.texture = m_grid_texture.get();
        dst.mipLevel = 0;
        dst.origin = {0, 0, 0};
        dst.aspect = WGPUTextureAspect_All;
        // Rows are cols × 4 bytes, so 10 columns give 40 bytes a row, with `grid_rows` rows in the
        // image.
        WGPUTexelCopyBufferLayout layout{0, frame.grid_cols * kGridTexelBytes, frame.grid_rows};
        const WGPUExtent3D extent{frame.grid_cols, frame.grid_rows, 1};
        // Every texel is zeroed, then grid byte i goes to offset i × 4, its red byte: byte 5 lands
        // at offset 20, and green, blue and alpha stay 0.
        m_grid_texels.assign(frame.grid.size() * kGridTexelBytes, 0);
        for (std::size_t i = 0; i < frame.grid.size(); ++i) m_grid_texels[i * kGridTexelBytes] = frame.grid[i];
        wgpuQueueWriteTexture(queue(), &dst, m_grid_texels.data(), m_grid_texels.size(), &layout, &extent);
        // The CPU copy the tile rules read through `GridView`, kept only from grids that were
        // uploaded.
        m_grid_bytes.assign(frame.grid.begin(), frame.grid.end());
        ++m_counts.grid_writes;
    }
}

void Renderer::upload_instances(const Frame& frame) {
    // No instances write nothing and leave the old contents; `record_pass` then draws no sprites.
    if (m_particles.write(device(), queue(), frame.instances.data(), frame.instances.size())) {
        ++m_counts.instance_buffers;
    }
}

WGPURenderPipeline Renderer::tile_pipeline(FrameMode mode) {
    // The first request inserts an empty handle, and `made` says it still has to be built.
    auto [it, made] = m_tile_pipelines.try_emplace(mode);
    if (made) {
        // Modes whose pass replaces the target (mist) blend with Replace, the rest over what is
        // there.
        it->second = make_pipeline(device(), m_pipeline_layout.get(), m_format, shader_text(pass_piece(mode)->text),
                                   Geometry::Tiles, "fs_main",
                                   pass_replaces_target(mode) ? Blend::Replace : Blend::Over);
        ++m_counts.pipelines;
        m_compiled = true;
    }
    return it->second.get();
}

Renderer::PassPlan Renderer::prepare_pass(const Frame& frame, const PassArea& area, PixelSize target,
                                          bool copyable) {
    PassPlan plan;
    const FrameMode mode = frame.mode;
    // These run before any early return, so a change of mode or a switch to plain always reaches
    // the passes not in use.
    if (mode != FrameMode::Frost || m_plain) m_frost.forget();
    if (mode != FrameMode::Aurora || m_plain) m_aurora.forget();
    if (mode != FrameMode::Mist || m_plain) m_mist.forget();
    if (!has_fullscreen_pass(mode)) return plan;
    // In plain, a tile count of 1 only tells `record_pass` to draw the full-screen triangle.
    if (m_plain) {
        if (!m_pipelines.contains(mode)) {
            m_pipelines[mode] = make_pipeline(device(), m_pipeline_layout.get(), m_format,
                                              shader_text(pass_piece(mode)->text), Geometry::Triangle);
            ++m_counts.pipelines;
            m_compiled = true;
        }
        plan.tiles.count = 1;
        return plan;
    }
    const PassContext context = pass_context();
    // The last grid that was uploaded, with the size the texture has.
    const GridView grid{m_grid_size[0], m_grid_size[1], m_grid_bytes};
    // Shared by whichever branch runs and uploaded once at the end.
    m_quads.clear();
    if (mode == FrameMode::Aurora) {
        plan.aurora = m_aurora.prepare(context, frame, area, m_quads);
        plan.tiles = plan.aurora->tiles;
        // OR-ed so a program made earlier in this frame still counts.
        m_compiled = plan.aurora->compiled || m_compiled;
    } else if (mode == FrameMode::Frost) {
        // Made before the frost pass plans, since `draw` and `record_pass` look it up with `at`.
        tile_pipeline(mode);
        plan.frost = m_frost.prepare(context, frame, grid, area, m_quads, target, copyable);
        plan.tiles = plan.frost->tiles;
        m_compiled = plan.frost->compiled || m_compiled;
    } else if (mode == FrameMode::Mist) {
        plan.mist = m_mist.prepare(context, frame, grid, area, m_quads);
        plan.tiles = plan.mist->tiles;
        m_compiled = plan.mist->compiled || m_compiled;
    } else {
        tile_pipeline(mode);
        // The tiles where the pass can show something, merged into fewer rectangles; `m_tiles`
        // keeps its storage between frames.
        m_tiles = pass_tiles(frame, grid, area);
        plan.tiles = m_quads.add(m_tiles, area);
    }
    m_quads.upload(device(), queue());
    return plan;
}

void Renderer::prepare_sprites(const Frame& frame) {
    if (m_plain) {
        // The all-figure pipeline is made only once a frame has instances.
        if (!frame.instances.empty() && !m_sprite_pipeline) {
            m_sprite_pipeline = make_pipeline(device(), m_pipeline_layout.get(), m_format,
                                              sprite_shader_text(kAllShapes), Geometry::Sprites);
            ++m_counts.pipelines;
            m_compiled = true;
        }
        return;
    }
    // The clearing frame of a hidden or idle layer starts no effect.
    if (frame.mode != FrameMode::None || !frame.instances.empty()) {
        prepare_sprite_programs(frame.mode);
    }
    // Rebuilt every frame; past kMaxSpriteRuns runs the list collapses to one run of all its
    // figures.
    m_runs = sprite_runs(frame.instances);
    // Makes sure each run's program exists, since `record_pass` finds it with `at`.
    for (const SpriteRun& run : m_runs) sprite_program(run.shapes);
}

void Renderer::prepare_sprite_programs(FrameMode mode) {
    // Walks a mode's figures once per change of mode: Frost, Mist, Frost walks Frost's twice, but
    // the second walk finds every program already in the map.
    if (m_plain || m_prepared_mode == mode) return;
    m_prepared_mode = mode;
    const ShapeSet shapes = shapes_of_mode(mode);
    for (std::uint32_t shape = 0; shape <= kLastShape; ++shape) {
        // One program per single figure: bit 3 set asks for the set with value 8.
        if ((shapes >> shape) & 1u) sprite_program(ShapeSet{1} << shape);
    }
}

WGPURenderPipeline Renderer::sprite_program(ShapeSet shapes) {
    auto [it, made] = m_sprite_programs.try_emplace(shapes);
    if (made) {
        // A program of its own text, holding only its figures' code: the
        // rasteriser keeps less for it than for the whole sprites module with
        // the figure fixed by a pipeline constant (about 0.3 MB a figure).
        it->second = make_pipeline(device(), m_pipeline_layout.get(), m_format, sprite_shader_text(shapes),
                                   Geometry::Sprites);
        ++m_counts.sprite_programs;
        m_compiled = true;
    }
    return it->second.get();
}

void Renderer::record_pass(WGPURenderPassEncoder pass, const Frame& frame, const PassPlan& plan) {
    const FrameMode mode = frame.mode;
    if (m_plain) {
        if (plan.tiles.count > 0) {
            wgpuRenderPassEncoderSetPipeline(pass, m_pipelines.at(mode).get());
            // Three vertices, one instance: the full-screen triangle.
            wgpuRenderPassEncoderDraw(pass, 3, 1, 0, 0);
        }
    } else if (plan.tiles.count > 0) {
        m_quads.bind(pass);
        if (plan.aurora) {
            m_aurora.record(pass, *plan.aurora);
        } else if (plan.mist) {
            m_mist.record(pass, *plan.mist);
        } else if (plan.frost && plan.frost->still) {
            m_frost.record(pass, *plan.frost, m_quads, m_tile_pipelines.at(mode).get());
        } else {
            draw_quads(pass, m_tile_pipelines.at(mode).get(), plan.tiles);
        }
    }
    const auto n = static_cast<std::uint32_t>(frame.instances.size());
    if (n == 0) return;
    // One vertex buffer binding in slot 0 serves every sprite draw below.
    wgpuRenderPassEncoderSetVertexBuffer(pass, 0, m_particles.get(), 0, WGPU_WHOLE_SIZE);
    if (m_plain) {
        wgpuRenderPassEncoderSetPipeline(pass, m_sprite_pipeline.get());
        // Four vertices for each of the n instances, all by the one all-figure pipeline.
        wgpuRenderPassEncoderDraw(pass, 4, n, 0, 0);
        return;
    }
    // Each run of one figure by that figure's program, in list order.
    for (const SpriteRun& run : m_runs) {
        wgpuRenderPassEncoderSetPipeline(pass, m_sprite_programs.at(run.shapes).get());
        // `run.first` is the first instance, so runs of 5 and then 3 draw instances 0–4, then 5–7.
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

    // The viewport is the draw size cut to the target: 1920×1080 into a 1280×720 texture gives a
    // 1280×720 viewport, while the uniform block keeps 1920×1080.
    const PassArea area{w, h, std::min(w, target_size.width), std::min(h, target_size.height), scale};
    // Reset before the prepares so only programs made this frame lead to a trim.
    m_compiled = false;
    const PassPlan plan = prepare_pass(frame, area, target_size, copyable != nullptr);
    prepare_sprites(frame);

    WGPUCommandEncoderDescriptor ed{};
    ed.label = wgpu::view_of("zuvano");
    const auto encoder = wgpu::CommandEncoder::adopt(wgpuDeviceCreateCommandEncoder(device(), &ed));
    const PassContext context = pass_context();
    // The frost and aurora work is recorded on the same encoder ahead of the main pass, which
    // reads what it produces.
    if (plan.frost) {
        m_frost.record_before(context, encoder.get(), area, *plan.frost, m_quads,
                              m_tile_pipelines.at(FrameMode::Frost).get(), copyable);
    }
    if (plan.aurora) m_aurora.record_before(context, encoder.get(), area, *plan.aurora);
    {
        const bool copied = plan.frost && plan.frost->copied;
        // `!copied` is false only when frost copied its still picture into the target, so that
        // copy is kept rather than cleared.
        const auto pass = begin_pass(encoder.get(), target, "zuvano", area, m_bind_group.get(), !copied);
        record_pass(pass.get(), frame, plan);
        // The pass ends and its handle is released at the close of this scope, before the encoder
        // is finished.
        wgpuRenderPassEncoderEnd(pass.get());
    }
    WGPUCommandBufferDescriptor cd{};
    cd.label = wgpu::view_of("zuvano");
    const auto commands = wgpu::CommandBuffer::adopt(wgpuCommandEncoderFinish(encoder.get(), &cd));
    const WGPUCommandBuffer list[] = {commands.get()};
    wgpuQueueSubmit(queue(), 1, list);
    if (m_compiled) {
        // The rasteriser compiles a new program into machine code on its
        // first draw, inside the submission: its working memory is freed by
        // now. Hand it back rather than keep it as idle heap for the
        // program's life.
        malloc_trim(0);
    }
}

}  // namespace zuvano
