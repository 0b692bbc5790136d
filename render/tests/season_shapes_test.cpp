// Figures of the shore, the mist and the meadow: what their data fields do.
#include <gtest/gtest.h>

#include <cmath>

#include "gpu_fixture.hpp"

namespace zuvano {
namespace {

using namespace testing;

// A web spun from the top-left corner of a 120-pixel quad at (4, 4): web
// coordinates w run 0..1 over 120 pixels to the right and down.
class WebTest : public OffscreenTest {
protected:
    Pixels web(float progress, float tear = 0.0f, float corner_flags = 0.0f) {
        Canvas c(gpu(), 128, 128);
        return c.draw(sprites({Instance{.pos = {64, 64},
                                        .size = 60,
                                        .color = {corner_flags, corner_flags, tear, 1},
                                        .shape = Shape::Web,
                                        .seed = 0.37f,
                                        .aux = progress}}));
    }
    // The pixel at web radius r and angle a (radians from the top wall).
    static Rgba at(const Pixels& p, float r, float a) {
        return pixel(p, std::uint32_t(4 + 120 * r * std::cos(a)), std::uint32_t(4 + 120 * r * std::sin(a)));
    }
};

TEST_F(WebTest, NothingBeforeWeavingStarts) {
    EXPECT_TRUE(all_transparent(web(0.0f), 0, 0, 128, 128));
}

// At 0.3 the spokes reach 0.588 and no ring is spun yet; at 1 all are there.
TEST_F(WebTest, SpokesFirstThenTheSpiral) {
    const float diagonal = 0.7853982f;  // spoke 3
    const float between = 0.6544985f;   // 37.5°, halfway between spokes 2 and 3
    const Pixels early = web(0.3f);
    EXPECT_GT(at(early, 0.4f, diagonal).a, 100);
    EXPECT_EQ(at(early, 0.7f, diagonal).a, 0);
    EXPECT_EQ(at(early, 0.4465f, between).a, 0);  // where ring 3 will be
    const Pixels done = web(1.0f);
    EXPECT_GT(at(done, 0.7f, diagonal).a, 100);
    EXPECT_GT(at(done, 0.4465f, between).a, 100);
}

// A fully torn web keeps no ring; flags r and g move the corner to the
// bottom right.
TEST_F(WebTest, TearAndCorner) {
    const float between = 0.6544985f;
    EXPECT_EQ(at(web(1.0f, 1.0f), 0.4465f, between).a, 0);
    const Pixels flipped = web(1.0f, 0.0f, 1.0f);
    EXPECT_TRUE(all_transparent(flipped, 4, 4, 20, 20));
    const Pixels rotated_back = [&] {
        Pixels p = flipped;  // turned half a turn: the bottom-right corner comes to the top left
        for (std::uint32_t y = 0; y < 128; ++y)
            for (std::uint32_t x = 0; x < 128; ++x)
                std::copy_n(flipped.at(127 - x, 127 - y), 4, &p.rgba[(std::size_t{y} * 128 + x) * 4]);
        return p;
    }();
    EXPECT_GT(at(rotated_back, 0.4465f, between).a, 100);
}

// Butterfly wings are narrowest at flap phase π/2 (and every π after it).
TEST_F(OffscreenTest, ButterflyWingsCloseWithTheFlapPhase) {
    Canvas c(gpu(), 128, 128);
    const auto butterfly = [&](float flap) {
        return c.draw(sprites({Instance{.pos = {64, 64},
                                        .size = 50,
                                        .color = {1, 1, 1, 1},
                                        .shape = Shape::Butterfly,
                                        .seed = 0.3f,
                                        .aux = flap}}));
    };
    const Pixels open = butterfly(0.0f);
    const Pixels closed = butterfly(1.5707964f);
    // uv (0.8, 0.3): inside the open upper wing, outside the folded one.
    EXPECT_GT(pixel(open, 104, 49).a, 200);
    EXPECT_EQ(pixel(closed, 104, 49).a, 0);
    EXPECT_GT(pixel(closed, 70, 49).a, 200);  // uv (0.12, 0.3): still wing
    const Pixels again = butterfly(1.5707964f + 3.1415927f);
    int worst = 0;
    for (std::size_t i = 0; i < again.rgba.size(); ++i)
        worst = std::max(worst, std::abs(int(again.rgba[i]) - int(closed.rgba[i])));
    EXPECT_LE(worst, 1);
}

// The flower's seed picks its kind: 412.5 is a grass tuft, 12 a daisy.
TEST_F(OffscreenTest, FlowerKindComesFromTheSeed) {
    Canvas c(gpu(), 128, 128);
    const Pixels grass = c.draw(sprites({Instance{
        .pos = {64, 64}, .size = 56, .color = {0, 0, 0, 1}, .shape = Shape::Flower, .seed = 412.5f, .aux = 1.0f}}));
    const Pixels daisy = c.draw(sprites({Instance{
        .pos = {64, 64}, .size = 56, .color = {0, 0, 0, 1}, .shape = Shape::Flower, .seed = 12.0f, .aux = 1.0f}}));
    // uv (-0.42, 0.6): the tip of the left blade, beside the daisy's head.
    EXPECT_GT(pixel(grass, 40, 30).a, 200);
    EXPECT_EQ(pixel(daisy, 40, 30).a, 0);
    // At the head point the tuft's middle blade is green, the daisy's centre yellow.
    const Rgba blade = pixel(grass, 64, 33);
    const Rgba centre = pixel(daisy, 64, 33);
    EXPECT_GT(blade.g, blade.r);
    EXPECT_GT(centre.r, centre.g);
    EXPECT_GT(centre.g, centre.b);
}

// A negative phase puts the lamb's head down to graze.
TEST_F(OffscreenTest, GrazingLambLowersItsHead) {
    Canvas c(gpu(), 128, 128);
    const Pixels grazing = c.draw(sprites({Instance{
        .pos = {64, 64}, .size = 50, .color = {1, 1, 1, 1}, .shape = Shape::Lamb, .seed = 1.0f, .aux = -1.4f}}));
    const Pixels walking = c.draw(sprites({Instance{
        .pos = {64, 64}, .size = 50, .color = {1, 1, 1, 1}, .shape = Shape::Lamb, .seed = 1.0f, .aux = 0.5f}}));
    // uv (0.68, -0.32): the grazing head's centre.
    EXPECT_TRUE(near(pixel(grazing, 98, 80), {64, 56, 61, 255}, 3));
    EXPECT_EQ(pixel(walking, 98, 80).a, 0);
}

}  // namespace
}  // namespace zuvano
