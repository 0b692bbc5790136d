// The Dandelions effect: seeds drift on a noisy, gusty wind, settle in little
// heaps on window tops, the Dock and the floor, and are thrown off again by
// gusts, the cursor and moving windows. Seeds that rest long enough directly on
// the floor grow into daisies, tulips, clover and dandelions; grown dandelions
// turn into seed balls that burst into new seeds. Grass tufts line the floor, a
// lamb grazes them now and then, and a butterfly visits the flowers and
// follows the cursor.
//
// Sprites only: no full-screen pass and no grid. Two generators keep the runs
// repeatable: `seed_rng` for the seeds and the gusts, `rng` for the flowers,
// the lamb and the butterfly.
//
// The state is a plain record so that tests can set up a situation directly;
// the core reaches the effect only through `Effect`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "effect.hpp"
#include "frame.hpp"
#include "rng.hpp"

namespace zuvano {

struct DandelionSeed {
    std::uint32_t resting = 0;  // 0 flying, 1 resting on a surface
    float rect_x = 0.0f;        // the surface's object when it landed
    float rect_y = 0.0f;
    float offset = 0.0f;  // x relative to rect_x while resting
    float pile = 0.0f;    // height of the seeds under it when it landed, px
    // Fills the hole that the alignment of `surface` would leave, so every byte
    // of a seed is a set field: two runs from the same seed then hold the same
    // bytes, not just the same values (padding is never initialised reliably).
    std::uint32_t unused = 0;
    std::int64_t surface = 0;
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float rot = 0.0f;
    float size = 0.0f;   // half-size of its quad, px
    float seed = 0.0f;   // variation, 0..100
    float age = 0.0f;    // s; below 0 while marked to become a flower
    float rest = 0.0f;   // s spent resting
    float stay = 0.0f;   // s it stays put before it may leave on its own
};
static_assert(sizeof(DandelionSeed) == 2 * sizeof(std::uint32_t) + sizeof(std::int64_t) + 14 * sizeof(float),
              "DandelionSeed must have no padding bytes");

enum class FlowerKind : std::uint32_t { Daisy = 0, Tulip = 1, Clover = 2, Dandelion = 3 };

struct Flower {
    float x = 0.0f;  // on the floor
    FlowerKind kind = FlowerKind::Daisy;
    float variation = 0.0f;  // 0..100
    float height = 0.0f;     // full height, px
    float growth = 0.0f;     // 0..1
    float sway = 0.0f;       // stem bend, rad, -0.7..0.7
    float sway_speed = 0.0f;
    float seed_timer = 0.0f;  // s before a grown dandelion becomes a seed ball
    float age = 0.0f;
    float life = 0.0f;
    bool seed_ball = false;
};

struct Lamb {
    float x = 0.0f;
    float dir = 1.0f;  // +1 walking right, -1 left
    float phase = 0.0f;
    float graze = 0.0f;  // s of grazing left; 0 while walking
};

struct Butterfly {
    bool visiting = false;  // heading for (or sitting on) `flower`
    std::size_t flower = 0;  // index into `flowers`; kept in step as flowers are removed
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float age = 0.0f;
    float life = 0.0f;
    float rest = 0.0f;  // above 0 while it sits on its flower
    float seed = 0.0f;
};

class MeadowEffect final : public Effect {
public:
    // `Butterfly::flower` of a butterfly whose flower was removed this step.
    static constexpr std::size_t kFlowerGone = static_cast<std::size_t>(-1);
    static constexpr std::size_t kMaxSeeds = 300;
    static constexpr int kWarmupSteps = 359;

    MeadowEffect(Rng flower_rng, Rng seed_generator);
    // The two generators derived from the core's per-effect value s.
    static MeadowEffect from_core_seed(std::uint64_t s);

    EffectKind kind() const override { return EffectKind::Dandelions; }
    void reset(const Scene& scene) override;
    void step(const Scene& scene, float dt) override;
    void render(const Scene& scene, Frame& frame) override;
    void set_intensity(float value) override;
    void set_snow(const SnowSettings&) override {}
    // Brings a butterfly at once; one already present starts a new life and the
    // next one comes as soon as it has left.
    bool special() override;
    std::size_t count() const override { return seeds.size(); }

    // The two halves of `reset`: size the seed budget, empty the lists and
    // scatter the first seeds; then about 12 s of steps.
    void seed_screen(const Scene& scene);
    void warm_up(const Scene& scene);

    // Appends one seed: anywhere over the upper screen when `initial`, else
    // blowing in at the left or top edge.
    void spawn_seed(const Scene& scene, bool initial);

    // Most flowers the floor of this scene holds.
    static std::size_t max_flowers(const Scene& scene);

    std::optional<Butterfly> butterfly;
    std::vector<Flower> flowers;
    std::vector<float> grass;  // regrowth of each grass column, 0..1
    Rng rng;                   // flowers, lamb and butterfly
    std::optional<Lamb> lamb;
    float grass_spacing = 11.0f;
    float lamb_timer = 120.0f;
    float butterfly_timer = 45.0f;
    bool butterfly_requested = false;
    std::vector<DandelionSeed> seeds;
    Rng seed_rng;  // seeds and gusts
    std::uint64_t capacity = 100;
    float intensity = 0.65f;
    // The effect's own clock; f64 so that a long run does not freeze it.
    double time = 0.0;
    float spawn_acc = 0.0f;
    float gust_elapsed = -1.0f;  // -1 between gusts
    float gust_length = 2.5f;
    float gust_wait = 4.0f;

private:
    struct PileEntry {
        std::int64_t surface;
        float x;
        float pile;
        float size;
    };
    struct Planting {
        float x;
        std::size_t seed;  // index of the seed that becomes the flower
    };

    std::uint64_t wanted_seeds() const;
    float advance_gust(float dt);
    void inflow(const Scene& scene, float dt);
    float pile_height(std::int64_t surface, float x, float below) const;
    void step_resting(const Scene& scene, DandelionSeed& s, std::size_t index, float dt, float g);
    void step_flying(const Scene& scene, DandelionSeed& s, float dt, float g);
    void sweep(const Scene& scene, DandelionSeed& s);
    Vec2 kick(float scale);
    void take_off(DandelionSeed& s, Vec2 velocity);
    void plant(const Scene& scene);
    void step_grass(const Scene& scene, float dt);
    void step_lamb(const Scene& scene, float dt);
    void step_flowers(const Scene& scene, float dt, float g);
    void step_butterfly(const Scene& scene, float dt);
    bool bring_butterfly(const Scene& scene, float dt);
    void fly_butterfly(const Scene& scene, Butterfly& b, float dt);
    void sit_butterfly(const Scene& scene, Butterfly& b, float dt);
    static Vec2 flower_head(const Scene& scene, const Flower& f, float sway_shift);
    void burst_seeds(const Scene& scene);
    void render_grass(const Scene& scene, Frame& frame) const;
    // Removes the flowers `remove` picks, keeping the butterfly's flower index
    // pointing at the same flower (or at none when its flower goes).
    template <typename Pred>
    void remove_flowers(Pred remove);

    // Scratch lists reused across steps.
    std::vector<PileEntry> m_snapshot;
    std::vector<Planting> m_plantings;
    std::vector<Vec2> m_bursts;
};

}  // namespace zuvano
