#include "app/policy.hpp"

#include <array>

#include "effect_table.hpp"

namespace zuvano {

namespace {

constexpr std::array<float, 3> kIntensity = {0.3f, 0.65f, 1.0f};
constexpr std::array<float, 3> kBand = {0.55f, 1.0f, 1.6f};
constexpr std::array<float, 3> kAmount = {0.5f, 1.0f, 1.7f};
constexpr std::array<float, 3> kThickness = {0.6f, 1.0f, 1.5f};
constexpr std::array<float, 3> kSpeed = {0.5f, 1.0f, 2.0f};

std::size_t index(Level level) { return static_cast<std::size_t>(level); }

}  // namespace

std::string debug_text(const Policy& policy) {
    return "Policy { running: " + std::string(policy.running ? "true" : "false") +
           ", fps: " + std::to_string(policy.fps) +
           ", intensity_scale: " + debug_text(static_cast<double>(policy.intensity_scale)) + " }";
}

Policy policy_for(const PowerState& power, bool paused) {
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

float intensity_factor(Intensity intensity) { return kIntensity[static_cast<std::size_t>(intensity)]; }
float band_factor(Level level) { return kBand[index(level)]; }
float amount_factor(Level level) { return kAmount[index(level)]; }
float thickness_factor(Level level) { return kThickness[index(level)]; }
float speed_factor(Level level) { return kSpeed[index(level)]; }

SnowSettings snow_settings(const Prefs& prefs) {
    return SnowSettings{
        .band = band_factor(prefs.frost_band),
        .amount = amount_factor(prefs.snow_amount),
        .thickness = thickness_factor(prefs.snow_thickness),
        .speed = speed_factor(prefs.snow_speed),
        .icicles = prefs.icicles,
        .auto_plow = prefs.auto_plow,
    };
}

double corner_radius_points(const Prefs& prefs, double platform_default) {
    if (prefs.corner_radius) return *prefs.corner_radius;
    return corner_size_points(prefs.corners).value_or(platform_default);
}

}  // namespace zuvano
