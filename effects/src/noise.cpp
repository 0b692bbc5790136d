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

float lattice(std::uint32_t seed, std::uint32_t k, std::int32_t i, std::int32_t j) {
    const std::uint32_t base = (seed + 17u * k) * 0x85EBCA77u;
    return noise_hash(base ^ (static_cast<std::uint32_t>(i) * 0x165667B1u) ^
                      (static_cast<std::uint32_t>(j) * 0x27D4EB2Fu));
}

float octave(std::uint32_t seed, std::uint32_t k, float freq, float x) {
    const float X = x * freq;
    const float Y = 0.37f * freq;
    const float fx = std::floor(X);
    const float fy = std::floor(Y);
    const std::int32_t i = saturate_cast<std::int32_t>(fx);
    const std::int32_t j = saturate_cast<std::int32_t>(fy);
    const float tx = X - fx;
    const float ty = Y - fy;
    const float sx = (3.0f - 2.0f * tx) * (tx * tx);
    const float sy = (3.0f - 2.0f * ty) * (ty * ty);
    const float v00 = lattice(seed, k, i, j);
    const float v10 = lattice(seed, k, i + 1, j);
    const float v01 = lattice(seed, k, i, j + 1);
    const float v11 = lattice(seed, k, i + 1, j + 1);
    const float a = v00 + (v10 - v00) * sx;
    const float b = v01 + (v11 - v01) * sx;
    return a + (b - a) * sy;
}

float noise2_lattice(std::uint32_t seed, std::int32_t i, std::int32_t j) {
    return noise_hash(seed ^ (static_cast<std::uint32_t>(i) * 374761393u) ^
                      (static_cast<std::uint32_t>(j) * 668265263u));
}

float noise2_octave(std::uint32_t seed, float x, float y) {
    const float fx0 = std::floor(x);
    const float fy0 = std::floor(y);
    const std::int32_t ix = saturate_cast<std::int32_t>(fx0);
    const std::int32_t iy = saturate_cast<std::int32_t>(fy0);
    const float fx = x - fx0;
    const float fy = y - fy0;
    const float u = (3.0f - 2.0f * fx) * (fx * fx);
    const float v = (3.0f - 2.0f * fy) * (fy * fy);
    const float v00 = noise2_lattice(seed, ix, iy);
    const float v10 = noise2_lattice(seed, ix + 1, iy);
    const float v01 = noise2_lattice(seed, ix, iy + 1);
    const float v11 = noise2_lattice(seed, ix + 1, iy + 1);
    const float a = v00 + (v10 - v00) * u;
    const float b = v01 + (v11 - v01) * u;
    return a + (b - a) * v;
}

}  // namespace

float noise1(std::uint32_t seed, int octaves, float x) {
    constexpr float kF1 = 2.03f;
    constexpr float kF2 = 2.03f * 2.03f;
    const float o0 = octave(seed, 0, 1.0f, x);
    const float o1 = octave(seed, 1, kF1, x);
    if (octaves == 2) return (0.5f * o0 + 0.25f * o1) / 0.75f;
    const float o2 = octave(seed, 2, kF2, x);
    return (0.5f * o0 + 0.25f * o1 + 0.125f * o2) / 0.875f;
}

float noise2(std::uint32_t seed, float x, float y, int octaves) {
    constexpr float kFreq[3] = {1.0f, 2.03f, 2.03f * 2.03f};
    constexpr float kWeight[3] = {0.5f, 0.25f, 0.125f};
    const int count = octaves == 2 ? 2 : 3;
    float sum = 0.0f;
    for (int k = 0; k < count; ++k) {
        const std::uint32_t sk = (seed + 17u * static_cast<std::uint32_t>(k)) * 2246822519u;
        sum += kWeight[k] * noise2_octave(sk, x * kFreq[k], y * kFreq[k]);
    }
    return sum / (count == 2 ? 0.75f : 0.875f);
}

}  // namespace zuvano
