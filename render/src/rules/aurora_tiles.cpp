#include "rules/aurora_tiles.hpp"

#include "rules/pass_tiles.hpp"
#include "rules/tile_geometry.hpp"
#include "rules/wgsl_mirror.hpp"
#include "wgsl_numbers.hpp"

namespace zuvano {

namespace {

using namespace wgsl;

// The aurora's glow falls off as exp(-d / (GLOW_LENGTH scale)); past this
// many of those lengths it is far below one step of an 8-bit channel.
constexpr double kGlowLengths = 32.0;

// Aurora: where a star's centre lies in its cell along one axis, as a
// fraction of the cell from the hash of the prelude; the whole cell where the
// rasteriser might round the hash across 1 (to 0).
std::pair<double, double> star_offset(float hash) {
    constexpr double kMargin = 1e-3;
    if (!(hash > kMargin && hash < 1.0 - kMargin)) return {0.0, 1.0};
    return {hash - kMargin, hash + kMargin};
}

// Aurora: stars whose cells (STAR_CELL points square) hold one, and only
// down to STARS_END of the height; a star lights at most one point more than
// the smallest star's radius round its centre, and its term is exactly 0
// beyond.
bool near_a_star(const PassArea& area, const Centres& c) {
    if (!(c.y0 < STARS_END * area.h + kSlack)) return false;
    const double s = area.scale;
    const double cell = STAR_CELL * s;
    const double reach = (STAR_SIZE_MIN + 1.0) * s + kSlack;
    // Cells near the threshold count as stars, in case the rasteriser rounds
    // the hash otherwise.
    constexpr float kStarFloor = float(STAR_THRESHOLD) - 0.01f;
    for (double cy = std::floor((c.y0 - reach) / cell); cy <= std::floor((c.y1 + reach) / cell); cy += 1.0) {
        for (double cx = std::floor((c.x0 - reach) / cell); cx <= std::floor((c.x1 + reach) / cell); cx += 1.0) {
            if (!(hash21(float(cx), float(cy)) > kStarFloor)) continue;
            // The centre: the cell plus the hashes of the cell moved by the shifts.
            const auto [x_lo, x_hi] = star_offset(hash21(float(cx) + float(STAR_X_SHIFT), float(cy) + float(STAR_X_SHIFT)));
            const auto [y_lo, y_hi] = star_offset(hash21(float(cx) + float(STAR_Y_SHIFT), float(cy) + float(STAR_Y_SHIFT)));
            const double dx = std::max({(cx + x_lo) * cell - c.x1, c.x0 - (cx + x_hi) * cell, 0.0});
            const double dy = std::max({(cy + y_lo) * cell - c.y1, c.y0 - (cy + y_hi) * cell, 0.0});
            if (!(std::hypot(dx, dy) > reach)) return true;
        }
    }
    return false;
}

// Aurora: whether a window's glow has stopped above every pixel of the tile,
// GLOW_SIDES points below its rounded top corners, where the glow is exactly 0.
bool glow_ended(const Frame& frame, const Rect& r, double s, const Centres& c) {
    const double radius = std::min<double>(frame.corner_radius, std::min(r.w, r.h) * 0.5);
    return c.y0 >= r.y + radius + GLOW_SIDES * s + kSlack;
}

}  // namespace

bool aurora_may_draw(const Frame& frame, const PassArea& area, const PixelRect& tile) {
    const Centres c = centres(tile);
    const double s = area.scale;
    if (!(s > 0.0) || !std::isfinite(s)) return true;
    if (c.y0 < CURTAINS_FADE_END * area.h + kSlack || near_a_star(area, c)) return true;
    const double reach = kGlowLengths * GLOW_LENGTH * s + kSlack;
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
        const bool clear = o.w >= 0.0f && o.h >= 0.0f && gap >= OCCLUDER_EDGE + kSlack;
        if (!clear) needs.occluders |= 1u << i;
    }
    const std::size_t rects = std::min(frame.rects.size(), kMaxOccluders);
    for (std::size_t k = 0; k < rects; ++k) {
        if (!glow_ended(frame, frame.rects[k], s, c)) needs.glows |= 1u << k;
    }
    needs.curtains = c.y0 < CURTAINS_END * area.h + kSlack ? 1 : 0;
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

void fill_aurora_key(const Frame& frame, const PassArea& area, AuroraTilesKey& key) {
    keep_first(frame.occluders, key.occluders);
    keep_first(frame.rects, key.rects);
    key.corner_radius = frame.corner_radius;
    key.area = area;
}

}  // namespace zuvano
