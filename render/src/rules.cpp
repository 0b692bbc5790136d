#include "rules.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <numeric>
#include <tuple>

#include "shaders.hpp"

namespace zuvano {

Globals pack_globals(const Frame& frame, std::uint32_t w, std::uint32_t h, float scale, float time) {
    Globals g;
    g.size = {static_cast<float>(w), static_cast<float>(h)};
    g.time = time;
    g.scale = scale;
    g.intensity = frame.params[0];
    const std::size_t rects = std::min(frame.rects.size(), kMaxOccluders);
    const std::size_t occluders = std::min(frame.occluders.size(), kMaxOccluders);
    g.rect_count = static_cast<std::uint32_t>(rects);
    g.occluder_count = static_cast<std::uint32_t>(occluders);
    g.occluder_radius = frame.corner_radius;
    g.params = frame.params;
    std::copy_n(frame.rects.begin(), rects, g.rects.begin());
    std::copy_n(frame.occluders.begin(), occluders, g.occluders.begin());
    return g;
}

std::optional<WGPUTextureFormat> choose_format(std::span<const WGPUTextureFormat> formats) {
    if (formats.empty()) return std::nullopt;
    for (const WGPUTextureFormat f : formats) {
        if (f == WGPUTextureFormat_RGBA8Unorm || f == WGPUTextureFormat_BGRA8Unorm) return f;
    }
    return formats.front();
}

AlphaChoice choose_alpha_mode(std::span<const WGPUCompositeAlphaMode> modes) {
    for (const WGPUCompositeAlphaMode wanted :
         {WGPUCompositeAlphaMode_Premultiplied, WGPUCompositeAlphaMode_Unpremultiplied,
          WGPUCompositeAlphaMode_Inherit}) {
        if (std::find(modes.begin(), modes.end(), wanted) != modes.end()) return {wanted, true};
    }
    return {modes.empty() ? WGPUCompositeAlphaMode_Auto : modes.front(), false};
}

std::uint32_t grown_capacity(std::uint32_t capacity, std::size_t n) {
    if (n <= capacity) return capacity;
    return static_cast<std::uint32_t>(std::bit_ceil(n));
}

GridUpload grid_upload(const Frame& frame, std::array<std::uint32_t, 2> current) {
    const std::uint64_t cols = frame.grid_cols;
    const std::uint64_t rows = frame.grid_rows;
    if (cols == 0 || rows == 0 || frame.grid.size() != cols * rows) return GridUpload::Keep;
    if (current[0] != cols || current[1] != rows) return GridUpload::Resize;
    return GridUpload::Write;
}

AcquireAction acquire_action(WGPUSurfaceGetCurrentTextureStatus status) {
    switch (status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal:
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal:
            return AcquireAction::Draw;
        case WGPUSurfaceGetCurrentTextureStatus_Outdated:
        case WGPUSurfaceGetCurrentTextureStatus_Lost:
            return AcquireAction::Reconfigure;
        default:
            return AcquireAction::Skip;
    }
}

const char* status_name(WGPUSurfaceGetCurrentTextureStatus status) {
    switch (status) {
        case WGPUSurfaceGetCurrentTextureStatus_SuccessOptimal: return "Success";
        case WGPUSurfaceGetCurrentTextureStatus_SuccessSuboptimal: return "Suboptimal";
        case WGPUSurfaceGetCurrentTextureStatus_Timeout: return "Timeout";
        case WGPUSurfaceGetCurrentTextureStatus_Outdated: return "Outdated";
        case WGPUSurfaceGetCurrentTextureStatus_Lost: return "Lost";
        case WGPUSurfaceGetCurrentTextureStatus_Error: return "Validation";
        default: return "Unknown";
    }
}

std::string format_name(WGPUTextureFormat format) {
    switch (format) {
        case WGPUTextureFormat_R8Unorm: return "R8Unorm";
        case WGPUTextureFormat_RGBA8Unorm: return "Rgba8Unorm";
        case WGPUTextureFormat_RGBA8UnormSrgb: return "Rgba8UnormSrgb";
        case WGPUTextureFormat_BGRA8Unorm: return "Bgra8Unorm";
        case WGPUTextureFormat_BGRA8UnormSrgb: return "Bgra8UnormSrgb";
        case WGPUTextureFormat_RGB10A2Unorm: return "Rgb10a2Unorm";
        case WGPUTextureFormat_RGBA16Float: return "Rgba16Float";
        default: return "TextureFormat(" + std::to_string(static_cast<unsigned>(format)) + ")";
    }
}

std::string alpha_mode_name(WGPUCompositeAlphaMode mode) {
    switch (mode) {
        case WGPUCompositeAlphaMode_Auto: return "Auto";
        case WGPUCompositeAlphaMode_Opaque: return "Opaque";
        case WGPUCompositeAlphaMode_Premultiplied: return "PreMultiplied";
        case WGPUCompositeAlphaMode_Unpremultiplied: return "PostMultiplied";
        case WGPUCompositeAlphaMode_Inherit: return "Inherit";
        default: return "CompositeAlphaMode(" + std::to_string(static_cast<unsigned>(mode)) + ")";
    }
}

std::string alpha_mode_list(std::span<const WGPUCompositeAlphaMode> modes) {
    std::string out = "[";
    for (std::size_t i = 0; i < modes.size(); ++i) {
        if (i) out += ", ";
        out += alpha_mode_name(modes[i]);
    }
    return out + "]";
}

const char* backend_name(WGPUBackendType backend) {
    switch (backend) {
        case WGPUBackendType_Null: return "Null";
        case WGPUBackendType_WebGPU: return "WebGPU";
        case WGPUBackendType_D3D11: return "D3D11";
        case WGPUBackendType_D3D12: return "D3D12";
        case WGPUBackendType_Metal: return "Metal";
        case WGPUBackendType_Vulkan: return "Vulkan";
        case WGPUBackendType_OpenGL: return "OpenGL";
        case WGPUBackendType_OpenGLES: return "OpenGLES";
        default: return "Undefined";
    }
}

bool is_software_adapter(WGPUAdapterType type, std::string_view device_name) {
    if (type == WGPUAdapterType_CPU) return true;
    for (const std::string_view prefix : {"llvmpipe", "softpipe"}) {
        if (device_name.starts_with(prefix)) return true;
    }
    return false;
}

WGPULimits device_limits(const WGPULimits& adapter) {
    // A "max" limit asks for no more than the adapter has; a "min" alignment
    // for no less.
    const auto cap = [](auto baseline, auto offered) { return std::min<decltype(baseline)>(baseline, offered); };
    const auto floor = [](std::uint32_t baseline, std::uint32_t offered) { return std::max(baseline, offered); };

    WGPULimits l{};
    l.nextInChain = nullptr;
    l.maxTextureDimension1D = adapter.maxTextureDimension1D;
    l.maxTextureDimension2D = adapter.maxTextureDimension2D;
    l.maxTextureDimension3D = adapter.maxTextureDimension3D;
    l.maxTextureArrayLayers = cap(256u, adapter.maxTextureArrayLayers);
    l.maxBindGroups = cap(4u, adapter.maxBindGroups);
    l.maxBindGroupsPlusVertexBuffers = WGPU_LIMIT_U32_UNDEFINED;
    l.maxBindingsPerBindGroup = cap(1000u, adapter.maxBindingsPerBindGroup);
    l.maxDynamicUniformBuffersPerPipelineLayout = cap(8u, adapter.maxDynamicUniformBuffersPerPipelineLayout);
    l.maxDynamicStorageBuffersPerPipelineLayout = cap(4u, adapter.maxDynamicStorageBuffersPerPipelineLayout);
    l.maxSampledTexturesPerShaderStage = cap(16u, adapter.maxSampledTexturesPerShaderStage);
    l.maxSamplersPerShaderStage = cap(16u, adapter.maxSamplersPerShaderStage);
    l.maxStorageBuffersPerShaderStage = cap(4u, adapter.maxStorageBuffersPerShaderStage);
    l.maxStorageTexturesPerShaderStage = cap(4u, adapter.maxStorageTexturesPerShaderStage);
    l.maxUniformBuffersPerShaderStage = cap(12u, adapter.maxUniformBuffersPerShaderStage);
    l.maxUniformBufferBindingSize = cap(std::uint64_t{16384}, adapter.maxUniformBufferBindingSize);
    l.maxStorageBufferBindingSize = cap(std::uint64_t{128} << 20, adapter.maxStorageBufferBindingSize);
    l.minUniformBufferOffsetAlignment = floor(256u, adapter.minUniformBufferOffsetAlignment);
    l.minStorageBufferOffsetAlignment = floor(256u, adapter.minStorageBufferOffsetAlignment);
    l.maxVertexBuffers = cap(8u, adapter.maxVertexBuffers);
    l.maxBufferSize = cap(std::uint64_t{256} << 20, adapter.maxBufferSize);
    l.maxVertexAttributes = cap(16u, adapter.maxVertexAttributes);
    l.maxVertexBufferArrayStride = cap(2048u, adapter.maxVertexBufferArrayStride);
    l.maxInterStageShaderVariables = cap(15u, adapter.maxInterStageShaderVariables);
    l.maxColorAttachments = cap(8u, adapter.maxColorAttachments);
    l.maxColorAttachmentBytesPerSample = cap(32u, adapter.maxColorAttachmentBytesPerSample);
    l.maxComputeWorkgroupStorageSize = cap(16352u, adapter.maxComputeWorkgroupStorageSize);
    l.maxComputeInvocationsPerWorkgroup = cap(256u, adapter.maxComputeInvocationsPerWorkgroup);
    l.maxComputeWorkgroupSizeX = cap(256u, adapter.maxComputeWorkgroupSizeX);
    l.maxComputeWorkgroupSizeY = cap(256u, adapter.maxComputeWorkgroupSizeY);
    l.maxComputeWorkgroupSizeZ = cap(64u, adapter.maxComputeWorkgroupSizeZ);
    l.maxComputeWorkgroupsPerDimension = cap(65535u, adapter.maxComputeWorkgroupsPerDimension);
    l.maxImmediateSize = WGPU_LIMIT_U32_UNDEFINED;
    return l;
}

namespace {

// Grid bytes at or below these leave a pixel transparent: the frost pass draws
// nothing below 0.03 of ice (7 / 255 is under it), the mist below 0.01 of
// density (2 / 255). A linear blend of the grid is never above its largest
// neighbour.
constexpr std::uint8_t kFrostIceFloor = 7;
constexpr std::uint8_t kMistDensityFloor = 2;

// Slack, in pixels, for float rounding between this rule and the shaders.
constexpr double kSlack = 1.0;

// The aurora's glow falls off as exp(-d / (12 scale)); past this many of
// those lengths it is far below one step of an 8-bit channel.
constexpr double kGlowLengths = 32.0;

// The pixel centres of a tile, first and last along each axis.
struct Centres {
    double x0, x1, y0, y1;
};

Centres centres(const PixelRect& t) {
    return {t.x + 0.5, t.x + t.w - 0.5, t.y + 0.5, t.y + t.h - 0.5};
}

// Texel coordinates are computed and snapped by the sampler with some error;
// this much either side of a cell edge counts as on both sides.
constexpr double kTexelSlack = 0.05;

// The grid cells a linear sample can blend at texel coordinates from tx0 to
// tx1 and ty0 to ty1 (a sample at t blends cells floor(t) and the one
// after), clamped to the grid: columns c0 to c1 and rows r0 to r1.
struct CellRange {
    std::uint32_t c0, c1, r0, r1;
};

CellRange sampled_cells(const GridView& grid, double tx0, double tx1, double ty0, double ty1) {
    const auto cell = [](double t, std::uint32_t n) {
        return static_cast<std::uint32_t>(std::clamp(std::floor(t), 0.0, double(n - 1)));
    };
    return {cell(tx0 - kTexelSlack, grid.cols), cell(tx1 + kTexelSlack + 1.0, grid.cols),
            cell(ty0 - kTexelSlack, grid.rows), cell(ty1 + kTexelSlack + 1.0, grid.rows)};
}

// The largest grid byte of the cells.
std::uint8_t grid_max(const GridView& grid, const CellRange& cells) {
    std::uint8_t top = 0;
    for (std::uint32_t r = cells.r0; r <= cells.r1; ++r)
        for (std::uint32_t c = cells.c0; c <= cells.c1; ++c)
            top = std::max(top, grid.bytes[std::size_t{r} * grid.cols + c]);
    return top;
}

bool grid_known(const GridView& grid) {
    return grid.cols > 0 && grid.rows > 0 && grid.bytes.size() == std::size_t{grid.cols} * grid.rows;
}

// The cells a tile's pixels sample, the grid stretched over the draw size as
// frost and mist read it.
CellRange stretched_cells(const GridView& grid, const PassArea& area, const Centres& c) {
    const double sx = double(grid.cols) / area.w, sy = double(grid.rows) / area.h;
    return sampled_cells(grid, c.x0 * sx - 0.5, c.x1 * sx - 0.5, c.y0 * sy - 0.5, c.y1 * sy - 0.5);
}

std::uint8_t stretched_grid_max(const GridView& grid, const PassArea& area, const Centres& c) {
    return grid_max(grid, stretched_cells(grid, area, c));
}

// Whether every pixel centre of the tile lies inside one occluder deep enough
// for the occluder test to give 0: at least the rounding radius and half a
// pixel in from every edge.
bool hidden_by_occluder(const Frame& frame, const Centres& c) {
    const std::size_t n = std::min(frame.occluders.size(), kMaxOccluders);
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& o = frame.occluders[i];
        const double radius = std::min<double>(frame.corner_radius, std::min(o.w, o.h) * 0.5);
        const double inset = std::max(radius, 0.0) + kSlack;
        if (c.x0 >= o.x + inset && c.x1 <= double(o.x) + o.w - inset && c.y0 >= o.y + inset &&
            c.y1 <= double(o.y) + o.h - inset) {
            return true;
        }
    }
    return false;
}

// Tide: nothing is drawn above both the sand and the water (with its foam
// line 4 points above it). Column k of the grid lies at x = k × spacing.
bool tide_may_draw(const Frame& frame, const GridView& grid, const PassArea& area, const Centres& c) {
    const double band = frame.params[1];
    const double spacing = frame.params[2];
    const double s = area.scale;
    if (!(spacing > 0.0) || !(band >= 0.0) || !std::isfinite(s) || !std::isfinite(band)) return true;
    // Both rows: the water's height and the sand's.
    const std::uint8_t top = grid_max(grid, sampled_cells(grid, c.x0 / spacing, c.x1 / spacing, 0.0, double(grid.rows)));
    const double tallest = top / 255.0 * band;
    const double floor_y = area.h;
    const bool above_sand = c.y1 - (floor_y - tallest) < -1.0 - kSlack;
    const bool above_water = c.y1 - (floor_y - tallest) < -4.0 * s - kSlack;
    return !(above_sand && above_water);
}

// Aurora: where a star's centre lies in its cell along one axis, as a
// fraction of the cell from the hash of the prelude; the whole cell where the
// rasteriser might round the hash across 1 (to 0).
std::pair<double, double> star_offset(float hash) {
    constexpr double kMargin = 1e-3;
    if (!(hash > kMargin && hash < 1.0 - kMargin)) return {0.0, 1.0};
    return {hash - kMargin, hash + kMargin};
}

// Aurora: stars whose cells (26 points square) hold one, and only down to
// 0.7 of the height; a star lights at most 1.6 points round its centre, and
// its term is exactly 0 beyond.
bool near_a_star(const PassArea& area, const Centres& c) {
    if (!(c.y0 < 0.7 * area.h + kSlack)) return false;
    const double s = area.scale;
    const double cell = 26.0 * s;
    const double reach = 1.6 * s + kSlack;
    // Cells near the threshold count as stars, in case the rasteriser rounds
    // the hash otherwise.
    constexpr float kStarFloor = 0.86f - 0.01f;
    for (double cy = std::floor((c.y0 - reach) / cell); cy <= std::floor((c.y1 + reach) / cell); cy += 1.0) {
        for (double cx = std::floor((c.x0 - reach) / cell); cx <= std::floor((c.x1 + reach) / cell); cx += 1.0) {
            if (!(hash21(float(cx), float(cy)) > kStarFloor)) continue;
            // The centre: the cell plus the hashes of the cell moved by 3.1 and 7.7.
            const auto [x_lo, x_hi] = star_offset(hash21(float(cx) + 3.1f, float(cy) + 3.1f));
            const auto [y_lo, y_hi] = star_offset(hash21(float(cx) + 7.7f, float(cy) + 7.7f));
            const double dx = std::max({(cx + x_lo) * cell - c.x1, c.x0 - (cx + x_hi) * cell, 0.0});
            const double dy = std::max({(cy + y_lo) * cell - c.y1, c.y0 - (cy + y_hi) * cell, 0.0});
            if (!(std::hypot(dx, dy) > reach)) return true;
        }
    }
    return false;
}

// Aurora: whether a window's glow has stopped above every pixel of the tile,
// 30 points below its rounded top corners, where the glow is exactly 0.
bool glow_ended(const Frame& frame, const Rect& r, double s, const Centres& c) {
    const double radius = std::min<double>(frame.corner_radius, std::min(r.w, r.h) * 0.5);
    return c.y0 >= r.y + radius + 30.0 * s + kSlack;
}

// Aurora: curtains above 0.52 of the height (they fade out there), stars
// down to 0.7, and the glow near the top edges of the lit windows.
bool aurora_may_draw(const Frame& frame, const PassArea& area, const Centres& c) {
    const double s = area.scale;
    if (!(s > 0.0) || !std::isfinite(s)) return true;
    if (c.y0 < 0.52 * area.h + kSlack || near_a_star(area, c)) return true;
    const double reach = kGlowLengths * 12.0 * s + kSlack;
    const std::size_t n = std::min(frame.rects.size(), kMaxOccluders);
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& r = frame.rects[i];
        if (glow_ended(frame, r, s, c)) continue;
        const double dx = std::max({double(r.x) - c.x1, c.x0 - (double(r.x) + r.w), 0.0});
        const double dy = std::max({double(r.y) - c.y1, c.y0 - (double(r.y) + r.h), 0.0});
        if (!(std::hypot(dx, dy) > reach)) return true;
    }
    return false;
}

}  // namespace

bool has_fullscreen_pass(FrameMode mode) { return pass_piece(mode) != nullptr; }

bool tile_may_draw(const Frame& frame, const GridView& grid, const PassArea& area, const PixelRect& tile) {
    if (!has_fullscreen_pass(frame.mode) || tile.w == 0 || tile.h == 0 || area.w == 0 || area.h == 0) return false;
    const Centres c = centres(tile);
    if (hidden_by_occluder(frame, c)) return false;
    switch (frame.mode) {
        case FrameMode::Frost:
            return !grid_known(grid) || stretched_grid_max(grid, area, c) > kFrostIceFloor;
        case FrameMode::Mist:
            return !grid_known(grid) || stretched_grid_max(grid, area, c) > kMistDensityFloor;
        case FrameMode::Tide:
            return !grid_known(grid) || tide_may_draw(frame, grid, area, c);
        case FrameMode::Aurora:
            return aurora_may_draw(frame, area, c);
        default:
            return true;
    }
}

namespace {

// Calls `visit` with each tile of the viewport, row by row.
template <class Visit>
void for_each_tile(const PassArea& area, Visit visit) {
    for (std::uint32_t y = 0; y < area.vh; y += kPassTile) {
        const std::uint32_t th = std::min(kPassTile, area.vh - y);
        for (std::uint32_t x = 0; x < area.vw; x += kPassTile) visit(PixelRect{x, y, std::min(kPassTile, area.vw - x), th});
    }
}

// Whether `tile` is the next one along the row of `run`, of the same height;
// if so, `run` takes it.
bool extend_run(PixelRect& run, const PixelRect& tile) {
    if (run.y != tile.y || run.h != tile.h || run.x + run.w != tile.x) return false;
    run.w += tile.w;
    return true;
}

// Adds a tile visited in order, merged with the last one when it follows it
// along the same row.
void add_tile(std::vector<PixelRect>& tiles, const PixelRect& tile) {
    if (tiles.empty() || !extend_run(tiles.back(), tile)) tiles.push_back(tile);
}

// Rectangles stacked on one another with the same left and right edges
// merged into one, in place, where `stackable` says the two may be drawn as
// one: each rectangle is drawn as two triangles, and the software rasteriser
// shades the blocks along their shared diagonal twice, so fewer, taller
// rectangles cost less. The rectangles are `rect_of` each item, none
// overlapping; the merged items keep the order of their first rows.
template <class T, class RectOf, class Stackable>
void stack_rows(std::vector<T>& items, RectOf rect_of, Stackable stackable) {
    std::map<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>, std::size_t> open;  // (x, w, bottom) -> index
    std::vector<T> out;
    out.reserve(items.size());
    for (const T& item : items) {
        const PixelRect& r = rect_of(item);
        const auto found = open.find({r.x, r.w, r.y});
        if (found != open.end() && stackable(out[found->second], item)) {
            const std::size_t i = found->second;
            open.erase(found);
            rect_of(out[i]).h += r.h;
            open[{r.x, r.w, r.y + r.h}] = i;
        } else {
            // Nothing else can stack below what `item` now covers.
            if (found != open.end()) open.erase(found);
            open[{r.x, r.w, r.y + r.h}] = out.size();
            out.push_back(item);
        }
    }
    items = std::move(out);
}

void stack_rows(std::vector<PixelRect>& rects) {
    stack_rows(rects, [](auto& r) -> auto& { return r; }, [](const PixelRect&, const PixelRect&) { return true; });
}

// Beyond this, in pixels, occluder coordinates count as unknown: float
// rounding in the shader's distance could then exceed the slack.
constexpr double kFarCoordinate = 1 << 20;

}  // namespace

std::vector<PixelRect> pass_tiles(const Frame& frame, const GridView& grid, const PassArea& area) {
    std::vector<PixelRect> tiles;
    if (!has_fullscreen_pass(frame.mode)) return tiles;
    for_each_tile(area, [&](const PixelRect& tile) {
        if (tile_may_draw(frame, grid, area, tile)) add_tile(tiles, tile);
    });
    stack_rows(tiles);
    return tiles;
}

bool has_open_variant(FrameMode mode) { return mode == FrameMode::Mist; }

// Frost's tiled pass also draws its twinkling cells over the still picture.
bool pass_replaces_target(FrameMode mode) { return mode == FrameMode::Mist; }

bool tile_clear_of_occluders(const Frame& frame, const PixelRect& tile) {
    // Outside the rectangle by a pixel distance D along either axis, the
    // rounded rectangle's signed distance is at least D whatever its corner
    // radius (for a finite radius and sizes of 0 or more), and the edge ramp
    // gives exactly 1 from half a pixel out.
    if (!std::isfinite(frame.corner_radius)) return false;
    const Centres c = centres(tile);
    const double reach = 0.5 + kSlack;
    const std::size_t n = std::min(frame.occluders.size(), kMaxOccluders);
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& o = frame.occluders[i];
        const bool known = std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.w) && std::isfinite(o.h) &&
                           o.w >= 0.0f && o.h >= 0.0f && std::abs(o.x) + o.w < kFarCoordinate &&
                           std::abs(o.y) + o.h < kFarCoordinate;
        if (!known) return false;
        const double dx = std::max(double(o.x) - c.x1, c.x0 - (double(o.x) + o.w));
        const double dy = std::max(double(o.y) - c.y1, c.y0 - (double(o.y) + o.h));
        if (!(std::max(dx, dy) >= reach)) return false;
    }
    return true;
}

PassTiles pass_tiles_by_occluders(const Frame& frame, const GridView& grid, const PassArea& area) {
    PassTiles out;
    std::vector<PixelRect> near, edged;
    if (!has_fullscreen_pass(frame.mode)) return out;
    // A row's tiles along the edges again in finer squares, row by row of
    // them: those hidden or clear at that size are left out or drawn open.
    const auto split_edged = [&] {
        if (edged.empty()) return;
        const std::uint32_t y = edged.front().y, bottom = y + edged.front().h;
        for (std::uint32_t sy = y; sy < bottom; sy += kEdgeTile) {
            for (const PixelRect& t : edged) {
                for (std::uint32_t sx = t.x; sx < t.x + t.w; sx += kEdgeTile) {
                    const PixelRect fine{sx, sy, std::min(kEdgeTile, t.x + t.w - sx), std::min(kEdgeTile, bottom - sy)};
                    if (!tile_may_draw(frame, grid, area, fine)) continue;
                    add_tile(tile_clear_of_occluders(frame, fine) ? out.rects : near, fine);
                }
            }
        }
        edged.clear();
    };
    for_each_tile(area, [&](const PixelRect& tile) {
        if (!edged.empty() && edged.front().y != tile.y) split_edged();
        if (!tile_may_draw(frame, grid, area, tile)) return;
        if (tile_clear_of_occluders(frame, tile)) {
            add_tile(out.rects, tile);
        } else {
            edged.push_back(tile);
        }
    });
    split_edged();
    stack_rows(out.rects);
    stack_rows(near);
    out.open = out.rects.size();
    out.rects.insert(out.rects.end(), near.begin(), near.end());
    return out;
}

AuroraNeeds aurora_needs(const Frame& frame, const PassArea& area, const PixelRect& tile) {
    const Centres c = centres(tile);
    const double s = area.scale;
    if (!(s > 0.0) || !std::isfinite(s) || !std::isfinite(frame.corner_radius)) {
        return {~0u, ~0u, 1, 1};
    }
    AuroraNeeds needs;
    // An occluder's term is exactly 1 half a pixel or more outside it; the
    // rounded rectangle lies inside the plain one, so the gap to the plain
    // one along either axis is a distance it keeps.
    const std::size_t occluders = std::min(frame.occluders.size(), kMaxOccluders);
    for (std::size_t i = 0; i < occluders; ++i) {
        const Rect& o = frame.occluders[i];
        const double gap = std::max({double(o.x) - c.x1, c.x0 - (double(o.x) + o.w), double(o.y) - c.y1,
                                     c.y0 - (double(o.y) + o.h)});
        const bool clear = o.w >= 0.0f && o.h >= 0.0f && gap >= 0.5 + kSlack;
        if (!clear) needs.occluders |= 1u << i;
    }
    const std::size_t rects = std::min(frame.rects.size(), kMaxOccluders);
    for (std::size_t k = 0; k < rects; ++k) {
        if (!glow_ended(frame, frame.rects[k], s, c)) needs.glows |= 1u << k;
    }
    needs.curtains = c.y0 < 0.55 * area.h + kSlack ? 1 : 0;
    needs.stars = near_a_star(area, c) ? 1 : 0;
    return needs;
}

std::vector<NeedsTile> aurora_tiles(const Frame& frame, const PassArea& area) {
    std::vector<NeedsTile> tiles;
    if (!has_fullscreen_pass(frame.mode)) return tiles;
    for_each_tile(area, [&](const PixelRect& tile) {
        if (!tile_may_draw(frame, GridView{}, area, tile)) return;
        const AuroraNeeds needs = aurora_needs(frame, area, tile);
        if (tiles.empty() || tiles.back().needs != needs || !extend_run(tiles.back().rect, tile)) {
            tiles.push_back({tile, needs});
        }
    });
    stack_rows(
        tiles, [](auto& t) -> auto& { return t.rect; },
        [](const NeedsTile& a, const NeedsTile& b) { return a.needs == b.needs; });
    return tiles;
}

void tile_corners(std::span<const PixelRect> tiles, std::uint32_t vw, std::uint32_t vh, std::vector<float>& out) {
    out.clear();
    const auto clip_x = [vw](std::uint32_t x) { return float(x) / float(vw) * 2.0f - 1.0f; };
    const auto clip_y = [vh](std::uint32_t y) { return 1.0f - float(y) / float(vh) * 2.0f; };
    for (const PixelRect& t : tiles) {
        out.insert(out.end(), {clip_x(t.x), clip_y(t.y), clip_x(t.x + t.w), clip_y(t.y + t.h)});
    }
}

std::vector<SpriteRun> sprite_runs(std::span<const Instance> instances) {
    std::vector<SpriteRun> runs;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        const ShapeSet set = ShapeSet{1} << figure_of(instances[i].shape);
        if (!runs.empty() && runs.back().shapes == set) {
            ++runs.back().count;
        } else {
            runs.push_back({static_cast<std::uint32_t>(i), 1, set});
        }
    }
    if (runs.size() > kMaxSpriteRuns) {
        // Figures mixed this finely cost more in draws than they save: one
        // program of all the figures in the list draws them all.
        ShapeSet all = 0;
        for (const SpriteRun& run : runs) all |= run.shapes;
        runs = {{0, static_cast<std::uint32_t>(instances.size()), all}};
    }
    return runs;
}

ShapeSet shapes_of_mode(FrameMode mode) {
    const auto set = [](std::initializer_list<Shape> shapes) {
        ShapeSet s = 0;
        for (const Shape shape : shapes) s |= ShapeSet{1} << static_cast<std::uint32_t>(shape);
        return s;
    };
    const ShapeSet snow = set({Shape::Shard, Shape::Droplet, Shape::Crust, Shape::Icicle, Shape::Flake, Shape::Plow,
                               Shape::SnowSegment});
    switch (mode) {
        case FrameMode::Frost: return snow;
        case FrameMode::Aurora: return snow | set({Shape::Penguin});
        case FrameMode::Tide:
            return set({Shape::Shell, Shape::Starfish, Shape::Pebble, Shape::Crab, Shape::Boat, Shape::Fish,
                        Shape::Droplet});
        case FrameMode::Mist:
            return set({Shape::Flake, Shape::Droplet, Shape::Web, Shape::Mushroom, Shape::Hedgehog, Shape::Spider});
        case FrameMode::None: return set({Shape::Seed, Shape::Butterfly, Shape::Flower, Shape::Lamb});
        default: return 0;
    }
}

namespace {

// The rectangles a pass reads: the first kMaxOccluders of `all`.
void keep_first(const std::vector<Rect>& all, std::vector<Rect>& kept) {
    kept.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), kMaxOccluders)));
}

}  // namespace

void fill_still_key(const Frame& frame, const GridView& grid, const PassArea& area, StillKey& key) {
    key.grid.assign(grid.bytes.begin(), grid.bytes.end());
    key.grid_cols = grid.cols;
    key.grid_rows = grid.rows;
    keep_first(frame.occluders, key.occluders);
    key.corner_radius = frame.corner_radius;
    key.intensity = frame.params[0];
    key.area = area;
}

void fill_aurora_key(const Frame& frame, const PassArea& area, AuroraTilesKey& key) {
    keep_first(frame.occluders, key.occluders);
    keep_first(frame.rects, key.rects);
    key.corner_radius = frame.corner_radius;
    key.area = area;
}

StillChange still_change(const StillKey& kept, const StillKey& next) {
    const bool same_reads = kept.grid_cols == next.grid_cols && kept.grid_rows == next.grid_rows &&
                            kept.grid.size() == next.grid.size() && kept.occluders == next.occluders &&
                            kept.corner_radius == next.corner_radius && kept.intensity == next.intensity &&
                            kept.area == next.area;
    if (!same_reads) return StillChange::Other;
    return kept.grid == next.grid ? StillChange::None : StillChange::Grid;
}

namespace {

bool cells_differ(const GridView& a, const GridView& b, const CellRange& cells) {
    for (std::uint32_t r = cells.r0; r <= cells.r1; ++r) {
        const std::size_t from = std::size_t{r} * a.cols + cells.c0;
        const std::size_t n = std::size_t{cells.c1} - cells.c0 + 1;
        if (!std::ranges::equal(a.bytes.subspan(from, n), b.bytes.subspan(from, n))) return true;
    }
    return false;
}

}  // namespace

StillPatch still_patch(const Frame& frame, const GridView& before, const GridView& after, const PassArea& area) {
    StillPatch patch;
    const bool comparable = grid_known(before) && grid_known(after) && before.cols == after.cols &&
                            before.rows == after.rows && area.w > 0 && area.h > 0;
    for_each_tile(area, [&](const PixelRect& tile) {
        if (comparable && !cells_differ(before, after, stretched_cells(after, area, centres(tile)))) return;
        add_tile(patch.cleared, tile);
        if (tile_may_draw(frame, after, area, tile)) add_tile(patch.drawn, tile);
    });
    stack_rows(patch.cleared);
    stack_rows(patch.drawn);
    return patch;
}

float hash21(float cx, float cy) {
    // hash21 of the prelude, operation for operation.
    const auto fract = [](float v) { return v - std::floor(v); };
    float qx = fract(cx * 0.1031f), qy = fract(cy * 0.1031f), qz = fract(cx * 0.1031f);
    const float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
    qx += d;
    qy += d;
    qz += d;
    return fract((qx + qy) * qz);
}

namespace {

// The pixels of overlapping rectangles as rectangles that do not overlap,
// cut into bands where their edges lie.
void append_band_union(std::span<const PixelRect> rects, std::vector<PixelRect>& out) {
    std::vector<std::uint32_t> ys;
    for (const PixelRect& r : rects) ys.insert(ys.end(), {r.y, r.y + r.h});
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;
    for (std::size_t i = 0; i + 1 < ys.size(); ++i) {
        const std::uint32_t top = ys[i], bottom = ys[i + 1];
        spans.clear();
        for (const PixelRect& r : rects) {
            if (r.y <= top && r.y + r.h >= bottom) spans.emplace_back(r.x, r.x + r.w);
        }
        std::sort(spans.begin(), spans.end());
        for (std::size_t k = 0; k < spans.size();) {
            auto [from, to] = spans[k];
            for (++k; k < spans.size() && spans[k].first <= to; ++k) to = std::max(to, spans[k].second);
            out.push_back({from, top, to - from, bottom - top});
        }
    }
}

// The pixels of the rectangles as rectangles that do not overlap: a pixel
// drawn twice would blend twice. A rectangle that overlaps no other stays
// whole; each group of overlapping ones is cut into bands of its own, so
// that distant edges cut nothing (thin bands cost the rasteriser dearly).
void append_union(std::span<const PixelRect> rects, std::vector<PixelRect>& out) {
    const auto n = static_cast<std::uint32_t>(rects.size());
    // The groups, by union-find over a sweep from left to right.
    std::vector<std::uint32_t> parent(n), by_x(n), active;
    std::iota(parent.begin(), parent.end(), 0u);
    std::iota(by_x.begin(), by_x.end(), 0u);
    const auto root = [&](std::uint32_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    std::sort(by_x.begin(), by_x.end(), [&](std::uint32_t a, std::uint32_t b) { return rects[a].x < rects[b].x; });
    for (const std::uint32_t i : by_x) {
        const PixelRect& r = rects[i];
        std::erase_if(active, [&](std::uint32_t j) { return rects[j].x + rects[j].w <= r.x; });
        for (const std::uint32_t j : active) {
            if (rects[j].y < r.y + r.h && r.y < rects[j].y + rects[j].h) parent[root(i)] = root(j);
        }
        active.push_back(i);
    }
    // Each group in the order of its first rectangle.
    std::vector<std::uint32_t> group_of(n, n);
    std::vector<std::vector<PixelRect>> groups;
    for (std::uint32_t i = 0; i < n; ++i) {
        std::uint32_t& g = group_of[root(i)];
        if (g == n) {
            g = static_cast<std::uint32_t>(groups.size());
            groups.emplace_back();
        }
        groups[g].push_back(rects[i]);
    }
    for (const std::vector<PixelRect>& group : groups) {
        if (group.size() == 1) {
            out.push_back(group.front());
        } else {
            append_band_union(group, out);
        }
    }
}

}  // namespace

std::vector<PixelRect> twinkle_cells(std::span<const PixelRect> tiles, float scale) {
    // The software rasteriser computes the hash in single precision, one
    // rounding per operation in this order, as this build does (contraction
    // off), so the twinkling cells are exactly those at the threshold.
    constexpr float kThreshold = 0.992f;
    std::vector<PixelRect> cells, near;
    const float size = 3.0f * scale;
    if (!(size > 0.0f) || !std::isfinite(size)) return {tiles.begin(), tiles.end()};
    for (const PixelRect& t : tiles) {
        // Every cell whose widened rectangle can reach the tile, a cell more
        // each side for rounding: whether a pixel is covered then depends
        // on the pixel alone, not on how the tiles cut the screen.
        const auto first = [&](std::uint32_t p) { return std::floor((float(p) - 1.0f) / size) - 1.0f; };
        const auto last = [&](std::uint32_t p, std::uint32_t n) { return std::floor((float(p + n) + 1.0f) / size) + 1.0f; };
        // Pixel edges of a cell, widened by one and cut to the tile.
        const auto from = [&](float c, std::uint32_t lo) {
            return static_cast<std::uint32_t>(std::max(double(lo), std::floor(double(c) * size) - 1.0));
        };
        const auto to = [&](float c, std::uint32_t lo, std::uint32_t hi) {
            const double edge = std::ceil((double(c) + 1.0) * size) + 1.0;
            return static_cast<std::uint32_t>(std::clamp(edge, double(lo), double(hi)));
        };
        near.clear();
        for (float cy = first(t.y); cy <= last(t.y, t.h); cy += 1.0f) {
            for (float cx = first(t.x); cx <= last(t.x, t.w); cx += 1.0f) {
                if (hash21(cx, cy) < kThreshold) continue;
                const std::uint32_t x0 = from(cx, t.x), x1 = to(cx, t.x, t.x + t.w);
                const std::uint32_t y0 = from(cy, t.y), y1 = to(cy, t.y, t.y + t.h);
                if (x1 > x0 && y1 > y0) near.push_back({x0, y0, x1 - x0, y1 - y0});
            }
        }
        append_union(near, cells);
    }
    return cells;
}

TwinklePacking pack_twinkles(std::span<const PixelRect> rects, std::uint32_t min_width) {
    TwinklePacking out;
    std::uint32_t width = min_width;
    for (const PixelRect& r : rects) width = std::max(width, r.w);
    out.places.reserve(rects.size());
    std::uint32_t x = 0, y = 0, shelf = 0;  // the next place and the current shelf's height
    for (const PixelRect& r : rects) {
        if (x + r.w > width) {
            x = 0;
            y += shelf;
            shelf = 0;
        }
        out.places.push_back({x, y, r.w, r.h});
        x += r.w;
        shelf = std::max(shelf, r.h);
    }
    out.size = {width, y + shelf};
    return out;
}

std::vector<std::uint32_t> touching(std::span<const PixelRect> rects, std::span<const PixelRect> areas) {
    // Empty rectangles hold no pixel to share.
    const auto overlap = [](const PixelRect& a, const PixelRect& b) {
        return a.w > 0 && a.h > 0 && b.w > 0 && b.h > 0 && a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h &&
               b.y < a.y + a.h;
    };
    std::vector<std::uint32_t> out;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        for (const PixelRect& area : areas) {
            if (overlap(rects[i], area)) {
                out.push_back(static_cast<std::uint32_t>(i));
                break;
            }
        }
    }
    return out;
}

}  // namespace zuvano
