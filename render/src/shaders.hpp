// The WGSL programs, built into the program from the .wgsl files beside this
// header. Each pipeline compiles PRELUDE, one line feed, then its piece.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace zuvano {

extern const std::string_view PRELUDE;

// Index 0 sprites, 1 frost, 2 aurora, 3 tide, 4 mist.
extern const std::array<std::string_view, 5> SHADER_SOURCES;

// The whole module text for one piece.
inline std::string shader_text(std::size_t index) {
    std::string text(PRELUDE);
    text += '\n';
    text += SHADER_SOURCES.at(index);
    return text;
}

}  // namespace zuvano
