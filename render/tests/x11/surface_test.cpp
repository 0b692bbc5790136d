// The renderer on a real window: a 32-bit ARGB window of a private virtual X
// server, a Gpu made for its surface, frames rendered and presented.
#include <gtest/gtest.h>

#include <memory>

#include "gpu.hpp"
#include "log.hpp"
#include "renderer.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/xvfb.hpp"

// After the project's headers: Xlib defines macros such as None.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zuvano {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};

// A mapped 32-bit ARGB window, as the overlays use.
struct ArgbWindow {
    Display* display = nullptr;
    Window window = 0;
    Colormap colormap = 0;

    ArgbWindow(Display* d, unsigned width, unsigned height) : display(d) {
        XVisualInfo info{};
        if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &info)) return;
        colormap = XCreateColormap(d, DefaultRootWindow(d), info.visual, AllocNone);
        XSetWindowAttributes attrs{};
        attrs.colormap = colormap;
        attrs.border_pixel = 0;
        attrs.background_pixel = 0;
        window = XCreateWindow(d, DefaultRootWindow(d), 0, 0, width, height, 0, 32, InputOutput, info.visual,
                               CWColormap | CWBorderPixel | CWBackPixel, &attrs);
        XMapWindow(d, window);
        XSync(d, False);
    }
    ~ArgbWindow() {
        if (window) XDestroyWindow(display, window);
        if (colormap) XFreeColormap(display, colormap);
        XSync(display, False);
    }
    ArgbWindow(const ArgbWindow&) = delete;
    ArgbWindow& operator=(const ArgbWindow&) = delete;
};

class SurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_xvfb.ok()) << "Xvfb did not start";
        m_display.reset(XOpenDisplay(m_xvfb.display().c_str()));
        ASSERT_TRUE(m_display);
    }

    testing::Xvfb m_xvfb{"640x480x24"};
    std::unique_ptr<Display, DisplayCloser> m_display;
};

TEST_F(SurfaceTest, RendersAndPresentsOnAnArgbWindow) {
    testing::LogCapture log;
    ArgbWindow win(m_display.get(), 320, 200);
    ASSERT_TRUE(win.window) << "no 32-bit visual";

    wgpu::Instance instance = create_instance();
    auto surface = create_xlib_surface(instance, m_display.get(), win.window);
    ASSERT_TRUE(surface) << surface.error();
    const WGPUSurface raw_surface = surface.value().get();
    auto gpu = Gpu::create(std::move(instance), raw_surface);
    ASSERT_TRUE(gpu) << gpu.error();

    auto made = Renderer::create(std::make_shared<const Gpu>(std::move(gpu).value()), std::move(surface).value(),
                                 PixelSize{320, 200});
    ASSERT_TRUE(made) << made.error();
    Renderer& r = made.value();
    // This surface offers only the opaque mode: the renderer warns and uses it.
    EXPECT_EQ(r.config().alphaMode, WGPUCompositeAlphaMode_Opaque);
    EXPECT_TRUE(log.contains(spdlog::level::warn, "a superfície não suporta transparência: [Opaque]")) << log.text();
    EXPECT_TRUE(log.contains(spdlog::level::info, "superfície Rgba8Unorm, alpha Opaque")) << log.text();
    EXPECT_EQ(r.counts().configures, 1u);

    // A half-transparent red droplet in the middle, presented on the window.
    Frame f;
    Instance drop;
    drop.pos = {160, 100};
    drop.size = 40;
    drop.color = {1, 0, 0, 0.5f};
    drop.shape = Shape::Droplet;
    f.instances.push_back(drop);
    for (int i = 0; i < 3; ++i) r.render(f, std::nullopt, 1.0f, float(i) / 30);
    EXPECT_EQ(r.counts().presents, 3u);
    XSync(m_display.get(), False);
    XImage* image = XGetImage(m_display.get(), win.window, 0, 0, 320, 200, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    const unsigned long centre = XGetPixel(image, 160, 100);
    const unsigned long corner = XGetPixel(image, 5, 5);
    XDestroyImage(image);
    // The window holds premultiplied colour with its alpha: ARGB 80 80 00 00.
    EXPECT_NEAR(double((centre >> 24) & 0xFF), 128.0, 1.0) << std::hex << centre;
    EXPECT_NEAR(double((centre >> 16) & 0xFF), 128.0, 1.0) << std::hex << centre;
    EXPECT_EQ(centre & 0xFFFF, 0u) << std::hex << centre;
    EXPECT_EQ(corner, 0u) << std::hex << corner;

    // An outdated acquisition configures the surface again and draws nothing.
    WGPUSurfaceTexture outdated{};
    outdated.status = WGPUSurfaceGetCurrentTextureStatus_Outdated;
    r.handle_acquired(outdated, f, std::nullopt, 1.0f, 0.0f);
    EXPECT_EQ(r.counts().configures, 2u);
    EXPECT_EQ(r.counts().presents, 3u);
    EXPECT_EQ(r.config().width, 320u);
    EXPECT_EQ(r.config().height, 200u);

    // A timeout is skipped with a debug line.
    WGPUSurfaceTexture timeout{};
    timeout.status = WGPUSurfaceGetCurrentTextureStatus_Timeout;
    r.handle_acquired(timeout, f, std::nullopt, 1.0f, 0.0f);
    EXPECT_EQ(r.counts().presents, 3u);
    EXPECT_TRUE(log.contains(spdlog::level::debug, "quadro saltado: Timeout")) << log.text();

    // Drawing goes on after the reconfiguration; the clearing frame empties
    // the window (once the frames still in flight have been shown).
    for (int i = 0; i < 3; ++i) r.render(Frame{}, std::nullopt, 1.0f, 0.0f);
    EXPECT_EQ(r.counts().presents, 6u);
    XSync(m_display.get(), False);
    image = XGetImage(m_display.get(), win.window, 0, 0, 320, 200, AllPlanes, ZPixmap);
    ASSERT_TRUE(image);
    EXPECT_EQ(XGetPixel(image, 160, 100), 0u);
    XDestroyImage(image);
}

// A zero size still configures the surface, one pixel in that direction.
TEST_F(SurfaceTest, ZeroSizeConfiguresOnePixel) {
    ArgbWindow win(m_display.get(), 64, 64);
    ASSERT_TRUE(win.window);
    wgpu::Instance instance = create_instance();
    auto surface = create_xlib_surface(instance, m_display.get(), win.window);
    ASSERT_TRUE(surface) << surface.error();
    auto gpu = Gpu::create(std::move(instance), surface.value().get());
    ASSERT_TRUE(gpu) << gpu.error();
    auto made = Renderer::create(std::make_shared<const Gpu>(std::move(gpu).value()), std::move(surface).value(),
                                 PixelSize{0, 48});
    ASSERT_TRUE(made) << made.error();
    EXPECT_EQ(made.value().config().width, 1u);
    EXPECT_EQ(made.value().config().height, 48u);
}

}  // namespace
}  // namespace zuvano
