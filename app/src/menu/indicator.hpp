// The panel item's indicator object: the tray library's AppIndicator with a
// tray-icon fallback of its own, used where the panel has no StatusNotifier
// host. The library's own fallback names its GtkStatusIcon after making it;
// GTK can only name a made icon by replacing the icon's window, and a window
// replaced while the tray embeds it ends up mapped with its updates already
// thawed, so GDK reports a critical on every start. This one makes the icon
// once, shown, with the indicator's icon and title, and names the icon's X
// window directly (the same WM_CLASS the library's name gives), again
// whenever the tray embeds it anew. Otherwise it does what the library's
// does: it follows the indicator's icon and status and pops the indicator's
// menu up at the icon on a click. It does not forward scroll or
// middle-click events (the program uses neither).
#pragma once

#include <libayatana-appindicator/app-indicator.h>

namespace zuvano {

// A new indicator, as app_indicator_new_with_path makes one (a full
// reference for the caller).
AppIndicator* new_indicator(const char* id, const char* icon_name, AppIndicatorCategory category,
                            const char* icon_folder);

}  // namespace zuvano
