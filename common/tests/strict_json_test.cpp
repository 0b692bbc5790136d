// The strict reader on its own: what it keeps of a record, which repeated
// keys it refuses, how deep it looks, and the byte order mark either way.
#include "strict_json.hpp"

#include <array>
#include <string>

#include <gtest/gtest.h>

namespace zuvano {
namespace {

using Json = nlohmann::json;
using namespace std::string_literals;

constexpr std::array<std::string_view, 2> kMembers = {"a", "b"};
const std::string kBom = "\xEF\xBB\xBF";

struct ValidCase {
    const char* what;
    std::string text;
    ByteOrderMark byte_order_mark;
    const char* kept;  // the result, as JSON text
};

TEST(StrictJson, Valid) {
    const std::string deep_open(100000, '['), deep_close(100000, ']');
    const ValidCase cases[] = {
        // One value, white space around it.
        {"object", R"({"a": 1, "b": "t"})", ByteOrderMark::Refused, R"({"a": 1, "b": "t"})"},
        {"white space around", " \n\t{\"a\": true}\r\n ", ByteOrderMark::Refused, R"({"a": true})"},
        {"array", R"([1, "t", null])", ByteOrderMark::Refused, R"([1, "t", null])"},
        {"a bare value is the caller's to judge", "3", ByteOrderMark::Refused, "3"},

        // A byte order mark, when the caller skips it.
        {"byte order mark skipped", kBom + R"({"a": 1})", ByteOrderMark::Skipped, R"({"a": 1})"},
        {"no byte order mark, skipping allowed", R"({"a": 1})", ByteOrderMark::Skipped, R"({"a": 1})"},

        // Unknown members are parsed and dropped, whatever they hold.
        {"unknown member dropped", R"({"x": [1, {"y": 2}], "a": 1})", ByteOrderMark::Refused, R"({"a": 1})"},
        {"names compared exactly", R"({"A": 1, "a ": 2})", ByteOrderMark::Refused, "{}"},
        {"repeated keys inside an unknown member", R"({"x": {"k": 1, "k": 2}, "a": 1})", ByteOrderMark::Refused,
         R"({"a": 1})"},
        {"deeply nested unknown member", R"({"x": )" + deep_open + deep_close + R"(, "b": 2})",
         ByteOrderMark::Refused, R"({"b": 2})"},

        // Two levels are kept; a container below them stands empty.
        {"member's object kept whole", R"({"a": {"k": null, "j": [1]}})", ByteOrderMark::Refused,
         R"({"a": {"k": null, "j": []}})"},
        {"array element's object kept", R"([1, {"k": {"m": 2}}])", ByteOrderMark::Refused, R"([1, {"k": {}}])"},
        {"same key in two objects", R"({"a": {"k": 1}, "b": {"k": 2}})", ByteOrderMark::Refused,
         R"({"a": {"k": 1}, "b": {"k": 2}})"},
        {"repeated keys below the kept levels", R"({"a": {"b": {"k": 1, "k": 2}}})", ByteOrderMark::Refused,
         R"({"a": {"b": {}}})"},
        {"deeply nested member", R"({"a": )" + deep_open + deep_close + "}", ByteOrderMark::Refused,
         R"({"a": [[]]})"},
    };
    for (const auto& c : cases) {
        auto read = read_strict_json(c.text, kMembers, c.byte_order_mark);
        ASSERT_TRUE(read.ok()) << c.what << ": " << read.error();
        EXPECT_EQ(read.value(), Json::parse(c.kept)) << c.what << ": " << read.value().dump();
    }
}

struct InvalidCase {
    const char* what;
    std::string text;
    ByteOrderMark byte_order_mark;
    std::string message_start;  // empty: any message
};

TEST(StrictJson, Invalid) {
    const InvalidCase cases[] = {
        // A byte order mark, when the caller refuses it; skipped only at the
        // very start and only whole.
        {"byte order mark refused", kBom + "{}", ByteOrderMark::Refused, "byte order mark before the value"},
        {"byte order mark after white space", " " + kBom + "{}", ByteOrderMark::Skipped, ""},
        {"byte order mark twice", kBom + kBom + "{}", ByteOrderMark::Skipped, ""},
        {"part of a byte order mark", "\xEF\xBB{}", ByteOrderMark::Skipped, ""},
        {"only a byte order mark", kBom, ByteOrderMark::Skipped, ""},

        // A key given twice in an object the record reads; found where it
        // stands, before anything later in the text is looked at.
        {"member twice", R"({"a": 1, "a": 2})", ByteOrderMark::Refused, "duplicate field `a`"},
        {"unknown key twice", R"({"x": 1, "a": 1, "x": [2]})", ByteOrderMark::Refused, "duplicate field `x`"},
        {"empty key twice", R"({"": 1, "": 1})", ByteOrderMark::Refused, "duplicate field ``"},
        {"key twice in a member's object", R"({"b": {"k": null, "k": null}})", ByteOrderMark::Refused,
         "duplicate field `k`"},
        {"key twice in an array element", R"([0, {"k": 1, "k": 1}])", ByteOrderMark::Refused,
         "duplicate field `k`"},
        {"key twice, then text cut short", R"({"a": 1, "a": 2, "b)", ByteOrderMark::Skipped, "duplicate field `a`"},
        {"key of non-ASCII letters twice", "{\"\xc3\xa9t\xc3\xa9\": 1, \"\xc3\xa9t\xc3\xa9\": 2}",
         ByteOrderMark::Refused, "duplicate field `??t??`"},

        // Not one JSON value.
        {"empty text", "", ByteOrderMark::Refused, ""},
        {"only white space", " \n", ByteOrderMark::Skipped, ""},
        {"text after the value", "{} x", ByteOrderMark::Refused, ""},
        {"two values", "{}{}", ByteOrderMark::Skipped, ""},
        {"NUL then text after the value", std::string("{}\0x", 4), ByteOrderMark::Refused,
         "invalid character NUL at byte 2"},
        {"comment", "// a\n{}", ByteOrderMark::Refused, ""},
        {"trailing comma", R"({"a": 1,})", ByteOrderMark::Refused, ""},
        {"cut short", R"({"a": [1)", ByteOrderMark::Refused, ""},
        {"cut short in an unknown member", R"({"x": [1)", ByteOrderMark::Refused, ""},
        {"syntax error below the kept levels", R"({"a": [[1,]]})", ByteOrderMark::Refused, ""},
        {"invalid UTF-8 in a text", "{\"a\": \"\xff\xfe\"}", ByteOrderMark::Refused, ""},
        {"invalid UTF-8 outside texts", "{\xc3}", ByteOrderMark::Skipped, ""},
        {"a lone continuation byte in a text", "{\"a\": \"\x80\"}", ByteOrderMark::Refused, ""},
        {"number beyond a double", R"({"a": 1e400})", ByteOrderMark::Refused, ""},
    };
    for (const auto& c : cases) {
        auto read = read_strict_json(c.text, kMembers, c.byte_order_mark);
        ASSERT_FALSE(read.ok()) << c.what << ": " << read.value().dump();
        const auto& message = read.error();
        EXPECT_TRUE(message.starts_with(c.message_start)) << c.what << ": " << message;
        // The library's own prefix is dropped, and the message is ASCII even
        // where it quotes bytes that are not UTF-8.
        EXPECT_FALSE(message.empty() || message.starts_with("[json.exception.")) << c.what << ": " << message;
        for (char ch : message) {
            EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << c.what << ": " << message;
        }
    }
}

}  // namespace
}  // namespace zuvano
