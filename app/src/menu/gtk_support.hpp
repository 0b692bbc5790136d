// GTK and GObject plumbing for the menu and the dialogs: one owner per
// GObject reference, and GTK's one-time start on the process's display.
#pragma once

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "result.hpp"

namespace zuvano::gtk {

// Owns one reference to a GObject (or a widget, which is also destroyed, so
// toplevels such as menus and dialogs let go of their windows). `sink` takes
// over a freshly made widget's floating reference.
template <class T, bool Destroy>
class Ref {
public:
    Ref() = default;
    ~Ref() { reset(); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& other) noexcept : m_raw(std::exchange(other.m_raw, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            reset();
            m_raw = std::exchange(other.m_raw, nullptr);
        }
        return *this;
    }

    // Takes over a full reference the library returned (may be null).
    static Ref adopt(T* raw) {
        Ref r;
        r.m_raw = raw;
        return r;
    }
    // Takes over a floating reference (or adds one to a non-floating object).
    static Ref sink(T* raw) {
        if (raw) g_object_ref_sink(raw);
        return adopt(raw);
    }

    T* get() const { return m_raw; }
    explicit operator bool() const { return m_raw != nullptr; }

    void reset() {
        if (!m_raw) return;
        T* raw = std::exchange(m_raw, nullptr);
        if constexpr (Destroy) gtk_widget_destroy(GTK_WIDGET(raw));
        g_object_unref(raw);
    }

private:
    T* m_raw = nullptr;
};

using Widget = Ref<GtkWidget, true>;
template <class T>
using Object = Ref<T, false>;

// Owns a GError.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Starts GTK on the display once per process. Error when it cannot open it.
Result<void> start();

}  // namespace zuvano::gtk
