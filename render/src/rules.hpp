// The renderer's decisions, kept apart from the GPU calls so they are tested
// without a GPU: which surface format and alpha mode to use, how a frame is
// packed into the uniform block, when the instance buffer grows, when a grid is
// uploaded, which shader piece a mode compiles, what an acquisition status
// means, whether an adapter is a software rasteriser, which limits the device
// asks for, on which tiles a full-screen pass is drawn, what the aurora's
// program runs on each, and which sprite program draws which instances.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frame.hpp"
#include "pixels.hpp"
#include "webgpu/webgpu.h"

namespace zuvano {

// The uniform block at binding 0, byte for byte as the WGSL `Globals` of the
// prelude lays it out.
struct Globals {
    std::array<float, 2> size{};
    float time = 0.0f;
    float scale = 0.0f;
    float intensity = 0.0f;
    std::uint32_t rect_count = 0;
    std::uint32_t occluder_count = 0;
    float occluder_radius = 0.0f;
    std::array<float, 8> params{};
    std::array<Rect, kMaxOccluders> rects{};
    std::array<Rect, kMaxOccluders> occluders{};
};
static_assert(sizeof(Globals) == 1088, "Globals must match the shader's uniform block");
static_assert(offsetof(Globals, params) == 32);
static_assert(offsetof(Globals, rects) == 64);
static_assert(offsetof(Globals, occluders) == 576);

// Fills the block for one draw of `frame` at w × h pixels.
Globals pack_globals(const Frame& frame, std::uint32_t w, std::uint32_t h, float scale, float time);

// The first RGBA8 or BGRA8 unorm format of the list, else its first entry;
// nothing for an empty list.
std::optional<WGPUTextureFormat> choose_format(std::span<const WGPUTextureFormat> formats);

struct AlphaChoice {
    WGPUCompositeAlphaMode mode = WGPUCompositeAlphaMode_Auto;
    bool transparent = false;  // false: none of the see-through modes is offered
};

// Premultiplied, else unpremultiplied, else inherit; otherwise the first mode
// listed (Auto for an empty list) with `transparent` false.
AlphaChoice choose_alpha_mode(std::span<const WGPUCompositeAlphaMode> modes);

// Instance slots made at creation and the size of one record.
inline constexpr std::uint32_t kInitialInstanceCapacity = 256;
inline constexpr std::size_t kInstanceStride = sizeof(Instance);

// The capacity needed for n instances: unchanged when they fit, else the
// smallest power of two that holds them. Never shrinks.
std::uint32_t grown_capacity(std::uint32_t capacity, std::size_t n);

enum class GridUpload {
    Keep,    // no valid grid: the texture and its contents stay
    Write,   // same size: write the bytes into the current texture
    Resize,  // new size: make a texture and bind group, then write
};

// What a frame's grid does to a grid texture of `current` (columns, rows).
GridUpload grid_upload(const Frame& frame, std::array<std::uint32_t, 2> current);

// Whether a frame mode has a full-screen pass (a piece of its own among the
// WGSL programs). None draws sprites only; so does a byte no mode names.
bool has_fullscreen_pass(FrameMode mode);

enum class AcquireAction {
    Draw,         // success or suboptimal: draw and present
    Reconfigure,  // outdated or lost: configure again, draw nothing
    Skip,         // timeout, occluded or an error: log at debug, draw nothing
};

AcquireAction acquire_action(WGPUSurfaceGetCurrentTextureStatus status);

// Names for log lines.
const char* status_name(WGPUSurfaceGetCurrentTextureStatus status);
std::string format_name(WGPUTextureFormat format);
std::string alpha_mode_name(WGPUCompositeAlphaMode mode);
std::string alpha_mode_list(std::span<const WGPUCompositeAlphaMode> modes);
const char* backend_name(WGPUBackendType backend);

// Whether an adapter draws with the processor: of the CPU type, or named as
// one of Mesa's software rasterisers (which report no type of their own
// through the OpenGL ES backend). Its pictures already live in main memory,
// so a window is shown by copying them there rather than through a surface.
bool is_software_adapter(WGPUAdapterType type, std::string_view device_name);

// The limits the device asks for: the baseline set for older hardware (each
// capped to what the adapter offers), with the texture sizes raised to the
// adapter's own.
WGPULimits device_limits(const WGPULimits& adapter);

// ---- Where the full-screen passes are drawn --------------------------------
//
// The software rasteriser runs a whole program on every pixel it covers, even
// where an early return makes the pixel transparent. A full-screen pass is
// therefore drawn only on the tiles of the screen where its output can be
// non-zero; every other tile keeps the transparent clear, exactly what the
// pass would have left there. A tile is left out only when that is provable
// from the frame: the grid below the pass's threshold round it, the tile
// inside an occluder, above the tide's water and sand, far from the aurora.

// Tiles are squares of this many pixels from the top-left corner.
inline constexpr std::uint32_t kPassTile = 16;

// The grid as it stands in the grid texture: the last valid grid uploaded.
struct GridView {
    std::uint32_t cols = 0;
    std::uint32_t rows = 0;
    std::span<const std::uint8_t> bytes;  // cols × rows, or empty when unknown
};

// What a pass is drawn over: the draw size w × h (the uniform `size`), the
// viewport vw × vh it is clipped to, and the scale.
struct PassArea {
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint32_t vw = 0;
    std::uint32_t vh = 0;
    float scale = 1.0f;
    friend bool operator==(const PassArea&, const PassArea&) = default;
};

// One tile quad in the tile buffer: left, top, right, bottom in clip space.
inline constexpr std::size_t kTileStride = 4 * sizeof(float);

// The clip-space corners of each tile of a vw × vh viewport, four floats a
// tile, into `out` (its storage reused).
void tile_corners(std::span<const PixelRect> tiles, std::uint32_t vw, std::uint32_t vh, std::vector<float>& out);

// Whether the pass of `frame.mode` can write a non-zero pixel in `tile`.
bool tile_may_draw(const Frame& frame, const GridView& grid, const PassArea& area, const PixelRect& tile);

// The tiles of the viewport on which the pass of `frame.mode` is drawn, runs
// of neighbouring tiles along a row merged into one rectangle, then rows with
// the same left and right edges stacked (see pass_tiles_by_occluders); none
// when the mode has no pass.
std::vector<PixelRect> pass_tiles(const Frame& frame, const GridView& grid, const PassArea& area);

// ---- Tiles clear of the occluders -------------------------------------------
//
// A pass's occluder test runs over every occluder on every pixel and costs as
// much as the rest of a light pass. Where no occluder's edge comes within
// half a pixel of a tile it gives exactly 1 on all of it, so a pass that has
// an open variant (its `occluded` constant set false, the test left out) is
// drawn there by that variant, and by the whole program only on the tiles
// along the occluders' edges.

// Whether the pass of `mode` has an open variant.
bool has_open_variant(FrameMode mode);

// Whether the tiled pass of `mode` writes its output instead of blending it:
// drawn first, over the transparent clear, on tiles that never overlap, where
// blending over zero changes no byte but costs a read of the target.
bool pass_replaces_target(FrameMode mode);

// Whether the occluder test gives exactly 1 on every pixel of `tile`: each of
// the first 32 occluders is known (finite, of size 0 or more) and lies at
// least half a pixel, with slack, from every pixel centre of the tile.
bool tile_clear_of_occluders(const Frame& frame, const PixelRect& tile);

// The tiles along the occluders' edges are looked at again in squares of this
// many pixels.
inline constexpr std::uint32_t kEdgeTile = 8;

// The pixels of pass_tiles but those of the edge squares hidden by an
// occluder, those clear of the occluders first. In each group neighbouring
// tiles along a row are merged, then rows with the same left and right edges
// stacked: every rectangle is drawn as two triangles, and the rasteriser
// shades the blocks along their shared diagonal once for each.
struct PassTiles {
    std::vector<PixelRect> rects;  // the open rectangles, then the rest
    std::size_t open = 0;          // how many of `rects` are open
    friend bool operator==(const PassTiles&, const PassTiles&) = default;
};

PassTiles pass_tiles_by_occluders(const Frame& frame, const GridView& grid, const PassArea& area);

// ---- What the aurora's program runs on each tile ------------------------------
//
// The aurora's program loops over the occluders (how much of a pixel shows)
// and the lit windows (their glow), and draws curtains and stars; on the
// software rasteriser all of it costs every pixel. Each tile is drawn with only
// what can change its pixels: an occluder whose edges are more than half a
// pixel from the whole tile shows it whole (its term is exactly 1), a window's
// glow is exactly 0 from 30 points below its rounded top corners, the curtains
// end at 0.55 of the height and a star's light is exactly 0 beyond 1.6 points
// from its centre.

// Laid out as the program's per-tile `vec4u`.
struct AuroraNeeds {
    std::uint32_t occluders = 0;  // bit i: the i-th occluder
    std::uint32_t glows = 0;      // bit k: the k-th window's glow
    std::uint32_t curtains = 0;   // 1: the curtains
    std::uint32_t stars = 0;      // 1: the stars
    friend bool operator==(const AuroraNeeds&, const AuroraNeeds&) = default;
};
inline constexpr std::size_t kNeedsStride = sizeof(AuroraNeeds);
static_assert(kNeedsStride == 16, "AuroraNeeds must match the program's vec4u");

// What the aurora's program needs on `tile`.
AuroraNeeds aurora_needs(const Frame& frame, const PassArea& area, const PixelRect& tile);

// The aurora's tiles (those of pass_tiles) with what each needs, runs of
// neighbouring tiles along a row merged, then rows with the same left and
// right edges stacked, only where they need the same.
struct NeedsTile {
    PixelRect rect;
    AuroraNeeds needs;
    friend bool operator==(const NeedsTile&, const NeedsTile&) = default;
};
std::vector<NeedsTile> aurora_tiles(const Frame& frame, const PassArea& area);

// Everything the aurora's tiles are made from: they follow the windows and
// the area, never the clock.
struct AuroraTilesKey {
    std::vector<Rect> occluders;  // the first 32
    std::vector<Rect> rects;      // the first 32
    float corner_radius = 0.0f;
    PassArea area;
    friend bool operator==(const AuroraTilesKey&, const AuroraTilesKey&) = default;
};

// The key of a frame's aurora tiles, filled in place so that its storage is
// reused.
void fill_aurora_key(const Frame& frame, const PassArea& area, AuroraTilesKey& key);

// ---- Which program draws which sprites ---------------------------------------
//
// Every pixel of a sprite pays for every figure its program can draw, so the
// sprites are drawn by programs that know only the figures in use. Instances
// stay in list order: a run of consecutive instances with the same figure is
// one draw with that figure's program.

// A set of figures as bits: bit i is shape i. Shape numbers beyond the last
// are drawn as the droplet, so they count as the droplet.
using ShapeSet = std::uint32_t;
inline constexpr ShapeSet kAllShapes = (ShapeSet{1} << (kLastShape + 1)) - 1;

// The figure an instance's shape number draws.
inline std::uint32_t figure_of(Shape shape) {
    const auto number = static_cast<std::uint32_t>(shape);
    return number <= kLastShape ? number : static_cast<std::uint32_t>(Shape::Droplet);
}

struct SpriteRun {
    std::uint32_t first = 0;  // the first instance
    std::uint32_t count = 0;
    ShapeSet shapes = 0;  // the figures its program draws
    friend bool operator==(const SpriteRun&, const SpriteRun&) = default;
};

// Beyond this many runs a frame is drawn as one run.
inline constexpr std::size_t kMaxSpriteRuns = 48;

// The runs of consecutive instances with the same figure, in list order; one
// run of all the list's figures when there would be more than kMaxSpriteRuns.
std::vector<SpriteRun> sprite_runs(std::span<const Instance> instances);

// The figures each effect draws, by its frame's mode (None for the meadow),
// compiled when a layer first draws that mode; none for another mode.
ShapeSet shapes_of_mode(FrameMode mode);

// ---- Frost's still picture ----------------------------------------------------
//
// Only the twinkling cells of the frost pass follow the clock. While nothing
// else it reads changes, the pass is drawn once into a kept picture; each frame
// copies that back and draws the pass anew only over the cells that may
// twinkle, which the kept picture leaves transparent. While the frost grows
// only grid bytes change, and only on its moving front: the picture is then
// mended on the tiles that read a changed cell rather than drawn anew.

// Everything the frost pass reads but the clock.
struct StillKey {
    std::vector<std::uint8_t> grid;
    std::uint32_t grid_cols = 0;
    std::uint32_t grid_rows = 0;
    std::vector<Rect> occluders;  // the first 32
    float corner_radius = 0.0f;
    float intensity = 0.0f;
    PassArea area;
    friend bool operator==(const StillKey&, const StillKey&) = default;
};

// The key of a frost frame over the grid the texture holds; `key` is filled
// in place so that its storage is reused.
void fill_still_key(const Frame& frame, const GridView& grid, const PassArea& area, StillKey& key);

// How the next frame's key differs from a kept one's.
enum class StillChange {
    None,   // the same key
    Grid,   // grid bytes only: the grid's size and all else the same
    Other,  // anything else the pass reads
};

StillChange still_change(const StillKey& kept, const StillKey& next);

// Where a still picture of the frost over grid `before` is drawn anew for grid
// `after` (the same size), the rest of the frame the same.
struct StillPatch {
    // The tiles whose pixels can sample a cell that differs, row runs merged
    // and rows stacked: the pass may draw something else there. Every tile
    // when the grids cannot be compared.
    std::vector<PixelRect> cleared;
    // Those of them on which the pass may draw over `after`.
    std::vector<PixelRect> drawn;
};

StillPatch still_patch(const Frame& frame, const GridView& before, const GridView& after, const PassArea& area);

// The shaders' hash of a cell, in 32-bit float as the software rasteriser
// computes it: one rounding per operation in the prelude's order (this build
// turns contraction off). The frost's cells twinkle at 0.992 and above; the
// aurora's hold a star above 0.86.
float hash21(float cx, float cy);

// The pixels the twinkling cells of the frost pass may cover inside `tiles`:
// the pass's cells are 3 × scale pixels; each cell whose hash reaches the
// twinkle threshold gives a rectangle widened by a pixel each side (the
// pass's own division may round a pixel into the next cell) and cut to its
// tile, as rectangles that do not overlap. Whether a pixel is covered does
// not depend on how the tiles cut the screen.
std::vector<PixelRect> twinkle_cells(std::span<const PixelRect> tiles, float scale);

// While the still picture holds, what the pass computes for the twinkling
// cells but the clock (their terms) is kept in a texture of its own, the
// cells' rectangles packed side by side: in shelves from the top-left corner,
// left to right, a new shelf below when the next one does not fit. The
// texture is `min_width` wide, or as wide as the widest rectangle.
struct TwinklePacking {
    std::vector<PixelRect> places;  // each rectangle's place, in order
    PixelSize size;                 // the texture's
};

TwinklePacking pack_twinkles(std::span<const PixelRect> rects, std::uint32_t min_width);

// The indices of the rectangles that share a pixel with any of `areas`, in
// order.
std::vector<std::uint32_t> touching(std::span<const PixelRect> rects, std::span<const PixelRect> areas);

}  // namespace zuvano
