#include "platform/event_loop.hpp"

#include <X11/Xlib.h>
#include <glib-unix.h>
#include <glib.h>

#include <deque>
#include <map>
#include <mutex>

#include "platform/glib_handles.hpp"
#include "platform/window_create.hpp"
#include "platform/x11_connection.hpp"

namespace zuvano {

// What the proxies share with the loop: the queue of posted events and the
// context to wake. Lives as long as any proxy.
struct LoopShared {
    std::mutex mutex;
    std::deque<UserEvent> queue;
    bool closed = false;
    GMainContext* context = nullptr;  // referenced while the loop runs

    ~LoopShared() {
        if (context) g_main_context_unref(context);
    }
};

bool EventLoopProxy::post(UserEvent event) const {
    std::lock_guard lock(m_shared->mutex);
    if (m_shared->closed) return false;
    m_shared->queue.push_back(std::move(event));
    if (m_shared->context) g_main_context_wakeup(m_shared->context);
    return true;
}

namespace {

gboolean keep_source(gpointer) { return G_SOURCE_CONTINUE; }

// Below GDK's redraw priority (G_PRIORITY_HIGH_IDLE + 20).
constexpr int kWakePriority = G_PRIORITY_HIGH_IDLE + 30;

// A source that wakes the context at the loop's deadline. It reads the
// deadline while GLib prepares to poll, so changing it costs nothing.
struct DeadlineSource {
    GSource base;
    const std::optional<Instant>* deadline;
};

gboolean deadline_prepare(GSource* source, gint* timeout) {
    const auto& deadline = *reinterpret_cast<DeadlineSource*>(source)->deadline;
    *timeout = -1;
    if (!deadline) return FALSE;
    const auto left = *deadline - std::chrono::steady_clock::now();
    if (left <= left.zero()) {
        *timeout = 0;
        return TRUE;
    }
    // Rounded up, so the loop never wakes just before the deadline.
    const auto millis = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    *timeout = static_cast<gint>(std::min<long long>(millis, G_MAXINT));
    return FALSE;
}

gboolean deadline_check(GSource* source) {
    const auto& deadline = *reinterpret_cast<DeadlineSource*>(source)->deadline;
    return deadline && std::chrono::steady_clock::now() >= *deadline;
}

gboolean deadline_dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }

GSourceFuncs g_deadline_funcs = {deadline_prepare, deadline_check, deadline_dispatch, nullptr, nullptr, nullptr};


}  // namespace

class EventLoop::Impl final : public ActiveLoop {
public:
    explicit Impl(std::shared_ptr<XConnection> x) : m_x(std::move(x)), m_shared(std::make_shared<LoopShared>()) {
        m_shared->context = g_main_context_ref(g_main_context_default());
    }

    ~Impl() override { close(); }

    Result<std::shared_ptr<OverlayWindow>> create_window(const WindowAttributes& attributes) override {
        auto window = zuvano::create_window(m_x, attributes);
        if (window) m_windows[window.value()->xid()] = window.value();
        return window;
    }

    void wake_at(Instant deadline) override { m_deadline = deadline; }
    void exit() override { m_exit = true; }
    const std::shared_ptr<XConnection>& connection() const override { return m_x; }

    EventLoopProxy proxy() const { return EventLoopProxy(m_shared); }

    void run(Handler handler) {
        if (m_ran) return;
        m_ran = true;
        m_handler = std::move(handler);
        GMainContext* context = m_shared->context;
        Display* display = m_x->display();

        // Both wake-up sources rank below GTK's event handling and redrawing
        // (the menu), which the context would otherwise never get to while
        // frames keep the X connection busy: a ready source of higher
        // priority holds back every lower one.
        glib::Source x_source(g_unix_fd_source_new(ConnectionNumber(display), G_IO_IN));
        g_source_set_callback(x_source.get(), keep_source, nullptr, nullptr);
        g_source_set_priority(x_source.get(), kWakePriority);
        g_source_attach(x_source.get(), context);
        glib::Source timer(g_source_new(&g_deadline_funcs, sizeof(DeadlineSource)));
        reinterpret_cast<DeadlineSource*>(timer.get())->deadline = &m_deadline;
        g_source_set_priority(timer.get(), kWakePriority);
        g_source_attach(timer.get(), context);

        // Adding the sources signalled the context once; take that wake-up
        // now, so the first sleep lasts until something really happens.
        g_main_context_iteration(context, FALSE);

        m_handler(Resumed{}, *this);
        while (!m_exit) {
            pump();
            if (m_exit) break;
            // Events read or posted while the handler ran are handled before sleeping.
            if (XPending(display) > 0 || has_posted()) continue;
            g_main_context_iteration(context, TRUE);
        }
        XFlush(display);
        close();
        m_handler = nullptr;
    }

private:
    void pump() {
        if (m_deadline && std::chrono::steady_clock::now() >= *m_deadline) m_deadline.reset();
        Display* display = m_x->display();
        while (!m_exit && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            m_x->dispatch(event);
            window_event(event);
        }
        std::deque<UserEvent> posted;
        {
            std::lock_guard lock(m_shared->mutex);
            posted.swap(m_shared->queue);
        }
        for (auto& event : posted) {
            if (m_exit) return;
            m_handler(std::move(event), *this);
        }
        if (!m_exit) m_handler(AboutToWait{}, *this);
    }

    void window_event(const XEvent& event) {
        const auto found = m_windows.find(event.xany.window);
        if (found == m_windows.end()) return;
        auto window = found->second.lock();
        if (!window || event.type == DestroyNotify) {
            m_windows.erase(found);
            return;
        }
        if (event.type == ConfigureNotify) {
            const auto& c = event.xconfigure;
            if (c.width == window->width() && c.height == window->height()) return;
            window->set_size(c.width, c.height);
            m_handler(WindowEvent{window->id(), WindowEventKind::Resized}, *this);
        } else if (event.type == ClientMessage &&
                   event.xclient.message_type == m_x->atom("WM_PROTOCOLS") &&
                   static_cast<unsigned long>(event.xclient.data.l[0]) == m_x->atom("WM_DELETE_WINDOW")) {
            m_handler(WindowEvent{window->id(), WindowEventKind::CloseRequested}, *this);
        }
    }

    bool has_posted() {
        std::lock_guard lock(m_shared->mutex);
        return !m_shared->queue.empty();
    }

    void close() {
        std::lock_guard lock(m_shared->mutex);
        m_shared->closed = true;
        m_shared->queue.clear();
    }

    std::shared_ptr<XConnection> m_x;
    std::shared_ptr<LoopShared> m_shared;
    Handler m_handler;
    std::map<unsigned long, std::weak_ptr<OverlayWindow>> m_windows;
    std::optional<Instant> m_deadline;
    bool m_exit = false;
    bool m_ran = false;
};

Result<EventLoop> EventLoop::create() { return create(XConnection::open()); }

Result<EventLoop> EventLoop::create(Result<std::shared_ptr<XConnection>> x) {
    return EventLoop(std::make_unique<Impl>(ZUVANO_TRY(std::move(x))));
}

EventLoop::EventLoop(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
EventLoop::~EventLoop() = default;
EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;

EventLoopProxy EventLoop::proxy() const { return m_impl->proxy(); }
const std::shared_ptr<XConnection>& EventLoop::connection() const { return m_impl->connection(); }
void EventLoop::run(Handler handler) { m_impl->run(std::move(handler)); }

}  // namespace zuvano
