// A window shown from an image on a private X server, with and without the
// server's shared memory: the window holds the frame's pixels, only changed
// blocks are put again, and after an exposure the whole image is.
#include <gtest/gtest.h>

#include <vector>

#include "platform/rules.hpp"
#include "platform/window_create.hpp"
#include "platform/window_image.hpp"
#include "testsupport/xvfb.hpp"
#include "x_test_support.hpp"

namespace zuvano {
namespace {

constexpr std::uint32_t kWidth = 150, kHeight = 40;

// The window's pixel at (x, y) as the server holds it (0xAARRGGBB).
unsigned long window_pixel(Display* display, unsigned long xid, int x, int y) {
    XImage* image = XGetImage(display, xid, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return 0xdeadbeef;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return pixel;
}

class WindowImageTest : public ::testing::TestWithParam<bool> {};

TEST_P(WindowImageTest, ShowsTheFramePuttingOnlyWhatChanged) {
    const bool shared = GetParam();
    testing::Xvfb xvfb("1440x900x24",
                       shared ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"});
    ASSERT_TRUE(xvfb.ok());
    auto x = XConnection::open();
    ASSERT_TRUE(x) << x.error();
    WindowAttributes attributes = overlay_attributes(Monitor{std::nullopt, "m", 0, 0, kWidth, kHeight, 1, 1});
    auto window = create_window(x.value(), attributes);
    ASSERT_TRUE(window) << window.error();
    XMapWindow(x.value()->display(), window.value()->xid());
    testing::pump(*x.value());
    auto made = WindowImage::create(window.value(), kWidth, kHeight);
    ASSERT_TRUE(made) << made.error();
    WindowImage& image = *made.value();
    EXPECT_EQ(image.shared(), shared);

    std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4);
    const RgbaRows frame{rgba.data(), std::size_t{kWidth} * 4, kWidth, kHeight};
    const auto set = [&](std::uint32_t px, std::uint32_t py, std::array<std::uint8_t, 4> v) {
        std::copy(v.begin(), v.end(), &rgba[(std::size_t{py} * kWidth + px) * 4]);
    };
    Display* display = x.value()->display();
    const unsigned long xid = window.value()->xid();

    // The first frame is put whole.
    set(10, 5, {0x40, 0x80, 0xc0, 0xff});
    image.present(frame);
    EXPECT_EQ(image.last_put(), (std::vector<PixelRect>{{0, 0, kWidth, kHeight}}));
    EXPECT_EQ(window_pixel(display, xid, 10, 5), 0xff4080c0ul);

    // The same frame again puts nothing; one changed pixel puts its block.
    image.present(frame);
    EXPECT_TRUE(image.last_put().empty());
    set(140, 30, {0x10, 0x20, 0x30, 0x40});
    image.present(frame);
    EXPECT_EQ(image.last_put(), (std::vector<PixelRect>{{128, 24, 22, 8}}));
    EXPECT_EQ(window_pixel(display, xid, 140, 30), 0x40102030ul);

    // Cleared by the server (an exposure): the next frame is put whole.
    XClearArea(display, xid, 0, 0, 0, 0, True);
    testing::pump(*x.value());
    EXPECT_EQ(window_pixel(display, xid, 10, 5), 0ul);
    image.present(frame);
    EXPECT_EQ(image.last_put(), (std::vector<PixelRect>{{0, 0, kWidth, kHeight}}));
    EXPECT_EQ(window_pixel(display, xid, 10, 5), 0xff4080c0ul);
}

INSTANTIATE_TEST_SUITE_P(SharedOrNot, WindowImageTest, ::testing::Values(true, false),
                         [](const auto& test) { return test.param ? "Shared" : "OverTheConnection"; });

}  // namespace
}  // namespace zuvano
