#include "noise.hpp"

#include <cmath>

#include "numeric.hpp"

namespace zuvano {

float noise_hash(std::uint32_t v) {
    v ^= v >> 13;
    v *= 0x4BF19F61u;
    return static_cast<float>((v ^ (v >> 16)) & 0xFFFFFFu) / 16777215.0f;
}

namespace {

// Lattice coordinates are the 32-bit two's-complement values taken as u32,
// so the neighbour of the largest one wraps instead of overflowing.
float lattice(std::uint32_t seed, std::uint32_t i, std::uint32_t j) {
    return noise_hash(seed ^ (i * 374761393u) ^ (j * 668265263u));
}

float octave(std::uint32_t seed, float x, float y) {
    const float fx0 = std::floor(x);
    const float fy0 = std::floor(y);
    const auto ix = static_cast<std::uint32_t>(saturate_cast<std::int32_t>(fx0));
    const auto iy = static_cast<std::uint32_t>(saturate_cast<std::int32_t>(fy0));
    const float fx = x - fx0;
    const float fy = y - fy0;
    const float u = (3.0f - 2.0f * fx) * (fx * fx);
    const float v = (3.0f - 2.0f * fy) * (fy * fy);
    const float v00 = lattice(seed, ix, iy);
    const float v10 = lattice(seed, ix + 1u, iy);
    const float v01 = lattice(seed, ix, iy + 1u);
    const float v11 = lattice(seed, ix + 1u, iy + 1u);
    const float a = v00 + (v10 - v00) * u;
    const float b = v01 + (v11 - v01) * u;
    return a + (b - a) * v;
}

}  // namespace

float noise2(std::uint32_t seed, float x, float y, int octaves) {
    constexpr float kFreq[3] = {1.0f, 2.03f, 2.03f * 2.03f};
    constexpr float kWeight[3] = {0.5f, 0.25f, 0.125f};
    const int count = octaves == 2 ? 2 : 3;
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) {
        const std::uint32_t sk = (seed + 17u * static_cast<std::uint32_t>(k)) * 2246822519u;
        sum += kWeight[k] * octave(sk, x * kFreq[k], y * kFreq[k]);
    }
    return sum / (count == 2 ? 0.75f : 0.875f);
}

float noise1(std::uint32_t seed, int octaves, float x) { return noise2(seed, x, 0.37f, octaves); }

}  // namespace zuvano
