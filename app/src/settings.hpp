// The table of settings: one row per member of `Prefs`, in the file's key
// order. A row says how the member is kept in the file (its key, and by the
// member's type how it is read and written), where the menu shows it and with
// which catalogue texts, what the Settings submenu's commands do to it, and
// which factor each of its levels stands for in the effects. The file reader
// and writer, the menu, its marks, the settings commands and the snow
// settings all walk this table; adding a setting means adding a row (and its
// member).
//
// Defaults stay with the record's members (`Prefs{}`); "Restore Defaults"
// takes them from there.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "effect.hpp"
#include "prefs.hpp"

namespace zuvano {

// The member of `Prefs` a row stands for; its type decides how the row is
// read, written, shown and changed.
using PrefsMember = std::variant<std::string Prefs::*, bool Prefs::*, std::optional<double> Prefs::*,
                                 Intensity Prefs::*, Level Prefs::*, CornerSize Prefs::*>;

// The type of the member a member pointer names.
template <typename M>
struct MemberOf;
template <typename T>
struct MemberOf<T Prefs::*> {
    using type = T;
};
template <typename M>
using MemberType = typename MemberOf<M>::type;

// Where the Settings submenu shows a row. Rows elsewhere are no settings
// command: they have entries of their own (effect, intensity, pause) or none.
enum class SettingPlace : std::uint8_t { Elsewhere, Settings, SnowGroup };

struct SettingRow {
    std::string_view key;  // in the file, and in the Settings commands' ids
    PrefsMember member;
    SettingPlace place = SettingPlace::Elsewhere;
    // Catalogue keys: the label of the row's entry (or of its submenu), and
    // the prefix of each value's label ("band-" + "low").
    std::string_view label = {};
    std::string_view value_label = {};
    // For a level: the factor each level stands for, low to high.
    std::array<float, 3> factors = {};
    // What the row sets in the effects' snow settings: a level's factor, or
    // a flag.
    float SnowSettings::*snow_factor = nullptr;
    bool SnowSettings::*snow_flag = nullptr;
    // A member that takes precedence over this one while it is set; choosing
    // a value of this row, or restoring the defaults, removes it.
    std::optional<double> Prefs::*overridden_by = nullptr;
};

inline constexpr SettingRow kSettings[] = {
    {.key = "effect", .member = &Prefs::effect, .label = "menu-effect", .value_label = "effect-"},
    {.key = "intensity",
     .member = &Prefs::intensity,
     .label = "menu-intensity",
     .value_label = "intensity-",
     .factors = {0.3f, 0.65f, 1.0f}},
    {.key = "paused", .member = &Prefs::paused, .label = "menu-pause"},
    {.key = "corner_radius", .member = &Prefs::corner_radius},
    {.key = "corners",
     .member = &Prefs::corners,
     .place = SettingPlace::Settings,
     .label = "set-corners",
     .value_label = "corner-",
     .overridden_by = &Prefs::corner_radius},
    {.key = "frost_band",
     .member = &Prefs::frost_band,
     .place = SettingPlace::SnowGroup,
     .label = "set-frost-band",
     .value_label = "band-",
     .factors = {0.55f, 1.0f, 1.6f},
     .snow_factor = &SnowSettings::band},
    {.key = "snow_amount",
     .member = &Prefs::snow_amount,
     .place = SettingPlace::SnowGroup,
     .label = "set-snow-amount",
     .value_label = "amount-",
     .factors = {0.5f, 1.0f, 1.7f},
     .snow_factor = &SnowSettings::amount},
    {.key = "snow_thickness",
     .member = &Prefs::snow_thickness,
     .place = SettingPlace::SnowGroup,
     .label = "set-snow-thickness",
     .value_label = "thickness-",
     .factors = {0.6f, 1.0f, 1.5f},
     .snow_factor = &SnowSettings::thickness},
    {.key = "snow_speed",
     .member = &Prefs::snow_speed,
     .place = SettingPlace::SnowGroup,
     .label = "set-snow-speed",
     .value_label = "speed-",
     .factors = {0.5f, 1.0f, 2.0f},
     .snow_factor = &SnowSettings::speed},
    {.key = "icicles",
     .member = &Prefs::icicles,
     .place = SettingPlace::SnowGroup,
     .label = "set-icicles",
     .snow_flag = &SnowSettings::icicles},
    {.key = "auto_plow",
     .member = &Prefs::auto_plow,
     .place = SettingPlace::SnowGroup,
     .label = "set-auto-plow",
     .snow_flag = &SnowSettings::auto_plow},
};

// The row of a member of `Prefs`, found while compiling: a member without a
// row reads past the table's end, which stops the build.
consteval const SettingRow& setting_of(PrefsMember member) {
    std::size_t i = 0;
    while (kSettings[i].member != member) ++i;
    return kSettings[i];
}

// The row with this key that the Settings submenu shows; null for any other
// key.
const SettingRow* find_menu_setting(std::string_view key);

// The texts of a row's values (its enumeration's, in value order); empty for
// a row that is not an enumeration.
std::span<const std::string_view> value_names(const SettingRow& row);

// A row that is switched on and off (a bool member).
bool is_flag(const SettingRow& row);

// A change the Settings submenu asks for.
enum class SettingAction : std::uint8_t {
    None,    // not a change: an unknown key, a value where none belongs, ...
    Reset,   // every row of the Settings submenu back to its default
    Toggle,  // a flag switched
    Choose,  // one value of an enumeration chosen
};

struct SettingChange {
    SettingAction action = SettingAction::None;
    const SettingRow* row = nullptr;  // Toggle and Choose
    std::size_t value = 0;            // Choose: the value's index in `value_names`
    friend bool operator==(const SettingChange&, const SettingChange&) = default;
};

// Applies the change to the preferences; false, with nothing changed, for
// None.
bool change_setting(Prefs& prefs, const SettingChange& change);

// Whether the entry that asks for the change shows a check mark: a flag that
// is on, or the chosen value of an enumeration while nothing overrides it.
bool is_setting_checked(const Prefs& prefs, const SettingChange& change);

}  // namespace zuvano
