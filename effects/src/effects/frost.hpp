// The Frost effect: frost creeping in from the screen edges and gathering
// around the windows, wiped by the cursor and shed by moving windows; snow
// falling and settling in caps on window tops, the Dock and the floor; a
// snowplow clearing the floor; icicles under window bottoms with the drops and
// shards they shed.
//
// Index of the sources:
//   frost.cpp         the record, reset, the frost band and window frost, and
//                     the step's frost (clock, shedding, rebuild, wipe, growth)
//   frost_snow.cpp    the step's snow: caps follow, fall and shake off,
//                     pre-fill, cursor push, slump, flakes and clumps
//   frost_ice.cpp     the step's snowplow, icicles, drops and shards
//   frost_render.cpp  render and the small Effect operations
//
// The effect does not draw: it describes each frame in a Frame (the frost grid
// as bytes plus sprite instances) for the renderer. It takes no input other
// than the Scene and its settings, and all its variation comes from its own
// generator and noise seed, so a run repeats bit for bit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "effect.hpp"
#include "effects/caps.hpp"
#include "effects/grid.hpp"
#include "effects/particle.hpp"
#include "frame.hpp"
#include "rng.hpp"

namespace zuvano {

// An icicle hanging from a bottom surface; its root is at
// (owner.x + x_offset, owner.y + owner.h) and its tip `length` below.
struct Icicle {
    Rect owner;  // the owner's rectangle at the last update
    std::int64_t id = 0;
    float x_offset = 0.0f;
    float length = 0.0f;
    float max_length = 0.0f;
    float seed = 0.0f;  // 0..100
    friend bool operator==(const Icicle&, const Icicle&) = default;
};

// An icicle that came loose this step; it becomes a shard before the step ends.
struct FallingIcicle {
    float x = 0.0f;  // centre
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float length = 0.0f;
    float layer = 0.0f;
};

// The running snowplow.
struct Plow {
    float x = 0.0f;          // the truck's centre, px
    float direction = 1.0f;  // +1 moving right, -1 moving left
    float speed = 0.0f;      // px/s
    float carried = 0.0f;    // snow pushed so far: sum of depth × spacing, px²
    float puff_accumulator = 0.0f;
    friend bool operator==(const Plow&, const Plow&) = default;
};

// Height of the heap a snowplow pushes with `carried` snow (px²), px.
float plow_heap(float carried, float scale);
// S: the snowplow's size, px.
float plow_size(float scale);

inline constexpr std::size_t kMaxShards = 260;
inline constexpr std::size_t kMaxDrops = 80;
inline constexpr std::size_t kMaxPuffs = 40;
// Only the front-most windows gather frost.
inline constexpr std::size_t kFrostWindows = 12;

class FrostEffect final : public Effect {
public:
    FrostEffect(std::uint64_t rng_state, std::uint32_t noise_seed);

    EffectKind kind() const override { return EffectKind::Frost; }
    void reset(const Scene& scene) override;
    void step(const Scene& scene, float dt) override;
    void render(const Scene& scene, Frame& frame) override;
    void set_intensity(float value) override;
    void set_snow(const SnowSettings& settings) override;
    bool special() override;
    std::size_t count() const override { return shards.size() + clumps.size(); }

    // Rebuilds `band` for the cells of `target` over a width × height scene.
    void build_band(float width, float height);
    // Rebuilds `target` from `band` and the front-most windows of the scene.
    void apply_windows(const Scene& scene);

    // The effect's state; the Aurora effect reads and tunes it directly.
    Grid live;                  // the frost shown now, 0..1
    Grid target;                // what each cell grows toward: band plus window frost
    std::vector<float> band;    // the base band, per cell of `target`
    std::vector<float> delay;   // per cell: seconds before it may grow after a wipe
    std::vector<Shard> shards;
    std::vector<Flake> flakes;
    std::vector<Clump> clumps;
    std::vector<PlowPuff> puffs;
    std::vector<Icicle> icicles;
    std::vector<Drop> drops;
    std::optional<Plow> plow;
    Caps caps;
    Rng rng;
    SnowSettings snow;
    float intensity = 0.65f;
    float plow_timer = 20.0f;
    float flake_accumulator = 0.0f;
    // Seconds stepped since the last reset. Kept in double precision: a float
    // advanced by 1/30 drifts after days and stops advancing after about 12.
    double time = 0.0;
    // The same seconds summed step by step in single precision; the first
    // seconds' phases (pre-fill, fast icicles) end when this one passes their
    // limit, which is one step later than the double clock does at 3 s and
    // 8 s. Once past them it no longer matters that it stalls.
    float early_time = 0.0f;
    float corner_radius = 10.0f;
    float since_rebuild = 0.0f;
    std::uint32_t step_count = 0;
    std::uint32_t noise_seed = 0;
    bool plow_requested = false;
    bool band_dirty = false;
    bool growth = true;
    bool rebuild_pending = true;

private:
    // Step phases, in the order step runs them.
    void shed_moved_windows(const Scene& scene);
    void wipe(const Scene& scene, float dt);
    void grow(float dt);
    void step_snow(const Scene& scene, float dt);
    void step_plow(const Scene& scene, float dt);
    void step_icicles(const Scene& scene, float dt);
    void step_drops_and_shards(const Scene& scene, float dt);

    // The snowplow's and the icicles' parts of the step (frost_ice.cpp).
    void start_plow(const Scene& scene, float dt);
    void drive_plow(const Scene& scene, float dt);
    int scoop_floor(Plow& p, float lo, float hi, float front, float s);
    void throw_clumps(int throws, float front, float T, float dir, float s, float H);
    void release_icicles(const Scene& scene, float dt);
    void shatter_falling_icicles(float s);
    void start_icicles(const Scene& scene, float dt);
    void melt_and_grow_icicles(const Scene& scene, float dt);

    // The snow caps' and flakes' parts of the step (frost_snow.cpp).
    void follow_owners(const Scene& scene, float dt);
    void track_cap_owners(const Scene& scene);
    void drop_removed_caps(float s);
    void shake_dragged_caps(const Scene& scene, float dt);
    void make_caps(const Scene& scene, float dt);
    void push_snow(const Scene& scene, float dt);
    void slump();
    void spawn_flakes(const Scene& scene, float dt);

    void render_grid(Frame& frame) const;
    void render_caps(const Scene& scene, Frame& frame);
    void render_heap(const Scene& scene, Frame& frame) const;

    float max_depth(const Scene& scene) const;
    // Mean floor-cap depth over the visible floor as a share of its limit.
    float floor_fill(const Scene& scene) const;
    // The first-flake and flake-spawn budget before the 480 limit.
    std::uint32_t flake_budget(const Scene& scene) const;

    // noise2 at every cell centre of `target`, shared by the band and the
    // window frost (both sample the same points), rebuilt with the band.
    std::vector<float> m_cell_noise;

    // Scratch lists reused across steps so a step does not allocate.
    struct CellPoint {
        float x;
        float y;
    };
    std::vector<CellPoint> m_shed_points;
    std::vector<Cap> m_removed_caps;
    struct CapMove {
        std::int64_t id;
        float dx;
        float dy;
    };
    std::vector<CapMove> m_cap_moves;
    struct ShakePoint {
        float x;
        float y;
        float q;
    };
    std::vector<ShakePoint> m_shake_points;
    std::vector<TopInfo> m_tops;
    std::vector<FallingIcicle> m_falling;
    std::vector<CellPoint> m_drop_tips;
    std::vector<float> m_profile;
    std::vector<float> m_profile_copy;
};

}  // namespace zuvano
