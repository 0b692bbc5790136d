// Small rules on UTF-8 text shared by the modules that read outside input
// (catalogues, environment variables, update envelopes, the log filter,
// /etc/timezone): validity and the trimming of Unicode white space, which
// takes the ASCII blanks too, so it is the one trim. Nothing here allocates.
#pragma once

#include <string_view>

namespace zuvano::text {

// True when every byte sequence is a shortest-form UTF-8 encoding of a
// Unicode scalar value (no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view text);

// The Unicode White_Space property.
bool is_white_space(char32_t code_point);

// The text without Unicode white space at either end. Invalid UTF-8 stops the
// trimming where it stands; it is never removed.
std::string_view trim(std::string_view text);

}  // namespace zuvano::text
