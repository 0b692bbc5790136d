// The animation policy and the tables that turn preferences into effect
// settings: pure rules, tested without a display.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "effect.hpp"
#include "platform/platform.hpp"
#include "prefs.hpp"

namespace zuvano {

struct Policy {
    bool running = true;  // effects are simulated and drawn
    std::uint32_t fps = 30;
    float intensity_scale = 1.0f;
    friend bool operator==(const Policy&, const Policy&) = default;
};

// "Policy { running: true, fps: 30, intensity_scale: 1.0 }"
std::string debug_text(const Policy& policy);

// Runs unless paused, locked or with the main display asleep; on battery or
// in low-power mode, 15 frames per second at half the intensity.
Policy policy_for(const PowerState& power, bool paused);

// "Frost", "Aurora", "Dandelions", "Tide", "Mist".
std::string_view effect_debug_text(EffectKind kind);

// The effect the preference names, or the automatic one ("auto" or any text
// that names no effect).
EffectKind resolve_effect(const Prefs& prefs, EffectKind auto_effect);

// What the preferences ask of the effects, by the settings table's factors.
float intensity_factor(Intensity intensity);
SnowSettings snow_settings(const Prefs& prefs);

// The window corner radius in points the preferences fix: corner_radius when
// set (it takes precedence over corners), else the size chosen by corners;
// none for the Auto size, where the platform's radius applies.
std::optional<double> fixed_corner_radius(const Prefs& prefs);

}  // namespace zuvano
