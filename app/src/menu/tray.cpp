#include "menu/tray.hpp"

#include <algorithm>

#include "log.hpp"

namespace zuvano {

namespace {
constexpr log::Logger kLog{"zuvano_app::tray"};
}

Result<std::unique_ptr<Tray>> Tray::build(const I18n& i18n, const Prefs& prefs, std::optional<bool> autostart,
                                          const std::string& auto_text, std::unique_ptr<MenuView> view) {
    MenuTree tree = build_menu_tree(i18n, prefs, autostart, auto_text);
    ZUVANO_TRY(view->build(tree));
    // Without the panel item the menu still opens with the hotkey and at a
    // second start.
    if (auto item = view->show_item(icon_image(), i18n.tr("tooltip")); !item) {
        kLog.error("não foi possível criar o ícone da barra: {}", item.error());
    }
    std::unique_ptr<Tray> tray(new Tray(std::move(tree), std::move(view)));
    tray->m_update_install = update_entry(i18n, "", true);
    tray->m_update_download = update_entry(i18n, "", false);
    tray->m_update_install.text.clear();
    tray->m_update_download.text.clear();
    return tray;
}

void Tray::set_special_label(const I18n& i18n, EffectKind kind) {
    label_special(m_tree, i18n, kind);
    m_view->mirror(m_tree);
}

void Tray::sync(const I18n& i18n, const MenuState& state) {
    apply_state(m_tree, i18n, state);
    if (state.update) {
        show_update(i18n, state.update->version, state.update->installable);
    } else {
        withdraw_update();
    }
    m_view->mirror(m_tree);
}

void Tray::withdraw_update() {
    if (!m_update_inserted) return;
    const auto shown = std::find_if(m_tree.begin(), m_tree.end(), [&](const MenuEntry& entry) {
        return entry.id == m_update_install.id || entry.id == m_update_download.id;
    });
    // Never shown (its insertion failed): nothing to take out.
    if (shown != m_tree.end()) {
        if (auto removed = m_view->remove(static_cast<std::size_t>(shown - m_tree.begin())); !removed) {
            // Still on screen, so still in the tree; the next sync tries again.
            kLog.warn("menu da atualização: {}", removed.error());
            return;
        }
        m_tree.erase(shown);
    }
    m_update_inserted = false;
}

void Tray::show_update(const I18n& i18n, const std::string& version, bool installable) {
    // An offer of the other kind (an install refused, the folder no longer
    // writable) replaces the entry shown, in its place: the menu never
    // offers an install that cannot be made.
    if (m_update_inserted && installable != m_tree_has_install) {
        withdraw_update();
    }
    MenuEntry entry = update_entry(i18n, version, installable);
    // The text goes to whichever entry this sync chooses, shown or not.
    if (MenuEntry* shown = find_entry(m_tree, entry.id)) {
        shown->text = entry.text;
    } else {
        (installable ? m_update_install : m_update_download).text = entry.text;
    }
    if (m_update_inserted) return;
    m_update_inserted = true;
    m_tree_has_install = installable;
    const std::size_t index = m_tree.empty() ? 0 : m_tree.size() - 1;
    if (auto inserted = m_view->insert(entry, index); !inserted) {
        kLog.warn("menu da atualização: {}", inserted.error());
        return;
    }
    // For diagnosis (and the end-to-end test, which cannot read the menu).
    kLog.debug("entrada da atualização: {}", entry.text);
    m_tree.insert(m_tree.begin() + static_cast<std::ptrdiff_t>(index), std::move(entry));
}

}  // namespace zuvano
