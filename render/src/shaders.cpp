#include "shaders.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "wgsl_numbers.hpp"

namespace zuvano {

namespace {

// The fragment dispatch of the sprites piece: one `switch` on the shape whose
// cases each start with a "case SHAPE_NAME: {" (or "default: {") line and end
// with a closing brace line at the same indentation.
constexpr std::string_view kSwitch = "    switch v.shape {\n";
constexpr std::string_view kCaseIndent = "        ";
constexpr std::string_view kSwitchEnd = "    }\n";
// A closing brace line at the cases' own indentation, not a deeper one.
constexpr std::string_view kCaseEnd = "\n        }\n";

struct Case {
    int shape = -1;         // -1 for the default (the droplet and unknown shapes)
    std::string_view head;  // the opening line
    std::string_view body;  // the lines between the opening and closing brace lines
};

// The number a case line names ("        case SHAPE_FLAKE: {").
int case_number(std::string_view head) {
    const std::size_t start = kCaseIndent.size() + 5;
    const std::string_view name = head.substr(start, head.find(':') - start);
    const auto* found = std::find_if(wgsl::kSpriteNumbers.begin(), wgsl::kSpriteNumbers.end(),
                                     [&](const wgsl::NamedNumber& n) { return n.name == name; });
    if (found == wgsl::kSpriteNumbers.end()) throw std::logic_error("unnamed figure in the sprite dispatch");
    return static_cast<int>(found->value);
}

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
        c.head = head;
        if (head.starts_with(std::string(kCaseIndent) + "case ")) {
            c.shape = case_number(head);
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
        text += c->head;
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
