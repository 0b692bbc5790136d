/*
 * Looks up full-screen pass sources by frame mode and builds the sprite program text: the prelude
 * and sprites piece, followed by a generated WGSL `figure` switch limited to the requested shapes.
 */
#include "shaders.hpp"

#include "wgsl_numbers.hpp"

namespace zuvano {

const PassPiece* pass_piece(FrameMode mode) {
    for (const PassPiece& piece : PASS_PIECES) {
        if (piece.mode == mode) return &piece;
    }
    return nullptr;
}

std::string figure_dispatch(ShapeSet shapes) {
    // Bits outside kAllShapes are dropped before the empty check, so a set holding only unknown
    // bits acts as the full set.
    shapes &= kAllShapes;
    if (shapes == 0) shapes = kAllShapes;
    const auto kept = [shapes](const wgsl::Figure& f) { return ((shapes >> f.value) & 1u) != 0; };
    // The droplet draws every number no figure names; without it, the last
    // figure kept takes the default's place.
    const wgsl::Figure* fallback = nullptr;
    for (const wgsl::Figure& f : wgsl::kFigures) {
        // Once the droplet is found it stays the fallback; until then, each kept figure replaces
        // the one before.
        if (kept(f) && (fallback == nullptr || fallback->value != static_cast<std::uint32_t>(Shape::Droplet))) {
            fallback = &f;
        }
    }
    std::string text = "fn figure(v: VOut, aa: f32) -> vec4f {\n    var fig: vec4f;\n    switch v.shape {\n";
    const auto add_case = [&text](std::string_view head, const wgsl::Figure& f) {
        text += "        ";
        text += head;
        text += " {\n            fig = ";
        text += f.piece;
        text += "(v, aa);\n        }\n";
    };
    for (const wgsl::Figure& f : wgsl::kFigures) {
        // The fallback gets no case of its own, since the default already routes to it.
        if (kept(f) && &f != fallback) add_case("case " + std::string(f.number) + ":", f);
    }
    add_case("default:", *fallback);
    text += "    }\n    return fig;\n}\n";
    return text;
}

std::string sprite_shader_text(ShapeSet shapes) {
    std::string text = shader_text(SPRITES_PIECE);
    text += '\n';
    text += figure_dispatch(shapes);
    return text;
}

}  // namespace zuvano
