/*
 * Picks the updater's two base addresses from the environment or the built-in ones, dropping any
 * trailing slashes so callers can append paths.
 */
#include "addresses.hpp"

#include <cstdlib>
#include <string_view>

#include "text.hpp"

namespace zuvano {
namespace {

// The variable's value when it is set and valid UTF-8.
std::optional<std::string_view> environment_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) {
        return std::nullopt;
    }
    return std::string_view(value);
}

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

std::optional<std::string> update_base_url() {
    std::string_view base = environment_text("ZUVANO_UPDATE_URL").value_or(kBuiltInUpdateUrl);
    base = without_trailing_slashes(text::trim(base));
    if (base.empty()) {
        return std::nullopt;
    }
    return std::string(base);
}

std::string service_base_url() {
    std::string_view base = kBuiltInServiceUrl;
    if (auto value = environment_text("ZUVANO_SERVER"); value && !text::trim(*value).empty()) {
        base = *value;
    }
    return std::string(without_trailing_slashes(base));
}

}  // namespace zuvano
