#include "rules/frost_still.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "rules/pass_tiles.hpp"
#include "rules/tile_geometry.hpp"
#include "rules/wgsl_mirror.hpp"
#include "wgsl_numbers.hpp"

namespace zuvano {

void fill_still_key(const Frame& frame, const GridView& grid, const PassArea& area, StillKey& key) {
    key.grid.assign(grid.bytes.begin(), grid.bytes.end());
    key.grid_cols = grid.cols;
    key.grid_rows = grid.rows;
    keep_first(frame.occluders, key.occluders);
    key.corner_radius = frame.corner_radius;
    key.intensity = frame.params[0];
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
    constexpr auto kThreshold = static_cast<float>(wgsl::TWINKLE_THRESHOLD);
    std::vector<PixelRect> cells, near;
    const float size = static_cast<float>(wgsl::TWINKLE_CELL) * scale;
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
