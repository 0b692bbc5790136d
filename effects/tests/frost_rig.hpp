// A Frost effect on its own scene, driven the way the core drives it, for the
// Frost and caps tests and the benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "effects/frost.hpp"
#include "harness.hpp"

namespace zuvano::testing {

struct FrostRig : EffectRig<FrostEffect> {
    FrostRig(float width, float height, float scale, std::uint64_t seed = 1, std::uint32_t noise = 77)
        : EffectRig(FrostEffect(seed, noise), make_scene(width, height, scale)) {}

    // Quiet snow: no falling flakes, no new ones, no icicles or snowplow, past
    // the first seconds' pre-fill, so only the rule under test changes the
    // caps or takes random draws.
    void quiet_snow() {
        SnowSettings settings = effect.snow;
        settings.amount = 0.0f;
        settings.auto_plow = false;
        settings.icicles = false;
        effect.set_snow(settings);
        effect.flakes.clear();
        effect.time = 10.0;
        effect.early_time = 10.0f;
    }
};

inline WindowRect window(std::uint64_t id, float x, float y, float w, float h) { return {x, y, w, h, id}; }

}  // namespace zuvano::testing
