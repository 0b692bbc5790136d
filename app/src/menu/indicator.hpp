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
//
// Where the session bus does not answer, the indicator would wait on it (for
// good, or for the bus library's 25 s) before it falls back; `TrayIcon` is
// the same tray icon made at once, with no indicator and no bus.
//
// Handing the indicator its menu has the tray library's menu reader queue,
// for the menu and each submenu, an idle that hides and shows that menu again
// (for programs that fill their menus only when shown). The program's loop
// runs its frames ahead of idle work, so at a loaded start that idle comes
// seconds later: by then the menu may be open, and hiding an open menu takes
// away the window GTK's keyboard and pointer grab is on, so GTK closes it
// with no input. `set_indicator_menu` runs that queued work at once, while
// no menu can be open; the program's menus are whole from the start, so it
// changes nothing else.
#pragma once

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <string>

#include "platform/glib_handles.hpp"

namespace zuvano {

// A new indicator, as app_indicator_new_with_path makes one (a full
// reference for the caller).
AppIndicator* new_indicator(const char* id, const char* icon_name, AppIndicatorCategory category,
                            const char* icon_folder);

// Gives the indicator its menu (as app_indicator_set_menu does) and runs the
// work the menu reader queued on it before returning. Call it while the menu
// is not open.
void set_indicator_menu(AppIndicator* indicator, GtkMenu* menu);

// A tray icon shown with the named icon (found on the icon theme's search
// path) and the title, its X window named `id`, popping `menu` up beside
// itself on a click. Hidden and let go when it goes; it holds a reference to
// the menu meanwhile.
class TrayIcon {
public:
    TrayIcon(const char* id, const char* icon_name, const char* title, GtkMenu* menu);
    ~TrayIcon();
    TrayIcon(const TrayIcon&) = delete;
    TrayIcon& operator=(const TrayIcon&) = delete;

private:
    static void on_clicked(GtkStatusIcon* icon, gpointer self);
    static void on_menu_asked(GtkStatusIcon* icon, guint, guint, gpointer self);
    static void on_embedded(GtkStatusIcon* icon, GParamSpec*, gpointer self);

    std::string m_id;
    glib::Object<GtkMenu> m_menu;
    glib::Object<GtkStatusIcon> m_icon;
};

}  // namespace zuvano
