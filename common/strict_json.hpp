// Strict reading of one JSON text that holds a record: an object of named
// members, or an array of the members' values in their order. The
// preferences file and the updater's envelope, manifest and staged-update
// record are read through it; what each record's members mean is the
// caller's.
//
// Refused, each with a short message:
//   - anything but exactly one JSON value with white space around it (text
//     after the value, comments, trailing commas, an empty text);
//   - invalid UTF-8 and numbers beyond a double's range;
//   - a key given twice in any object the record reads: the top-level object
//     (its unknown keys count too), an object given as one of its members'
//     values or as an element of a top-level array ("duplicate field `{}`");
//   - a UTF-8 byte order mark before the value, unless the caller skips it;
//   - a NUL byte anywhere (the library would take it for the end of the
//     text and leave what follows unread).
//
// Not examined: what an unknown member of the top-level object holds (it is
// checked for syntax and left out of the result), and anything nested more
// than two levels down, which no record reads: such an array or object
// stands as an empty one of its kind. So a record's values keep their
// types for the caller's messages, and deep nesting costs no memory.
//
// Nothing here throws or logs.
#pragma once

#include <span>
#include <string_view>

#include <nlohmann/json.hpp>

#include "result.hpp"

namespace zuvano {

// Some editors write a byte order mark at the start of a UTF-8 file; JSON
// does not allow one.
enum class ByteOrderMark { Refused, Skipped };

// `members` names the top-level object's members that the record reads.
// The messages are the reader's own wording in English; non-ASCII bytes that
// a message would quote are shown as "?", so it is always valid text.
Result<nlohmann::json> read_strict_json(std::string_view text, std::span<const std::string_view> members,
                                        ByteOrderMark byte_order_mark);

}  // namespace zuvano
