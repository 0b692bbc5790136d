// GTK and GObject plumbing for the menu and the dialogs: one owner per
// GObject reference, and GTK's one-time start on the process's display.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "result.hpp"

namespace zuvano::gtk {

// Owns one reference to a GObject.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// Owns a widget that is also destroyed, so toplevels such as menus and
// dialogs let go of their windows.
struct WidgetRelease {
    void operator()(GtkWidget* widget) const {
        gtk_widget_destroy(widget);
        g_object_unref(widget);
    }
};
using Widget = std::unique_ptr<GtkWidget, WidgetRelease>;

// A freshly made widget's floating reference made a full one, for an owner.
template <class T>
T* sink(T* raw) {
    if (raw) g_object_ref_sink(raw);
    return raw;
}

// Owns a GError.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Starts GTK on the display once per process. Error when it cannot open it.
Result<void> start();

}  // namespace zuvano::gtk
