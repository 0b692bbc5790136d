// The record of a short-lived sprite that flies, falls and fades: the Frost
// effect's ice shards, snowplow exhaust puffs, water drops and snow clumps.
// Each list moves its own kind; the record only holds the state.
#pragma once

// First, so that `Shape`'s enumerators of the same names are declared before
// the record names below.
#include "frame.hpp"

namespace zuvano {

struct Particle {
    float x = 0.0f;
    float y = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float rot = 0.0f;    // radians; only shards turn
    float spin = 0.0f;   // rad/s
    float size = 0.0f;   // half-height of its sprite, px
    float life = 0.0f;   // seconds left
    float life0 = 0.0f;  // seconds it started with
    float layer = 0.0f;  // the Instance.layer it is drawn with
    friend bool operator==(const Particle&, const Particle&) = default;
};

using Shard = Particle;     // a falling ice splinter
using PlowPuff = Particle;  // an exhaust puff of the snowplow
using Drop = Particle;      // a water drop from a melting icicle
using Clump = Particle;     // a lump of snow thrown off a cap or the plow's heap

}  // namespace zuvano
