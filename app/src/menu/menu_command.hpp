// What a menu entry asks for. The id a chosen entry carries is parsed into a
// `MenuCommand` once; the dispatcher and the menu's check marks switch on its
// kind, and `menu_id` writes the ids the menu is built with, so the forms of
// the ids live here alone:
//
//   "effect:auto", "effect:<effect name>"           choose the effect
//   "intensity:<level>"                             choose the intensity
//   "update:install"                                install the staged update
//   "update:<anything else>"                        open the service's website
//   "set:reset", "set:<key>", "set:<key>:<value>"   a settings command
//   "quit", "pause", "special", "autostart"
//
// Prefixes and words compare exactly (case-sensitive). Every "set:" id is a
// settings command, one that changes nothing when it names no setting or
// value; the other forms give no command when what follows the prefix names
// nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "effect.hpp"
#include "prefs.hpp"
#include "settings.hpp"

namespace zuvano {

enum class CommandKind : std::uint8_t {
    ChooseEffect,
    ChooseIntensity,
    InstallUpdate,
    OpenWebsite,
    ChangeSetting,
    Quit,
    TogglePause,
    CallSpecial,
    ToggleAutostart,
};

struct MenuCommand {
    CommandKind kind = CommandKind::Quit;
    std::optional<EffectKind> effect{};       // ChooseEffect: none for Automatic
    Intensity intensity = Intensity::Medium;  // ChooseIntensity
    SettingChange setting{};                  // ChangeSetting
    friend bool operator==(const MenuCommand&, const MenuCommand&) = default;
};

// The command of an id; none for ids that ask for nothing ("hint", unknown
// texts, an effect or intensity that does not exist).
std::optional<MenuCommand> parse_menu_id(std::string_view id);

// The id of an entry that gives the command; `parse_menu_id` reads it back.
// (A settings command that changes nothing has no id of its own.)
std::string menu_id(const MenuCommand& command);

}  // namespace zuvano
