// GTK and GObject plumbing for the menu and the dialogs: one owner per
// GObject reference, and GTK's one-time start on the process's display.
//
// The start asks first whether the session bus answers
// (platform/session_bus.hpp): GTK's accessibility bridge would wait on a
// silent one for good. A silent bus keeps the bridge off for the start
// alone; the environment is left as the program found it, so the programs
// it starts (the browser, an updated copy) get the user's own.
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

// Starts GTK on the display once per process. Error when it cannot open it.
Result<void> start();

// True when the start found a session bus named that did not answer (the
// panel item then goes straight to the tray, menu/status_item.hpp); false
// before the start and when the bus answered or none was named.
bool session_bus_silent();

}  // namespace zuvano::gtk
