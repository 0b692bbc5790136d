// GTK and GObject plumbing for the menu and the dialogs: one owner per
// GObject reference, and GTK's one-time start on the process's display, the
// way the start-up set the process up for it (startup.hpp). Nothing here
// sets or unsets a variable: GTK starts long after threads run. GTK's start
// takes the startup notice id out of the environment itself: it reads
// DESKTOP_STARTUP_ID and then calls unsetenv on it, there or not. The
// start-up took it out already, so that call finds no such variable and
// changes nothing; GTK gets the id the start-up kept (see `start`).
#pragma once

#include <gtk/gtk.h>

#include "owned.hpp"
#include "platform/glib_handles.hpp"
#include "result.hpp"

namespace zuvano::gtk {

// Owns one reference to a GObject.
template <class T>
using Object = glib::Object<T>;

// Owns a widget that is also destroyed, so toplevels such as menus and
// dialogs let go of their windows.
inline void destroy_widget(GtkWidget* widget) {
    gtk_widget_destroy(widget);
    g_object_unref(widget);
}
using Widget = Owned<GtkWidget, destroy_widget>;

// A freshly made widget's floating reference made a full one, for an owner.
template <class T>
T* sink(T* raw) {
    if (raw) g_object_ref_sink(raw);
    return raw;
}

using glib::ErrorPtr;

// Starts GTK on the display once per process, with the answer
// `startup::ask_session_bus` found (nothing is asked here); where the
// program was started with a startup notice id (`startup::startup_id`), the
// launcher is told at once that the start is complete. Error when it
// cannot open the display. On a silent session bus it returns only when
// `startup::ask_session_bus` ran before; without it the bus is taken to
// answer.
Result<void> start();

}  // namespace zuvano::gtk
