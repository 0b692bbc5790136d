#include "menu/gtk_support.hpp"

#include <cstdlib>
#include <optional>
#include <string>

#include "log.hpp"
#include "platform/session_bus.hpp"

namespace zuvano::gtk {

namespace {

constexpr log::Logger kLog{"zuvano_app::tray"};

// A bus on the same machine answers its greeting within milliseconds.
constexpr std::chrono::milliseconds kBusAnswerTime{2000};

// What the start found; written once, before GTK runs.
bool g_bus_silent = false;

// Asks whether the session bus answers, for the panel item; a silent one
// gets one line saying so. GTK starts the same way whatever the answer, its
// accessibility bridge off (prepare_environment), and nothing is asked when
// there is no bus.
bool start_gtk() {
    const std::optional<std::string> address = session_bus_address();
    g_bus_silent = address && !bus_answers(*address, kBusAnswerTime);
    if (g_bus_silent) {
        kLog.warn("o barramento de sessão não responde; o GTK arranca sem a ponte de acessibilidade");
    }
    return gtk_init_check(nullptr, nullptr);
}

}  // namespace

void prepare_environment() { ::setenv("NO_AT_BRIDGE", "1", 1); }

Result<void> start() {
    static const bool started = [] {
        // GTK would switch the process to the user's locale, changing how the
        // C library reads and writes numbers (the preferences file among them).
        gtk_disable_setlocale();
        return start_gtk();
    }();
    if (!started) return make_error("o GTK não conseguiu abrir o ecrã");
    return {};
}

bool session_bus_silent() { return g_bus_silent; }

}  // namespace zuvano::gtk
