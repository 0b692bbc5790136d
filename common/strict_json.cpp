#include "strict_json.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

namespace zuvano {
namespace {

using Json = nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// A message may quote bytes of the text, which may not be UTF-8; whoever logs
// it needs valid text, so every byte beyond ASCII is shown as "?".
std::string ascii_only(std::string message) {
    std::ranges::replace_if(message, [](char c) { return static_cast<unsigned char>(c) >= 0x80; }, '?');
    return message;
}

// Builds the record from the library's events. Two levels of containers are
// kept: the top-level value and the values directly inside it. A container
// one level deeper is kept empty and its content is only parsed; the value of
// an unknown top-level member is parsed and dropped.
class Reader final : public nlohmann::json_sax<Json> {
public:
    explicit Reader(std::span<const std::string_view> members) : m_members(members) {}

    Json take() { return std::move(m_root); }
    std::string take_error() { return std::move(m_error).value_or("invalid JSON"); }

    bool null() override { return add(Json(nullptr)); }
    bool boolean(bool value) override { return add(Json(value)); }
    bool number_integer(number_integer_t value) override { return add(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return add(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return add(Json(value)); }
    bool string(string_t& value) override { return add(Json(std::move(value))); }
    bool binary(binary_t&) override { return false; }  // never sent for JSON text

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t& name) override {
        if (m_skipped > 0) {
            return true;
        }
        Open& top = m_open.back();
        if (!top.names.insert(name).second) {
            m_error = ascii_only(fmt::format("duplicate field `{}`", name));
            return false;
        }
        top.keep = m_open.size() > 1 || std::ranges::find(m_members, name) != m_members.end();
        top.key = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const Json::exception& failure) override {
        // Drop the library's "[json.exception.parse_error.101] " prefix.
        std::string_view text = failure.what();
        if (auto end = text.find("] "); text.starts_with("[json.exception.") && end != std::string_view::npos) {
            text.remove_prefix(end + 2);
        }
        // The message quotes the text it stopped at, which may be the very
        // bytes that are not UTF-8.
        m_error = ascii_only(std::string(text));
        return false;
    }

private:
    static constexpr std::size_t kKeptLevels = 2;

    struct Open {
        Json value;
        std::set<std::string, std::less<>> names;  // objects: the keys so far
        std::string key;                           // objects: the current key
        bool keep = true;                          // objects: the current key's value is kept
    };

    bool open(Json container) {
        if (m_skipped > 0) {
            ++m_skipped;
            return true;
        }
        if (m_open.size() == kKeptLevels) {
            if (!add(std::move(container))) {
                return false;
            }
            ++m_skipped;
            return true;
        }
        if (!m_open.empty() && !m_open.back().keep) {
            ++m_skipped;
            return true;
        }
        m_open.push_back(Open{std::move(container), {}, {}, true});
        return true;
    }

    bool close() {
        if (m_skipped > 0) {
            --m_skipped;
            return true;
        }
        Json done = std::move(m_open.back().value);
        m_open.pop_back();
        return add(std::move(done));
    }

    bool add(Json value) {
        if (m_skipped > 0) {
            return true;
        }
        if (m_open.empty()) {
            m_root = std::move(value);
            return true;
        }
        Open& top = m_open.back();
        if (!top.value.is_object()) {
            top.value.push_back(std::move(value));
        } else if (top.keep) {
            top.value[top.key] = std::move(value);
        }
        return true;
    }

    std::span<const std::string_view> m_members;
    std::vector<Open> m_open;
    std::size_t m_skipped = 0;  // open containers whose content is not kept
    Json m_root;
    std::optional<std::string> m_error;
};

}  // namespace

Result<Json> read_strict_json(std::string_view text, std::span<const std::string_view> members,
                              ByteOrderMark byte_order_mark) {
    // The library takes a NUL byte for the end of its input, so text after
    // one would go unread. No JSON text holds a raw NUL (inside a string it
    // must be escaped), so one anywhere makes the text invalid.
    if (auto at = text.find('\0'); at != std::string_view::npos) {
        return make_error(fmt::format("invalid character NUL at byte {}", at));
    }
    // The library skips a byte order mark by itself.
    if (byte_order_mark == ByteOrderMark::Refused && text.starts_with(kByteOrderMark)) {
        return make_error("byte order mark before the value");
    }
    Reader reader(members);
    if (!Json::sax_parse(text.begin(), text.end(), &reader, Json::input_format_t::json, true, false)) {
        return make_error(reader.take_error());
    }
    return reader.take();
}

}  // namespace zuvano
