/*
 * Builds the panel menu as plain data and keeps it in step with the state. Every check and plain
 * entry gets its id from `menu_id`, and `set_marks` parses those ids back to ask `check_mark` for
 * each mark, so no separate table links entries to preferences. `build_menu_tree` lays the entries
 * out once. `apply_state` and `label_special` later change texts, marks and enabled flags of
 * entries found by id, never the shape of the tree. `icon_mask` draws the icon's alpha and
 * `panel_icon` colours it with an outline.
 */
#include "menu/menu_model.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "effect_table.hpp"
#include "settings.hpp"

namespace zuvano {

namespace {

// Rows of the settings table that give the labels of the Effect and Intensity submenus and the
// pause entry, and the value-label prefix of their values.
constexpr const SettingRow& kEffectSetting = setting_of(&Prefs::effect);
constexpr const SettingRow& kIntensitySetting = setting_of(&Prefs::intensity);
constexpr const SettingRow& kPauseSetting = setting_of(&Prefs::paused);

MenuEntry entry(EntryKind kind, std::string id, std::string text, bool enabled) {
    MenuEntry e;
    e.kind = kind;
    e.id = std::move(id);
    e.text = std::move(text);
    e.enabled = enabled;
    return e;
}
// Check entries start unmarked; `set_marks` marks them.
MenuEntry check(const MenuCommand& command, std::string text) {
    return entry(EntryKind::Check, menu_id(command), std::move(text), true);
}
MenuEntry plain(std::string id, std::string text, bool enabled) {
    return entry(EntryKind::Plain, std::move(id), std::move(text), enabled);
}
MenuEntry submenu(std::string text, std::vector<MenuEntry> children) {
    MenuEntry e = entry(EntryKind::Submenu, {}, std::move(text), true);
    e.children = std::move(children);
    return e;
}
MenuEntry separator() { return entry(EntryKind::Separator, {}, {}, true); }

MenuCommand setting_command(SettingChange change) {
    return {.kind = CommandKind::ChangeSetting, .setting = change};
}

// The label of one value of a row ("band-" + "low").
std::string value_text(const I18n& i18n, const SettingRow& row, std::string_view value) {
    return i18n.tr(fmt::format("{}{}", row.value_label, value));
}

// A row of the Settings submenu: a check entry for a flag, else a submenu
// with a check entry for each value.
MenuEntry setting_entry(const I18n& i18n, const SettingRow& row) {
    // A flag row becomes a single toggle; any other row becomes a submenu of its values.
    if (is_flag(row)) {
        return check(setting_command({.action = SettingAction::Toggle, .row = &row}), i18n.tr(row.label));
    }
    std::vector<MenuEntry> values;
    const auto names = value_names(row);
    // Each value entry stores index `i`, the same index `parse_setting` recovers from that value's
    // name.
    for (std::size_t i = 0; i < names.size(); ++i) {
        values.push_back(check(setting_command({.action = SettingAction::Choose, .row = &row, .value = i}),
                               value_text(i18n, row, names[i])));
    }
    return submenu(i18n.tr(row.label), std::move(values));
}

std::vector<MenuEntry> setting_entries(const I18n& i18n, SettingPlace place) {
    std::vector<MenuEntry> out;
    // The entries follow the order of `kSettings`, keeping only the rows of one place.
    for (const SettingRow& row : kSettings) {
        if (row.place == place) out.push_back(setting_entry(i18n, row));
    }
    return out;
}

// Visits each entry before its children, recursing once per level of nesting.
void walk(MenuTree& tree, const auto& visit) {
    for (MenuEntry& entry : tree) {
        visit(entry);
        walk(entry.children, visit);
    }
}

// Every check entry's mark from the state.
void set_marks(MenuTree& tree, const MenuState& state) {
    walk(tree, [&](MenuEntry& entry) {
        if (entry.kind != EntryKind::Check) return;
        const auto command = parse_menu_id(entry.id);
        // An entry whose id parses to no command keeps its mark.
        if (!command) return;
        // When `check_mark` gives none, as for autostart with no answer, the mark stays as it was.
        if (const auto mark = check_mark(*command, state)) entry.checked = *mark;
    });
}

}  // namespace

std::optional<bool> check_mark(const MenuCommand& command, const MenuState& state) {
    const Prefs& prefs = state.prefs;
    switch (command.kind) {
        // Automatic is marked while the preference names no effect.
        case CommandKind::ChooseEffect: return effect_kind_from_name(prefs.effect) == command.effect;
        case CommandKind::ChooseIntensity: return prefs.intensity == command.intensity;
        case CommandKind::ChangeSetting: return is_setting_checked(prefs, command.setting);
        case CommandKind::TogglePause: return prefs.paused;
        // Passed on as is; none leaves the Open at Login mark untouched.
        case CommandKind::ToggleAutostart: return state.autostart;
        case CommandKind::InstallUpdate:
        case CommandKind::OpenWebsite:
        case CommandKind::Quit:
        case CommandKind::CallSpecial: break;
    }
    return std::nullopt;
}

std::string auto_label(const I18n& i18n, Season season, EffectKind auto_effect) {
    const std::string season_text = i18n.tr(fmt::format("season-{}", season_name(season)));
    const std::string effect_text = value_text(i18n, kEffectSetting, effect_name(auto_effect));
    return i18n.tr_args("menu-auto", {{"season", season_text}, {"effect", effect_text}});
}

std::string special_label(const I18n& i18n, EffectKind kind) {
    // Frost keeps the text the entry is first built with; the other effects use "special-<effect
    // name>".
    if (kind == EffectKind::Frost) return i18n.tr("menu-call-plow");
    return i18n.tr(fmt::format("special-{}", effect_name(kind)));
}

MenuTree build_menu_tree(const I18n& i18n, const Prefs& prefs, std::optional<bool> autostart,
                         std::string_view auto_text) {
    std::vector<MenuEntry> effects;
    // Automatic comes first, then a separator, then one entry per row of `kEffectTable` in table
    // order.
    effects.push_back(check({.kind = CommandKind::ChooseEffect}, std::string(auto_text)));
    effects.push_back(separator());
    for (const EffectRow& row : kEffectTable) {
        effects.push_back(
            check({.kind = CommandKind::ChooseEffect, .effect = row.kind}, value_text(i18n, kEffectSetting, row.name)));
    }

    std::vector<MenuEntry> intensities;
    for (Intensity level : kAllValues<Intensity>) {
        intensities.push_back(check({.kind = CommandKind::ChooseIntensity, .intensity = level},
                                    value_text(i18n, kIntensitySetting, enum_name(level))));
    }

    std::vector<MenuEntry> settings = setting_entries(i18n, SettingPlace::Settings);
    // The snow-group rows sit in a nested submenu after the plain settings, followed by a plain
    // Reset entry, since a reset has no mark.
    settings.push_back(submenu(i18n.tr("set-snow-group"), setting_entries(i18n, SettingPlace::SnowGroup)));
    settings.push_back(separator());
    settings.push_back(
        plain(menu_id(setting_command({.action = SettingAction::Reset})), i18n.tr("set-reset"), true));

    MenuTree root;
    root.push_back(submenu(i18n.tr(kEffectSetting.label), std::move(effects)));
    root.push_back(submenu(i18n.tr(kIntensitySetting.label), std::move(intensities)));
    root.push_back(submenu(i18n.tr("menu-settings"), std::move(settings)));
    // It starts disabled; only `label_special` enables it.
    root.push_back(plain(menu_id({.kind = CommandKind::CallSpecial}), i18n.tr("menu-call-plow"), false));
    root.push_back(separator());
    root.push_back(check({.kind = CommandKind::TogglePause}, i18n.tr(kPauseSetting.label)));
    // Added only when there is an answer, since without one `check_mark` has no mark to give.
    if (autostart) root.push_back(check({.kind = CommandKind::ToggleAutostart}, i18n.tr("menu-start-at-login")));
    root.push_back(separator());
    // "hint" parses to no command, so it is a disabled text line only.
    root.push_back(plain("hint", i18n.tr("menu-shortcut-hint"), false));
    root.push_back(plain(menu_id({.kind = CommandKind::Quit}), i18n.tr("menu-quit"), true));
    // Marks are set in one pass once the whole tree exists.
    set_marks(root, MenuState{.prefs = prefs, .autostart = autostart});
    return root;
}

MenuEntry* find_entry(MenuTree& tree, std::string_view id) {
    for (MenuEntry& entry : tree) {
        // Entries with no id are skipped, so an empty id never matches. A parent is tested before
        // its children, so the first match in depth-first order wins.
        if (!entry.id.empty() && entry.id == id) return &entry;
        if (MenuEntry* found = find_entry(entry.children, id)) return found;
    }
    return nullptr;
}

const MenuEntry* find_entry(const MenuTree& tree, std::string_view id) {
    // Shares the search with the mutable overload, which only reads the tree.
    return find_entry(const_cast<MenuTree&>(tree), id);
}

void apply_state(MenuTree& tree, const I18n& i18n, const MenuState& state) {
    set_marks(tree, state);
    // Automatic's id comes from an effect command with no effect, so it is "effect:auto".
    if (MenuEntry* automatic = find_entry(tree, menu_id({.kind = CommandKind::ChooseEffect}))) {
        automatic->text = state.auto_text;
    }
    label_special(tree, i18n, state.current_effect);
}

void label_special(MenuTree& tree, const I18n& i18n, EffectKind kind) {
    if (MenuEntry* special = find_entry(tree, menu_id({.kind = CommandKind::CallSpecial}))) {
        special->text = special_label(i18n, kind);
        special->enabled = true;
    }
}

MenuEntry update_entry(const I18n& i18n, const std::string& version, bool installable) {
    const char* key = installable ? "update-install" : "update-download";
    const CommandKind kind = installable ? CommandKind::InstallUpdate : CommandKind::OpenWebsite;
    return plain(menu_id({.kind = kind}), i18n.tr_args(key, {{"version", version}}), true);
}

IconImage icon_mask() {
    constexpr std::uint32_t kSize = 36;
    constexpr float kTau = 6.2831855f;
    constexpr float kHeadRadius = 12.24f;
    // Zero-filled, so R, G and B stay 0; the loop writes only alpha.
    IconImage image{std::vector<std::uint8_t>(kSize * kSize * 4, 0), kSize, kSize};
    for (std::uint32_t i = 0; i < kSize; ++i) {
        for (std::uint32_t j = 0; j < kSize; ++j) {
            const float dx = static_cast<float>(j) + 0.5f - 18.0f;
            const float dy = static_cast<float>(i) + 0.5f - 15.48f;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float theta = std::atan2(dy, dx);
            // `k` is the nearest of 16 equally spaced rays around the centre (18, 15.48), and
            // `phi` is the pixel's angle from that ray.
            const float k = std::round(theta / kTau * 16.0f);
            const float phi = theta - k * kTau / 16.0f;
            // This is the pixel's distance from the line of the nearest ray.
            const float s = std::fabs(std::sin(phi) * r);
            float a = 0.0f;
            // Inside the head, alpha grows with the square root of the radius and fades over 1.26
            // pixels once the distance from the ray passes 0.9, which leaves 16 rays.
            if (r < kHeadRadius) {
                a = std::max(0.0f, std::sqrt(r / kHeadRadius) *
                                       std::clamp(1.0f - std::max(s - 0.9f, 0.0f) / 1.26f, 0.0f, 1.0f));
            }
            // In a band 2.16 wide on either side of the head's edge, each ray ends in a mark that
            // fades with the distance both from the ray and from the edge.
            if (std::fabs(r - kHeadRadius) < 2.16f) {
                a = std::max(a, (1.0f - std::min(s / 2.16f, 1.0f)) * (1.0f - std::fabs(r - kHeadRadius) / 2.16f));
            }
            // A solid centre of radius 2.52 with a 1.08 fade. The centre pixel (i 15, j 17) has r
            // ≈ 0.5 and gets 255.
            a = std::max(a, std::clamp(1.0f - std::max(r - 2.52f, 0.0f) / 1.08f, 0.0f, 1.0f));
            const float row_centre = static_cast<float>(i) + 0.5f;
            // The stem covers rows whose centres lie strictly between the head's centre and 34.92.
            // It is full within 0.72 of the middle column and fades over 1.08.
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
    // Outside the image the mask counts as empty, so edge pixels get a halo only from the pixels
    // inside.
    const auto alpha = [&](std::int64_t x, std::int64_t y) -> float {
        if (x < 0 || y < 0 || x >= mask.width || y >= mask.height) return 0.0f;
        return mask.rgba[(static_cast<std::size_t>(y) * mask.width + static_cast<std::size_t>(x)) * 4 + 3] / 255.0f;
    };
    for (std::int64_t y = 0; y < mask.height; ++y) {
        for (std::int64_t x = 0; x < mask.width; ++x) {
            float halo = 0.0f;
            for (int oy = -1; oy <= 1; ++oy) {
                // The maximum over the 3 × 3 neighbourhood widens the drawing by one pixel.
                for (int ox = -1; ox <= 1; ++ox) halo = std::max(halo, alpha(x + ox, y + oy));
            }
            // Doubled, so the soft edges of the drawing still get a clear rim.
            halo = std::min(1.0f, 2.0f * halo);
            // White drawing over its outline, composited straight (not
            // premultiplied): the result's alpha and its mean colour.
            const float fill = alpha(x, y);
            const float a = fill + halo * (1.0f - fill);
            // For example, fill 0 with halo 1 gives alpha 255 and grey 40, fill 1 gives white, and
            // fill 0.5 with halo 1 gives alpha 255 and grey (127.5 + 20) / 1, rounded to 148. When
            // `a` is 0, grey is set to 0 rather than divided by zero.
            const float grey = a > 0.0f ? (fill * 255.0f + halo * (1.0f - fill) * kOutline) / a : 0.0f;
            std::uint8_t* px = &out.rgba[(static_cast<std::size_t>(y) * mask.width + static_cast<std::size_t>(x)) * 4];
            px[0] = px[1] = px[2] = static_cast<std::uint8_t>(std::lround(grey));
            px[3] = static_cast<std::uint8_t>(std::lround(a * 255.0f));
        }
    }
    return out;
}

}  // namespace zuvano
