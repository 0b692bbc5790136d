#include "menu/icon_files.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <glib.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "files.hpp"
#include "owned.hpp"

namespace zuvano {

namespace {

constexpr std::string_view kPrefix = "zuvano-app-";
constexpr std::string_view kSuffix = ".png";

bool process_running(pid_t pid) {
    // EPERM: the process exists but belongs to someone else.
    return kill(pid, 0) == 0 || errno == EPERM;
}

// Closes a folder listing (closedir is a C library call, so named here).
void close_listing(DIR* listing) { ::closedir(listing); }
using Listing = Owned<DIR, close_listing>;

// What the tidy may remove: a regular file of this user.
struct FileFacts {
    std::string name;
    std::time_t changed;
};

// The names and change times of the open folder's regular files of this
// user (never a link, nor what another user, root say, put there), listed
// through a copy of its descriptor.
std::vector<FileFacts> own_regular_files(int folder) {
    std::vector<FileFacts> files;
    UniqueFd copy(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (!copy) return files;
    const Listing listing(::fdopendir(copy.get()));
    if (!listing) return files;
    copy.release();  // the listing owns it now
    ::rewinddir(listing.get());
    const uid_t user = ::geteuid();
    while (const dirent* entry = ::readdir(listing.get())) {
        struct stat info {};
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == user) {
            files.push_back({entry->d_name, info.st_mtime});
        }
    }
    return files;
}

}  // namespace

Result<IconFolder> open_icon_folder(const std::filesystem::path& folder) {
    auto fd = open_own_folder(folder);
    if (!fd) return make_error(fmt::format("ícone: {}", fd.error()));
    return IconFolder{folder, std::move(*fd)};
}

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

bool is_icon_temporary(std::string_view file_name) {
    const std::optional<std::string_view> written = temporary_of(file_name);
    return written && icon_file_pid(*written);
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

Result<std::filesystem::path> write_icon_in(const IconFolder& folder, const std::string& name, std::string_view png) {
    // A fresh temporary file renamed over the name: a link there is
    // replaced, never written through.
    const std::string file = name + std::string(kSuffix);
    if (auto written = write_file_atomically_at(folder.fd.get(), file, png); !written) {
        return make_error(fmt::format("ícone: {}", written.error()));
    }
    return folder.path / file;
}

void tidy_icon_folder(const IconFolder& folder) {
    const int dir = folder.fd.get();
    const std::vector<FileFacts> files = own_regular_files(dir);
    std::vector<std::string> names;
    const std::time_t now = std::time(nullptr);
    for (const FileFacts& file : files) {
        names.push_back(file.name);
        // A write takes well under a second: a temporary this old is a
        // killed copy's, never one being written by a copy still running.
        if (is_icon_temporary(file.name) && now - file.changed >= kStaleTemporaryAge.count()) {
            ::unlinkat(dir, file.name.c_str(), 0);
        }
    }
    for (const std::string& stale : stale_icon_files(names, getpid(), process_running)) {
        ::unlinkat(dir, stale.c_str(), 0);
    }
}

Result<IconFile> write_icon_file(const std::vector<std::filesystem::path>& folders, const std::string& name,
                                 std::string_view png) {
    std::string failure = "ícone: nenhuma pasta para o ícone";
    for (const std::filesystem::path& folder : folders) {
        if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) {
            failure = fmt::format("ícone: não foi possível criar {}", folder.string());
            continue;
        }
        auto open = open_icon_folder(folder);
        if (!open) {
            failure = open.error();
            continue;
        }
        auto written = write_icon_in(open.value(), name, png);
        if (written) return IconFile{std::move(open).value(), written.value().filename().string()};
        failure = written.error();
    }
    return make_error(failure);
}

void remove_icon_file(const IconFile& file) { ::unlinkat(file.folder.fd.get(), file.name.c_str(), 0); }

void tidy_icon_files(const std::vector<std::filesystem::path>& folders) {
    for (const std::filesystem::path& folder : folders) {
        // Missing, or not the user's alone: no icon file of ours is there.
        if (auto open = open_icon_folder(folder)) tidy_icon_folder(open.value());
    }
}

}  // namespace zuvano
