/*
 * Validates and trims UTF-8 by decoding one character at a time with decode_at, which
 * is_valid_utf8 and trim share. A length of 0 marks a malformed, truncated, overlong, surrogate or
 * out-of-range sequence. trim strips white space forward from the front, then backward from the
 * end by stepping back to the last character's lead byte. It stops at the first character that is
 * invalid or not white space.
 */
#include "text.hpp"

#include <cstddef>

namespace zuvano::text {
namespace {

struct Decoded {
    char32_t code_point;
    std::size_t length;  // 0: not a valid sequence
};

Decoded decode_at(std::string_view text, std::size_t at) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) {
        return {lead, 1};
    }
    // The lead byte fixes the length: 0xC0..0xDF gives two, 0xE0..0xEF three, 0xF0 and up four. A
    // continuation byte (0x80..0xBF) cannot start a character, and leads above 0xF4 would exceed
    // U+10FFFF.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) {
        return {0, 0};
    }
    // Keeps only the payload bits of the lead: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
    char32_t value = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) {
            return {0, 0};
        }
        value = (value << 6) | (byte(at + i) & 0x3F);
    }
    // The smallest value each length may carry. For example, C0 80 decodes to 0, which is below
    // 0x80, so this overlong form is rejected.
    constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kShortest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return {0, 0};
    }
    return {value, length};
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        Decoded d = decode_at(text, at);
        if (d.length == 0) {
            return false;
        }
        at += d.length;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view text) {
    while (!text.empty()) {
        Decoded d = decode_at(text, 0);
        if (d.length == 0 || !is_white_space(d.code_point)) {
            break;
        }
        text.remove_prefix(d.length);
    }
    while (!text.empty()) {
        // Step back to the start of the last character.
        std::size_t start = text.size() - 1;
        // Walks back over at most three continuation bytes, since no character is longer than four
        // bytes.
        while (start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            --start;
        }
        Decoded d = decode_at(text, start);
        // A decode that does not end exactly at the text's end means a truncated or stray tail,
        // and trimming stops there.
        if (d.length != text.size() - start || !is_white_space(d.code_point)) {
            break;
        }
        text.remove_suffix(d.length);
    }
    return text;
}

}  // namespace zuvano::text
