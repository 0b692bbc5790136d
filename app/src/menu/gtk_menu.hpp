// The menu on screen: GTK 3 menus (GtkMenu, GtkCheckMenuItem, separators,
// submenus) on the GLib main loop the program already runs, and the panel
// item that opens them (status_item.hpp).
//
// GTK reports a check mark set from code as if the user had chosen the
// entry, so every entry's handler is blocked while `mirror` sets marks:
// only the user's choices reach the chosen-entry callback.
//
// The root menu is popped up only with GTK's older call
// (gtk_menu_popup_for_device), never with the gtk_menu_popup_at_* family:
// the tray library pops the same menu up with the older call, and GTK keeps
// the place a newer call anchored the menu to and lets it win over the older
// call's position function, so after one pop-up at the pointer every click
// on the tray icon would open the menu at that old pointer place.
//
// A pop-up at the pointer needs the keyboard and pointer grabs, which X
// refuses while another client holds either (the hotkey's own key grab
// lasts until its key is let go): it is tried again until they are free,
// for at most 10 s, and then given up with a warning.
#pragma once

#include <gtk/gtk.h>

#include <memory>

#include "menu/menu_view.hpp"
#include "result.hpp"

namespace zuvano {

// Starts GTK on the display when needed. Error when GTK cannot open it.
Result<std::unique_ptr<MenuView>> make_gtk_menu_view();

// The same without the panel item: the menu alone (tests drive it).
Result<std::unique_ptr<MenuView>> make_gtk_menu_only();

// The GTK root menu behind a menu made here; null for any other.
GtkMenu* gtk_menu_of(NativeMenu* menu);

}  // namespace zuvano
