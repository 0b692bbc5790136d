// One owner per Xlib-allocated block: data Xlib hands back for XFree, the
// modifier map, RandR's monitor, screen-resource and output records, client
// images and graphics contexts. Each frees what it owns once, when it goes.
// (XCB replies: xcb_reply.hpp.)
#pragma once

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

#include <memory>
#include <type_traits>

#include "owned.hpp"

namespace zuvano::x11 {

// Data Xlib allocated for the caller (property values, lists).
template <class T>
using Data = Owned<T, XFree>;

using ModifierMap = Owned<XModifierKeymap, XFreeModifiermap>;
using Monitors = Owned<XRRMonitorInfo, XRRFreeMonitors>;
using ScreenResources = Owned<XRRScreenResources, XRRFreeScreenResources>;
using OutputInfo = Owned<XRROutputInfo, XRRFreeOutputInfo>;

// A client-side image with the pixel block it owns (freed with it).
// XDestroyImage is a macro, hence the function.
inline void destroy_image(XImage* image) { XDestroyImage(image); }
using Image = Owned<XImage, destroy_image>;

// A graphics context, freed on the display it was made on:
// `Gc(XCreateGC(display, ...), GcFree{display})`.
using GcFree = CallReleaseOn<XFreeGC, Display*>;
using Gc = std::unique_ptr<std::remove_pointer_t<GC>, GcFree>;

}  // namespace zuvano::x11
