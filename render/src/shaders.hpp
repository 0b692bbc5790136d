// The WGSL programs, built into the program from the .wgsl files beside this
// header. Each pipeline compiles PRELUDE, one line feed, then its piece; a
// sprite program may keep only some of the figures of the sprites piece.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "rules.hpp"

namespace zuvano {

extern const std::string_view PRELUDE;

// Index 0 sprites, 1 frost, 2 aurora, 3 tide, 4 mist.
extern const std::array<std::string_view, 5> SHADER_SOURCES;

// Frost's still picture: copied back, and cleared where cells twinkle (entry
// points "fs_copy" and "fs_clear" over "vs_tile", its texture at group 1).
extern const std::string_view STILL_PIECE;

// The whole module text for one piece.
inline std::string shader_text(std::size_t index) {
    std::string text(PRELUDE);
    text += '\n';
    text += SHADER_SOURCES.at(index);
    return text;
}

// The whole sprite module text with only the figures of `shapes` in its
// fragment dispatch: the program draws instances whose figure is in the set
// exactly as the whole piece does, and pays nothing for the others. The full
// set gives shader_text(0) unchanged; an empty set is treated as the full set.
std::string sprite_shader_text(ShapeSet shapes);

}  // namespace zuvano
