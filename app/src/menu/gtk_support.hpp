// GTK and GObject plumbing for the menu and the dialogs: one owner per
// GObject reference, and GTK's one-time start on the process's display.
//
// GTK's accessibility bridge would wait for good, while GTK starts, on a
// session bus that accepts connections and then stays silent. Whether the
// bus answers can only be known by asking it (platform/session_bus.hpp),
// which takes up to two seconds, and the variable that keeps the bridge off
// (NO_AT_BRIDGE=1) can only be set before any thread runs
// (platform/start_environment.hpp), long before GTK starts. So the program
// always starts GTK without the bridge: `prepare_environment` sets the
// variable at the first moment of `main`, after the environment was kept,
// and the programs the program starts (the browser, an updated copy) still
// get the user's own value or its absence.
//
// The start still asks whether the bus answers, for the panel item: on a
// silent bus it goes straight to the tray.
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

// Sets NO_AT_BRIDGE=1 in the process's environment for GTK's start (see
// above). Only before any thread other than the main one runs.
void prepare_environment();

// Starts GTK on the display once per process. Error when it cannot open it.
// On a silent session bus it returns only when `prepare_environment` ran
// before.
Result<void> start();

// True when the start found a session bus named that did not answer (the
// panel item then goes straight to the tray, menu/status_item.hpp); false
// before the start and when the bus answered or none was named.
bool session_bus_silent();

}  // namespace zuvano::gtk
