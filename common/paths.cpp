/*
 * Works out where the program keeps its files, from HOME, the user database and the XDG variables,
 * and holds no state between calls. Every place below home derives through `child`, so an unknown
 * home or base makes every place under it unknown as well.
 */
#include "paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace zuvano::paths {
namespace {

namespace fs = std::filesystem;

std::optional<fs::path> user_database_home() {
    // sysconf gives -1 when the system sets no limit, and a 16384-byte buffer is used then.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // A failed lookup, no entry for this user, or an empty home field all give none.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] == '\0') {
        return std::nullopt;
    }
    return fs::path(found->pw_dir);
}

// The parent joined with a name, when the parent is known.
std::optional<fs::path> child(const std::optional<fs::path>& parent, const char* name) {
    // Passing none on lets one unknown base make each place below it unknown without a check at
    // each call.
    if (!parent) {
        return std::nullopt;
    }
    return *parent / name;
}

// $variable when it is an absolute path, else the home folder joined with
// the fallback.
std::optional<fs::path> xdg_base(const char* variable, const char* fallback) {
    // A relative or empty value counts as unset, so XDG_CONFIG_HOME="conf" still gives ~/.config.
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return fs::path(value);
    }
    return child(home_dir(), fallback);
}

}  // namespace

std::optional<fs::path> home_dir() {
    // An empty HOME falls back to the user database, as an unset one does.
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
        return fs::path(home);
    }
    return user_database_home();
}

std::optional<fs::path> config_dir() { return child(xdg_base("XDG_CONFIG_HOME", ".config"), kAppFolder); }
std::optional<fs::path> prefs_path() { return child(config_dir(), kPrefsFile); }
std::optional<fs::path> log_dir() { return child(xdg_base("XDG_STATE_HOME", ".local/state"), kAppFolder); }
std::optional<fs::path> log_path() { return child(log_dir(), kLogFile); }
std::optional<fs::path> data_home() { return xdg_base("XDG_DATA_HOME", ".local/share"); }
std::optional<fs::path> data_dir() { return child(data_home(), kAppFolder); }
std::optional<fs::path> updates_dir() { return child(data_dir(), kUpdatesFolder); }
std::optional<fs::path> install_lock_path(std::uint64_t device, std::uint64_t inode) {
    // Device 2049 and inode 131 give the name "install-2049-131.lock".
    return child(data_dir(), ("install-" + std::to_string(device) + "-" + std::to_string(inode) + ".lock").c_str());
}
std::optional<fs::path> cache_dir() { return child(xdg_base("XDG_CACHE_HOME", ".cache"), kAppFolder); }

std::vector<fs::path> icon_dirs() {
    std::vector<fs::path> folders;
    // The runtime folder has no fallback under home of its own: the cache
    // folder below takes that part.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
        folders.push_back(fs::path(runtime) / kRuntimeFolder);
    }
    if (auto cache = child(cache_dir(), kIconsFolder)) folders.push_back(std::move(*cache));
    return folders;
}

}  // namespace zuvano::paths
