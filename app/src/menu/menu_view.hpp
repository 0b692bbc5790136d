// What shows the menu on screen: the menu toolkit's entries and the panel
// item that opens them. The `Tray` keeps the menu as data and hands it here;
// a view only mirrors that data and reports chosen entries. Variants: the
// GTK view with its status item (gtk_menu.hpp), and test views.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "menu/menu_model.hpp"
#include "platform/platform.hpp"
#include "result.hpp"

namespace zuvano {

class MenuView {
public:
    // Called on the main thread with the id of an entry the user chose.
    using Chosen = std::function<void(const std::string& id)>;

    virtual ~MenuView() = default;

    // Makes the entries, submenus and root menu of the tree. Error: the
    // first failing component's text.
    virtual Result<void> build(const MenuTree& tree) = 0;
    // Makes the panel item that opens the built menu, with the icon (only
    // its alpha counts) and the tooltip. Error: the item's text; the menu
    // stays usable without it.
    virtual Result<void> show_item(const IconImage& icon, const std::string& tooltip) = 0;
    // Sets every entry's text, check mark and enabled flag from the tree,
    // which has the shape built (plus inserted entries). Never reports a
    // chosen entry.
    virtual void mirror(const MenuTree& tree) = 0;
    // Adds one plain entry to the root menu at the index (counted from 0).
    virtual Result<void> insert(const MenuEntry& entry, std::size_t index) = 0;
    // Takes the plain entry at the index out of the root menu again.
    virtual Result<void> remove(std::size_t index) = 0;
    virtual void set_chosen(Chosen chosen) = 0;
    // The root menu, for the pop-up at the pointer.
    virtual NativeMenu* native_menu() = 0;
};

}  // namespace zuvano
