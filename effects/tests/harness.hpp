// Plays the application core's part around an effect in tests and benchmarks:
// builds the scene as a new layer does, feeds it windows and the cursor, and
// runs fixed 1/30 s steps with the core's bookkeeping after each one.
#pragma once

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "effect.hpp"
#include "frame.hpp"

namespace zuvano::testing {

inline constexpr float kStep = kStepSeconds;

// A scene as the core builds it for a new layer of the given pixel size.
inline Scene make_scene(float width, float height, float scale = 1.0f,
                        std::optional<Rect> dock = std::nullopt) {
    Scene scene;
    scene.width = width;
    scene.height = height;
    scene.scale = std::max(scale, 0.5f);
    scene.corner_radius = 10.0f * scene.scale;
    scene.rebuild_surfaces();
    scene.set_windows({}, dock);
    return scene;
}

struct Harness {
    Scene scene;
    Effect* effect = nullptr;

    // Replaces the window list, as a window scan does.
    void windows(std::vector<WindowRect> list, std::optional<Rect> dock = std::nullopt) {
        scene.set_windows(std::move(list), dock);
    }

    // Windows, then the effect's reset seeing them, as for a new layer; the
    // change records so far are the core's, not a step's.
    void start(std::vector<WindowRect> list = {}, std::optional<Rect> dock = std::nullopt) {
        windows(std::move(list), dock);
        effect->reset(scene);
        scene.changes.clear();
    }

    // Moves the cursor as the frame driver does once per frame (none = off screen).
    void cursor(std::optional<Vec2> p, float dt = kStep) { scene.move_cursor(p, dt); }

    // One fixed step with the core's after-step bookkeeping.
    void step() {
        effect->step(scene, kStep);
        scene.finish_step();
    }

    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }

    // A render as the core does it: reset the frame, render, set the occluders.
    void render(Frame& frame) {
        frame.reset();
        effect->render(scene, frame);
        frame.set_occluders(scene);
    }
};

// One effect of type E over its own scene, driven by a harness the way the
// core drives it. Each effect's tests derive their rig from it, adding how
// they make the effect and their own quieting helpers.
template <class E>
struct EffectRig {
    E effect;
    Harness h;

    EffectRig(E made, Scene scene) : effect(std::move(made)), h{std::move(scene), &effect} {}
    // A copy drives its own effect.
    EffectRig(const EffectRig& other) : effect(other.effect), h(other.h) { h.effect = &effect; }
    EffectRig& operator=(const EffectRig&) = delete;

    void start(std::vector<WindowRect> list = {}, std::optional<Rect> dock = std::nullopt) {
        h.start(std::move(list), dock);
    }

    Frame render() {
        Frame frame;
        h.render(frame);
        return frame;
    }

    Scene& scene() { return h.scene; }
    const Scene& scene() const { return h.scene; }
};

}  // namespace zuvano::testing
