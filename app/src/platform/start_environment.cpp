/*
 * Keeps one snapshot of `environ` and of the ignored signals, under one mutex, so later starts can
 * reuse them. Each getter returns a copy of its snapshot, or reads the process's current state
 * when `keep_start_environment` has not run.
 */
#include "platform/start_environment.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>

namespace zuvano {

namespace {

std::mutex g_mutex;  // guards the copies
std::optional<std::vector<std::string>> g_kept;
std::optional<sigset_t> g_ignored;

std::vector<std::string> current_environment() {
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) variables.emplace_back(*entry);
    return variables;
}

sigset_t ignored_signals() {
    sigset_t ignored;
    sigemptyset(&ignored);
    for (int number = 1; number < NSIG; ++number) {
        // With SA_SIGINFO the handler lives in `sa_sigaction`, which shares storage with
        // `sa_handler`, so only handlers without that flag are compared with SIG_IGN.
        struct sigaction now {};
        // Numbers the C library keeps for itself are not asked.
        if (sigaction(number, nullptr, &now) == 0 && !(now.sa_flags & SA_SIGINFO) && now.sa_handler == SIG_IGN) {
            sigaddset(&ignored, number);
        }
    }
    return ignored;
}

}  // namespace

void keep_start_environment() {
    std::vector<std::string> variables = current_environment();
    // Both are read before the lock is taken; the lock only covers the swap of the stored copies.
    const sigset_t ignored = ignored_signals();
    std::lock_guard lock(g_mutex);
    g_kept = std::move(variables);
    g_ignored = ignored;
}

std::vector<std::string> start_environment() {
    {
        std::lock_guard lock(g_mutex);
        if (g_kept) return *g_kept;
    }
    return current_environment();
}

sigset_t start_ignored_signals() {
    {
        std::lock_guard lock(g_mutex);
        if (g_ignored) return *g_ignored;
    }
    return ignored_signals();
}

std::vector<std::string> without_variable(std::vector<std::string> environment, std::string_view name) {
    std::erase_if(environment, [name](const std::string& entry) {
        // The size check keeps `entry[name.size()]` in range. With "PATH", "PATH=/bin" goes, while
        // "PATHX=1" and a bare "PATH" stay.
        return entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=';
    });
    return environment;
}

}  // namespace zuvano
