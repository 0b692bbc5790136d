// The panel item and its menu: the only visible control of the program.
//
// The menu is built once, from the catalogues and the preferences, and kept
// as data (menu_model.hpp); `sync` recomputes texts and marks from the state
// the core gathers for it and the view mirrors them. One update entry is
// inserted just above Quit the first time a sync sees an available version,
// and taken out again by a sync that offers none (a version this copy
// installed but could not start is offered no more); a later offer inserts
// it anew. An offer of the other kind (to download what can no longer be
// installed, or the reverse) replaces the entry shown, in its place. Main
// thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "menu/menu_model.hpp"
#include "menu/menu_view.hpp"
#include "result.hpp"

namespace zuvano {

class Tray {
public:
    // Builds the menu tree and has the view make it, then the panel item
    // with the icon and the tooltip. Error: the view's text when the menu
    // cannot be made; nothing of the tray is left. A panel item that cannot
    // be made is logged, and the tray stays for the hotkey.
    static Result<std::unique_ptr<Tray>> build(const I18n& i18n, const Prefs& prefs, std::optional<bool> autostart,
                                               const std::string& auto_text, std::unique_ptr<MenuView> view);

    // The icon's 36 × 36 alpha mask.
    static IconImage icon_image() { return icon_mask(); }
    // Brings texts and marks in line with the state, shows its update entry
    // the first time the state offers a version and takes it out once the
    // state offers none.
    void sync(const I18n& i18n, const MenuState& state);

    void set_special_label(const I18n& i18n, EffectKind kind);
    void set_chosen(MenuView::Chosen chosen) { m_view->set_chosen(std::move(chosen)); }
    NativeMenu* native_menu() { return m_view->native_menu(); }

    // The update entry not in the menu, with the text its last sync gave it;
    // nothing shows it, so this is the only way to look at it.
    const MenuEntry& hidden_update_entry() const {
        return m_update_inserted && m_tree_has_install ? m_update_download : m_update_install;
    }

private:
    Tray(MenuTree tree, std::unique_ptr<MenuView> view) : m_tree(std::move(tree)), m_view(std::move(view)) {}
    void show_update(const I18n& i18n, const std::string& version, bool installable);
    void withdraw_update();

    MenuTree m_tree;
    std::unique_ptr<MenuView> m_view;
    MenuEntry m_update_install;
    MenuEntry m_update_download;
    bool m_update_inserted = false;
    bool m_tree_has_install = false;  // which of the two was inserted
};

}  // namespace zuvano
