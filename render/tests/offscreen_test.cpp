// What the shaders must draw, checked on pictures rendered offscreen.
#include <gtest/gtest.h>

#include "gpu_fixture.hpp"

namespace zuvano {
namespace {

using namespace testing;

TEST(Offscreen, EmptyFrameIsTransparent) {
    const Gpu* gpu = test_gpu();
    ASSERT_TRUE(gpu);
    Renderer r = Renderer::create_offscreen(gpu->device.get(), OffscreenTarget::kFormat);
    OffscreenTarget target(*gpu, 32, 16);
    const Pixels p = target.render(*gpu, r, Frame{});
    ASSERT_EQ(p.rgba.size(), 32u * 16u * 4u);
    for (std::uint8_t v : p.rgba) ASSERT_EQ(v, 0);
}

TEST(Offscreen, Droplet) {
    const Gpu* gpu = test_gpu();
    ASSERT_TRUE(gpu);
    Renderer r = Renderer::create_offscreen(gpu->device.get(), OffscreenTarget::kFormat);
    OffscreenTarget target(*gpu, 32, 32);
    Frame f;
    f.instances.push_back(sprite(Shape::Droplet, 16, 16, 10, {1, 0, 0, 1}));
    const Pixels p = target.render(*gpu, r, f);
    EXPECT_TRUE(near(pixel(p, 16, 16), {255, 0, 0, 255}, 1));
    EXPECT_TRUE(near(pixel(p, 1, 1), {0, 0, 0, 0}, 0));
}

}  // namespace
}  // namespace zuvano
