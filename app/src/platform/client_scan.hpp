// The scan of other programs' top-level windows on X11: the window
// manager's stacking list (or, with no window manager, the root window's
// children), each window's facts for the window filter and, when asked, its
// strut. One round trip per scan. It decides nothing: rules.hpp classifies.
#pragma once

#include <optional>
#include <set>
#include <vector>

#include "platform/rules.hpp"
#include "platform/x11_connection.hpp"

namespace zuvano {

// One top-level window as a scan saw it (root coordinates).
struct Client {
    unsigned long xid = 0;
    WindowFacts facts;
    std::optional<Strut> strut;
};

// Top first. Windows of the process `own_pid`, the `own_windows` and those
// made through `x` are marked as its own.
std::vector<Client> scan_clients(XConnection& x, bool with_struts, long own_pid,
                                 const std::set<unsigned long>& own_windows);

}  // namespace zuvano
