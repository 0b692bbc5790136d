#include "menu/gtk_support.hpp"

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

// NO_AT_BRIDGE=1 while it lives; then the variable as it was before, its
// value or its absence. The bridge reads the variable once, when GTK starts
// (and GTK never starts it again, nor loads it as a module), so setting it
// around the start is enough, and no child inherits it.
class BridgeOffForTheStart {
public:
    BridgeOffForTheStart() {
        if (const gchar* value = g_getenv(kName)) m_before = value;
        g_setenv(kName, "1", TRUE);
    }
    ~BridgeOffForTheStart() {
        if (m_before) {
            g_setenv(kName, m_before->c_str(), TRUE);
        } else {
            g_unsetenv(kName);
        }
    }
    BridgeOffForTheStart(const BridgeOffForTheStart&) = delete;
    BridgeOffForTheStart& operator=(const BridgeOffForTheStart&) = delete;

private:
    static constexpr const char* kName = "NO_AT_BRIDGE";
    std::optional<std::string> m_before;
};

// GTK's accessibility bridge waits on the session bus, with no time-out,
// while GTK starts: a bus that accepts connections and then stays silent
// would keep the program from ever getting its menu. Such a bus starts GTK
// with the bridge off, with one line saying why; the bridge stays on
// whenever the bus answers, and nothing is asked when there is no bus.
bool start_gtk() {
    const std::optional<std::string> address = session_bus_address();
    g_bus_silent = address && !bus_answers(*address, kBusAnswerTime);
    if (!g_bus_silent) return gtk_init_check(nullptr, nullptr);
    kLog.warn("o barramento de sessão não responde; o GTK arranca sem a ponte de acessibilidade");
    const BridgeOffForTheStart bridge_off;
    return gtk_init_check(nullptr, nullptr);
}

}  // namespace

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
