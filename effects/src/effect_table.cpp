/*
 * Builds the table of effect kinds, each row carrying a factory that turns the core's per-layer
 * seed into a new effect. The factories XOR the seed with their own constants, so kinds made from
 * the same seed start their generators from different states. Aurora and Dandelions derive theirs
 * in their own from_core_seed.
 */
#include "effect_table.hpp"

#include "effects/aurora.hpp"
#include "effects/frost.hpp"
#include "effects/meadow.hpp"
#include "effects/mist.hpp"
#include "effects/tide.hpp"

namespace zuvano {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;

std::unique_ptr<Effect> make_frost(std::uint64_t s) {
    return std::make_unique<FrostEffect>(s ^ kGolden, static_cast<std::uint32_t>(s) ^ 0x51EDu);
}
std::unique_ptr<Effect> make_aurora(std::uint64_t s) {
    return std::make_unique<AuroraEffect>(AuroraEffect::from_core_seed(s));
}
std::unique_ptr<Effect> make_dandelions(std::uint64_t s) {
    return std::make_unique<MeadowEffect>(MeadowEffect::from_core_seed(s));
}
std::unique_ptr<Effect> make_tide(std::uint64_t s) { return std::make_unique<TideEffect>(Rng{s ^ kGolden}); }
std::unique_ptr<Effect> make_mist(std::uint64_t s) {
    return std::make_unique<MistEffect>(s ^ 0x9E3779B97F4A7612ull, static_cast<std::uint32_t>(s));
}

}  // namespace

// Rows must stay in EffectKind order, because effect_row indexes this array by the enum's value.
const std::array<EffectRow, 5> kEffectTable = {{
    {EffectKind::Frost, "frost", "Frost", make_frost},
    {EffectKind::Aurora, "aurora", "Aurora", make_aurora},
    {EffectKind::Dandelions, "dandelions", "Dandelions", make_dandelions},
    {EffectKind::Tide, "tide", "Tide", make_tide},
    {EffectKind::Mist, "mist", "Mist", make_mist},
}};

}  // namespace zuvano
