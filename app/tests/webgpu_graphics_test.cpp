// The layers' GPU side on a real X server and the software rasteriser: a
// renderer keeps the window its surface draws into, so the X window is never
// destroyed while the surface still uses it.
#include <gtest/gtest.h>

#include "app/webgpu_graphics.hpp"
#include "platform/event_loop.hpp"
#include "platform/rules.hpp"
#include "testsupport/xvfb.hpp"

// After the program's headers: Xlib's macros (None, ...) clash with names.
#include <X11/Xlib.h>

namespace zuvano {
namespace {

TEST(WebGpuGraphics, RendererHoldsTheWindowItDrawsInto) {
    testing::Xvfb xvfb;
    ASSERT_TRUE(xvfb.ok());
    auto loop = EventLoop::create();
    ASSERT_TRUE(loop) << loop.error();

    loop.value().run([&](LoopEvent&& event, ActiveLoop& active) {
        if (!std::holds_alternative<Resumed>(event)) return;
        active.exit();
        WebGpuGraphics graphics;
        // The first window brings the GPU context up; the second uses it.
        for (int i = 0; i < 2; ++i) {
            auto made = active.create_window(overlay_attributes(Monitor{std::nullopt, "m", 0, 0, 160, 120, 1, 1}));
            ASSERT_TRUE(made) << made.error();
            std::shared_ptr<OverlayWindow> window = std::move(made.value());
            const unsigned long xid = window->xid();
            Display* display = window->display();
            auto renderer = graphics.make_renderer(window, PixelSize{160, 120});
            ASSERT_TRUE(renderer) << renderer.error();
            EXPECT_TRUE(graphics.has_gpu());

            // The layer lets go first, as it does at exit and at every
            // rebuild: the window stays for the surface.
            std::weak_ptr<OverlayWindow> held = window;
            window.reset();
            ASSERT_FALSE(held.expired()) << "window " << i;
            XWindowAttributes attributes{};
            EXPECT_TRUE(XGetWindowAttributes(display, xid, &attributes));
            renderer.value()->render(Frame{}, std::nullopt, 1.0f, 0.0f);

            renderer.value().reset();
            EXPECT_TRUE(held.expired()) << "window " << i;
        }
    });
}

}  // namespace
}  // namespace zuvano
