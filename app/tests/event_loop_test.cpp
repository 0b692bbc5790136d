// The event loop: the order of events, user events posted from other
// threads, wake-up deadlines, window events and exit.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/event_loop.hpp"
#include "platform/rules.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/xvfb.hpp"
#include "x_test_support.hpp"

namespace zuvano {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each test gets its own virtual X server and a fresh loop. The loop sits in an optional so SetUp
// can fail before it exists and a test can destroy it early.
class EventLoopTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The server must be up before create, which opens the X display.
        ASSERT_TRUE(m_xvfb.ok());
        auto loop = EventLoop::create();
        ASSERT_TRUE(loop) << loop.error();
        m_loop.emplace(std::move(loop).value());
    }

    // Ends the loop if the test's own exit never comes.
    static void guard(ActiveLoop& loop, Clock::time_point start) {
        if (Clock::now() - start > 5s) {
            ADD_FAILURE() << "the loop ran too long";
            loop.exit();
        }
    }

    // Members are destroyed in reverse order, so the loop goes before the server it is connected
    // to.
    zuvano::testing::Xvfb m_xvfb;
    std::optional<EventLoop> m_loop;
};

TEST(EventLoopCreate, FailsWithATextWithoutADisplay) {
    // No server holds this display, so opening fails and the error text names the display.
    testing::ScopedEnv env{{"DISPLAY", ":9999"}};
    auto loop = EventLoop::create();
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error(), "não foi possível abrir o ecrã X :9999");

    // With DISPLAY unset, create fails with a different text that says the variable is missing.
    testing::ScopedEnv unset{{"DISPLAY", std::nullopt}};
    EXPECT_EQ(EventLoop::create().error(), "não foi possível abrir o ecrã X: DISPLAY não está definido");
}

TEST_F(EventLoopTest, PostFromAnotherThreadWakesTheSleepingLoop) {
    const EventLoopProxy proxy = m_loop->proxy();
    std::vector<std::string> seen;
    std::thread poster;
    const auto start = Clock::now();
    Clock::time_point woke{};
    m_loop->run([&](LoopEvent&& event, ActiveLoop& loop) {
        if (std::holds_alternative<Resumed>(event)) {
            seen.push_back("resumed");
            // No deadline: the loop sleeps until the post arrives.
            poster = std::thread([proxy] {
                // The delay makes sure the loop is already asleep with no deadline when the post
                // arrives.
                std::this_thread::sleep_for(100ms);
                EXPECT_TRUE(proxy.post(UserEvent{UserEvent::Menu{"pause"}}));
            });
        } else if (auto* user = std::get_if<UserEvent>(&event)) {
            woke = Clock::now();
            EXPECT_EQ(*user, (UserEvent{UserEvent::Menu{"pause"}}));
            seen.push_back("menu");
        } else if (std::holds_alternative<AboutToWait>(event)) {
            seen.push_back("wait");
            // Exits on the wait that follows the menu event. The size check keeps the index valid
            // before two entries exist.
            if (seen.size() > 2 && seen[seen.size() - 2] == "menu") loop.exit();
            guard(loop, start);
        }
    });
    // The thread starts inside the handler, so it is joined only after run returns. A joinable
    // std::thread that is destroyed would terminate the program.
    poster.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"resumed", "wait", "menu", "wait"}))
        << "one wake-up before sleeping, one for the post";
    EXPECT_GE(woke - start, 100ms);
    // Once run has returned, the proxy still exists but its posts report failure.
    EXPECT_FALSE(proxy.post(UserEvent{UserEvent::ShowMenu{}})) << "a post after the end is dropped";
}

TEST_F(EventLoopTest, DeadlineWakesTheLoopOnceNotBefore) {
    const auto start = Clock::now();
    const Instant deadline = start + 150ms;
    int wakeups = 0;
    Clock::time_point second{};
    m_loop->run([&](LoopEvent&& event, ActiveLoop& loop) {
        if (std::holds_alternative<Resumed>(event)) loop.wake_at(deadline);
        if (!std::holds_alternative<AboutToWait>(event)) return;
        ++wakeups;
        // Wake-up 1 comes before the first sleep, 2 from the deadline, and 3 from the post sent
        // below.
        if (wakeups == 2) {
            second = Clock::now();
            // The deadline has fired and is gone: only a post wakes the loop now.
            std::thread([proxy = m_loop->proxy()] {
                std::this_thread::sleep_for(200ms);
                // The thread is detached and the proxy is captured by value, so the post's result
                // is not checked.
                proxy.post(UserEvent{UserEvent::ShowMenu{}});
            }).detach();
        }
        if (wakeups == 3) loop.exit();
        guard(loop, start);
    });
    EXPECT_EQ(wakeups, 3);
    EXPECT_GE(second, deadline);
    // Example: with the deadline at start plus 150ms, the second wake-up must fall between 150ms
    // and 250ms after start.
    EXPECT_LT(second - deadline, 100ms);
}

TEST_F(EventLoopTest, WindowEventsForItsWindows) {
    // A separate X connection, so the resize and the close come from outside the loop.
    testing::OtherClient other;
    std::shared_ptr<OverlayWindow> window;
    std::vector<WindowEventKind> kinds;
    const auto start = Clock::now();
    m_loop->run([&](LoopEvent&& event, ActiveLoop& loop) {
        if (std::holds_alternative<Resumed>(event)) {
            WindowAttributes attributes;
            attributes.title = "test";
            attributes.w = 300;
            attributes.h = 200;
            auto made = loop.create_window(attributes);
            ASSERT_TRUE(made) << made.error();
            window = made.value();
            // Another program resizes it, then asks it to close.
            XResizeWindow(other.display(), window->xid(), 320, 240);
            // A WM_PROTOCOLS client message carrying WM_DELETE_WINDOW is the standard
            // window-manager close request. The loop reports it as CloseRequested.
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = window->xid();
            close.xclient.message_type = other.atom("WM_PROTOCOLS");
            close.xclient.format = 32;
            close.xclient.data.l[0] = long(other.atom("WM_DELETE_WINDOW"));
            XSendEvent(other.display(), window->xid(), False, NoEventMask, &close);
            // Flushes the other connection so both requests reach the server.
            XSync(other.display(), False);
        } else if (auto* w = std::get_if<WindowEvent>(&event)) {
            EXPECT_EQ(w->window, window->id());
            kinds.push_back(w->kind);
            if (w->kind == WindowEventKind::CloseRequested) loop.exit();
        } else {
            guard(loop, start);
            if (Clock::now() - start > 5s) loop.exit();
            // Re-arms a 50ms wake-up each time, so the guard keeps running even when no window
            // events arrive.
            loop.wake_at(Clock::now() + 50ms);
        }
    });
    EXPECT_EQ(kinds, (std::vector<WindowEventKind>{WindowEventKind::Resized, WindowEventKind::CloseRequested}));
    ASSERT_TRUE(window);
    EXPECT_EQ(window->width(), 320);
    EXPECT_EQ(window->height(), 240);
}

TEST_F(EventLoopTest, ConnectionOutlivesTheLoopWhileAWindowIsHeld) {
    std::shared_ptr<OverlayWindow> window;
    m_loop->run([&](LoopEvent&& event, ActiveLoop& loop) {
        if (!std::holds_alternative<Resumed>(event)) return;
        auto made = loop.create_window(overlay_attributes(Monitor{std::nullopt, "m", 0, 0, 200, 100, 1, 1}));
        ASSERT_TRUE(made) << made.error();
        window = made.value();
        loop.exit();
    });
    // Destroys the loop while the test still holds the window.
    m_loop.reset();
    ASSERT_TRUE(window);
    XWindowAttributes attributes{};
    // The query succeeds only if the window's own display connection is still open after the loop
    // is gone.
    EXPECT_TRUE(XGetWindowAttributes(window->display(), window->xid(), &attributes));
    EXPECT_EQ(attributes.depth, 32);
}

}  // namespace
}  // namespace zuvano
