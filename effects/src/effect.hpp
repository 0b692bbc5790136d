// The interface every effect implements, the effect kinds and the snow
// settings handed to the winter effects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "frame.hpp"

namespace zuvano {

enum class EffectKind : std::uint8_t { Frost = 0, Aurora = 1, Dandelions = 2, Tide = 3, Mist = 4 };

// The name by which an effect is chosen ("frost", "aurora", ...).
std::string_view effect_name(EffectKind kind);

// The kind whose name is exactly the text; anything else (other case, blanks,
// "auto") gives none.
std::optional<EffectKind> effect_kind_from_name(std::string_view name);

// Snow and frost settings; 1.0 is the medium level of each factor.
struct SnowSettings {
    float band = 1.0f;       // width factor of the frost band
    float amount = 1.0f;     // snowfall factor
    float thickness = 1.0f;  // depth factor of lying snow
    float speed = 1.0f;      // snow speed factor
    bool icicles = true;
    bool auto_plow = true;
    friend bool operator==(const SnowSettings&, const SnowSettings&) = default;
};

// One animated effect over one screen. The core creates it, then calls
// set_intensity, set_snow and reset once; afterwards any number of fixed
// 1/30 s steps per frame followed by one render. Effects never write the scene.
class Effect {
public:
    virtual ~Effect() = default;

    virtual EffectKind kind() const = 0;
    // Sizes every grid and list to the scene and pre-fills the picture.
    virtual void reset(const Scene& scene) = 0;
    // Advances by dt; `scene.time` is the clock before this step's advance.
    virtual void step(const Scene& scene, float dt) = 0;
    // Appends the current picture to a freshly reset frame.
    virtual void render(const Scene& scene, Frame& frame) = 0;
    // Stores the value clamped to 0..1.
    virtual void set_intensity(float value) = 0;
    virtual void set_snow(const SnowSettings& settings) = 0;
    // Asks for the effect's special guest at the next steps. Always true.
    virtual bool special() = 0;
    // Live particles, for diagnostics.
    virtual std::size_t count() const = 0;
};

}  // namespace zuvano
