/*
 * Maps power state and preferences to the running policy and to the effects' settings, reading
 * factors and flags from the shared settings table rather than rules written per field.
 */
#include "app/policy.hpp"

#include <type_traits>
#include <variant>

#include "effect_table.hpp"
#include "settings.hpp"

namespace zuvano {

std::string debug_text(const Policy& policy) {
    return "Policy { running: " + std::string(policy.running ? "true" : "false") +
           ", fps: " + std::to_string(policy.fps) +
           ", intensity_scale: " + debug_text(static_cast<double>(policy.intensity_scale)) + " }";
}

Policy policy_for(const PowerState& power, bool paused) {
    // Either battery power or low-power mode alone is enough to halve fps and intensity.
    const bool saving = power.on_battery || power.low_power_mode;
    return Policy{
        .running = !paused && !power.session_locked && !power.display_asleep,
        .fps = saving ? 15u : 30u,
        .intensity_scale = saving ? 0.5f : 1.0f,
    };
}

std::string_view effect_debug_text(EffectKind kind) { return effect_row(kind).debug_name; }

EffectKind resolve_effect(const Prefs& prefs, EffectKind auto_effect) {
    return effect_kind_from_name(prefs.effect).value_or(auto_effect);
}

float intensity_factor(Intensity intensity) {
    constexpr const SettingRow& kIntensitySetting = setting_of(&Prefs::intensity);
    // The Intensity value indexes the intensity row's factors array directly.
    return kIntensitySetting.factors[static_cast<std::size_t>(intensity)];
}

SnowSettings snow_settings(const Prefs& prefs) {
    SnowSettings settings;
    for (const SettingRow& row : kSettings) {
        // Dispatches on the type of the row's member pointer: Level rows with a snow_factor write
        // the factor their level selects, bool rows with a snow_flag copy the flag, and every
        // other row leaves the defaults.
        std::visit(
            [&](auto member) {
                using T = MemberType<decltype(member)>;
                if constexpr (std::is_same_v<T, Level>) {
                    if (row.snow_factor) {
                        settings.*row.snow_factor = row.factors[static_cast<std::size_t>(prefs.*member)];
                    }
                } else if constexpr (std::is_same_v<T, bool>) {
                    if (row.snow_flag) settings.*row.snow_flag = prefs.*member;
                }
            },
            row.member);
    }
    return settings;
}

std::optional<double> fixed_corner_radius(const Prefs& prefs) {
    if (prefs.corner_radius) return prefs.corner_radius;
    return corner_size_points(prefs.corners);
}

}  // namespace zuvano
