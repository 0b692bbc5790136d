// SplitMix64, the generator each effect owns. Every draw advances the one
// 64-bit state, so an effect's behaviour depends only on its seed and inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zuvano {

struct Rng {
    std::uint64_t state = 0;

    std::uint64_t next_u64() {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // Uniform in [0, 1): a multiple of 2^-24, never 1.0.
    float next_f32() { return static_cast<float>(next_u64() >> 40) * 5.9604645e-8f; }

    // lo + (hi - lo) * r, with the span rounded to single precision first.
    float range(float lo, float hi) {
        const float span = hi - lo;
        return lo + span * next_f32();
    }

    // An index in 0..n-1 (plain remainder); n must be at least 1.
    std::uint64_t below(std::uint64_t n) { return next_u64() % n; }

    // The index of the n-th item that `matches`, n drawn with `below` over the
    // count of matching items; none, and no draw taken, when nothing matches.
    template <typename Items, typename Pred>
    std::optional<std::size_t> pick(const Items& items, Pred matches) {
        std::uint64_t count = 0;
        for (const auto& item : items) count += matches(item) ? 1u : 0u;
        if (count == 0) return std::nullopt;
        std::uint64_t n = below(count);
        std::size_t i = 0;
        for (const auto& item : items) {
            if (matches(item) && n-- == 0) return i;
            ++i;
        }
        return std::nullopt;  // not reached
    }
};

}  // namespace zuvano
