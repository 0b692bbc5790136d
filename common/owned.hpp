// One owner per C handle that its library frees with one call: a
// std::unique_ptr whose deleter calls that function, so a handle's owner is
// named in one line beside its release:
//     using Variant = Owned<GVariant, g_variant_unref>;
//
// The handle is passed to the release function as a call would pass it, so a
// function taking void* (XFree) or gpointer (g_object_unref) serves handles
// of every type. A C library function that is a macro, or a release of more
// than one step, is named by a small inline function that does the work; the
// C runtime's own free() likewise, since a standard library function's
// address is not to be taken. A release that also needs what the handle was
// made on (a display, a connection) keeps that beside the pointer:
// `CallReleaseOn`.
#pragma once

#include <memory>

namespace zuvano {

template <auto Release>
struct CallRelease {
    template <class T>
    void operator()(T* handle) const {
        Release(handle);
    }
};

template <class T, auto Release>
using Owned = std::unique_ptr<T, CallRelease<Release>>;

// Calls `Release(context, handle)`; the context is given with the handle when
// the owner is made: `Owner(handle, Deleter{display})`.
template <auto Release, class Context>
struct CallReleaseOn {
    Context context{};
    template <class T>
    void operator()(T* handle) const {
        Release(context, handle);
    }
};

}  // namespace zuvano
