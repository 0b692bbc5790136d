// Step phases 7-9 of the Frost effect: the snowplow, the icicles, and the
// motion of drops and shards.
#include "effects/frost.hpp"

namespace zuvano {

// FIXME: the snowplow is not built yet; the phase does nothing.
void FrostEffect::step_plow(const Scene&, float) {}

// FIXME: icicles are not built yet; the phase does nothing.
void FrostEffect::step_icicles(const Scene&, float) {}

// FIXME: drops and shards do not move yet; the phase does nothing.
void FrostEffect::step_drops_and_shards(const Scene&, float) {}

}  // namespace zuvano
