#include "menu/tray.hpp"

#include "app/app.hpp"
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

std::string Tray::auto_item_label(const App& app) { return auto_label(app.i18n(), app.season(), app.auto_effect()); }

void Tray::set_special_label(const I18n& i18n, EffectKind kind) {
    if (MenuEntry* special = find_entry(m_tree, "special")) {
        special->text = special_label(i18n, kind);
        special->enabled = true;
    }
    m_view->mirror(m_tree);
}

void Tray::sync(App& app) {
    Tray* tray = app.tray();
    if (!tray) return;
    Platform& platform = app.platform();
    MenuState state{.prefs = app.prefs(),
                    .autostart = platform.autostart_supported() ? std::optional(platform.autostart_enabled())
                                                                : std::nullopt,
                    .auto_text = auto_item_label(app),
                    .current_effect = app.current_effect()};
    apply_state(tray->m_tree, app.i18n(), state);
    if (const auto& version = app.available_update()) {
        tray->show_update(app.i18n(), *version, app.can_write_install_location());
    }
    tray->m_view->mirror(tray->m_tree);
}

void Tray::show_update(const I18n& i18n, const std::string& version, bool installable) {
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
