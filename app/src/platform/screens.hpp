// Screens on X11: RandR's monitors (the primary first) with their output
// names, the panels' struts that shrink them, and the effects' scale from
// Xft.dpi. Reads only; the Dock and the visible area are rules.hpp's.
#pragma once

#include <string>
#include <vector>

#include "platform/client_scan.hpp"
#include "platform/rules.hpp"

struct _XDisplay;

namespace zuvano {

struct XScreen {
    GRect frame;  // root coordinates
    std::string name;
    bool primary = false;
};

struct ScreenScan {
    std::vector<XScreen> screens;  // never empty
    unsigned root_w = 0, root_h = 0;
};

// RandR monitors, the primary first; without any, the whole root window.
ScreenScan read_screens(_XDisplay* display, unsigned long root);

// The struts of the panels among the clients.
std::vector<Strut> panel_struts(const std::vector<Client>& clients);

// The effects' scale from the resources as they are now, not as they were
// when the connection opened (1.0 without an Xft.dpi).
double read_effect_scale(_XDisplay* display, unsigned long root);

}  // namespace zuvano
