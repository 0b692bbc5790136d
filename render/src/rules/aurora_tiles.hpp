// What the aurora's program runs on each of its tiles, and what its tiles
// are made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.hpp"
#include "rules/tiles.hpp"

namespace zuvano {

// ---- What the aurora's program runs on each tile ------------------------------
//
// The aurora's program loops over the occluders (how much of a pixel shows)
// and the lit windows (their glow), and draws curtains and stars; on the
// software rasteriser all of it costs every pixel. Each tile is drawn with only
// what can change its pixels: an occluder whose edges are more than
// OCCLUDER_EDGE from the whole tile shows it whole (its term is exactly 1), a
// window's glow is exactly 0 from GLOW_SIDES points below its rounded top
// corners, the curtains end at CURTAINS_END of the height and a star's light
// is exactly 0 beyond its largest radius from its centre (the numbers are
// the program's own, numbers.table).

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

// Whether the aurora can write a non-zero pixel in `tile`: curtains above
// CURTAINS_FADE_END of the height (they fade out there), stars down to
// STARS_END, and the glow near the top edges of the lit windows.
bool aurora_may_draw(const Frame& frame, const PassArea& area, const PixelRect& tile);

}  // namespace zuvano
