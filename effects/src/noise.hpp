// Smooth fractal value noise along a line and over a plane, single precision
// throughout.
#pragma once

#include <cstdint>

namespace zuvano {

// Value in [0, 1] of the hash lattice noise at (x, y); `octaves` is 2 or 3
// (any other count is taken as 3). Pure: the same arguments give the same value.
float noise2(std::uint32_t seed, float x, float y, int octaves);

// noise2 along the line y = 0.37.
float noise1(std::uint32_t seed, int octaves, float x);

// The lattice hash behind noise1 and noise2: a value in [0, 1].
float noise_hash(std::uint32_t v);

}  // namespace zuvano
