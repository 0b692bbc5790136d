#include "menu/gtk_support.hpp"

namespace zuvano::gtk {

Result<void> start() {
    static const bool started = gtk_init_check(nullptr, nullptr);
    if (!started) return make_error("o GTK não conseguiu abrir o ecrã");
    return {};
}

}  // namespace zuvano::gtk
