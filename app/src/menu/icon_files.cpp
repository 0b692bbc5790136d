#include "menu/icon_files.hpp"

#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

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

// Opens a folder for the icon files: a real folder, not a link, of this user
// that no one else may write to, so that nobody else can put a file or a link
// in it. Error: "ícone: …" with the reason.
Result<UniqueFd> open_own_folder(const std::filesystem::path& folder) {
    UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        const int code = errno;
        struct stat info {};
        if (lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
            return make_error(fmt::format("ícone: {} é uma ligação simbólica, não uma pasta", folder.string()));
        }
        return make_error(fmt::format("ícone: {}: {}", folder.string(), system_error(code).message));
    }
    struct stat info {};
    if (fstat(fd.get(), &info) != 0) {
        return make_error(fmt::format("ícone: {}: {}", folder.string(), system_error(errno).message));
    }
    if (info.st_uid != geteuid()) {
        return make_error(fmt::format("ícone: a pasta {} é de outro utilizador", folder.string()));
    }
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return make_error(fmt::format("ícone: outros utilizadores podem escrever na pasta {}", folder.string()));
    }
    return fd;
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
        if (auto own = open_own_folder(folder); !own) {
            failure = own.error();
            continue;
        }
        // A fresh temporary file renamed over the name: a link there is
        // replaced, never written through.
        const std::filesystem::path file = folder / (name + std::string(kSuffix));
        if (auto written = write_file_atomically(file, png, 0666, LinkAtName::Replaced); !written) {
            failure = fmt::format("ícone: {}", written.error());
            continue;
        }
        return file;
    }
    return make_error(failure);
}

void tidy_icon_files(const std::vector<std::filesystem::path>& folders) {
    const uid_t user = geteuid();
    for (const std::filesystem::path& folder : folders) {
        // Missing, or not the user's alone: no icon file of ours is there.
        const Result<UniqueFd> own = open_own_folder(folder);
        if (!own) continue;
        const int dir = own.value().get();
        std::error_code error;
        std::vector<std::string> names;
        for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            std::string entry = it->path().filename().string();
            // Only the user's own regular files: never a link, nor what
            // another user (root, say) put there.
            struct stat info {};
            if (fstatat(dir, entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
                info.st_uid == user) {
                names.push_back(std::move(entry));
            }
        }
        for (const std::string& stale : stale_icon_files(names, getpid(), process_running)) {
            unlinkat(dir, stale.c_str(), 0);
        }
    }
}

}  // namespace zuvano
