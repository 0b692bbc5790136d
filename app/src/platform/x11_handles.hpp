// One owner per Xlib-allocated block: data Xlib hands back for XFree, the
// modifier map, and RandR's monitor, screen-resource and output records. Each
// frees what it owns once, when it goes. (XCB replies: xcb_reply.hpp.)
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <memory>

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

}  // namespace zuvano::x11
