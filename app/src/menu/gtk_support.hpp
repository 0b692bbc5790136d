// GTK and GObject plumbing for the menu and the dialogs: one owner per
// GObject reference, and GTK's one-time start on the process's display.
//
// GTK's accessibility bridge (what lets a screen reader read the menu)
// would wait for good, while GTK starts, on a session bus that accepts
// connections and then stays silent. Whether the bus answers can only be
// known by asking it (platform/session_bus.hpp), which takes up to two
// seconds there, and the variable that keeps the bridge off
// (NO_AT_BRIDGE=1) can only be set before any thread runs
// (platform/start_environment.hpp), long before GTK starts. So
// `prepare_environment` asks at the first moment of `main`, in a child
// process of its own (GLib's bus code starts threads, which this process
// must not have yet), and sets the variable only when the bus stays silent:
// where it answers, the bridge works as the user set it. The programs the
// program starts (the browser, an updated copy) get the user's own value or
// its absence either way.
//
// The answer also serves the panel item: on a silent bus it goes straight to
// the tray.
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

// Asks the session bus named (if any) whether it answers, in a child
// process, and sets NO_AT_BRIDGE=1 in the process's environment only when it
// does not (see above); otherwise the environment is left as it was. Takes
// a few milliseconds on a working bus, up to a little over two seconds on a
// silent one. Only while no thread other than the main one runs: the child
// is forked from it.
void prepare_environment();

// Starts GTK on the display once per process, with the answer
// `prepare_environment` found (nothing is asked here). Error when it cannot
// open the display. On a silent session bus it returns only when
// `prepare_environment` ran before; without it the bus is taken to answer.
Result<void> start();

// True when `prepare_environment` found a session bus named that did not
// answer (the panel item then goes straight to the tray,
// menu/status_item.hpp); false before it ran and when the bus answered or
// none was named.
bool session_bus_silent();

}  // namespace zuvano::gtk
