// The WGSL programs, built into the program from the .wgsl files beside this
// header. Each pipeline compiles PRELUDE, one line feed, then its piece; a
// sprite program adds the dispatch of the figures it draws.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "frame.hpp"
#include "rules/sprite_runs.hpp"

namespace zuvano {

extern const std::string_view PRELUDE;

// The sprites: every figure, and a fragment entry that draws the one
// `figure` picks (written for each program by figure_dispatch).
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

// A sprite program's `figure`: a switch on the instance's shape with a case
// for each figure of `shapes` that calls its piece (`figure_<name>` of the
// sprites piece), the droplet the default for every other number (without
// the droplet, the last figure kept). The program draws instances whose
// figure is in the set exactly as one of all the figures does, and pays
// nothing for the others. An empty set is treated as the full set.
std::string figure_dispatch(ShapeSet shapes);

// The whole sprite module text: the sprites piece and the dispatch of
// `shapes`.
std::string sprite_shader_text(ShapeSet shapes);

}  // namespace zuvano
