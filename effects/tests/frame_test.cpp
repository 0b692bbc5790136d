/*
 * Tests Frame, the data handed on each step: set_occluders puts the scene's Dock rectangle, or an
 * empty Rect without a Dock, at index 0, then the window rectangles, and copies the scene's corner
 * radius; reset clears per-step data but keeps corner_radius.
 */
#include <gtest/gtest.h>

#include "frame.hpp"
#include "harness.hpp"

namespace zuvano {
namespace {

using testing::make_scene;

TEST(Occluders, DockOrZerosFirstThenAtMost31Windows) {
    Scene scene = make_scene(1000, 800);
    std::vector<WindowRect> many;
    for (int i = 0; i < 40; ++i) many.push_back({float(i), 0, 10, 10, std::uint64_t(i + 1)});
    scene.set_windows(many, std::nullopt);
    scene.corner_radius = 7;
    Frame frame;
    frame.set_occluders(scene);
    // Forty windows give 32 entries: slot 0 plus the first 31 windows, so slot 31 holds window 30
    // at x = 30 and windows 31 to 39 are dropped.
    ASSERT_EQ(frame.occluders.size(), 32u);
    EXPECT_EQ(frame.occluders[0], Rect{});
    EXPECT_EQ(frame.occluders[1], (Rect{0, 0, 10, 10}));
    EXPECT_EQ(frame.occluders[31], (Rect{30, 0, 10, 10}));
    EXPECT_EQ(frame.corner_radius, 7.0f);

    // With a Dock its rectangle replaces the zeros in slot 0, and the single window makes the size
    // 2.
    scene.set_windows({{5, 5, 50, 50, 1}}, Rect{1, 2, 3, 4});
    frame.set_occluders(scene);
    ASSERT_EQ(frame.occluders.size(), 2u);
    EXPECT_EQ(frame.occluders[0], (Rect{1, 2, 3, 4}));
}

TEST(Frame, ResetKeepsCornerRadius) {
    Frame frame;
    frame.instances.resize(3);
    frame.grid.resize(10);
    frame.params[3] = 1;
    frame.grid_cols = 5;
    frame.mode = FrameMode::Frost;
    frame.corner_radius = 9;
    frame.reset();
    EXPECT_TRUE(frame.instances.empty());
    EXPECT_TRUE(frame.grid.empty());
    EXPECT_EQ(frame.params[3], 0.0f);
    EXPECT_EQ(frame.grid_cols, 0u);
    EXPECT_EQ(frame.mode, FrameMode::None);
    EXPECT_EQ(frame.corner_radius, 9.0f);
}

}  // namespace
}  // namespace zuvano
