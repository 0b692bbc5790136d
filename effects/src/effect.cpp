/*
 * Maps effect kinds to and from their choosing names through kEffectTable, matching names exactly
 * and case-sensitively.
 */
#include "effect.hpp"

#include "effect_table.hpp"

namespace zuvano {

std::string_view effect_name(EffectKind kind) { return effect_row(kind).name; }

std::optional<EffectKind> effect_kind_from_name(std::string_view name) {
    for (const EffectRow& row : kEffectTable) {
        if (row.name == name) return row.kind;
    }
    return std::nullopt;
}

}  // namespace zuvano
