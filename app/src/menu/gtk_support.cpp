#include "menu/gtk_support.hpp"

#include "log.hpp"
#include "platform/session_bus.hpp"

namespace zuvano::gtk {

namespace {

constexpr log::Logger kLog{"zuvano_app::tray"};

// A bus on the same machine answers its greeting within milliseconds.
constexpr std::chrono::milliseconds kBusAnswerTime{2000};

// GTK's accessibility bridge waits on the session bus, with no time-out,
// while GTK starts: a bus that accepts connections and then stays silent
// would keep the program from ever getting its menu. Such a bus keeps the
// bridge off instead (NO_AT_BRIDGE, which the bridge reads), with one line
// saying why; the bridge stays on whenever the bus answers, and nothing is
// asked when it is already switched off or there is no bus to wait for.
void keep_bridge_off_a_silent_bus() {
    const gchar* off = g_getenv("NO_AT_BRIDGE");
    if (off && g_ascii_strtod(off, nullptr) == 1.0) return;
    const std::optional<std::string> address = session_bus_address();
    if (!address || bus_answers(*address, kBusAnswerTime)) return;
    kLog.warn("o barramento de sessão não responde; o GTK arranca sem a ponte de acessibilidade");
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
}

}  // namespace

Result<void> start() {
    static const bool started = [] {
        // GTK would switch the process to the user's locale, changing how the
        // C library reads and writes numbers (the preferences file among them).
        gtk_disable_setlocale();
        keep_bridge_off_a_silent_bus();
        return gtk_init_check(nullptr, nullptr);
    }();
    if (!started) return make_error("o GTK não conseguiu abrir o ecrã");
    return {};
}

}  // namespace zuvano::gtk
