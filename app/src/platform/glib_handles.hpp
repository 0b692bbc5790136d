// One owner per GLib and GObject handle: references to objects and variants,
// errors, string arrays, sources and the ids of sources on the default main
// context. Each releases what it owns once, when it goes; none adds a
// reference.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace zuvano::glib {

// Owns one reference to a GObject.
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Object = std::unique_ptr<T, ObjectUnref>;

// Owns one reference to a GVariant.
struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// Owns a GVariantIter made by g_variant_get's "a..." forms.
struct VariantIterFree {
    void operator()(GVariantIter* iter) const { g_variant_iter_free(iter); }
};
using VariantIter = std::unique_ptr<GVariantIter, VariantIterFree>;

// Owns a GError.
struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

// Owns a NULL-terminated array of strings and the strings in it.
struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};
using Strv = std::unique_ptr<gchar*, StrvFree>;

// Owns a source: destroyed (taken off its context) and its reference dropped.
struct SourceDestroy {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
using Source = std::unique_ptr<GSource, SourceDestroy>;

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
