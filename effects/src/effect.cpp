#include "effect.hpp"

#include <array>

namespace zuvano {

namespace {
constexpr std::array<std::string_view, 5> kNames = {"frost", "aurora", "dandelions", "tide", "mist"};
}

std::string_view effect_name(EffectKind kind) {
    return kNames[static_cast<std::size_t>(kind)];
}

std::optional<EffectKind> effect_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<EffectKind>(i);
    }
    return std::nullopt;
}

}  // namespace zuvano
