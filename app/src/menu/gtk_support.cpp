#include "menu/gtk_support.hpp"

#include "log.hpp"
#include "startup.hpp"

namespace zuvano::gtk {

namespace {

constexpr log::Logger kLog{"zuvano_app::tray"};

// GTK starts the way the start-up set it up (startup.hpp); a silent bus gets
// one line saying so, now that the log is there.
bool start_gtk() {
    if (startup::session_bus_silent()) {
        kLog.warn("o barramento de sessão não responde; o GTK arranca sem a ponte de acessibilidade");
    }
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

}  // namespace zuvano::gtk
