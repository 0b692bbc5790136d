// The program's log: one stream of lines with the levels error, warn, info
// and debug, each line carrying the module path it comes from as its target
// ("zuvano_app", "zuvano_app::prefs", ...).
//
// Which lines are written is decided per target by a filter read from the
// environment variable ZUVANO_LOG, a comma-separated list of directives:
//   "debug"                    default level for every target
//   "zuvano_app::prefs=debug"  level for a target and everything under it
//   "zuvano_app::prefs"        every level for that target
// Levels are error, warn, info, debug, trace (same as debug) and off, in any
// case. The longest matching target wins; a target matches every name that
// begins with it, so "zuvano_app" covers "zuvano_app::clock". Without the
// variable (or with a blank one) the program's own targets log at info, the
// GPU layer at warn and every other source not at all.
//
// ZUVANO_LOG_STYLE chooses colours: "always", "never", anything else colours
// only when the output is a terminal.
//
// Lines from different threads never interleave: every output takes one lock
// per line.
//
// Modules that cannot depend on this one may log through spdlog: a logger
// named after its target and made from the sinks of spdlog's default logger
// (after `init`) goes through the same filter and output; give it the level
// trace and let the filter decide. spdlog's default logger has the target
// "zuvano_app".
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

namespace spdlog::sinks {
class sink;
}

namespace zuvano::log {

// Ordered from quietest to most verbose: a line is written when its level is
// at or below the threshold of its target.
enum class Level : std::uint8_t { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4 };

// The target under which the GPU layer's own messages are forwarded.
inline constexpr std::string_view kGpuLayerTarget = "webgpu";

std::string_view level_name(Level level);
// "error", "warn", "info", "debug", "trace" (as debug) and "off", any case.
std::optional<Level> level_from_name(std::string_view name);

class Filter {
public:
    // The program's targets ("zuvano" and everything after it) at info, the
    // GPU layer at warn, everything else off.
    static Filter defaults();
    // Directives that cannot be read are skipped.
    static Filter parse(std::string_view text);
    // ZUVANO_LOG when set and not blank, else the defaults.
    static Filter from_environment();

    Level threshold(std::string_view target) const;
    bool enabled(std::string_view target, Level level) const {
        return level != Level::Off && level <= threshold(target);
    }

private:
    struct Directive {
        std::string target;
        Level level;
    };
    Level m_default = Level::Off;
    std::vector<Directive> m_directives;  // longest target first
};

enum class Style : std::uint8_t { Auto, Always, Never };
// "always" and "never" exactly; anything else, or unset, is automatic.
Style style_from(std::optional<std::string_view> value);

struct Setup {
    Filter filter = Filter::defaults();
    Style style = Style::Auto;
    // When standard error is a terminal the log goes there; otherwise to
    // "zuvano.log" in the log folder (created when missing, the file emptied;
    // a link at its name is followed, and a file there used, only when it is
    // the user's own), and back to standard error when no folder is known or
    // the file cannot be opened, which a warning there says, naming the file
    // (and the owner of another user's link or file).
    bool stderr_is_terminal = true;
    std::optional<std::filesystem::path> log_folder;
};

// The setup that the environment and the standard error stream ask for.
Setup setup_from_environment();

// Sets up the log; until it runs, lines go to standard error with the default
// filter. Returns the file the log writes to, if any.
std::optional<std::filesystem::path> init(const Setup& setup);

// Replaces the output (none: standard error) and the filter, also for
// spdlog's loggers; tests use it to capture lines.
void install(std::shared_ptr<spdlog::sinks::sink> sink, Filter filter);

bool enabled(std::string_view target, Level level);
void write(std::string_view target, Level level, std::string_view message);

// A cheap handle naming one target; meant to be a constant per module:
//   constexpr log::Logger kLog{"zuvano_app::prefs"};
//   kLog.warn("preferências inválidas em {}: {}", path, why);
class Logger {
public:
    constexpr explicit Logger(std::string_view target) : m_target(target) {}

    std::string_view target() const { return m_target; }
    bool enabled(Level level) const { return log::enabled(m_target, level); }

    template <typename... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        emit(Level::Error, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) const {
        emit(Level::Warn, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        emit(Level::Info, format, std::forward<Args>(args)...);
    }
    template <typename... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        emit(Level::Debug, format, std::forward<Args>(args)...);
    }

private:
    template <typename... Args>
    void emit(Level level, fmt::format_string<Args...> format, Args&&... args) const {
        // Formatting is skipped for lines the filter drops.
        if (enabled(level)) {
            write(m_target, level, fmt::format(format, std::forward<Args>(args)...));
        }
    }

    std::string_view m_target;
};

}  // namespace zuvano::log
