// Zuvano App: seasonal scenery over the desktop, one transparent click-through
// overlay per screen. No command line; exits 0 after a normal quit, after
// installing a staged update (the new copy then runs in its place), when
// another copy already runs on the display, when the X server goes away, or
// on SIGTERM, SIGINT or SIGHUP, and 1 when the event loop cannot be made (no
// X display, for instance).
#include <cstdio>

#include "app/app.hpp"
#include "log.hpp"
#include "platform/event_loop.hpp"
#include "platform/quit_signals.hpp"
#include "platform/single_instance.hpp"
#include "platform/standard_streams.hpp"
#include "update/install.hpp"
#include "version.hpp"

namespace {

constexpr zuvano::log::Logger kLog{"zuvano_app"};

}  // namespace

int main() {
    using namespace zuvano;

    // Before anything opens a file or a connection.
    ensure_standard_streams();
    // One copy per user and display: a second start only asks the running
    // one for its menu, and ends before the log is set up (which would empty
    // the running copy's log file).
    auto connection = XConnection::open();
    std::unique_ptr<InstanceLock> instance;
    if (connection) {
        instance = InstanceLock::claim(connection.value());
        if (!instance) return 0;
    }

    log::init(log::setup_from_environment());
    // A staged update is installed before anything else is built; the new
    // copy has then been started and this one ends here.
    if (apply_staged_update()) {
        return 0;
    }
    kLog.info("Zuvano App {}", kCurrentVersion);

    auto loop = EventLoop::create(std::move(connection));
    if (!loop) {
        kLog.error("não foi possível iniciar o ciclo de eventos: {}", loop.error());
        return 1;
    }

    const EventLoopProxy proxy = loop->proxy();
    // SIGTERM, SIGINT and SIGHUP quit the way the menu's Quit does: through
    // the loop, on the main thread, so nothing is left half done. They keep
    // working while the App is released below.
    const auto quit_signals =
        QuitSignals::install([proxy] { proxy.post(UserEvent{UserEvent::Menu{"quit"}}); });
    if (!quit_signals) kLog.warn("os sinais de término não foram instalados: {}", quit_signals.error());

    std::unique_ptr<App> app =
        App::from_system([proxy](UserEvent event) { return proxy.post(std::move(event)); }, loop->connection());
    {
        EventLoop running = std::move(loop).value();
        running.run([&app](LoopEvent&& event, ActiveLoop& active) { app->handle_event(std::move(event), active); });
    }
    // The handler and the loop are gone; the App goes next, field by field.
    // Its windows keep the X connection they need.
    app.reset();
    return 0;
}
