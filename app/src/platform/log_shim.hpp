// FIXME: stands in for the program's log module until it lands; same shape
// (a constant Logger per target), so switching is a one-line change.
#pragma once

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <string_view>
#include <utility>

namespace zuvano::platform_log {

class Logger {
public:
    constexpr explicit Logger(std::string_view target) : m_target(target) {}

    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        spdlog::error("{}: {}", m_target, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) const {
        spdlog::warn("{}: {}", m_target, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        spdlog::info("{}: {}", m_target, fmt::format(format, std::forward<Args>(args)...));
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        spdlog::debug("{}: {}", m_target, fmt::format(format, std::forward<Args>(args)...));
    }

private:
    std::string_view m_target;
};

}  // namespace zuvano::platform_log
