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

namespace zuvano::x11 {

// Data Xlib allocated for the caller (property values, lists).
struct XFreeData {
    void operator()(void* data) const { XFree(data); }
};
template <class T>
using Data = std::unique_ptr<T, XFreeData>;

struct ModifierMapFree {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};
using ModifierMap = std::unique_ptr<XModifierKeymap, ModifierMapFree>;

struct MonitorsFree {
    void operator()(XRRMonitorInfo* monitors) const { XRRFreeMonitors(monitors); }
};
using Monitors = std::unique_ptr<XRRMonitorInfo, MonitorsFree>;

struct ScreenResourcesFree {
    void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
using ScreenResources = std::unique_ptr<XRRScreenResources, ScreenResourcesFree>;

struct OutputInfoFree {
    void operator()(XRROutputInfo* output) const { XRRFreeOutputInfo(output); }
};
using OutputInfo = std::unique_ptr<XRROutputInfo, OutputInfoFree>;

// A client-side image with the pixel block it owns (freed with it).
struct ImageFree {
    void operator()(XImage* image) const { XDestroyImage(image); }
};
using Image = std::unique_ptr<XImage, ImageFree>;

// A graphics context, freed on the display it was made on.
struct GcFree {
    Display* display = nullptr;
    void operator()(GC gc) const { XFreeGC(display, gc); }
};
using Gc = std::unique_ptr<std::remove_pointer_t<GC>, GcFree>;

}  // namespace zuvano::x11
