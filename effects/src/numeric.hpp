// Small numeric helpers shared by the effects.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>
#include <numbers>

namespace zuvano {

// A full turn in radians, in the precision of T: the effect clocks are f64,
// the rest of the effects' arithmetic f32.
template <std::floating_point T>
inline constexpr T kTauOf = T(2) * std::numbers::pi_v<T>;
inline constexpr float kTau = kTauOf<float>;

// Float to integer conversion that saturates at the type's limits and maps NaN
// to 0 (a plain cast of an out-of-range float is undefined behaviour). The
// fraction is truncated toward zero.
template <std::integral Int, std::floating_point Float>
constexpr Int saturate_cast(Float v) {
    if (std::isnan(v)) return 0;
    constexpr Float lo = static_cast<Float>(std::numeric_limits<Int>::min());
    constexpr Float hi = static_cast<Float>(std::numeric_limits<Int>::max());
    if (v <= lo) return std::numeric_limits<Int>::min();
    if (v >= hi) return std::numeric_limits<Int>::max();
    return static_cast<Int>(v);
}

// Rounds half away from zero (2.5 -> 3, -2.5 -> -3).
inline float round_half_away(float v) { return std::round(v); }

// +1 for zero and positive values, -1 for negative ones.
inline float sign(float v) { return v < 0.0f ? -1.0f : 1.0f; }

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

// A value 0..1 as a byte: clamped, times 255, plus 0.5, truncated (NaN -> 0).
inline unsigned char unit_to_byte(float v) {
    return static_cast<unsigned char>(saturate_cast<int>(clamp01(v) * 255.0f + 0.5f));
}

}  // namespace zuvano
