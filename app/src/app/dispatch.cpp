// The menu side of the App: building the tray at start, and the dispatcher
// that turns chosen entries, finished update checks and requests to show the
// menu into changes of the preferences and of the running effects.
//
// A handled command is finished the same way every time: the preferences are
// saved, the menu is brought in line and the next frame is due at once, so
// the change is drawn in the same loop iteration.
#include <string_view>

#include "app/app.hpp"
#include "log.hpp"
#include "menu/tray.hpp"

namespace zuvano {

namespace {

constexpr log::Logger kLog{"zuvano_app::app"};

// The rest of `id` after `prefix`, or none when it does not start with it.
std::optional<std::string_view> after(std::string_view id, std::string_view prefix) {
    if (!id.starts_with(prefix)) return std::nullopt;
    return id.substr(prefix.size());
}

}  // namespace

void App::build_tray() {
    const std::optional<bool> autostart =
        m_platform->autostart_supported() ? std::optional(m_platform->autostart_enabled()) : std::nullopt;
    auto tray = [&]() -> Result<std::unique_ptr<Tray>> {
        return Tray::build(m_i18n, m_prefs, autostart, Tray::auto_item_label(*this), ZUVANO_TRY(m_menu_view()));
    }();
    if (!tray) {
        kLog.error("não foi possível criar o ícone da barra: {}", tray.error());
        return;
    }
    m_tray = std::move(tray.value());
    m_tray->set_special_label(m_i18n, m_current_effect);
    m_tray->set_chosen([post = m_post](const std::string& id) { post(UserEvent{UserEvent::Menu{id}}); });
}

void App::handle_user_event(UserEvent&& event, ActiveLoop& loop) {
    if (const auto* menu = std::get_if<UserEvent::Menu>(&event.value)) {
        handle_menu(menu->id, loop);
    } else if (auto* checked = std::get_if<UserEvent::UpdateChecked>(&event.value)) {
        m_update_in_flight = false;
        if (!checked->version.empty()) m_available_update = std::move(checked->version);
        Tray::sync(*this);
    } else if (std::holds_alternative<UserEvent::ShowMenu>(event.value)) {
        if (m_tray) m_platform->popup_menu_at_cursor(m_tray->native_menu());
    }
}

void App::handle_menu(const std::string& id, ActiveLoop& loop) {
    if (const auto effect = after(id, "effect:")) {
        if (*effect != "auto" && !effect_kind_from_name(*effect)) return;
        m_prefs.effect = std::string(*effect);
        apply_effect_choice();
    } else if (const auto level_name = after(id, "intensity:")) {
        const auto level = intensity_from_name(*level_name);
        if (!level) return;
        m_prefs.intensity = *level;
        for (Layer& layer : m_layers) layer.effect->set_intensity(effect_intensity());
    } else if (const auto action = after(id, "update:")) {
        if (*action == "install") {
            if (!install_from_menu(loop)) return;
        } else {
            m_open_url(m_service_base_url() + "/");
        }
    } else if (id.starts_with("set:")) {
        if (apply_setting_command(m_prefs, id)) apply_settings();
    } else if (id == "quit") {
        loop.exit();
        return;
    } else if (id == "pause") {
        m_prefs.paused = !m_prefs.paused;
        apply_power_policy();
    } else if (id == "special") {
        for (Layer& layer : m_layers) layer.effect->special();
    } else if (id == "autostart") {
        const bool enable = !m_platform->autostart_enabled();
        if (auto changed = m_platform->set_autostart(enable); !changed) {
            kLog.error("iniciar com o sistema: {}", changed.error());
        }
    } else {
        return;
    }
    finish_command();
}

// The install chosen from the menu. False when the program is ending (the new
// copy has started) and nothing more is to be done.
bool App::install_from_menu(ActiveLoop& loop) {
    const std::optional<Result<void>> installed = m_install_staged_update();
    if (!installed) return true;
    if (installed->ok()) {
        loop.exit();
        return false;
    }
    const std::string& message = installed->error();
    kLog.error("atualizações: {}", message);
    m_show_message(m_i18n.tr("dlg-title"), m_i18n.tr_args("dlg-error", {{"detail", message}}), m_i18n.tr("dlg-ok"));
    return true;
}

void App::finish_command() {
    m_prefs.save();
    Tray::sync(*this);
    m_next_frame = m_now();
}

void App::apply_settings() {
    std::optional<double> radius = m_prefs.corner_radius;
    if (!radius) radius = corner_size_points(m_prefs.corners);
    if (!radius) radius = m_platform->default_corner_radius();
    const SnowSettings settings = snow_settings(m_prefs);
    for (Layer& layer : m_layers) {
        layer.scene.corner_radius = static_cast<float>(*radius * layer.monitor.effect_scale);
        layer.scene.dirty = true;
        layer.effect->set_snow(settings);
    }
}

}  // namespace zuvano
