/*
 * Turns menu entry ids into `MenuCommand` values and back. `parse_menu_id` tries the prefixed
 * forms in a fixed order (effect, intensity, update, set) and only then the single words of
 * `kWords`. Setting ids go through `parse_setting`, which looks the key up with
 * `find_menu_setting` and gives an empty `SettingChange` for anything it cannot match. `menu_id`
 * writes each kind from the same prefix and word constants, so both directions share one spelling
 * of every id.
 */
#include "menu/menu_command.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

namespace zuvano {

namespace {

constexpr std::string_view kEffectPrefix = "effect:";
constexpr std::string_view kIntensityPrefix = "intensity:";
constexpr std::string_view kUpdatePrefix = "update:";
constexpr std::string_view kSettingPrefix = "set:";
constexpr std::string_view kAutomatic = "auto";
constexpr std::string_view kInstall = "install";
constexpr std::string_view kDownload = "download";
constexpr std::string_view kReset = "reset";

// The commands that are a single word.
constexpr std::array<std::pair<std::string_view, CommandKind>, 4> kWords = {{
    {"quit", CommandKind::Quit},
    {"pause", CommandKind::TogglePause},
    {"special", CommandKind::CallSpecial},
    {"autostart", CommandKind::ToggleAutostart},
}};

// The rest of `id` after `prefix`, or none when it does not start with it.
std::optional<std::string_view> after(std::string_view id, std::string_view prefix) {
    // An id that is exactly the prefix gives an empty view, not none, so callers still decide
    // about "effect:" or "set:". For example, ("effect:frost", "effect:") gives "frost".
    if (!id.starts_with(prefix)) return std::nullopt;
    return id.substr(prefix.size());
}

// "<key>" or "<key>:<value>" (the value is everything after the first colon).
SettingChange parse_setting(std::string_view rest) {
    // Without a colon, `find` gives npos and `substr(0, npos)` keeps the whole text as the key.
    // "corners:large" gives key "corners" and value "large", "corners" gives a key with no value,
    // and "a:b:c" gives key "a" and value "b:c".
    const auto colon = rest.find(':');
    const std::string_view key = rest.substr(0, colon);
    const std::optional<std::string_view> value =
        colon == std::string_view::npos ? std::nullopt : std::optional(rest.substr(colon + 1));
    // "reset" takes no value, so "set:reset:x" is an empty change and not a reset.
    if (key == kReset) return value ? SettingChange{} : SettingChange{.action = SettingAction::Reset};
    const SettingRow* row = find_menu_setting(key);
    if (!row) return {};
    // A flag row only toggles, and a value after a flag key makes the change empty.
    if (is_flag(*row)) return value ? SettingChange{} : SettingChange{.action = SettingAction::Toggle, .row = row};
    if (!value) return {};
    const auto names = value_names(*row);
    // The command stores the value's index in `value_names`, which `menu_id` turns back into the
    // same name. For names {"small", "large"}, "large" gives index 1.
    const auto found = std::find(names.begin(), names.end(), *value);
    if (found == names.end()) return {};
    return {.action = SettingAction::Choose, .row = row, .value = static_cast<std::size_t>(found - names.begin())};
}

}  // namespace

std::optional<MenuCommand> parse_menu_id(std::string_view id) {
    // Automatic is an effect command with no effect. A name that `effect_kind_from_name` rejects
    // is accepted only when it is exactly "auto", so "effect:" and "effect:xyz" give none.
    if (const auto name = after(id, kEffectPrefix)) {
        const std::optional<EffectKind> kind = effect_kind_from_name(*name);
        if (!kind && *name != kAutomatic) return std::nullopt;
        return MenuCommand{.kind = CommandKind::ChooseEffect, .effect = kind};
    }
    if (const auto name = after(id, kIntensityPrefix)) {
        const std::optional<Intensity> level = enum_from_name<Intensity>(*name);
        if (!level) return std::nullopt;
        return MenuCommand{.kind = CommandKind::ChooseIntensity, .intensity = *level};
    }
    // Only "install" installs; any other rest, even an empty one, opens the website, which covers
    // the "download" that `menu_id` writes.
    if (const auto action = after(id, kUpdatePrefix)) {
        return MenuCommand{.kind = *action == kInstall ? CommandKind::InstallUpdate : CommandKind::OpenWebsite};
    }
    // A "set:" id always gives a command, even when `parse_setting` returns an empty change.
    if (const auto rest = after(id, kSettingPrefix)) {
        return MenuCommand{.kind = CommandKind::ChangeSetting, .setting = parse_setting(*rest)};
    }
    // The words are matched whole and only after every prefix has failed.
    for (const auto& [word, kind] : kWords) {
        if (id == word) return MenuCommand{.kind = kind};
    }
    return std::nullopt;
}

std::string menu_id(const MenuCommand& command) {
    switch (command.kind) {
        case CommandKind::ChooseEffect:
            // A missing effect is written as "auto", which `parse_menu_id` reads back as no
            // effect.
            return fmt::format("{}{}", kEffectPrefix, command.effect ? effect_name(*command.effect) : kAutomatic);
        case CommandKind::ChooseIntensity: return fmt::format("{}{}", kIntensityPrefix, enum_name(command.intensity));
        case CommandKind::InstallUpdate: return fmt::format("{}{}", kUpdatePrefix, kInstall);
        case CommandKind::OpenWebsite: return fmt::format("{}{}", kUpdatePrefix, kDownload);
        case CommandKind::ChangeSetting: {
            const SettingChange& change = command.setting;
            switch (change.action) {
                case SettingAction::Reset: return fmt::format("{}{}", kSettingPrefix, kReset);
                case SettingAction::Toggle: return fmt::format("{}{}", kSettingPrefix, change.row->key);
                case SettingAction::Choose:
                    return fmt::format("{}{}:{}", kSettingPrefix, change.row->key,
                                       value_names(*change.row)[change.value]);
                case SettingAction::None: break;
            }
            // A change with no action comes out as the bare "set:".
            return std::string(kSettingPrefix);
        }
        case CommandKind::Quit:
        case CommandKind::TogglePause:
        case CommandKind::CallSpecial:
        case CommandKind::ToggleAutostart: break;
    }
    // Only the four word kinds get here, and each of them has a pair in `kWords`, so the search
    // always finds one.
    const auto word =
        std::find_if(kWords.begin(), kWords.end(), [&](const auto& w) { return w.second == command.kind; });
    return std::string(word->first);
}

}  // namespace zuvano
