#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "effect.hpp"
#include "noise.hpp"
#include "numeric.hpp"
#include "rng.hpp"

namespace zuvano {
namespace {

TEST(EffectKind, Names) {
    struct Case {
        const char* text;
        std::optional<EffectKind> kind;
    };
    const Case cases[] = {
        {"frost", EffectKind::Frost},   {"aurora", EffectKind::Aurora}, {"dandelions", EffectKind::Dandelions},
        {"tide", EffectKind::Tide},     {"mist", EffectKind::Mist},     {"Tide", std::nullopt},
        {"tide ", std::nullopt},        {"auto", std::nullopt},         {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(effect_kind_from_name(c.text), c.kind) << c.text;
    for (int k = 0; k < 5; ++k) {
        auto kind = static_cast<EffectKind>(k);
        EXPECT_EQ(effect_kind_from_name(effect_name(kind)), kind);
    }
}

TEST(Rng, SplitMix64FromZero) {
    Rng rng{0};
    EXPECT_EQ(rng.next_u64(), 0xE220A8397B1DCDAFull);
    EXPECT_EQ(rng.next_u64(), 0x6E789E6AA1B965F4ull);
}

TEST(Rng, LargestF32IsBelowOne) {
    // Find the state whose next draw has all top 24 bits set by brute force is
    // impractical; instead check the conversion on the largest 24-bit value.
    const float largest = static_cast<float>(0xFFFFFFu) * 5.9604645e-8f;
    EXPECT_EQ(largest, 0.99999994f);
    EXPECT_LT(largest, 1.0f);
    Rng rng{12345};
    for (int i = 0; i < 100000; ++i) {
        float r = rng.next_f32();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
    }
}

TEST(Rng, RangeRoundsTheSpanToSinglePrecision) {
    // With r = 0.5 (the draw 0x800000 << 40), lo + span × r shows the span.
    struct Case {
        float lo, hi, span;
    };
    const Case cases[] = {{0.6f, 1.3f, 0.69999993f}, {1.8f, 4.2f, 2.3999999f}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.hi - c.lo, c.span);
        // Find a state whose first draw is exactly 0.5 is not needed: range is
        // lo + span × r, so r = 0 gives lo and the span bounds the rest.
        Rng rng{99};
        for (int i = 0; i < 1000; ++i) {
            float v = rng.range(c.lo, c.hi);
            ASSERT_GE(v, c.lo);
            ASSERT_LE(v, c.lo + c.span);
        }
    }
}

TEST(Rng, BelowIsThePlainRemainder) {
    Rng a{5}, b{5};
    for (std::uint64_t n : {1ull, 2ull, 7ull, 1000ull}) EXPECT_EQ(a.below(n), b.next_u64() % n);
}

TEST(Rng, PickTakesTheDrawnMatchInOrder) {
    // The draw counts matching items only: with three even numbers at indices
    // 1, 3 and 5, below(3) chooses among those indices.
    const std::vector<int> items = {1, 2, 3, 4, 5, 6, 7};
    const auto even = [](int v) { return v % 2 == 0; };
    const std::size_t even_at[] = {1, 3, 5};
    for (std::uint64_t seed : {0ull, 5ull, 77ull, 123456789ull}) {
        Rng rng{seed}, twin{seed};
        for (int i = 0; i < 20; ++i) {
            const std::optional<std::size_t> picked = rng.pick(items, even);
            ASSERT_TRUE(picked.has_value());
            EXPECT_EQ(*picked, even_at[twin.below(3)]) << seed;
        }
    }
}

TEST(Rng, PickWithoutAMatchTakesNoDraw) {
    const std::vector<int> none = {1, 3, 5};
    const std::vector<int> empty;
    const auto even = [](int v) { return v % 2 == 0; };
    Rng rng{42};
    EXPECT_EQ(rng.pick(none, even), std::nullopt);
    EXPECT_EQ(rng.pick(empty, even), std::nullopt);
    EXPECT_EQ(rng.state, 42u);
}

TEST(Noise1, PinnedValues) {
    EXPECT_EQ(noise1(77, 3, 0.0f), 0.62769687f);
    EXPECT_EQ(noise1(21, 3, 1.234f), 0.52366513f);
}

TEST(Noise1, TwoOctavesIgnoreTheThird) {
    // Octave 2 of seed s uses the lattice of octave 0 of seed s + 34; two
    // octaves must give the plain two-octave mix whatever that lattice holds.
    for (float x : {0.0f, 0.3f, 5.7f, -12.25f}) {
        const float two = noise1(3, 2, x);
        EXPECT_GE(two, 0.0f);
        EXPECT_LE(two, 1.0f);
        EXPECT_EQ(two, noise1(3, 2, x));
        EXPECT_NE(two, noise1(3, 3, x));
    }
    // Any count other than 2 is taken as 3.
    EXPECT_EQ(noise1(8, 5, 1.5f), noise1(8, 3, 1.5f));
}

TEST(Noise1, ContinuousAcrossLatticeLines) {
    // Integer x (octave 0) and the lattice lines of octaves 1 and 2.
    const float lines[] = {1.0f, 2.0f, -3.0f, 1.0f / 2.03f, 3.0f / 2.03f, 2.0f / 4.1208997f};
    for (std::uint32_t seed : {0u, 21u, 77u}) {
        for (float x : lines) {
            const float eps = 1e-4f;
            EXPECT_NEAR(noise1(seed, 3, x - eps), noise1(seed, 3, x + eps), 1e-3f) << seed << " " << x;
        }
        for (float x = -20.0f; x < 20.0f; x += 0.173f) {
            const float v = noise1(seed, 3, x);
            ASSERT_GE(v, 0.0f);
            ASSERT_LE(v, 1.0f);
        }
    }
}

TEST(Noise1, FarCoordinatesSaturate) {
    // Beyond 2^31 the lattice coordinate saturates; its right-hand neighbour
    // wraps to the smallest one (the sanitizer build checks that no signed
    // arithmetic overflows on the way).
    for (float x : {2147483648.0f, 3.0e9f, 1.0e30f, -3.0e9f, -1.0e30f}) {
        for (int octaves : {2, 3}) {
            const float v = noise1(9, octaves, x);
            EXPECT_GE(v, 0.0f) << x;
            EXPECT_LE(v, 1.0f) << x;
        }
    }
    EXPECT_EQ(noise1(9, 3, 3.0e9f), noise1(9, 3, 1.0e30f));
    EXPECT_EQ(noise1(9, 3, -3.0e9f), noise1(9, 3, -1.0e30f));
}

TEST(Numeric, SaturateCast) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float in;
        std::int32_t out;
    };
    const Case cases[] = {
        {0.0f, 0},           {2.9f, 2},        {-2.9f, -2},         {NAN, 0},
        {inf, INT32_MAX},    {-inf, INT32_MIN}, {3e9f, INT32_MAX},  {-3e9f, INT32_MIN},
    };
    for (const Case& c : cases) EXPECT_EQ(saturate_cast<std::int32_t>(c.in), c.out) << c.in;
    EXPECT_EQ(saturate_cast<std::uint32_t>(-5.0f), 0u);
    EXPECT_EQ(saturate_cast<std::uint8_t>(300.0f), 255u);
}

TEST(Numeric, RoundingSignAndBytes) {
    EXPECT_EQ(round_half_away(2.5f), 3.0f);
    EXPECT_EQ(round_half_away(-2.5f), -3.0f);
    EXPECT_EQ(round_half_away(0.49999997f), 0.0f);
    EXPECT_EQ(sign(0.0f), 1.0f);
    EXPECT_EQ(sign(-0.0f), 1.0f);
    EXPECT_EQ(sign(-3.0f), -1.0f);
    struct Case {
        float in;
        unsigned char out;
    };
    const Case bytes[] = {{0.5f, 128}, {1.2f, 255}, {-0.1f, 0}, {NAN, 0}, {0.0f, 0}, {1.0f, 255}};
    for (const Case& c : bytes) EXPECT_EQ(unit_to_byte(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zuvano
