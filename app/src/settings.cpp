/*
 * Applies the Settings submenu's commands to a Prefs record and answers its check marks by walking
 * the kSettings rows. find_menu_setting turns a command's key into a row the submenu shows,
 * change_setting applies Toggle, Choose or Reset to that row's member, and is_setting_checked
 * reads the same member back. A row's overriding member is cleared whenever the row is chosen or
 * reset, and while it holds a value none of that row's values is checked.
 */
#include "settings.hpp"

#include <algorithm>
#include <type_traits>

namespace zuvano {

namespace {

// Puts a row's member back to its default, with whatever overrides it.
void restore_default(Prefs& prefs, const Prefs& defaults, const SettingRow& row) {
    // Restoring the override too means a reset makes corners apply again instead of a
    // corner_radius read from the file.
    std::visit([&](auto member) { prefs.*member = defaults.*member; }, row.member);
    if (row.overridden_by) prefs.*row.overridden_by = defaults.*row.overridden_by;
}

bool overridden(const Prefs& prefs, const SettingRow& row) {
    return row.overridden_by && (prefs.*row.overridden_by).has_value();
}

}  // namespace

const SettingRow* find_menu_setting(std::string_view key) {
    const auto* row = std::find_if(std::begin(kSettings), std::end(kSettings), [&](const SettingRow& r) {
        // Rows placed Elsewhere are skipped, so keys such as "effect" or "paused" find nothing
        // here although the table holds them.
        return r.key == key && r.place != SettingPlace::Elsewhere;
    });
    return row == std::end(kSettings) ? nullptr : row;
}

std::span<const std::string_view> value_names(const SettingRow& row) {
    return std::visit(
        [](auto member) -> std::span<const std::string_view> {
            using T = MemberType<decltype(member)>;
            if constexpr (NamedEnum<T>) {
                // Intensity and Level both name kLevelNames, so their rows list the same three
                // words.
                return EnumNames<T>::names;
            } else {
                return {};
            }
        },
        row.member);
}

bool is_flag(const SettingRow& row) { return std::holds_alternative<bool Prefs::*>(row.member); }

bool change_setting(Prefs& prefs, const SettingChange& change) {
    switch (change.action) {
        case SettingAction::None: return false;
        case SettingAction::Reset: {
            // Only Settings and SnowGroup rows are reset, leaving effect, intensity and paused as
            // they were; corner_radius, an Elsewhere row, is still cleared through corners'
            // override.
            const Prefs defaults;
            for (const SettingRow& row : kSettings) {
                if (row.place != SettingPlace::Elsewhere) restore_default(prefs, defaults, row);
            }
            return true;
        }
        case SettingAction::Toggle: {
            // change.row must be non-null and hold a bool member, or std::get throws.
            bool& flag = prefs.*std::get<bool Prefs::*>(change.row->member);
            flag = !flag;
            return true;
        }
        case SettingAction::Choose:
            std::visit(
                [&](auto member) {
                    using T = MemberType<decltype(member)>;
                    // change.value is cast unchecked, so it must be an index within value_names: 2
                    // on corners gives CornerSize::Medium.
                    if constexpr (NamedEnum<T>) prefs.*member = static_cast<T>(change.value);
                },
                change.row->member);
            if (change.row->overridden_by) (prefs.*change.row->overridden_by).reset();
            return true;
    }
    return false;
}

bool is_setting_checked(const Prefs& prefs, const SettingChange& change) {
    switch (change.action) {
        case SettingAction::Toggle: return prefs.*std::get<bool Prefs::*>(change.row->member);
        case SettingAction::Choose:
            // While corner_radius holds a value, no corners entry is checked, whatever corners
            // holds.
            return !overridden(prefs, *change.row) &&
                   std::visit(
                       [&](auto member) {
                           using T = MemberType<decltype(member)>;
                           if constexpr (NamedEnum<T>) {
                               return static_cast<std::size_t>(prefs.*member) == change.value;
                           } else {
                               return false;
                           }
                       },
                       change.row->member);
        case SettingAction::None:
        case SettingAction::Reset: break;
    }
    return false;
}

}  // namespace zuvano
