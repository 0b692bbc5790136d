// The effect kinds, one row each: the name by which it is chosen, the name
// in debug texts and log lines, and how the core makes one for a new layer
// from its seed. The core, the benchmarks and the contact sheet read this
// table; adding an effect means adding a row (and its `EffectKind`).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "effect.hpp"

namespace zuvano {

struct EffectRow {
    EffectKind kind;
    std::string_view name;        // "frost": preferences and menu ids
    std::string_view debug_name;  // "Frost": debug texts and log lines
    // A new effect from the core's per-layer seed; each kind derives its own
    // generators' seeds from it.
    std::unique_ptr<Effect> (*make)(std::uint64_t core_seed);
};

// In `EffectKind` order.
extern const std::array<EffectRow, 5> kEffectTable;

inline const EffectRow& effect_row(EffectKind kind) { return kEffectTable[static_cast<std::size_t>(kind)]; }

}  // namespace zuvano
