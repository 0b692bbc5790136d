#include "menu/gtk_support.hpp"

// Before the X headers, whose macros (Always, Never, None) clash with names here.
#include "log.hpp"

#include <gdk/gdkx.h>

#include <optional>
#include <string>

#include "platform/x11_connection.hpp"
#include "startup.hpp"

namespace zuvano::gtk {

namespace {

constexpr log::Logger kLog{"zuvano_app::tray"};

// The launcher's startup notice, whose id the start took out of the
// environment (startup.hpp): GTK gets it on its display (with it the time of
// the launch, which focus stealing prevention goes by) and tells the
// launcher at once that the start is complete. GTK would do so when the
// program maps a window of its own, which it never does at start (its
// overlays are not GTK's), so the launcher would otherwise wait for its own
// time-out. GTK takes only an id in UTF-8, as it did from the environment.
void complete_startup_notice() {
    const std::optional<std::string>& id = startup::startup_id();
    GdkDisplay* display = gdk_display_get_default();
    if (!id || !GDK_IS_X11_DISPLAY(display) || !g_utf8_validate(id->c_str(), -1, nullptr)) return;
    gdk_x11_display_set_startup_notification_id(display, id->c_str());
    gdk_notify_startup_complete();
}

// GTK starts the way the start-up set it up (startup.hpp); a silent bus gets
// one line saying so, now that the log is there.
bool start_gtk() {
    if (startup::session_bus_silent()) {
        kLog.warn("o barramento de sessão não responde; o GTK arranca sem a ponte de acessibilidade");
    }
    if (!gtk_init_check(nullptr, nullptr)) return false;
    complete_startup_notice();
    return true;
}

}  // namespace

Result<void> start() {
    static const bool started = [] {
        // GTK would switch the process to the user's locale, changing how the
        // C library reads and writes numbers (the preferences file among them).
        gtk_disable_setlocale();
        const bool opened = start_gtk();
        // GTK's display came with GTK's own X handlers: a lost server must
        // still end the program with status 0 and its log line.
        if (opened) reclaim_x_handlers();
        return opened;
    }();
    if (!started) return make_error("o GTK não conseguiu abrir o ecrã");
    return {};
}

}  // namespace zuvano::gtk
