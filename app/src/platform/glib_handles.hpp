// One owner per GLib and GObject handle: references to objects and variants,
// errors, string arrays, sources (taken off their context, or only
// referenced) and the ids of sources on the default main context. Each
// releases what it owns once, when it goes; none adds a reference.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <utility>

#include "owned.hpp"

namespace zuvano::glib {

// Owns one reference to a GObject.
template <class T>
using Object = Owned<T, g_object_unref>;

// Owns one reference to a GVariant.
using Variant = Owned<GVariant, g_variant_unref>;

// Owns a GVariantIter made by g_variant_get's "a..." forms.
using VariantIter = Owned<GVariantIter, g_variant_iter_free>;

// Owns a GError.
using ErrorPtr = Owned<GError, g_error_free>;

// Owns a NULL-terminated array of strings and the strings in it.
using Strv = Owned<gchar*, g_strfreev>;

// Takes a source off its context and drops the reference to it.
inline void destroy_source(GSource* source) {
    g_source_destroy(source);
    g_source_unref(source);
}
using Source = Owned<GSource, destroy_source>;

// Owns one reference to a source and leaves it on its context.
using SourceRef = Owned<GSource, g_source_unref>;

// Owns the id of a source on the default context (g_timeout_add,
// g_unix_signal_add): removed when replaced or when the owner goes. A source
// that ends itself (returns G_SOURCE_REMOVE) is `forget`-ten first.
class SourceId {
public:
    SourceId() = default;
    explicit SourceId(guint id) : m_id(id) {}
    ~SourceId() { reset(); }
    SourceId(SourceId&& other) noexcept : m_id(std::exchange(other.m_id, 0)) {}
    SourceId& operator=(SourceId&& other) noexcept {
        if (this != &other) {
            reset();
            m_id = std::exchange(other.m_id, 0);
        }
        return *this;
    }
    SourceId(const SourceId&) = delete;
    SourceId& operator=(const SourceId&) = delete;

    explicit operator bool() const { return m_id != 0; }
    void reset() {
        if (m_id) g_source_remove(std::exchange(m_id, 0));
    }
    void forget() { m_id = 0; }

private:
    guint m_id = 0;
};

}  // namespace zuvano::glib
