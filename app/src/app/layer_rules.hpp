// How a screen becomes an overlay layer's pixel sizes and scene: pure rules.
#pragma once

#include <cstdint>
#include <optional>

#include "pixels.hpp"
#include "platform/platform.hpp"
#include "scene.hpp"

namespace zuvano {

// Rounded half away from zero and saturated to u32 (negative or NaN -> 0).
std::uint32_t round_u32(double value);

struct LayerGeometry {
    std::uint32_t width = 0;   // scene width, px
    std::uint32_t height = 0;  // scene height, px: up to a bottom Dock's top
    bool bottom_dock = false;
    std::optional<Rect> dock;  // the Dock the new scene starts with
};

// A Dock along the bottom (its bottom within 1 point of the screen's, at
// least 90 % of its width) shortens the scene to the Dock's top and is no
// obstacle; any other Dock stays in the scene.
LayerGeometry layer_geometry(const Monitor& monitor);

// The whole screen in pixels, the size of the overlay's surface.
PixelSize surface_size(const Monitor& monitor);

// A scene for a new layer: size, scale (at least 0.5), corner radius, no
// windows, the Dock of the geometry, surfaces built.
Scene make_layer_scene(const LayerGeometry& geometry, const Monitor& monitor, double corner_points);

}  // namespace zuvano
