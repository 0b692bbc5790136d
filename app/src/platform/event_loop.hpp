// The windowing and event-loop layer: one loop on the main thread over GLib's
// default main context (so GTK and GDBus sources run in it too), with the X
// connection watched. One handler receives, in order: `Resumed` once at the
// start, then for every wake-up the window events and user events that came
// in, and `AboutToWait` before the loop sleeps again. The handler may ask
// for one wake-up deadline (monotonic clock), create windows and ask to exit.
//
// A proxy posts `UserEvent` values from any thread; posting never blocks
// and, once the loop has ended, drops the event and reports false.
//
// The loop does not poll: with no deadline it sleeps until an event comes.
// A deadline fires once; a handler that wants another wake-up asks again.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "platform/user_event.hpp"
#include "platform/window.hpp"
#include "result.hpp"

namespace zuvano {

using Instant = std::chrono::steady_clock::time_point;

struct Resumed {};
struct AboutToWait {};

enum class WindowEventKind { Resized, ScaleFactorChanged, CloseRequested };

struct WindowEvent {
    WindowId window = 0;
    WindowEventKind kind = WindowEventKind::Resized;
};

using LoopEvent = std::variant<Resumed, WindowEvent, UserEvent, AboutToWait>;

struct LoopShared;

class EventLoopProxy {
public:
    // False when the loop has ended; the event is then dropped.
    bool post(UserEvent event) const;

private:
    friend class EventLoop;
    explicit EventLoopProxy(std::shared_ptr<LoopShared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<LoopShared> m_shared;
};

// The running loop as the handler sees it.
class ActiveLoop {
public:
    virtual ~ActiveLoop() = default;
    // Error: the windowing layer's text.
    virtual Result<std::shared_ptr<OverlayWindow>> create_window(const WindowAttributes& attributes) = 0;
    // Replaces the previous deadline.
    virtual void wake_at(Instant deadline) = 0;
    virtual void exit() = 0;
    virtual const std::shared_ptr<XConnection>& connection() const = 0;
};

class EventLoop {
public:
    using Handler = std::function<void(LoopEvent&&, ActiveLoop&)>;

    // Opens the X display. Error: the connection's text.
    static Result<EventLoop> create();
    // The same on a connection opened earlier (or its error).
    static Result<EventLoop> create(Result<std::shared_ptr<XConnection>> connection);
    ~EventLoop();
    EventLoop(EventLoop&&) noexcept;
    EventLoop& operator=(EventLoop&&) noexcept;

    EventLoopProxy proxy() const;
    const std::shared_ptr<XConnection>& connection() const;

    // Runs until the handler asks to exit. Main thread only; runs once.
    void run(Handler handler);

private:
    class Impl;
    explicit EventLoop(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zuvano
