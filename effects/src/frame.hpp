// The draw list: what an effect hands the renderer each frame. Sprite
// instances, an optional byte grid for a full-screen pass, parameters and the
// occluders that hide the picture. The renderer copies the instances byte for
// byte, so `Instance` keeps the shader's layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "scene.hpp"

namespace zuvano {

enum class FrameMode : std::uint8_t { Frost = 0, Aurora = 1, Tide = 2, Mist = 3, None = 255 };

// Sprite codes drawn by the sprite shader. A code above Lamb draws as Droplet.
enum class Shape : std::uint32_t {
    Seed = 0,
    Shard = 1,
    Droplet = 2,
    Crust = 3,
    Icicle = 4,
    Flake = 5,
    Plow = 6,
    SnowSegment = 7,
    Shell = 8,
    Starfish = 9,
    Pebble = 10,
    Crab = 11,
    Boat = 12,
    Fish = 13,
    Web = 14,
    Mushroom = 15,
    Hedgehog = 16,
    Spider = 17,
    Penguin = 18,
    Butterfly = 19,
    Flower = 20,
    Lamb = 21,
};

// The highest shape number the sprite program draws; higher ones draw as
// the droplet.
inline constexpr std::uint32_t kLastShape = static_cast<std::uint32_t>(Shape::Lamb);

// One sprite, copied byte for byte into the GPU's per-instance buffer. Made
// with designated initialisers (`{.pos = {x, y}, .size = 4, .shape = ...}`);
// a field left out is zero.
struct Instance {
    std::array<float, 2> pos{};    // centre, px
    float size = 0.0f;             // half the quad's height, px
    float rot = 0.0f;              // radians, positive turns clockwise on screen
    std::array<float, 4> color{};  // straight alpha
    Shape shape = Shape::Seed;
    float seed = 0.0f;
    float aux = 0.0f;
    float layer = 0.0f;  // occluders, counted from the front, that may hide it
};

static_assert(sizeof(Instance) == 48, "Instance must match the shader's 48-byte input");
static_assert(offsetof(Instance, size) == 8);
static_assert(offsetof(Instance, rot) == 12);
static_assert(offsetof(Instance, color) == 16);
static_assert(offsetof(Instance, shape) == 32);
static_assert(offsetof(Instance, seed) == 36);
static_assert(offsetof(Instance, aux) == 40);
static_assert(offsetof(Instance, layer) == 44);

inline constexpr std::size_t kMaxOccluders = 32;

struct Frame {
    std::vector<Instance> instances;  // drawn in order, later ones on top
    std::vector<std::uint8_t> grid;   // row-major, grid_cols × grid_rows
    std::vector<Rect> rects;          // tops lit by the aurora
    std::vector<Rect> occluders;      // the Dock (or zeros), then windows front to back
    std::array<float, 8> params{};    // params[0] is the intensity factor
    std::uint32_t grid_cols = 0;
    std::uint32_t grid_rows = 0;
    float corner_radius = 0.0f;
    FrameMode mode = FrameMode::None;

    // Empties the lists (keeping their storage) and zeroes the parameters,
    // grid size and mode, ready for an effect's render. The corner radius keeps
    // its last value.
    void reset();

    // Fills `occluders` and `corner_radius` from the scene: the Dock or zeros
    // first, then at most the 31 front-most windows.
    void set_occluders(const Scene& scene);
};

}  // namespace zuvano
