// The Aurora effect: northern lights over a lighter snowfall, with the tops of
// the highest windows glowing and a penguin sliding across the floor now and
// then.
//
// The snow is a complete Frost effect (the "frost part") run with derived
// settings: 55 % of the snow amount, 80 % of the intensity, and no frost: its
// growth is off and its frost grid is kept at zero and never drawn. The
// aurora itself is drawn by the renderer's full-screen pass; this effect only
// hands it the intensity, the cursor and up to four window rectangles to light.
//
// Two generators keep runs repeatable: the frost part's own for the snow,
// `penguin_rng` for the penguin's arrivals and directions.
//
// The state is a plain record so that tests can set up a situation directly;
// the core reaches the effect only through `Effect`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "effect.hpp"
#include "effects/frost.hpp"
#include "frame.hpp"
#include "rng.hpp"

namespace zuvano {

struct Penguin {
    bool active = false;
    float x = 0.0f;          // its centre, px
    float direction = 1.0f;  // +1 walking right, -1 left
    // Seconds since it entered. Double precision like every effect clock; a
    // penguin on a huge (or unbounded) floor would otherwise stop counting.
    double walk_time = 0.0;
    friend bool operator==(const Penguin&, const Penguin&) = default;
};

// At most this many windows have their tops lit.
inline constexpr std::size_t kMaxGlowRects = 4;

class AuroraEffect final : public Effect {
public:
    AuroraEffect(std::uint64_t frost_rng, std::uint32_t frost_noise_seed, std::uint64_t penguin_seed);

    // The effect as the core creates it from its generator's new state s.
    static AuroraEffect from_core_seed(std::uint64_t s);

    EffectKind kind() const override { return EffectKind::Aurora; }
    void reset(const Scene& scene) override;
    void step(const Scene& scene, float dt) override;
    void render(const Scene& scene, Frame& frame) override;
    void set_intensity(float value) override;
    void set_snow(const SnowSettings& settings) override;
    // Asks for a penguin: at the next step, or right after the one walking leaves.
    bool special() override;
    std::size_t count() const override { return frost.count(); }

    // The frost part's settings for the settings received.
    static SnowSettings frost_snow(const SnowSettings& raw);
    static float frost_intensity(float aurora);

    FrostEffect frost;
    Penguin penguin;
    Rng penguin_rng;
    SnowSettings raw_snow;
    float aurora_intensity = 0.65f;
    float penguin_timer = 90.0f;  // s until the next penguin; runs while none walks
    bool penguin_requested = false;

private:
    void step_penguin(const Scene& scene, float dt);
    void render_glow(const Scene& scene, Frame& frame);
    void render_penguin(const Scene& scene, Frame& frame) const;

    // Scratch list for the glow rectangles, reused across frames.
    std::vector<const Surface*> m_window_tops;
};

}  // namespace zuvano
