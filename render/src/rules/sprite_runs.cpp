/*
 * Splits a sprite instance list into runs of consecutive instances that share a figure, and gives
 * the figures each frame mode's effect draws. Shape numbers past the last figure are folded into
 * the droplet, so they join droplet runs. When the list splits into more runs than kMaxSpriteRuns,
 * everything collapses into one run whose set holds every figure seen.
 */
#include "rules/sprite_runs.hpp"

#include <initializer_list>

namespace zuvano {

std::vector<SpriteRun> sprite_runs(std::span<const Instance> instances) {
    std::vector<SpriteRun> runs;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        // One bit per instance. Shapes A, A, B, A give runs {0,2,A}, {2,1,B} and {3,1,A}. A later
        // A never joins an earlier run, so list order is kept.
        const ShapeSet set = ShapeSet{1} << figure_of(instances[i].shape);
        if (!runs.empty() && runs.back().shapes == set) {
            ++runs.back().count;
        } else {
            runs.push_back({static_cast<std::uint32_t>(i), 1, set});
        }
    }
    if (runs.size() > kMaxSpriteRuns) {
        // Figures mixed this finely cost more in draws than they save: one
        // program of all the figures in the list draws them all.
        ShapeSet all = 0;
        for (const SpriteRun& run : runs) all |= run.shapes;
        // The single run starts at instance 0, covers the whole list and carries every figure from
        // all the runs.
        runs = {{0, static_cast<std::uint32_t>(instances.size()), all}};
    }
    return runs;
}

ShapeSet shapes_of_mode(FrameMode mode) {
    const auto set = [](std::initializer_list<Shape> shapes) {
        ShapeSet s = 0;
        for (const Shape shape : shapes) s |= ShapeSet{1} << static_cast<std::uint32_t>(shape);
        return s;
    };
    const ShapeSet snow = set({Shape::Shard, Shape::Droplet, Shape::Crust, Shape::Icicle, Shape::Flake, Shape::Plow,
                               Shape::SnowSegment});
    switch (mode) {
        case FrameMode::Frost: return snow;
        case FrameMode::Aurora: return snow | set({Shape::Penguin});
        case FrameMode::Tide:
            return set({Shape::Shell, Shape::Starfish, Shape::Pebble, Shape::Crab, Shape::Boat, Shape::Fish,
                        Shape::Droplet});
        case FrameMode::Mist:
            return set({Shape::Flake, Shape::Droplet, Shape::Web, Shape::Mushroom, Shape::Hedgehog, Shape::Spider});
        case FrameMode::None: return set({Shape::Seed, Shape::Butterfly, Shape::Flower, Shape::Lamb});
        // Any other mode value draws no figures.
        default: return 0;
    }
}

}  // namespace zuvano
