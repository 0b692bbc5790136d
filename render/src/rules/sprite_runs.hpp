// Which sprite program draws which instances.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "frame.hpp"

namespace zuvano {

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

}  // namespace zuvano
