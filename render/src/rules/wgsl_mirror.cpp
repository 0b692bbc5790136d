#include "rules/wgsl_mirror.hpp"

#include <cmath>

namespace zuvano {

float hash21(float cx, float cy) {
    // hash21 of the prelude, operation for operation.
    const auto fract = [](float v) { return v - std::floor(v); };
    float qx = fract(cx * 0.1031f), qy = fract(cy * 0.1031f), qz = fract(cx * 0.1031f);
    const float d = qx * (qy + 33.33f) + qy * (qz + 33.33f) + qz * (qx + 33.33f);
    qx += d;
    qy += d;
    qz += d;
    return fract((qx + qy) * qz);
}

}  // namespace zuvano
