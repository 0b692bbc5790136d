/*
 * Derives an overlay layer's pixel size from a monitor's point frame and scale, and decides
 * whether the Dock shortens the scene or stays in it as a rectangle. It then builds the layer's
 * first Scene from that geometry, and round_u32 does every rounding from points to pixels.
 */
#include "app/layer_rules.hpp"

#include <algorithm>
#include <cmath>

#include "numeric.hpp"

namespace zuvano {

std::uint32_t round_u32(double value) { return saturate_cast<std::uint32_t>(std::round(value)); }

LayerGeometry layer_geometry(const Monitor& m) {
    LayerGeometry g;
    g.width = round_u32(m.w * m.scale);
    const bool bottom =
        m.dock && m.dock->y + m.dock->h >= m.y + m.h - 1.0 && m.dock->w >= 0.9 * m.w;
    if (bottom) {
        g.bottom_dock = true;
        // The floor of 1 keeps a nonzero height when the Dock's top is at or above the screen's
        // top.
        g.height = std::max(round_u32((m.dock->y - m.y) * m.scale), 1u);
    } else {
        g.height = round_u32(m.h * m.scale);
        if (m.dock) {
            g.dock = Rect{static_cast<float>((m.dock->x - m.x) * m.scale),
                          static_cast<float>((m.dock->y - m.y) * m.scale),
                          static_cast<float>(m.dock->w * m.scale), static_cast<float>(m.dock->h * m.scale)};
        }
    }
    return g;
}

PixelSize surface_size(const Monitor& m) { return {round_u32(m.w * m.scale), round_u32(m.h * m.scale)}; }

Scene make_layer_scene(const LayerGeometry& g, const Monitor& m, double corner_points) {
    Scene scene;
    scene.width = static_cast<float>(g.width);
    scene.height = static_cast<float>(g.height);
    scene.scale = std::max(static_cast<float>(m.effect_scale), 0.5f);
    scene.corner_radius = static_cast<float>(corner_points * m.effect_scale);
    scene.rebuild_surfaces();
    scene.set_windows({}, g.dock);
    return scene;
}

}  // namespace zuvano
