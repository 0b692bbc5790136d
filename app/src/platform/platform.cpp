/*
 * Renders the platform records as debug text with their fields in declaration order, and decides
 * whether a window fills a monitor. Every number goes through debug_text(double), so whole values
 * still print as reals. Names are quoted with escapes, and booleans print as true or false.
 */
#include "platform/platform.hpp"

#include <fmt/format.h>

#include <cmath>

namespace zuvano {

namespace {

const char* flag(bool value) { return value ? "true" : "false"; }

// Wraps the text in double quotes and escapes only quotes and backslashes, each with a backslash;
// newlines and all other characters pass unchanged. Example: a"b prints as "a\"b".
std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace

// Shortest text that reads back as the same number, always with a decimal
// point or an exponent so it reads as a real number: 1920.0, 0.5, -0.0, 1e21.
std::string debug_text(double value) {
    // NaN and the infinities are spelled out before any formatting.
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = fmt::format("{}", value);
    // Drops the plus sign after the exponent, so 1e+21 becomes 1e21.
    if (const auto plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
    // A whole number such as 1920 gets .0 appended; text that already has a point or an exponent
    // stays as it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string debug_text(const GRect& r) {
    return fmt::format("GRect {{ x: {}, y: {}, w: {}, h: {} }}", debug_text(r.x), debug_text(r.y),
                       debug_text(r.w), debug_text(r.h));
}

std::string debug_text(const std::optional<GRect>& rect) {
    return rect ? "Some(" + debug_text(*rect) + ")" : "None";
}

std::string debug_text(const Monitor& m) {
    return fmt::format("Monitor {{ dock: {}, name: {}, x: {}, y: {}, w: {}, h: {}, scale: {}, effect_scale: {} }}",
                       debug_text(m.dock), quoted(m.name), debug_text(m.x), debug_text(m.y), debug_text(m.w),
                       debug_text(m.h), debug_text(m.scale), debug_text(m.effect_scale));
}

std::string debug_text(const WindowInfo& w) {
    return fmt::format("WindowInfo {{ x: {}, y: {}, w: {}, h: {}, number: {} }}", debug_text(w.x), debug_text(w.y),
                       debug_text(w.w), debug_text(w.h), w.number);
}

std::string debug_text(const PowerState& p) {
    return fmt::format("PowerState {{ on_battery: {}, low_power_mode: {}, session_locked: {}, display_asleep: {} }}",
                       flag(p.on_battery), flag(p.low_power_mode), flag(p.session_locked), flag(p.display_asleep));
}

bool covers_monitor(const Monitor& m, std::span<const WindowInfo> windows) {
    // Each of the four values needs to be within 2.0 points. Example: a window at (0, 0, 1919,
    // 1081) covers a 1920 by 1080 monitor at (0, 0). NaN fails every comparison.
    constexpr double kTolerance = 2.0;
    const auto near = [](double a, double b) { return std::fabs(a - b) <= kTolerance; };
    for (const WindowInfo& w : windows) {
        if (near(w.x, m.x) && near(w.y, m.y) && near(w.w, m.w) && near(w.h, m.h)) return true;
    }
    return false;
}

}  // namespace zuvano
