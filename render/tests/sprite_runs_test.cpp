// Which program draws which sprites, and the text of a program of some
// figures, without a GPU.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "frames.hpp"
#include "tile_cases.hpp"
#include "rules/sprite_runs.hpp"
#include "shaders.hpp"

namespace zuvano {
namespace {

using namespace testing;

TEST(SpriteRuns, ConsecutiveInstancesOfOneFigure) {
    const auto bit = [](Shape s) { return ShapeSet{1} << static_cast<std::uint32_t>(s); };
    std::vector<Instance> list;
    for (const std::uint32_t shape : {5u, 5u, 3u, 99u, 2u, 2u, 5u}) {
        list.push_back(Instance{.size = 1, .color = {1, 1, 1, 1}, .shape = Shape(shape)});
    }
    EXPECT_EQ(sprite_runs(list), (std::vector<SpriteRun>{{0, 2, bit(Shape::Flake)},
                                                         {2, 1, bit(Shape::Crust)},
                                                         {3, 3, bit(Shape::Droplet)},  // 99 is drawn as a droplet
                                                         {6, 1, bit(Shape::Flake)}}));
    EXPECT_TRUE(sprite_runs({}).empty());

    // Figures mixed too finely: one run with every figure of the list.
    list.clear();
    for (std::size_t i = 0; i <= kMaxSpriteRuns; ++i) list.push_back(Instance{.size = 1, .color = {1, 1, 1, 1}, .shape = Shape(i % 2 ? 5 : 3)});
    EXPECT_EQ(sprite_runs(list),
              (std::vector<SpriteRun>{{0, std::uint32_t(list.size()), bit(Shape::Flake) | bit(Shape::Crust)}}));
}

// The dispatch part of a sprite program: what follows its `switch`.
std::string dispatch(ShapeSet shapes) {
    const std::string text = sprite_shader_text(shapes);
    return text.substr(text.find("switch v.shape"));
}

TEST(SpriteShaderText, KeepsOnlyTheFiguresAsked) {
    const auto bit = [](Shape s) { return ShapeSet{1} << static_cast<std::uint32_t>(s); };
    EXPECT_EQ(sprite_shader_text(kAllShapes), shader_text(SPRITES_PIECE));
    EXPECT_EQ(sprite_shader_text(0), shader_text(SPRITES_PIECE));

    // One figure: its case alone, as the default.
    const std::string flake = dispatch(bit(Shape::Flake));
    EXPECT_EQ(flake.find("case "), std::string::npos);
    EXPECT_NE(flake.find("default: {\n            let f = flake_shape(v.uv);"), std::string::npos);
    // With the droplet, the droplet stays the default for unknown numbers.
    const std::string two = dispatch(bit(Shape::Flake) | bit(Shape::Droplet));
    EXPECT_NE(two.find("case SHAPE_FLAKE: {"), std::string::npos);
    EXPECT_NE(two.find("default: {\n            let f = droplet_shape(v.uv);"), std::string::npos);
    EXPECT_EQ(two.find("case SHAPE_LAMB"), std::string::npos);
    // A case with its own nested blocks is kept whole.
    const std::string snow = dispatch(bit(Shape::SnowSegment) | bit(Shape::Lamb));
    EXPECT_NE(
        snow.find("case SHAPE_SNOW_SEGMENT: {\n            fig = snow_segment(v);\n            if (fig.a <= 0.0) {"),
        std::string::npos);
    EXPECT_NE(snow.find("default: {\n            fig = lamb_shape("), std::string::npos);
}

TEST(ShapesOfMode, EachEffectsFigures) {
    const auto has = [](FrameMode mode, Shape s) { return (shapes_of_mode(mode) >> std::uint32_t(s)) & 1u; };
    EXPECT_TRUE(has(FrameMode::Frost, Shape::Flake));
    EXPECT_FALSE(has(FrameMode::Frost, Shape::Penguin));
    EXPECT_TRUE(has(FrameMode::Aurora, Shape::Penguin));
    EXPECT_TRUE(has(FrameMode::Tide, Shape::Crab));
    EXPECT_TRUE(has(FrameMode::Mist, Shape::Web));
    EXPECT_TRUE(has(FrameMode::None, Shape::Lamb));
    EXPECT_EQ(shapes_of_mode(FrameMode(9)), 0u);
}

}  // namespace
}  // namespace zuvano
