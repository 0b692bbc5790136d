#include "menu/gtk_support.hpp"

namespace zuvano::gtk {

Result<void> start() {
    // GTK would switch the process to the user's locale, changing how the
    // C library reads and writes numbers (the preferences file among them).
    static const bool started = [] {
        gtk_disable_setlocale();
        return gtk_init_check(nullptr, nullptr);
    }();
    if (!started) return make_error("o GTK não conseguiu abrir o ecrã");
    return {};
}

}  // namespace zuvano::gtk
