/*
 * Reads what the X server reports about its screens, the panels' reserved edges and the effects'
 * scale, and turns it into plain values. `read_screens` takes each active RandR monitor with the
 * name of its first output, falls back to the whole root window when there is none, and puts
 * primaries first. `panel_struts` keeps the struts of Dock clients only. `read_effect_scale` reads
 * the root's resource string afresh on each call.
 */
#include "platform/screens.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>

#include "platform/x11_handles.hpp"

namespace zuvano {

ScreenScan read_screens(Display* display, Window root) {
    ScreenScan scan;
    std::vector<XScreen>& screens = scan.screens;
    int count = 0;
    // True asks RandR for the active monitors only; `count` receives how many came back.
    const x11::Monitors infos(XRRGetMonitors(display, root, True, &count));
    // Screen resources are only needed to look up output names, so they are not fetched when there
    // are no monitors.
    const x11::ScreenResources resources(count > 0 ? XRRGetScreenResourcesCurrent(display, root) : nullptr);
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = infos.get()[i];
        XScreen s;
        s.frame = {double(m.x), double(m.y), double(m.width), double(m.height)};
        s.primary = m.primary;
        if (m.noutput > 0 && resources) {
            // Only the monitor's first output gives the name, even when it spans several.
            const x11::OutputInfo output(XRRGetOutputInfo(display, resources.get(), m.outputs[0]));
            if (output && output->nameLen > 0) s.name.assign(output->name, static_cast<std::size_t>(output->nameLen));
        }
        if (s.name.empty()) s.name = screen_name_fallback(s.frame);
        screens.push_back(std::move(s));
    }
    Window ignored_root;
    int ignored_xy;
    unsigned& root_w = scan.root_w;
    unsigned& root_h = scan.root_h;
    unsigned ignored;
    // Only the root's width and height are kept in `scan`; the other results are discarded.
    XGetGeometry(display, root, &ignored_root, &ignored_xy, &ignored_xy, &root_w, &root_h, &ignored, &ignored);
    if (screens.empty()) {
        // No RandR monitors: the whole root window is one screen.
        const GRect frame{0, 0, double(root_w), double(root_h)};
        screens.push_back({frame, screen_name_fallback(frame), true});
    }
    // A stable partition keeps RandR's order within the primaries and within the rest.
    std::stable_partition(screens.begin(), screens.end(), [](const XScreen& s) { return s.primary; });
    return scan;
}

std::vector<Strut> panel_struts(const std::vector<Client>& clients) {
    std::vector<Strut> struts;
    for (const Client& client : clients) {
        if (client.strut && classify_window(client.facts) == WindowVerdict::Dock) struts.push_back(*client.strut);
    }
    return struts;
}

double read_effect_scale(Display* display, Window root) {
    double effect_scale = 1.0;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* raw = nullptr;
    // The length is counted in 32-bit units, so up to 4 MiB of the resource string is read;
    // `items` is its length in bytes.
    const int status = XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING,
                                          &type, &format, &items, &after, &raw);
    const x11::Data<unsigned char> data(raw);
    if (status == Success && data) {
        effect_scale = xft_dpi_scale({reinterpret_cast<const char*>(data.get()), items});
    }
    return effect_scale;
}

}  // namespace zuvano
