/*
 * Reproduces the shaders' cell hash on the CPU in 32-bit float, so that rules selecting pixels by
 * it agree with the GPU.
 */
#include "rules/wgsl_mirror.hpp"

#include <cmath>

#include "wgsl_numbers.hpp"

namespace zuvano {

float hash21(float cx, float cy) {
    // hash21 of the prelude, operation for operation.
    const auto fract = [](float v) { return v - std::floor(v); };
    constexpr auto scale = static_cast<float>(wgsl::HASH_SCALE);
    constexpr auto offset = static_cast<float>(wgsl::HASH_OFFSET);
    float qx = fract(cx * scale), qy = fract(cy * scale), qz = fract(cx * scale);
    const float d = qx * (qy + offset) + qy * (qz + offset) + qz * (qx + offset);
    qx += d;
    qy += d;
    qz += d;
    return fract((qx + qy) * qz);
}

}  // namespace zuvano
