// The Frost effect's picture and its small Effect operations.
#include <cmath>

#include "effects/frost.hpp"
#include "numeric.hpp"

namespace zuvano {

// FIXME: the frost picture is not described yet; the frame stays empty.
void FrostEffect::render(const Scene&, Frame&) {}
void FrostEffect::render_caps(const Scene&, Frame&) {}
void FrostEffect::render_heap(const Scene&, Frame&) const {}

void FrostEffect::set_intensity(float value) { intensity = std::isnan(value) ? 0.0f : clamp01(value); }

void FrostEffect::set_snow(const SnowSettings& settings) {
    if (!(settings.band == snow.band)) band_dirty = true;
    if (!settings.icicles) icicles.clear();
    snow = settings;
}

bool FrostEffect::special() {
    plow_requested = true;
    return true;
}

}  // namespace zuvano
