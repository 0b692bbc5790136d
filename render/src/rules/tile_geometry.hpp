// What the tile rules share, for their own files only: a tile's pixel
// centres, the grid cells a sample can blend, visiting the tiles in order,
// merging them along rows and stacking rows.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "frame.hpp"
#include "rules/tiles.hpp"

namespace zuvano {

// Slack, in pixels, for float rounding between this rule and the shaders.
inline constexpr double kSlack = 1.0;

// The pixel centres of a tile, first and last along each axis.
struct Centres {
    double x0, x1, y0, y1;
};

inline Centres centres(const PixelRect& t) {
    return {t.x + 0.5, t.x + t.w - 0.5, t.y + 0.5, t.y + t.h - 0.5};
}

// Texel coordinates are computed and snapped by the sampler with some error;
// this much either side of a cell edge counts as on both sides.
inline constexpr double kTexelSlack = 0.05;

// The grid cells a linear sample can blend at texel coordinates from tx0 to
// tx1 and ty0 to ty1 (a sample at t blends cells floor(t) and the one
// after), clamped to the grid: columns c0 to c1 and rows r0 to r1.
struct CellRange {
    std::uint32_t c0, c1, r0, r1;
};

inline CellRange sampled_cells(const GridView& grid, double tx0, double tx1, double ty0, double ty1) {
    const auto cell = [](double t, std::uint32_t n) {
        return static_cast<std::uint32_t>(std::clamp(std::floor(t), 0.0, double(n - 1)));
    };
    return {cell(tx0 - kTexelSlack, grid.cols), cell(tx1 + kTexelSlack + 1.0, grid.cols),
            cell(ty0 - kTexelSlack, grid.rows), cell(ty1 + kTexelSlack + 1.0, grid.rows)};
}

// The largest grid byte of the cells.
inline std::uint8_t grid_max(const GridView& grid, const CellRange& cells) {
    std::uint8_t top = 0;
    for (std::uint32_t r = cells.r0; r <= cells.r1; ++r)
        for (std::uint32_t c = cells.c0; c <= cells.c1; ++c)
            top = std::max(top, grid.bytes[std::size_t{r} * grid.cols + c]);
    return top;
}

inline bool grid_known(const GridView& grid) {
    return grid.cols > 0 && grid.rows > 0 && grid.bytes.size() == std::size_t{grid.cols} * grid.rows;
}

// The cells a tile's pixels sample, the grid stretched over the draw size as
// frost and mist read it.
inline CellRange stretched_cells(const GridView& grid, const PassArea& area, const Centres& c) {
    const double sx = double(grid.cols) / area.w, sy = double(grid.rows) / area.h;
    return sampled_cells(grid, c.x0 * sx - 0.5, c.x1 * sx - 0.5, c.y0 * sy - 0.5, c.y1 * sy - 0.5);
}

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
inline bool extend_run(PixelRect& run, const PixelRect& tile) {
    if (run.y != tile.y || run.h != tile.h || run.x + run.w != tile.x) return false;
    run.w += tile.w;
    return true;
}

// Adds a tile visited in order, merged with the last one when it follows it
// along the same row.
inline void add_tile(std::vector<PixelRect>& tiles, const PixelRect& tile) {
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

inline void stack_rows(std::vector<PixelRect>& rects) {
    stack_rows(rects, [](auto& r) -> auto& { return r; }, [](const PixelRect&, const PixelRect&) { return true; });
}

// The rectangles a pass reads: the first kMaxOccluders of `all`.
inline void keep_first(const std::vector<Rect>& all, std::vector<Rect>& kept) {
    kept.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), kMaxOccluders)));
}

}  // namespace zuvano
