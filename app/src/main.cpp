// Zuvano App: seasonal scenery over the desktop, one transparent click-through
// overlay per screen. No command line; exits 0 after a normal quit, after
// installing a staged update (the new copy then runs in its place), when
// another copy already runs on the display, when the X server goes away, or
// on SIGTERM, SIGINT or SIGHUP (from the first steps of `main` on; one
// ignored at start stays ignored; one during the install of a staged update
// lets it end and then starts no new copy), and 1 when the event loop cannot
// be made (no X display, for instance).
#include <cstdio>
#include <filesystem>
#include <optional>

#include "app/app.hpp"
#include "log.hpp"
#include "platform/event_loop.hpp"
#include "platform/quit_signals.hpp"
#include "platform/single_instance.hpp"
#include "startup.hpp"
#include "update/install.hpp"
#include "version.hpp"

namespace {

constexpr zuvano::log::Logger kLog{"zuvano_app"};

}  // namespace

int main() {
    using namespace zuvano;

    // Before anything opens a file or a connection. The environment is
    // changed here alone, before any thread runs: the user's is kept for the
    // programs started later.
    startup::begin();
    // SIGTERM, SIGINT and SIGHUP are handled from here on, also when the
    // program was started with them blocked. They are held while GTK's
    // setting is worked out (the session bus asked, which must happen before
    // any thread runs, the handling's included), and one that comes
    // meanwhile reaches the handler once it is installed. One that comes
    // before the loop exists is kept: start-up ends at the next point where
    // nothing is half done, at the latest once the loop can take the quit,
    // and the forced end comes the grace time after the signal whatever the
    // start waits on (the X server, an output that takes nothing).
    const auto quit_signals = [] {
        const HeldQuitSignals held;
        startup::ask_session_bus(QuitSignals::kSignals);
        return QuitSignals::install();
    }();
    // The program's own path, read once and kept: the install and Open at
    // Login use it. An install (this copy's, or another copy's into the same
    // folder) moves the bundle this copy runs from away, after which the
    // system names a removed folder.
    const std::optional<std::filesystem::path> program = running_executable();
    const QuitAsked quit_received = [&quit_signals] {
        return quit_signals && quit_signals.value()->received().has_value();
    };
    const auto quit_asked = [&quit_signals] {
        const std::optional<int> signal = quit_signals ? quit_signals.value()->received() : std::nullopt;
        if (signal) kLog.info("sinal {}: a terminar", quit_signal_name(*signal));
        return signal.has_value();
    };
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
    if (!quit_signals) kLog.warn("os sinais de término não foram instalados: {}", quit_signals.error());
    if (quit_asked()) return 0;
    // A staged update is installed before anything else is built; the new
    // copy has then been started and this one ends here. A quit signal does
    // not cut the install short: the forced end waits for the step. It is
    // looked at once the new bundle is in place: the user wants the program
    // stopped, so no new copy is started, and this one ends here too. A new
    // copy that could not be started leaves this one running, to say so
    // once its menu is up.
    const StartUpStep step = [&program, &quit_received] {
        const ForcedEndWaits install_runs;
        return apply_staged_update(program, quit_received);
    }();
    if (quit_asked() || step.must_end()) return 0;
    kLog.info("Zuvano App {}", kCurrentVersion);

    auto loop = EventLoop::create(std::move(connection));
    if (!loop) {
        kLog.error("não foi possível iniciar o ciclo de eventos: {}", loop.error());
        return 1;
    }

    const EventLoopProxy proxy = loop->proxy();
    // From now on the quit signals quit the way the menu's Quit does: through
    // the loop, on the main thread, so nothing is left half done; one kept
    // so far does so at once. They keep working while the App is released
    // below.
    if (quit_signals) quit_signals.value()->on_quit([proxy] { proxy.post(UserEvent{UserEvent::Menu{"quit"}}); });

    std::unique_ptr<App> app = App::from_system([proxy](UserEvent event) { return proxy.post(std::move(event)); },
                                                loop->connection(), program, step.installed, quit_received);
    {
        EventLoop running = std::move(loop).value();
        running.run([&app](LoopEvent&& event, ActiveLoop& active) { app->handle_event(std::move(event), active); });
    }
    // The handler and the loop are gone; the App goes next, field by field.
    // Its windows keep the X connection they need.
    app.reset();
    return 0;
}
