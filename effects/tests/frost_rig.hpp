// A Frost effect on its own scene, driven the way the core drives it, for the
// Frost and caps tests and the benchmark.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "effects/frost.hpp"
#include "harness.hpp"

namespace zuvano::testing {

struct FrostRig {
    FrostEffect frost;
    Harness h;

    FrostRig(float width, float height, float scale, std::uint64_t seed = 1, std::uint32_t noise = 77)
        : frost(seed, noise) {
        h.scene = make_scene(width, height, scale);
        h.effect = &frost;
    }

    void start(std::vector<WindowRect> list = {}, std::optional<Rect> dock = std::nullopt) {
        h.start(std::move(list), dock);
    }

    // Quiet snow: no falling flakes, no new ones, no icicles or snowplow, past
    // the first seconds' pre-fill, so only the rule under test changes the
    // caps or takes random draws.
    void quiet_snow() {
        SnowSettings settings = frost.snow;
        settings.amount = 0.0f;
        settings.auto_plow = false;
        settings.icicles = false;
        frost.set_snow(settings);
        frost.flakes.clear();
        frost.time = 10.0;
        frost.early_time = 10.0f;
    }

    const Scene& scene() const { return h.scene; }
};

inline WindowRect window(std::uint64_t id, float x, float y, float w, float h) { return {x, y, w, h, id}; }

}  // namespace zuvano::testing
