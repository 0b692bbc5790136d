#include "menu/menu_model.hpp"

#include <algorithm>
#include <cmath>

namespace zuvano {

namespace {

constexpr std::array<EffectKind, 5> kEffects = {EffectKind::Frost, EffectKind::Aurora, EffectKind::Dandelions,
                                               EffectKind::Tide, EffectKind::Mist};
constexpr std::array<std::string_view, 4> kLevelKeys = {"frost_band", "snow_amount", "snow_thickness", "snow_speed"};

std::string concat(std::string_view a, std::string_view b) {
    std::string out(a);
    out.append(b);
    return out;
}

// The key and the optional value of a "set:" id, split at the first colon
// after the prefix; none when the id has no "set:" prefix.
struct SettingId {
    std::string_view key;
    std::optional<std::string_view> value;
};
std::optional<SettingId> split_setting(std::string_view id) {
    constexpr std::string_view kPrefix = "set:";
    if (!id.starts_with(kPrefix)) return std::nullopt;
    const std::string_view rest = id.substr(kPrefix.size());
    const auto colon = rest.find(':');
    if (colon == std::string_view::npos) return SettingId{rest, std::nullopt};
    return SettingId{rest.substr(0, colon), rest.substr(colon + 1)};
}

Level level_of(const Prefs& prefs, std::string_view key) {
    if (key == "frost_band") return prefs.frost_band;
    if (key == "snow_amount") return prefs.snow_amount;
    if (key == "snow_thickness") return prefs.snow_thickness;
    return prefs.snow_speed;
}

MenuEntry entry(EntryKind kind, std::string id, std::string text, bool checked, bool enabled) {
    MenuEntry e;
    e.kind = kind;
    e.id = std::move(id);
    e.text = std::move(text);
    e.checked = checked;
    e.enabled = enabled;
    return e;
}
MenuEntry check(std::string id, std::string text, bool checked) {
    return entry(EntryKind::Check, std::move(id), std::move(text), checked, true);
}
MenuEntry plain(std::string id, std::string text, bool enabled) {
    return entry(EntryKind::Plain, std::move(id), std::move(text), false, enabled);
}
MenuEntry submenu(std::string text, std::vector<MenuEntry> children) {
    MenuEntry e = entry(EntryKind::Submenu, {}, std::move(text), false, true);
    e.children = std::move(children);
    return e;
}
MenuEntry separator() { return entry(EntryKind::Separator, {}, {}, false, true); }

bool names_effect(const Prefs& prefs) { return effect_kind_from_name(prefs.effect).has_value(); }

// A settings check entry; `text_prefix` + value names its catalogue key.
MenuEntry setting(const I18n& i18n, const Prefs& prefs, std::string_view id_prefix, std::string_view text_prefix,
                  std::string_view value) {
    std::string id = concat(id_prefix, value);
    const bool checked = is_setting_checked(prefs, id);
    return check(std::move(id), i18n.tr(concat(text_prefix, value)), checked);
}

std::vector<MenuEntry> level_entries(const I18n& i18n, const Prefs& prefs, std::string_view key,
                                     std::string_view text_prefix) {
    std::vector<MenuEntry> out;
    for (Level level : kLevels) {
        out.push_back(setting(i18n, prefs, concat(concat("set:", key), ":"), text_prefix, level_name(level)));
    }
    return out;
}

void walk(MenuTree& tree, const auto& visit) {
    for (MenuEntry& entry : tree) {
        visit(entry);
        walk(entry.children, visit);
    }
}

}  // namespace

const std::array<std::string, 19> kSettingIds = {
    "set:corners:auto",          "set:corners:small",         "set:corners:medium",     "set:corners:large",
    "set:corners:xlarge",        "set:frost_band:low",        "set:frost_band:medium",  "set:frost_band:high",
    "set:snow_amount:low",       "set:snow_amount:medium",    "set:snow_amount:high",   "set:snow_thickness:low",
    "set:snow_thickness:medium", "set:snow_thickness:high",   "set:snow_speed:low",     "set:snow_speed:medium",
    "set:snow_speed:high",       "set:icicles",               "set:auto_plow",
};

bool is_setting_checked(const Prefs& prefs, std::string_view id) {
    const auto setting = split_setting(id);
    if (!setting) return false;
    const auto& [key, value] = *setting;
    if (key == "corners" && value) return !prefs.corner_radius && corner_size_name(prefs.corners) == *value;
    if (key == "icicles" && !value) return prefs.icicles;
    if (key == "auto_plow" && !value) return prefs.auto_plow;
    if (value && std::find(kLevelKeys.begin(), kLevelKeys.end(), key) != kLevelKeys.end()) {
        return level_name(level_of(prefs, key)) == *value;
    }
    return false;
}

bool apply_setting_command(Prefs& prefs, std::string_view id) {
    const auto setting = split_setting(id);
    if (!setting) return false;
    const auto& [key, value] = *setting;
    if (!value) {
        if (key == "reset") {
            Prefs reset;
            reset.effect = prefs.effect;
            reset.intensity = prefs.intensity;
            reset.paused = prefs.paused;
            prefs = std::move(reset);
        } else if (key == "icicles") {
            prefs.icicles = !prefs.icicles;
        } else if (key == "auto_plow") {
            prefs.auto_plow = !prefs.auto_plow;
        } else {
            return false;
        }
        return true;
    }
    if (key == "corners") {
        const auto size = corner_size_from_name(*value);
        if (!size) return false;
        prefs.corners = *size;
        prefs.corner_radius.reset();
        return true;
    }
    if (std::find(kLevelKeys.begin(), kLevelKeys.end(), key) == kLevelKeys.end()) return false;
    const auto level = level_from_name(*value);
    if (!level) return false;
    if (key == "frost_band") prefs.frost_band = *level;
    if (key == "snow_amount") prefs.snow_amount = *level;
    if (key == "snow_thickness") prefs.snow_thickness = *level;
    if (key == "snow_speed") prefs.snow_speed = *level;
    return true;
}

std::string auto_label(const I18n& i18n, Season season, EffectKind auto_effect) {
    const std::string season_text = i18n.tr(concat("season-", season_name(season)));
    const std::string effect_text = i18n.tr(concat("effect-", effect_name(auto_effect)));
    return i18n.tr_args("menu-auto", {{"season", season_text}, {"effect", effect_text}});
}

std::string special_label(const I18n& i18n, EffectKind kind) {
    if (kind == EffectKind::Frost) return i18n.tr("menu-call-plow");
    return i18n.tr(concat("special-", effect_name(kind)));
}

MenuTree build_menu_tree(const I18n& i18n, const Prefs& prefs, std::optional<bool> autostart,
                         std::string_view auto_text) {
    std::vector<MenuEntry> effects;
    effects.push_back(check("effect:auto", std::string(auto_text), !names_effect(prefs)));
    effects.push_back(separator());
    for (EffectKind kind : kEffects) {
        const std::string_view name = effect_name(kind);
        effects.push_back(check(concat("effect:", name), i18n.tr(concat("effect-", name)), prefs.effect == name));
    }

    std::vector<MenuEntry> intensities;
    for (Intensity level : kIntensities) {
        const std::string_view name = intensity_name(level);
        intensities.push_back(
            check(concat("intensity:", name), i18n.tr(concat("intensity-", name)), prefs.intensity == level));
    }

    std::vector<MenuEntry> corners;
    for (CornerSize size : kCornerSizes) {
        corners.push_back(setting(i18n, prefs, "set:corners:", "corner-", corner_size_name(size)));
    }
    std::vector<MenuEntry> snow;
    snow.push_back(submenu(i18n.tr("set-frost-band"), level_entries(i18n, prefs, "frost_band", "band-")));
    snow.push_back(submenu(i18n.tr("set-snow-amount"), level_entries(i18n, prefs, "snow_amount", "amount-")));
    snow.push_back(submenu(i18n.tr("set-snow-thickness"), level_entries(i18n, prefs, "snow_thickness", "thickness-")));
    snow.push_back(submenu(i18n.tr("set-snow-speed"), level_entries(i18n, prefs, "snow_speed", "speed-")));
    snow.push_back(check("set:icicles", i18n.tr("set-icicles"), prefs.icicles));
    snow.push_back(check("set:auto_plow", i18n.tr("set-auto-plow"), prefs.auto_plow));

    std::vector<MenuEntry> settings;
    settings.push_back(submenu(i18n.tr("set-corners"), std::move(corners)));
    settings.push_back(submenu(i18n.tr("set-snow-group"), std::move(snow)));
    settings.push_back(separator());
    settings.push_back(plain("set:reset", i18n.tr("set-reset"), true));

    MenuTree root;
    root.push_back(submenu(i18n.tr("menu-effect"), std::move(effects)));
    root.push_back(submenu(i18n.tr("menu-intensity"), std::move(intensities)));
    root.push_back(submenu(i18n.tr("menu-settings"), std::move(settings)));
    root.push_back(plain("special", i18n.tr("menu-call-plow"), false));
    root.push_back(separator());
    root.push_back(check("pause", i18n.tr("menu-pause"), prefs.paused));
    if (autostart) root.push_back(check("autostart", i18n.tr("menu-start-at-login"), *autostart));
    root.push_back(separator());
    root.push_back(plain("hint", i18n.tr("menu-shortcut-hint"), false));
    root.push_back(plain("quit", i18n.tr("menu-quit"), true));
    return root;
}

MenuEntry* find_entry(MenuTree& tree, std::string_view id) {
    for (MenuEntry& entry : tree) {
        if (!entry.id.empty() && entry.id == id) return &entry;
        if (MenuEntry* found = find_entry(entry.children, id)) return found;
    }
    return nullptr;
}

const MenuEntry* find_entry(const MenuTree& tree, std::string_view id) {
    return find_entry(const_cast<MenuTree&>(tree), id);
}

void apply_state(MenuTree& tree, const I18n& i18n, const MenuState& state) {
    const Prefs& prefs = state.prefs;
    walk(tree, [&](MenuEntry& entry) {
        const std::string_view id = entry.id;
        if (id == "effect:auto") {
            entry.text = state.auto_text;
            entry.checked = !names_effect(prefs);
        } else if (id.starts_with("effect:")) {
            entry.checked = prefs.effect == id.substr(7);
        } else if (id.starts_with("intensity:")) {
            entry.checked = intensity_name(prefs.intensity) == id.substr(10);
        } else if (id.starts_with("set:") && id != "set:reset") {
            entry.checked = is_setting_checked(prefs, id);
        } else if (id == "pause") {
            entry.checked = prefs.paused;
        } else if (id == "autostart") {
            if (state.autostart) entry.checked = *state.autostart;
        } else if (id == "special") {
            entry.text = special_label(i18n, state.current_effect);
            entry.enabled = true;
        }
    });
}

MenuEntry update_entry(const I18n& i18n, const std::string& version, bool installable) {
    const char* key = installable ? "update-install" : "update-download";
    const char* id = installable ? "update:install" : "update:download";
    return plain(id, i18n.tr_args(key, {{"version", version}}), true);
}

IconImage icon_mask() {
    constexpr std::uint32_t kSize = 36;
    constexpr float kTau = 6.2831855f;
    constexpr float kHeadRadius = 12.24f;
    IconImage image{std::vector<std::uint8_t>(kSize * kSize * 4, 0), kSize, kSize};
    for (std::uint32_t i = 0; i < kSize; ++i) {
        for (std::uint32_t j = 0; j < kSize; ++j) {
            const float dx = static_cast<float>(j) + 0.5f - 18.0f;
            const float dy = static_cast<float>(i) + 0.5f - 15.48f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float theta = std::atan2(dy, dx);
            const float k = std::round(theta / kTau * 16.0f);
            const float phi = theta - k * kTau / 16.0f;
            const float s = std::fabs(std::sin(phi) * r);
            float a = 0.0f;
            if (r < kHeadRadius) {
                a = std::max(0.0f, std::sqrt(r / kHeadRadius) *
                                       std::clamp(1.0f - std::max(s - 0.9f, 0.0f) / 1.26f, 0.0f, 1.0f));
            }
            if (std::fabs(r - kHeadRadius) < 2.16f) {
                a = std::max(a, (1.0f - std::min(s / 2.16f, 1.0f)) * (1.0f - std::fabs(r - kHeadRadius) / 2.16f));
            }
            a = std::max(a, std::clamp(1.0f - std::max(r - 2.52f, 0.0f) / 1.08f, 0.0f, 1.0f));
            const float row_centre = static_cast<float>(i) + 0.5f;
            if (15.48f < row_centre && row_centre < 34.92f) {
                a = std::max(a, std::clamp(1.0f - std::max(std::fabs(dx) - 0.72f, 0.0f) / 1.08f, 0.0f, 1.0f));
            }
            image.rgba[(i * kSize + j) * 4 + 3] =
                static_cast<std::uint8_t>(std::clamp(std::min(a, 1.0f) * 255.0f, 0.0f, 255.0f));
        }
    }
    return image;
}

IconImage panel_icon(const IconImage& mask) {
    constexpr std::uint8_t kOutline = 40;  // dark grey, seen on light panels
    IconImage out{std::vector<std::uint8_t>(mask.rgba.size(), 0), mask.width, mask.height};
    const auto alpha = [&](std::int64_t x, std::int64_t y) -> float {
        if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return 0.0f;
        return mask.rgba[(static_cast<std::size_t>(y) * mask.width + static_cast<std::size_t>(x)) * 4 + 3] / 255.0f;
    };
    for (std::int64_t y = 0; y < mask.height; ++y) {
        for (std::int64_t x = 0; x < mask.width; ++x) {
            float halo = 0.0f;
            for (int oy = -1; oy <= 1; ++oy) {
                for (int ox = -1; ox <= 1; ++ox) halo = std::max(halo, alpha(x + ox, y + oy));
            }
            // Doubled, so the soft edges of the drawing still get a clear rim.
            halo = std::min(1.0f, 2.0f * halo);
            // White drawing over its outline, composited straight (not
            // premultiplied): the result's alpha and its mean colour.
            const float fill = alpha(x, y);
            const float a = fill + halo * (1.0f - fill);
            const float grey = a > 0.0f ? (fill * 255.0f + halo * (1.0f - fill) * kOutline) / a : 0.0f;
            std::uint8_t* px = &out.rgba[(static_cast<std::size_t>(y) * mask.width + static_cast<std::size_t>(x)) * 4];
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(std::lround(grey));
            px[3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
        }
    }
    return out;
}

}  // namespace zuvano
