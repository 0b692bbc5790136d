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
#include "rules/sprite_runs.hpp"
#include "shaders.hpp"

namespace zuvano {
namespace {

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

TEST(FigureDispatch, KeepsOnlyTheFiguresAsked) {
    const auto bit = [](Shape s) { return ShapeSet{1} << static_cast<std::uint32_t>(s); };
    // One figure: its piece alone, as the default.
    EXPECT_EQ(figure_dispatch(bit(Shape::Flake)),
              "fn figure(v: VOut, aa: f32) -> vec4f {\n"
              "    var fig: vec4f;\n"
              "    switch v.shape {\n"
              "        default: {\n"
              "            fig = figure_flake(v, aa);\n"
              "        }\n"
              "    }\n"
              "    return fig;\n"
              "}\n");
    // With the droplet, the droplet stays the default for unknown numbers.
    const std::string two = figure_dispatch(bit(Shape::Flake) | bit(Shape::Droplet));
    EXPECT_NE(two.find("case SHAPE_FLAKE: {\n            fig = figure_flake(v, aa);"), std::string::npos);
    EXPECT_NE(two.find("default: {\n            fig = figure_droplet(v, aa);"), std::string::npos);
    EXPECT_EQ(two.find("SHAPE_LAMB"), std::string::npos);
    // Without it, the last figure kept.
    const std::string snow = figure_dispatch(bit(Shape::SnowSegment) | bit(Shape::Lamb));
    EXPECT_NE(snow.find("case SHAPE_SNOW_SEGMENT: {\n            fig = figure_snow_segment(v, aa);"),
              std::string::npos);
    EXPECT_NE(snow.find("default: {\n            fig = figure_lamb(v, aa);"), std::string::npos);
    // Every figure, and no set at all: a case for each but the droplet.
    const std::string all = figure_dispatch(kAllShapes);
    EXPECT_EQ(figure_dispatch(0), all);
    std::size_t cases = 0;
    for (std::size_t at = all.find("case "); at != std::string::npos; at = all.find("case ", at + 1)) ++cases;
    EXPECT_EQ(cases, kLastShape);
    EXPECT_EQ(sprite_shader_text(kAllShapes), shader_text(SPRITES_PIECE) + "\n" + all);
}

// Each figure's piece stands in the sprites piece under the name the
// dispatch calls.
TEST(FigureDispatch, EveryFigureHasItsPiece) {
    for (std::uint32_t shape = 0; shape <= kLastShape; ++shape) {
        const std::string dispatch = figure_dispatch(ShapeSet{1} << shape);
        const std::size_t from = dispatch.find("fig = ") + 6;
        const std::string piece = dispatch.substr(from, dispatch.find('(', from) - from);
        EXPECT_NE(SPRITES_PIECE.find("fn " + piece + "(v: VOut, aa: f32) -> vec4f {"), std::string_view::npos)
            << shape << ": " << piece;
    }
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
