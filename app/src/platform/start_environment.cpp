#include "platform/start_environment.hpp"

#include <unistd.h>

#include <mutex>
#include <optional>

namespace zuvano {

namespace {

std::mutex g_mutex;  // guards the copy
std::optional<std::vector<std::string>> g_kept;

std::vector<std::string> current_environment() {
    std::vector<std::string> variables;
    for (char** entry = environ; entry && *entry; ++entry) variables.emplace_back(*entry);
    return variables;
}

}  // namespace

void keep_start_environment() {
    std::vector<std::string> variables = current_environment();
    std::lock_guard lock(g_mutex);
    g_kept = std::move(variables);
}

std::vector<std::string> start_environment() {
    {
        std::lock_guard lock(g_mutex);
        if (g_kept) return *g_kept;
    }
    return current_environment();
}

}  // namespace zuvano
