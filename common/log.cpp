#include "log.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/spdlog.h>

#include "files.hpp"
#include "owned.hpp"
#include "paths.hpp"
#include "text.hpp"

namespace zuvano::log {
namespace {

namespace fs = std::filesystem;
using spdlog::sinks::sink;

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::Error: return spdlog::level::err;
        case Level::Warn: return spdlog::level::warn;
        case Level::Info: return spdlog::level::info;
        case Level::Debug: return spdlog::level::debug;
        case Level::Off: break;
    }
    return spdlog::level::off;
}

// The level word of a line, padded so that targets line up.
class LevelFlag final : public spdlog::custom_flag_formatter {
public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view word = "DEBUG";
        switch (msg.level) {
            case spdlog::level::err:
            case spdlog::level::critical: word = "ERROR"; break;
            case spdlog::level::warn: word = "WARN "; break;
            case spdlog::level::info: word = "INFO "; break;
            default: break;
        }
        dest.append(word.data(), word.data() + word.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::unique_ptr<spdlog::formatter> line_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>();
    formatter->add_flag<LevelFlag>('*').set_pattern("[%Y-%m-%dT%H:%M:%S.%e %^%*%$ %n] %v");
    return formatter;
}

spdlog::color_mode to_color_mode(Style style) {
    switch (style) {
        case Style::Always: return spdlog::color_mode::always;
        case Style::Never: return spdlog::color_mode::never;
        case Style::Auto: break;
    }
    return spdlog::color_mode::automatic;
}

void close_file(std::FILE* file) { std::fclose(file); }
using FilePtr = Owned<std::FILE, close_file>;

// A colouring sink over a stream it owns. The console mutex makes each line
// one uninterrupted write, whichever thread logs it.
class StreamSink final : public sink {
public:
    StreamSink(FilePtr owned, std::FILE* stream, Style style)
        : m_owned(std::move(owned)),
          m_inner(std::make_unique<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
              stream, to_color_mode(style))) {}

    void log(const spdlog::details::log_msg& msg) override { m_inner->log(msg); }
    void flush() override { m_inner->flush(); }
    void set_pattern(const std::string& pattern) override { m_inner->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        m_inner->set_formatter(std::move(formatter));
    }

private:
    FilePtr m_owned;  // declared first so that it outlives the inner sink
    std::unique_ptr<sink> m_inner;
};

std::shared_ptr<sink> make_sink(FilePtr owned, std::FILE* stream, Style style) {
    auto result = std::make_shared<StreamSink>(std::move(owned), stream, style);
    result->set_formatter(line_formatter());
    return result;
}

// Creates the file when missing and empties it, so it holds only this run.
// Anything but a regular file in its place (a FIFO, a device) is refused
// without blocking, and so is a link there of another user's (one put in a
// folder they may write to, to have the log empty a file of the user's) and
// a file of theirs (which would hand them the user's log); the log then goes
// to standard error. The error says why, naming the owner.
Result<FilePtr> open_log_file(const fs::path& path) {
    auto fd = ZUVANO_TRY(open_emptied_regular_file(path));
    FilePtr file(::fdopen(fd.get(), "a"));
    if (!file) {
        return system_error(errno);
    }
    fd.release();  // the stream owns it now
    return file;
}

Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::critical:
        case spdlog::level::err: return Level::Error;
        case spdlog::level::warn: return Level::Warn;
        case spdlog::level::info: return Level::Info;
        case spdlog::level::debug:
        case spdlog::level::trace: return Level::Debug;
        default: return Level::Off;
    }
}

// Applies the filter by target to whatever reaches it, so that spdlog loggers
// made elsewhere (one per target, named after it) obey ZUVANO_LOG as well.
class FilteringSink final : public sink {
public:
    FilteringSink(std::shared_ptr<sink> output, Filter filter)
        : m_output(std::move(output)), m_filter(std::move(filter)) {}

    void log(const spdlog::details::log_msg& msg) override {
        std::string_view target(msg.logger_name.data(), msg.logger_name.size());
        if (m_filter.enabled(target, from_spdlog(msg.level))) {
            m_output->log(msg);
        }
    }
    void flush() override { m_output->flush(); }
    void set_pattern(const std::string& pattern) override { m_output->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        m_output->set_formatter(std::move(formatter));
    }

private:
    std::shared_ptr<sink> m_output;
    const Filter m_filter;
};

// Until the log is set up, lines go to standard error with the defaults.
// The state is made once and never destroyed: a detached thread may still
// log while the program's static objects are being torn down after main.
struct State {
    std::mutex mutex;
    Filter filter = Filter::defaults();
    std::shared_ptr<sink> output =
        std::make_shared<FilteringSink>(make_sink(nullptr, stderr, Style::Auto), Filter::defaults());
};

State& state() {
    static State& instance = *new State;
    return instance;
}

}  // namespace

std::string_view level_name(Level level) {
    switch (level) {
        case Level::Off: return "off";
        case Level::Error: return "error";
        case Level::Warn: return "warn";
        case Level::Info: return "info";
        case Level::Debug: return "debug";
    }
    return "off";
}

std::optional<Level> level_from_name(std::string_view name) {
    struct Entry {
        std::string_view name;
        Level level;
    };
    static constexpr Entry kNames[] = {
        {"off", Level::Off},   {"error", Level::Error}, {"warn", Level::Warn},
        {"info", Level::Info}, {"debug", Level::Debug}, {"trace", Level::Debug},
    };
    for (const auto& entry : kNames) {
        if (equals_ignoring_case(name, entry.name)) {
            return entry.level;
        }
    }
    return std::nullopt;
}

Filter Filter::defaults() {
    Filter filter;
    filter.m_directives = {{std::string(kGpuLayerTarget), Level::Warn}, {"zuvano", Level::Info}};
    return filter;
}

Filter Filter::parse(std::string_view text) {
    Filter filter;
    auto add = [&filter](std::string_view target, Level level) {
        auto same = std::find_if(filter.m_directives.begin(), filter.m_directives.end(),
                                 [&](const Directive& d) { return d.target == target; });
        if (same != filter.m_directives.end()) {
            same->level = level;  // a later directive for the same target wins
        } else {
            filter.m_directives.push_back({std::string(target), level});
        }
    };
    while (!text.empty()) {
        auto comma = text.find(',');
        std::string_view item = zuvano::text::trim(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
        if (item.empty()) {
            continue;
        }
        auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            if (auto level = level_from_name(item)) {
                filter.m_default = *level;
            } else {
                add(item, Level::Debug);  // a bare target logs everything
            }
            continue;
        }
        std::string_view target = zuvano::text::trim(item.substr(0, equals));
        auto level = level_from_name(zuvano::text::trim(item.substr(equals + 1)));
        if (!target.empty() && level) {
            add(target, *level);
        }
    }
    std::stable_sort(filter.m_directives.begin(), filter.m_directives.end(),
                     [](const Directive& a, const Directive& b) { return a.target.size() > b.target.size(); });
    return filter;
}

Filter Filter::from_environment() {
    const char* text = std::getenv("ZUVANO_LOG");
    if (text == nullptr || zuvano::text::trim(text).empty()) {
        return defaults();
    }
    return parse(text);
}

Level Filter::threshold(std::string_view target) const {
    for (const auto& directive : m_directives) {
        if (target.starts_with(directive.target)) {
            return directive.level;
        }
    }
    return m_default;
}

Style style_from(std::optional<std::string_view> value) {
    if (value == "always") {
        return Style::Always;
    }
    if (value == "never") {
        return Style::Never;
    }
    return Style::Auto;
}

Setup setup_from_environment() {
    Setup setup;
    setup.filter = Filter::from_environment();
    const char* style = std::getenv("ZUVANO_LOG_STYLE");
    setup.style = style_from(style ? std::optional<std::string_view>(style) : std::nullopt);
    setup.stderr_is_terminal = ::isatty(STDERR_FILENO) == 1;
    setup.log_folder = paths::log_dir();
    return setup;
}

std::optional<fs::path> init(const Setup& setup) {
    if (!setup.stderr_is_terminal && setup.log_folder) {
        std::error_code ignored;
        fs::create_directories(*setup.log_folder, ignored);
        fs::path path = *setup.log_folder / paths::kLogFile;
        auto file = open_log_file(path);
        if (file) {
            std::FILE* stream = file->get();
            install(make_sink(std::move(*file), stream, setup.style), setup.filter);
            return path;
        }
        // Said once the log is set up, so on standard error where it goes.
        install(make_sink(nullptr, stderr, setup.style), setup.filter);
        write("zuvano_app", Level::Warn,
              fmt::format("não foi possível abrir o registo em {}: {}; o registo vai para a saída de erros",
                          path.string(), file.error()));
        return std::nullopt;
    }
    install(make_sink(nullptr, stderr, setup.style), setup.filter);
    return std::nullopt;
}

void install(std::shared_ptr<sink> output, Filter filter) {
    if (!output) {
        output = make_sink(nullptr, stderr, Style::Auto);
    }
    auto filtering = std::make_shared<FilteringSink>(std::move(output), filter);
    {
        State& s = state();
        std::lock_guard lock(s.mutex);
        s.output = filtering;
        s.filter = std::move(filter);
    }
    // Lines logged straight through spdlog land here too: its default logger
    // (target "zuvano_app") and every logger registered so far write through
    // the filter, and loggers made later from the default logger's sinks do
    // the same. Their own level lets everything through to the filter.
    auto fallback = std::make_shared<spdlog::logger>("zuvano_app", filtering);
    fallback->set_level(spdlog::level::trace);
    spdlog::set_default_logger(fallback);
    spdlog::apply_all([&](const std::shared_ptr<spdlog::logger>& logger) {
        logger->sinks() = {filtering};
        logger->set_level(spdlog::level::trace);
    });
}

bool enabled(std::string_view target, Level level) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.filter.enabled(target, level);
}

void write(std::string_view target, Level level, std::string_view message) {
    State& s = state();
    std::shared_ptr<sink> output;
    {
        std::lock_guard lock(s.mutex);
        if (!s.filter.enabled(target, level)) {
            return;
        }
        output = s.output;
    }
    spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()), to_spdlog(level),
                                 spdlog::string_view_t(message.data(), message.size()));
    output->log(msg);
}

}  // namespace zuvano::log
