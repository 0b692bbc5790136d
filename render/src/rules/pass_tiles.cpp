#include "rules/pass_tiles.hpp"

#include "rules/aurora_tiles.hpp"
#include "rules/tile_geometry.hpp"
#include "shaders.hpp"
#include "wgsl_numbers.hpp"

namespace zuvano {

namespace {

using namespace wgsl;

// The largest grid byte (b reads as b / 255) below a pass's floor: at or
// below it a pixel is transparent. A linear blend of the grid is never above
// its largest neighbour.
constexpr std::uint8_t byte_below(double floor) { return static_cast<std::uint8_t>(floor * 255.0); }
constexpr std::uint8_t kFrostIceFloor = byte_below(FROST_ICE_FLOOR);
constexpr std::uint8_t kMistDensityFloor = byte_below(MIST_DENSITY_FLOOR);
static_assert(kFrostIceFloor == 7 && kFrostIceFloor / 255.0 < FROST_ICE_FLOOR);
static_assert(kMistDensityFloor == 2 && kMistDensityFloor / 255.0 < MIST_DENSITY_FLOOR);

std::uint8_t stretched_grid_max(const GridView& grid, const PassArea& area, const Centres& c) {
    return grid_max(grid, stretched_cells(grid, area, c));
}

// Beyond this, in pixels, occluder coordinates count as unknown: float
// rounding in the shader's distance could then exceed the slack.
constexpr double kFarCoordinate = 1 << 20;

// Whether occluder `o`, with its corners rounded by `radius`, is known: finite,
// of size 0 or more and not too far out.
bool occluder_known(const Rect& o, float radius) {
    return std::isfinite(radius) && std::isfinite(o.x) && std::isfinite(o.y) && std::isfinite(o.w) &&
           std::isfinite(o.h) && o.w >= 0.0f && o.h >= 0.0f && std::abs(o.x) + o.w < kFarCoordinate &&
           std::abs(o.y) + o.h < kFarCoordinate;
}

// The shader's signed distance from (x, y) to the occluder, in doubles.
double occluder_distance(const Rect& o, double radius, double x, double y) {
    const double hx = o.w * 0.5, hy = o.h * 0.5;
    const double rad = std::min(radius, std::min(hx, hy));
    const double qx = std::abs(x - (o.x + hx)) - (hx - rad);
    const double qy = std::abs(y - (o.y + hy)) - (hy - rad);
    return std::hypot(std::max(qx, 0.0), std::max(qy, 0.0)) + std::min(std::max(qx, qy), 0.0) - rad;
}

// Whether every pixel centre of the tile lies inside one occluder deep enough
// for the occluder test to give 0: half a pixel, with slack, inside its
// rounded edge. The pixels where it does form a convex shape, so the four
// corner centres of the tile decide.
bool hidden_by_occluder(const Frame& frame, const Centres& c) {
    const std::size_t n = std::min(frame.occluders.size(), kMaxOccluders);
    const double depth = -(OCCLUDER_EDGE + kSlack);
    for (std::size_t i = 0; i < n; ++i) {
        const Rect& o = frame.occluders[i];
        if (!occluder_known(o, frame.corner_radius)) continue;
        const double r = frame.corner_radius;
        if (occluder_distance(o, r, c.x0, c.y0) <= depth && occluder_distance(o, r, c.x1, c.y0) <= depth &&
            occluder_distance(o, r, c.x0, c.y1) <= depth && occluder_distance(o, r, c.x1, c.y1) <= depth) {
            return true;
        }
    }
    return false;
}

// Tide: nothing is drawn above both the sand and the water (with its foam
// line TIDE_FOAM_REACH points above it). Column k of the grid lies at x = k × spacing.
bool tide_may_draw(const Frame& frame, const GridView& grid, const PassArea& area, const Centres& c) {
    const double band = frame.params[1];
    const double spacing = frame.params[2];
    const double s = area.scale;
    if (!(spacing > 0.0) || !(band >= 0.0) || !std::isfinite(s) || !std::isfinite(band)) return true;
    // Both rows: the water's height and the sand's.
    const std::uint8_t top = grid_max(grid, sampled_cells(grid, c.x0 / spacing, c.x1 / spacing, 0.0, double(grid.rows)));
    const double tallest = top / 255.0 * band;
    const double floor_y = area.h;
    const bool above_sand = c.y1 - (floor_y - tallest) < -TIDE_SAND_EDGE - kSlack;
    const bool above_water = c.y1 - (floor_y - tallest) < -TIDE_FOAM_REACH * s - kSlack;
    return !(above_sand && above_water);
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
            return aurora_may_draw(frame, area, tile);
        default:
            return true;
    }
}

std::vector<PixelRect> pass_tiles(const Frame& frame, const GridView& grid, const PassArea& area) {
    std::vector<PixelRect> tiles;
    if (!has_fullscreen_pass(frame.mode)) return tiles;
    for_each_tile(area, [&](const PixelRect& tile) {
        if (tile_may_draw(frame, grid, area, tile)) add_tile(tiles, tile);
    });
    stack_rows(tiles);
    return tiles;
}

// Frost's tiled pass also draws its twinkling cells over the still picture.
bool pass_replaces_target(FrameMode mode) { return mode == FrameMode::Mist; }

OccluderReach occluder_reach(const Frame& frame, const Rect& o, const PixelRect& tile) {
    // Outside the rectangle by a pixel distance D along either axis, the
    // rounded rectangle's signed distance is at least D whatever its corner
    // radius (for a finite radius and sizes of 0 or more), and the edge ramp
    // gives exactly 1 from half a pixel out.
    if (!occluder_known(o, frame.corner_radius)) return OccluderReach::Unknown;
    const Centres c = centres(tile);
    const double dx = std::max(double(o.x) - c.x1, c.x0 - (double(o.x) + o.w));
    const double dy = std::max(double(o.y) - c.y1, c.y0 - (double(o.y) + o.h));
    return std::max(dx, dy) >= OCCLUDER_EDGE + kSlack ? OccluderReach::Clear : OccluderReach::Reaches;
}

bool tile_clear_of_occluders(const Frame& frame, const PixelRect& tile) {
    const std::size_t n = std::min(frame.occluders.size(), kMaxOccluders);
    for (std::size_t i = 0; i < n; ++i) {
        if (occluder_reach(frame, frame.occluders[i], tile) != OccluderReach::Clear) return false;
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

void fill_mist_key(const Frame& frame, const GridView& grid, const PassArea& area, MistTilesKey& key) {
    key.dense.clear();
    if (grid_known(grid)) {
        for (const std::uint8_t byte : grid.bytes) key.dense.push_back(byte > kMistDensityFloor);
    }
    key.grid_cols = grid.cols;
    key.grid_rows = grid.rows;
    keep_first(frame.occluders, key.occluders);
    key.corner_radius = frame.corner_radius;
    key.area = area;
}

}  // namespace zuvano
