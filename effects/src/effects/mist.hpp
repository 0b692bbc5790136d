// The autumn Mist effect.
//
// A slowly drifting mist whose density lives in a coarse cell grid: thin over
// the windows, thick along their tops and towards the bottom of the screen,
// wiped away by the cursor. The full-screen mist pass draws the grid; on top of
// it the effect places dewy spider webs in the corners where a ledge meets a
// rising edge, mushrooms that grow on ledges and wilt, spiders hanging from
// window bottoms, dew drops and spore puffs, and a hedgehog that crosses the
// bottom of the screen eating the mushrooms there.
//
// The effect is a plain record of its state (tests read and arrange it
// directly). It does no drawing itself and reports no particle count.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "effect.hpp"
#include "effects/grid.hpp"
#include "frame.hpp"
#include "rng.hpp"

namespace zuvano {

// A spider web spun in a ledge corner.
struct Web {
    float x = 0.0f;  // the corner point, px
    float y = 0.0f;
    float dir_x = 1.0f;   // ±1 from the corner into the web: +1 at a ledge's left end
    float dir_y = -1.0f;  // always -1: webs rise from their ledge
    float size = 0.0f;    // extent along each axis, px
    float progress = 0.0f;  // 0..1, how much of it is woven
    float tear = 0.0f;      // 0..1
    float calm = 0.0f;      // s since the cursor last tore it
    float seed = 0.0f;      // 0..100
    bool kept = false;      // work mark of update_webs
};

// A mushroom that came loose, and a place that puffs spores.
struct FallingMushroom {
    float x, y, growth, seed;
};
struct SporeSource {
    float x, y, layer;
};

// A mushroom standing on a top surface.
struct Mushroom {
    Rect rect;  // its surface's object when it was placed
    std::int64_t surface = 0;
    float offset = 0.0f;  // x relative to rect.x
    float growth = 0.0f;  // current half-height, px
    float size = 0.0f;    // full-grown half-height, px
    float seed = 0.0f;    // 0..100
    float shake = 0.0f;   // 0..1
    float age = 0.0f;     // s
    float life = 0.0f;    // s before it wilts

    float x() const { return rect.x + offset; }
    // Advances it by dt; false when it fell or wilted away (recorded in
    // `falls` or `spores`). A fast cursor at its head shakes out spores.
    bool update(const Scene& scene, float dt, std::optional<Vec2> cursor, float cursor_speed,
                std::vector<FallingMushroom>& falls, std::vector<SporeSource>& spores);
};

// A spider hanging on its thread from a window bottom.
struct Spider {
    Rect rect;  // its object's current rectangle
    std::int64_t surface = 0;
    float offset = 0.0f;  // the thread's anchor x relative to rect.x
    float length = 0.0f;  // thread length, px
    float target = 0.0f;  // the length it moves toward, px
    float angle = 0.0f;   // rad, 0 hangs straight down, positive swings toward +x
    float spin = 0.0f;    // rad/s
    float seed = 0.0f;    // 0..100

    Vec2 anchor() const { return {rect.x + offset, rect.y + rect.h}; }
    Vec2 body() const;
    // Follows its window, climbs, flees the cursor and swings; false once it
    // has climbed back with nothing to hang from, or its window is gone or resized.
    bool update(const Scene& scene, std::optional<Vec2> cursor, float dt, Rng& rng);
};

// A dew drop (Droplet), a spore puff (Flake) or a falling mushroom (Mushroom).
struct MistParticle {
    Shape shape{};
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float life = 0.0f;  // s left
    float max_life = 0.0f;
    float size = 0.0f;
    std::array<float, 3> color{};  // a falling mushroom keeps its seed in color[0]
    float layer = 0.0f;            // the Instance.layer it is drawn with
};

struct Hedgehog {
    float x = 0.0f;    // centre, px
    float dir = 1.0f;  // +1 walking right, -1 walking left
    float phase = 0.0f;
};

class MistEffect final : public Effect {
public:
    static constexpr std::size_t kMaxParticles = 161;
    static constexpr std::size_t kMaxSpiders = 3;

    // `rng_state` seeds the generator; `noise_seed` the drift noise.
    MistEffect(std::uint64_t rng_state, std::uint32_t noise_seed);

    EffectKind kind() const override { return EffectKind::Mist; }
    void reset(const Scene& scene) override;
    void step(const Scene& scene, float dt) override;
    void render(const Scene& scene, Frame& frame) override;
    void set_intensity(float value) override;
    void set_snow(const SnowSettings&) override {}
    bool special() override;
    std::size_t count() const override { return 0; }

    // Rebuilds `target` from the height ramp and the first 12 windows.
    void target_density(const Scene& scene);
    // Matches the webs to the ledge corners of the scene.
    void update_webs(const Scene& scene);
    // Adds at most one mushroom on a random ledge.
    void spawn_mushroom(const Scene& scene, bool initial);
    // Adds up to n dew drops around (x, y), within the particle cap.
    void spawn_dew(int n, float x, float y);
    // Adds up to n rising spore puffs at (x, y), within the particle cap.
    void spawn_spores(int n, float x, float y, float layer);

    Grid live;                  // the density shown, 0..1 per cell
    std::vector<float> target;  // what `live` relaxes toward, one per cell
    std::vector<float> scratch;  // work buffer of the drift
    std::vector<Web> webs;
    std::vector<Mushroom> mushrooms;
    std::vector<Spider> spiders;
    std::vector<MistParticle> mist_particles;
    std::optional<Hedgehog> hedgehog;
    Rng rng;
    float intensity = 0.65f;
    float hedgehog_timer = 70.0f;  // s before a hedgehog comes by itself
    float mushroom_timer = 2.0f;   // s before the next mushroom
    bool hedgehog_requested = false;
    // The drift clock. Kept in double precision: a float advanced by 1/30 s
    // stops moving after a few days and the drift would freeze.
    double time = 0.0;
    float since_rebuild = 0.0f;  // s since `target` was rebuilt
    std::uint32_t noise_seed = 0;
    bool rebuild_pending = true;

private:
    void step_webs(const Scene& scene, float dt);
    void step_mushrooms(const Scene& scene, float dt);
    void step_spiders(const Scene& scene, float dt);
    void step_hedgehog(const Scene& scene, float dt);
    void step_particles(const Scene& scene, float dt);
    void drift(float dt);
    void relax(float dt);
    void wipe(const Scene& scene, float dt);
    // The sprites of render(), one kind of figure each, in drawing order.
    void render_webs(Frame& frame) const;
    void render_mushrooms(const Scene& scene, Frame& frame) const;
    void render_spiders(const Scene& scene, Frame& frame) const;
    void render_hedgehog(const Scene& scene, Frame& frame) const;
    void render_particles(Frame& frame) const;

    float m_scale = 1.0f;  // the scene's scale, fixed for the scene's life
    // Work lists of one step, kept to reuse their storage.
    std::vector<Vec2> m_dew_spots;
    std::vector<FallingMushroom> m_falls;
    std::vector<SporeSource> m_spores;
};

}  // namespace zuvano
