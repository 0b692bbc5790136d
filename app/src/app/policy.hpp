// The animation policy and the tables that turn preferences into effect
// settings: pure rules, tested without a display.
#pragma once

#include <cstdint>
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

float intensity_factor(Intensity intensity);
float band_factor(Level level);
float amount_factor(Level level);
float thickness_factor(Level level);
float speed_factor(Level level);

SnowSettings snow_settings(const Prefs& prefs);

// Window corner radius in points: the preference's number when set, else the
// size chosen by `corners` (Auto takes the platform's radius).
double corner_radius_points(const Prefs& prefs, double platform_default);

}  // namespace zuvano
