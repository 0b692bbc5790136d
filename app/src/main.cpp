// Zuvano App: seasonal scenery over the desktop, one transparent click-through
// overlay per screen. No command line; exits 0 after a normal quit and 1 when
// the event loop cannot be made (no X display, for instance).
#include <glib-unix.h>

#include <csignal>
#include <cstdio>

#include "app/app.hpp"
#include "log.hpp"
#include "platform/event_loop.hpp"
#include "version.hpp"

namespace {

constexpr zuvano::log::Logger kLog{"zuvano_app"};

// SIGINT and SIGTERM quit the program the way the menu's quit does: through
// the loop, on the main thread, so nothing is left half done.
gboolean on_quit_signal(gpointer data) {
    const auto* proxy = static_cast<const zuvano::EventLoopProxy*>(data);
    proxy->post(zuvano::UserEvent{zuvano::UserEvent::Menu{"quit"}});
    return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
    using namespace zuvano;

    log::init(log::setup_from_environment());
    kLog.info("Zuvano App {}", kCurrentVersion);

    auto loop = EventLoop::create();
    if (!loop) {
        kLog.error("não foi possível iniciar o ciclo de eventos: {}", loop.error());
        return 1;
    }

    const EventLoopProxy proxy = loop->proxy();
    const guint sigint = g_unix_signal_add(SIGINT, on_quit_signal, const_cast<EventLoopProxy*>(&proxy));
    const guint sigterm = g_unix_signal_add(SIGTERM, on_quit_signal, const_cast<EventLoopProxy*>(&proxy));

    std::unique_ptr<App> app =
        App::from_system([proxy](UserEvent event) { return proxy.post(std::move(event)); }, loop->connection());
    {
        EventLoop running = std::move(loop).value();
        running.run([&app](LoopEvent&& event, ActiveLoop& active) { app->handle_event(std::move(event), active); });
    }
    // The handler and the loop are gone; the App goes next, field by field.
    // Its windows keep the X connection they need.
    app.reset();

    g_source_remove(sigint);
    g_source_remove(sigterm);
    return 0;
}
