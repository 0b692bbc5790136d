#include "menu/icon_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include <fmt/format.h>

#include "files.hpp"

namespace zuvano {

namespace {

constexpr std::string_view kPrefix = "zuvano-app-";
constexpr std::string_view kSuffix = ".png";

bool process_running(pid_t pid) {
    // EPERM: the process exists but belongs to someone else.
    return kill(pid, 0) == 0 || errno == EPERM;
}


}  // namespace

std::string icon_name(pid_t pid) { return fmt::format("{}{}", kPrefix, pid); }

std::optional<pid_t> icon_file_pid(std::string_view name) {
    if (!name.starts_with(kPrefix) || !name.ends_with(kSuffix)) return std::nullopt;
    const std::string_view digits = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (digits.empty() || digits.front() == '0') return std::nullopt;
    pid_t pid = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (error != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
    return pid;
}

std::vector<std::string> stale_icon_files(const std::vector<std::string>& names, pid_t own,
                                          const std::function<bool(pid_t)>& running) {
    std::vector<std::string> stale;
    for (const std::string& name : names) {
        const std::optional<pid_t> pid = icon_file_pid(name);
        if (pid && *pid != own && !running(*pid)) stale.push_back(name);
    }
    return stale;
}

Result<std::filesystem::path> write_icon_file(const std::vector<std::filesystem::path>& folders,
                                              const std::string& name, std::string_view png) {
    std::string failure = "ícone: nenhuma pasta para o ícone";
    for (const std::filesystem::path& folder : folders) {
        if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
            failure = fmt::format("ícone: não foi possível criar {}", folder.string());
            continue;
        }
        const std::filesystem::path file = folder / (name + std::string(kSuffix));
        UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
        Result<void> written = fd ? write_bytes(fd.get(), png) : make_error(std::strerror(errno));
        if (!written) {
            std::error_code ignored;
            std::filesystem::remove(file, ignored);
            failure = fmt::format("ícone: {}", written.error());
            continue;
        }
        return file;
    }
    return make_error(failure);
}

void tidy_icon_files(const std::vector<std::filesystem::path>& folders) {
    for (const std::filesystem::path& folder : folders) {
        std::error_code error;
        std::vector<std::string> names;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::error_code entry_error;
            if (it->is_regular_file(entry_error)) names.push_back(it->path().filename().string());
        }
        for (const std::string& name : stale_icon_files(names, getpid(), process_running)) {
            std::error_code ignored;
            std::filesystem::remove(folder / name, ignored);
        }
    }
}

}  // namespace zuvano
