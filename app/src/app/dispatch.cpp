// The menu side of the App: building the tray at start, keeping it in step,
// and the dispatcher that turns chosen entries, finished update checks and
// requests to show the menu into changes of the preferences and of the
// running effects.
//
// A handled command is finished the same way every time: the preferences are
// saved, the menu is brought in line and the next frame is due at once, so
// the change is drawn in the same loop iteration.
#include "app/app.hpp"
#include "log.hpp"
#include "menu/menu_command.hpp"
#include "menu/tray.hpp"
#include "update/formats.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::app"};

}  // namespace

std::optional<bool> App::autostart_state() {
    if (!m_platform->autostart_supported()) return std::nullopt;
    return m_platform->autostart_enabled();
}

void App::build_tray() {
    const std::optional<bool> autostart = autostart_state();
    auto tray = [&]() -> Result<std::unique_ptr<Tray>> {
        return Tray::build(m_i18n, m_prefs, autostart, auto_label(m_i18n, m_season, m_auto_effect),
                           ZUVANO_TRY(m_menu_view()));
    }();
    if (!tray) {
        kLog.error("não foi possível criar o ícone da barra: {}", tray.error());
        return;
    }
    m_tray = std::move(tray.value());
    m_tray->set_special_label(m_i18n, m_current_effect);
    m_tray->set_chosen([post = m_post](const std::string& id) { post(UserEvent{UserEvent::Menu{id}}); });
}

void App::sync_tray() {
    if (!m_tray) return;
    MenuState state{.prefs = m_prefs,
                    .autostart = autostart_state(),
                    .auto_text = auto_label(m_i18n, m_season, m_auto_effect),
                    .current_effect = m_current_effect};
    if (m_available_update) {
        state.update = UpdateOffer{*m_available_update, m_update_staged && m_can_write_install_location()};
    }
    m_tray->sync(m_i18n, state);
}

void App::handle_user_event(UserEvent&& event, ActiveLoop& loop) {
    if (const auto* menu = std::get_if<UserEvent::Menu>(&event.value)) {
        handle_menu(menu->id, loop);
    } else if (auto* checked = std::get_if<UserEvent::UpdateChecked>(&event.value)) {
        m_update_in_flight = false;
        // A version installed already (whose new copy did not start) is not
        // offered again, nor an older one.
        const bool installed =
            m_installed_update && !checked->version.empty() && !is_newer_version(checked->version, *m_installed_update);
        if (!checked->version.empty() && !installed) {
            m_available_update = std::move(checked->version);
            m_update_staged = true;
        }
        sync_tray();
    } else if (std::holds_alternative<UserEvent::ShowMenu>(event.value)) {
        if (m_tray) m_platform->popup_menu_at_cursor(m_tray->native_menu());
    }
}

void App::handle_menu(const std::string& id, ActiveLoop& loop) {
    const std::optional<MenuCommand> command = parse_menu_id(id);
    if (!command) return;
    switch (command->kind) {
        case CommandKind::ChooseEffect:
            m_prefs.effect = command->effect ? std::string(effect_name(*command->effect)) : "auto";
            apply_effect_choice();
            break;
        case CommandKind::ChooseIntensity:
            m_prefs.intensity = command->intensity;
            for (Layer& layer : m_layers) layer.effect->set_intensity(effect_intensity());
            break;
        case CommandKind::InstallUpdate:
            if (!install_from_menu(loop)) return;
            break;
        case CommandKind::OpenWebsite: m_open_url(m_service_base_url() + "/"); break;
        case CommandKind::ChangeSetting:
            // Saved and refreshed even when it changes nothing.
            if (change_setting(m_prefs, command->setting)) apply_settings();
            break;
        case CommandKind::Quit: loop.exit(); return;
        case CommandKind::TogglePause:
            m_prefs.paused = !m_prefs.paused;
            apply_power_policy();
            break;
        case CommandKind::CallSpecial:
            for (Layer& layer : m_layers) layer.effect->special();
            break;
        case CommandKind::ToggleAutostart: {
            const bool enable = !m_platform->autostart_enabled();
            if (auto changed = m_platform->set_autostart(enable); !changed) {
                kLog.error("iniciar com o sistema: {}", changed.error());
            }
            break;
        }
    }
    finish_command();
}

// The install chosen from the menu. False when the program is ending (the new
// copy has started, or a quit signal came while the install ran, which then
// started none) and nothing more is to be done.
bool App::install_from_menu(ActiveLoop& loop) {
    std::optional<Result<Installed>> installed = m_install_staged_update();
    if (!installed) {
        installed = Result<Installed>(make_error("nenhuma versão está pronta para instalar"));
    }
    if (!installed->ok()) {
        // The menu in line first: a refused version is discarded, and what
        // cannot be installed is offered for download instead.
        const std::optional<std::string> staged = m_staged_version ? m_staged_version() : std::nullopt;
        m_update_staged = staged && staged == m_available_update;
        sync_tray();
        const std::string& message = installed->error();
        kLog.error("atualizações: {}", message);
        m_show_message(m_i18n.tr("dlg-title"), m_i18n.tr_args("dlg-error", {{"detail", message}}),
                       m_i18n.tr("dlg-ok"));
        return true;
    }
    const Installed& done = installed->value();
    if (done.new_copy != NewCopy::NotStarted) {
        loop.exit();
        return false;
    }
    installed_not_started(done);
    return true;
}

// Installed, but the new copy did not start (the install logged how to start
// it by hand): nothing failed to install, and this copy goes on. Its own
// bundle is gone, so the version is offered no more (another install would
// only replace the new bundle with itself): the menu is brought in line
// first, then the user is told which program to start.
void App::installed_not_started(const Installed& done) {
    m_installed_update = done.version;
    m_available_update.reset();
    sync_tray();
    m_show_message(m_i18n.tr("dlg-title"),
                   m_i18n.tr_args("dlg-installed-not-started",
                                  {{"version", done.version}, {"program", done.program.string()}}),
                   m_i18n.tr("dlg-ok"));
}

void App::finish_command() {
    (void)m_prefs_store.save(m_prefs);  // a failure is logged
    sync_tray();
    m_next_frame = m_now();
}

void App::apply_settings() {
    const std::optional<double> fixed = fixed_corner_radius(m_prefs);
    // The platform is asked only when its radius applies.
    const double radius = fixed ? *fixed : m_platform->default_corner_radius();
    const SnowSettings settings = snow_settings(m_prefs);
    for (Layer& layer : m_layers) {
        layer.scene.corner_radius = static_cast<float>(radius * layer.monitor.effect_scale);
        layer.scene.dirty = true;
        layer.effect->set_snow(settings);
    }
}

}  // namespace zuvano
