// Tide: the summer effect.
//
// Along the bottom of the screen a strip of sand and water rises and falls
// with a four-minute tide. The water surface is a row of columns 6 points
// apart carrying a swell, a ripple and noise plus a damped wave field that
// moving windows, the cursor and a jumping fish disturb. Windows reaching
// into the lowest 70 points (and a Dock narrower than the screen) cut the
// strip into basins; waves reaching such a wall throw spray. Shells,
// starfish and pebbles wash up and leave at high tide, a crab walks the beach
// and hides from the cursor, a big wave sweeps a nearly full beach, and a
// paper boat crosses now and then or when asked for (`special`).
//
// The picture is the full-screen tide pass (two grid rows: water and sand
// heights as fractions of the strip) plus sprites, all behind every window.
//
// Index: tide.cpp (clock, columns, waves, spray, reset, step, render),
// tide_beach.cpp (beach items, crab, big wave), tide_visitors.cpp (paper
// boat, fish).
//
// Does not: read the scene's clock (it keeps its own), keep anything across
// `reset`, or draw anything in front of a window.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "effect.hpp"
#include "frame.hpp"
#include "rng.hpp"

namespace zuvano {

// A drop thrown by the water, falling under gravity.
struct Spray {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float size = 0.0f;
    float life = 0.0f;
    float max_life = 0.0f;
};

// A shell, starfish or pebble lying on the sand.
struct BeachItem {
    Shape shape{};  // Shape::Shell, Shape::Starfish or Shape::Pebble
    float x = 0.0f;
    float size = 0.0f;
    float rot = 0.0f;
    float seed = 0.0f;
    float hop = 0.0f;           // height above the sand after a kick, px
    float hop_velocity = 0.0f;  // upward, px/s
    float appear = 0.0f;        // 0..1 fade
    bool leaving = false;
};

struct Crab {
    float x = 0.0f;
    float dir = 1.0f;  // +1 or -1
    float speed = 0.0f;
    float walk = 0.0f;  // leg phase
    float pause = 0.0f;
    float hide = 0.0f;    // seconds left hidden in the sand
    float burrow = 0.0f;  // 0 above the sand .. 1 buried
};

struct Fish {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float seed = 0.0f;
};

struct Boat {
    float x = 0.0f;
    float vx = 0.0f;
    float y = 0.0f;  // the water line it floats on
    float tilt = 0.0f;
};

// The big wave: a bump running along the shore.
struct Surge {
    float x = 0.0f;  // crest
    float dir = 1.0f;
};

// Caps and periods, named once.
inline constexpr std::size_t kMaxSpray = 240;
inline constexpr double kTidePeriod = 240.0;  // seconds per tide cycle

class TideEffect final : public Effect {
public:
    // `rng` is the effect's own generator; its first draw becomes `phase`.
    explicit TideEffect(Rng rng);

    EffectKind kind() const override { return EffectKind::Tide; }
    void reset(const Scene& scene) override;
    void step(const Scene& scene, float dt) override;
    void render(const Scene& scene, Frame& frame) override;
    void set_intensity(float value) override;
    void set_snow(const SnowSettings&) override {}
    // Asks for the paper boat; one that is already out is not doubled.
    bool special() override;
    // Spray drops in flight.
    std::size_t count() const override { return spray.size(); }

    // Water surface height of column i above the scene's bottom, px: 0 for a
    // blocked column, at least 2 × scale otherwise.
    float water_height(std::size_t i) const;
    void update_blocked(const Scene& scene);
    // Adds up to `count` drops around (x, y), thrown along `dir` (±1) with
    // upward strength `lift`; stops when the list is full.
    void spawn_spray(int count, float x, float y, float dir, float lift);
    void update_items(const Scene& scene, float dt);
    // The x of a random free column, or none (without a draw) when every
    // column is blocked.
    std::optional<float> pick_free_column();

    // Column of an x: nearest column, clamped to the strip. Needs N > 0.
    std::size_t col(float x) const;
    // Tide fraction 0..1 at the current clock; high tide is above 0.9.
    float tide_fraction() const { return m_fraction; }

    // State, as a plain record. One entry per column in the first five lists.
    std::vector<float> heights;     // wave displacement over the tide level, px
    std::vector<float> velocities;  // of the displacement, px/s
    std::vector<float> bed;         // sand height, px
    std::vector<bool> blocked;      // cut off by a window or the Dock
    std::vector<float> cooldown;    // seconds until shore spray may come again
    std::vector<Spray> spray;       // at most kMaxSpray
    std::vector<BeachItem> items;
    std::optional<Crab> crab;
    std::optional<Fish> fish;
    Rng rng;
    std::optional<Boat> boat;
    std::optional<Surge> surge;
    float intensity = 0.65f;
    double time = 0.0;  // own clock, s; f64 so that it never stalls
    float phase = 0.0f;  // 0..1 offset of the tide cycle and the sand profile
    float spacing = 6.0f;
    float scale = 1.0f;
    float level = 30.0f;  // height of still water, px
    float band = 120.0f;  // height of the sand-and-water strip, px
    float item_timer = 4.0f;
    float boat_timer = 40.0f;
    float fish_timer = 20.0f;
    float surge_timer = 60.0f;
    bool boat_requested = false;
    bool wading = false;  // the cursor was in the water at the previous step

private:
    // Recomputes the clock-driven terms (level, tide fraction, swell phases).
    void advance_clock();
    // Swell, tide level and wave displacement of a column, before the big
    // wave's bump and the 2 × scale floor.
    float swell_height(std::size_t i) const;
    // The water height of a column as if there were no big wave.
    float calm_water_height(std::size_t i) const;
    // Sand height under an x: 0 on a blocked column or without columns.
    float sand_at(float x) const;
    // Water height under an x: 0 without columns.
    float water_at(float x) const;

    void push_moved_windows(const Scene& scene, float dt);
    void push_wading(const Scene& scene);
    void run_waves(float dt);
    void shore_spray(const Scene& scene, float dt);
    void move_spray(const Scene& scene, float dt);
    void update_crab(const Scene& scene, float dt);
    void update_boat(const Scene& scene, float dt);
    void update_fish(const Scene& scene, float dt);
    void update_surge(const Scene& scene, float dt);

    // Clock-driven terms, narrowed to f32 after reduction to one period so
    // that they stay smooth however long the effect runs.
    float m_fraction = 0.5f;  // tide fraction
    float m_swell = 0.0f;     // 0.7 × time, modulo 2π
    float m_ripple = 0.0f;    // time, modulo 2π
    float m_drift = 0.0f;     // 0.08 × time, the noise offset, modulo kNoiseWrap
};

}  // namespace zuvano
