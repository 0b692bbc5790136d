// Small helpers for tests that touch the process environment, the disk or
// the log: a temporary folder, file ages, a file size limit, scoped
// environment variables, a log capture and a log output that takes nothing.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/sink.h>

#include "log.hpp"

namespace zuvano::testing {

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zuvano-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path& tail) const { return m_path / tail; }

private:
    std::filesystem::path m_path;
};

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A shell script that may be run, as a stand-in for a program.
inline void write_script(const std::filesystem::path& path, std::string_view text) {
    write_text(path, text);
    std::filesystem::permissions(path, std::filesystem::perms(0755));
}

// Waits at most `limit` for a file that another process writes (it should
// write it beside and rename it, so that it is whole once it is there).
inline bool wait_for_file(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!std::filesystem::exists(path)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// The names of the entries in a folder, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Where two folders differ, as a short text; empty when they hold the same
// names with the same kinds, permission bits, link targets and bytes. Files
// are compared a piece at a time, so large ones are fine.
inline std::string tree_difference(const std::filesystem::path& a, const std::filesystem::path& b) {
    namespace fs = std::filesystem;
    std::error_code error;
    auto listing = [&](const fs::path& root) {
        std::vector<fs::path> names;
        for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            names.push_back(it->path().lexically_relative(root));
        }
        std::sort(names.begin(), names.end());
        return names;
    };
    if (!fs::is_directory(fs::symlink_status(a, error)) || !fs::is_directory(fs::symlink_status(b, error))) {
        return "not two folders";
    }
    const auto names = listing(a);
    if (error || names != listing(b) || error) return "other names";
    for (const fs::path& name : names) {
        const fs::file_status sa = fs::symlink_status(a / name, error), sb = fs::symlink_status(b / name, error);
        if (sa.type() != sb.type() || sa.permissions() != sb.permissions())
            return "other kind or bits: " + name.string();
        if (fs::is_symlink(sa) && fs::read_symlink(a / name, error) != fs::read_symlink(b / name, error)) {
            return "other link: " + name.string();
        }
        if (!fs::is_regular_file(sa)) continue;
        std::ifstream fa(a / name, std::ios::binary), fb(b / name, std::ios::binary);
        std::vector<char> ba(1 << 20), bb(1 << 20);
        while (fa || fb) {
            fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
            fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
            if (fa.gcount() != fb.gcount() ||
                std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) {
                return "other bytes: " + name.string();
            }
            if (fa.gcount() == 0) break;
        }
    }
    return "";
}

// Dates a file's last change `age` into the past; a link's own date, not its
// target's.
inline void make_old(const std::filesystem::path& path, std::chrono::seconds age) {
    const auto then = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) - age.count();
    const timespec times[2] = {{then, 0}, {then, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// Files of this process may grow to `bytes` at most while it lives, as on a
// full disk: a longer write fails with "File too large" (the signal that
// would end the process is ignored meanwhile).
class ScopedFileSizeLimit {
public:
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_saved.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~ScopedFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
};

// Sets (a value) or unsets (none) variables for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::optional<std::string>>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            apply(name, value);
        }
    }
    ~ScopedEnv() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            apply(it->first.c_str(), it->second);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    static void apply(const char* name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

// Collects every log line written while it lives; afterwards the log goes
// back to standard error with the default filter.
class LogCapture {
public:
    struct Line {
        std::string target;
        spdlog::level::level_enum level;
        std::string message;
    };

    explicit LogCapture(log::Filter filter = log::Filter::parse("debug")) : m_sink(std::make_shared<Sink>()) {
        log::install(m_sink, std::move(filter));
    }
    ~LogCapture() { log::install(nullptr, log::Filter::defaults()); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        std::lock_guard lock(m_sink->lines_mutex);
        return m_sink->lines;
    }

    // Whether a line at `level` holds `text` in its message.
    bool contains(spdlog::level::level_enum level, std::string_view text) const {
        const auto found = lines();
        return std::any_of(found.begin(), found.end(), [&](const Line& line) {
            return line.level == level && line.message.find(text) != std::string::npos;
        });
    }

    // The messages so far, one a line.
    std::string text() const {
        std::string text;
        for (const Line& line : lines()) text += line.message + '\n';
        return text;
    }

private:
    struct Sink final : spdlog::sinks::base_sink<std::mutex> {
        std::mutex lines_mutex;
        std::vector<Line> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(lines_mutex);
            lines.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                             std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> m_sink;
};

// A log output that takes nothing (a terminal paused with Ctrl+S): a line
// written there, or a flush, never returns. For a process that ends without
// it (a child).
class StuckLogSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg&) override { wait_for_good(); }
    void flush() override { wait_for_good(); }
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

private:
    static void wait_for_good() {
        for (;;) pause();
    }
};

}  // namespace zuvano::testing
