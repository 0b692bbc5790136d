// Which window manager runs, as the EWMH conventions tell: the root's
// _NET_SUPPORTING_WM_CHECK names a window of the window manager's, which
// carries the same property naming itself and the manager's _NET_WM_NAME.
//
// A window manager that was killed leaves its root properties behind (the
// check, the client and stacking lists) and the frame extents on the windows
// it managed, but its check window goes with it; so the lists and the extents
// are trusted only while the check window exists and names itself.
#pragma once

#include <string>

namespace zuvano {

class XConnection;

// The live check window, 0 when no window manager runs.
unsigned long live_window_manager(XConnection& x);

// The running window manager's name ("Openbox", "GNOME Shell", "KWin"),
// empty when none runs or it gives no name.
std::string window_manager_name(XConnection& x);

}  // namespace zuvano
