// The WGSL programs, built into the program from the .wgsl files beside this
// header. Each pipeline compiles PRELUDE, one line feed, then its piece; a
// sprite program may keep only some of the figures of the sprites piece.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "frame.hpp"
#include "rules/sprite_runs.hpp"

namespace zuvano {

extern const std::string_view PRELUDE;

// The sprites, every figure.
extern const std::string_view SPRITES_PIECE;

// A full-screen pass and the frame mode that draws it.
struct PassPiece {
    FrameMode mode;
    std::string_view name;  // its file's name: frost, aurora, tide, mist
    std::string_view text;
};
extern const std::array<PassPiece, 4> PASS_PIECES;

// The pass of a mode; null for a mode without one.
const PassPiece* pass_piece(FrameMode mode);

// Frost's still picture: copied back, and cleared where cells twinkle (entry
// points "fs_copy" and "fs_clear" over "vs_tile", its texture at group 1).
extern const std::string_view STILL_PIECE;

// The whole module text for one piece.
inline std::string shader_text(std::string_view piece) {
    std::string text(PRELUDE);
    text += '\n';
    text += piece;
    return text;
}

// The whole sprite module text with only the figures of `shapes` in its
// fragment dispatch: the program draws instances whose figure is in the set
// exactly as the whole piece does, and pays nothing for the others. The full
// set gives shader_text(SPRITES_PIECE) unchanged; an empty set is treated as
// the full set.
std::string sprite_shader_text(ShapeSet shapes);

}  // namespace zuvano
