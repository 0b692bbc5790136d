#include "shaders.hpp"

#include <stdexcept>
#include <vector>

namespace zuvano {

namespace {

// The fragment dispatch of the sprites piece: one `switch` on the shape whose
// cases each start with a "case Nu: {" (or "default: {") line and end with a
// closing brace line at the same indentation.
constexpr std::string_view kSwitch = "    switch select(v.shape, figure, figure != 99u) {\n";
constexpr std::string_view kCaseIndent = "        ";
constexpr std::string_view kSwitchEnd = "    }\n";
// A closing brace line at the cases' own indentation, not a deeper one.
constexpr std::string_view kCaseEnd = "\n        }\n";

struct Case {
    int shape = -1;         // -1 for the default (the droplet and unknown shapes)
    std::string_view body;  // the lines between the opening and closing brace lines
};

struct Dispatch {
    std::string_view before, after;
    std::vector<Case> cases;
};

std::string_view line_at(std::string_view text, std::size_t pos) {
    const std::size_t end = text.find('\n', pos);
    return text.substr(pos, end == std::string_view::npos ? text.size() - pos : end + 1 - pos);
}

Dispatch split_dispatch(std::string_view piece) {
    Dispatch d;
    const std::size_t open = piece.find(kSwitch);
    if (open == std::string_view::npos) throw std::logic_error("sprite dispatch not found");
    d.before = piece.substr(0, open + kSwitch.size());
    std::size_t pos = open + kSwitch.size();
    while (line_at(piece, pos) != kSwitchEnd) {
        const std::string_view head = line_at(piece, pos);
        Case c;
        if (head.starts_with(std::string(kCaseIndent) + "case ")) {
            c.shape = std::stoi(std::string(head.substr(kCaseIndent.size() + 5)));
        } else if (!head.starts_with(std::string(kCaseIndent) + "default: {")) {
            throw std::logic_error("unexpected line in the sprite dispatch");
        }
        pos += head.size();
        const std::size_t end = piece.find(kCaseEnd, pos - 1);
        if (end == std::string_view::npos) throw std::logic_error("unclosed case in the sprite dispatch");
        c.body = piece.substr(pos, end + 1 - pos);
        d.cases.push_back(c);
        pos = end + kCaseEnd.size();
    }
    d.after = piece.substr(pos);
    return d;
}

}  // namespace

const PassPiece* pass_piece(FrameMode mode) {
    for (const PassPiece& piece : PASS_PIECES) {
        if (piece.mode == mode) return &piece;
    }
    return nullptr;
}

std::string sprite_shader_text(ShapeSet shapes) {
    shapes &= kAllShapes;
    if (shapes == 0 || shapes == kAllShapes) return shader_text(SPRITES_PIECE);
    static const Dispatch dispatch = split_dispatch(SPRITES_PIECE);
    const bool droplet = (shapes >> static_cast<std::uint32_t>(Shape::Droplet)) & 1u;

    std::vector<const Case*> kept;
    const Case* fallback = nullptr;
    for (const Case& c : dispatch.cases) {
        if (c.shape < 0) {
            fallback = &c;
        } else if ((shapes >> c.shape) & 1u) {
            kept.push_back(&c);
        }
    }
    // Without the droplet, the last figure kept takes the default's place.
    if (!droplet && !kept.empty()) {
        fallback = kept.back();
        kept.pop_back();
    }

    std::string text(PRELUDE);
    text += '\n';
    text += dispatch.before;
    for (const Case* c : kept) {
        text += kCaseIndent;
        text += "case " + std::to_string(c->shape) + "u: {\n";
        text += c->body;
        text += kCaseIndent;
        text += "}\n";
    }
    text += kCaseIndent;
    text += "default: {\n";
    text += fallback->body;
    text += kCaseIndent;
    text += "}\n";
    text += dispatch.after;
    return text;
}

}  // namespace zuvano
