/*
 * Computes value noise along a line. A hash maps lattice points to [0, 1], each octave blends four
 * neighbouring lattice values with a smoothstep, and noise1 sums two or three octaves with halving
 * weights.
 */
#include "noise.hpp"

#include <cmath>

#include "numeric.hpp"

namespace zuvano {

float noise_hash(std::uint32_t v) {
    v ^= v >> 13;
    v *= 0x4BF19F61u;
    // The low 24 bits divided by 2²⁴ − 1 give a value in [0, 1], both ends included.
    return static_cast<float>((v ^ (v >> 16)) & 0xFFFFFFu) / 16777215.0f;
}

namespace {

// Lattice coordinates are the 32-bit two's-complement values taken as u32,
// so the neighbour of the largest one wraps instead of overflowing.
float lattice(std::uint32_t seed, std::uint32_t k, std::uint32_t i, std::uint32_t j) {
    // Mixing k into the base gives each octave its own lattice.
    const std::uint32_t base = (seed + 17u * k) * 0x85EBCA77u;
    return noise_hash(base ^ (i * 0x165667B1u) ^ (j * 0x27D4EB2Fu));
}

float octave(std::uint32_t seed, std::uint32_t k, float freq, float x) {
    const float X = x * freq;
    // The fixed row y = 0.37 is scaled by the frequency, so each octave reads a different lattice
    // row.
    const float Y = 0.37f * freq;
    const float fx = std::floor(X);
    const float fy = std::floor(Y);
    const auto i = static_cast<std::uint32_t>(saturate_cast<std::int32_t>(fx));
    const auto j = static_cast<std::uint32_t>(saturate_cast<std::int32_t>(fy));
    const float tx = X - fx;
    const float ty = Y - fy;
    // 3t² − 2t³ has zero slope at the lattice points, so the curve has no kinks there.
    const float sx = (3.0f - 2.0f * tx) * (tx * tx);
    const float sy = (3.0f - 2.0f * ty) * (ty * ty);
    const float v00 = lattice(seed, k, i, j);
    const float v10 = lattice(seed, k, i + 1u, j);
    const float v01 = lattice(seed, k, i, j + 1u);
    const float v11 = lattice(seed, k, i + 1u, j + 1u);
    const float a = v00 + (v10 - v00) * sx;
    const float b = v01 + (v11 - v01) * sx;
    return a + (b - a) * sy;
}

}  // namespace

float noise1(std::uint32_t seed, int octaves, float x) {
    constexpr float kF1 = 2.03f;
    constexpr float kF2 = 2.03f * 2.03f;
    const float o0 = octave(seed, 0, 1.0f, x);
    const float o1 = octave(seed, 1, kF1, x);
    // The weights are divided by their sum to keep the result in [0, 1]. Any count other than 2
    // takes the three-octave path.
    if (octaves == 2) return (0.5f * o0 + 0.25f * o1) / 0.75f;
    const float o2 = octave(seed, 2, kF2, x);
    return (0.5f * o0 + 0.25f * o1 + 0.125f * o2) / 0.875f;
}

}  // namespace zuvano
