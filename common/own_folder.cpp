#include "own_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>

#include "owned.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;

using Directory = Owned<DIR, closedir>;

bool same_file(const struct stat& one, const struct stat& other) {
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// The folder `name` in `parent`, open to be emptied: never through a link,
// and only when it is this user's (checked on the descriptor). One that its
// owner may not read, search or write is made so through its own descriptor;
// one that cannot even be opened to read is made readable through a
// descriptor that only holds it (O_PATH), reached by its /proc name, which
// names that folder and no other.
UniqueFd open_to_empty(int parent, const std::string& name) {
    UniqueFd folder(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder && errno == EACCES) {
        UniqueFd held(::openat(parent, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!held || ::fstat(held.get(), &info) != 0 || info.st_uid != ::geteuid() ||
            ::chmod(reach_path(held.get()).c_str(), (info.st_mode & 07777) | S_IRWXU) != 0) {
            return {};
        }
        folder.reset(::openat(held.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    return folder;
}

// remove_tree_at, one entry at a time. True when the name is gone.
bool remove_entry(int parent, const std::string& name, const fs::path& shown, TreeRemoval& removal) {
    struct stat seen {};
    if (::fstatat(parent, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0) {
        return errno == ENOENT;
    }
    if (seen.st_uid != ::geteuid()) {
        removal.foreign.push_back({shown, seen.st_uid});
        return false;
    }
    if (!S_ISDIR(seen.st_mode)) {
        return ::unlinkat(parent, name.c_str(), 0) == 0 || errno == ENOENT;
    }
    UniqueFd folder = open_to_empty(parent, name);
    struct stat opened {};
    if (!folder || ::fstat(folder.get(), &opened) != 0) {
        return false;
    }
    // Another user's folder put at the name since it was looked at.
    if (opened.st_uid != ::geteuid()) {
        removal.foreign.push_back({shown, opened.st_uid});
        return false;
    }
    if ((opened.st_mode & S_IRWXU) != S_IRWXU) {
        (void)::fchmod(folder.get(), (opened.st_mode & 07777) | S_IRWXU);
    }
    bool emptied = true;
    if (auto names = folder_names(folder.get())) {
        for (const std::string& entry : *names) {
            emptied = remove_entry(folder.get(), entry, shown / entry, removal) && emptied;
        }
    }
    // Only the folder just emptied goes: whatever stands at the name now is
    // left when it is another.
    struct stat now {};
    if (!emptied || ::fstatat(parent, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || !same_file(now, opened)) {
        return false;
    }
    return ::unlinkat(parent, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

TreeRemoval remove_tree_at(int parent, const std::string& name, const fs::path& shown) {
    TreeRemoval removal;
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
        return removal;
    }
    removal.removed = remove_entry(parent, name, shown, removal);
    return removal;
}

Result<std::vector<std::string>> folder_names(int folder) {
    // The listing moves the descriptor's position, so it reads its own.
    UniqueFd own(::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Directory directory(own ? ::fdopendir(own.get()) : nullptr);
    if (!directory) {
        return system_error(errno);
    }
    own.release();
    std::vector<std::string> names;
    while (true) {
        errno = 0;
        const dirent* entry = ::readdir(directory.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return system_error(errno);
            }
            return names;
        }
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
    }
}

fs::path reach_path(int folder, const fs::path& relative) {
    fs::path reached = "/proc/self/fd/" + std::to_string(folder);
    if (!relative.empty()) {
        reached /= relative;
    }
    return reached;
}

std::string name_reached_paths(std::string text, int folder, const fs::path& path) {
    const std::string reached = reach_path(folder).native();
    for (std::size_t at = text.find(reached); at != std::string::npos; at = text.find(reached, at)) {
        const std::size_t end = at + reached.size();
        // "/proc/self/fd/1" is not the start of "/proc/self/fd/12".
        if (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end])) != 0) {
            at = end;
            continue;
        }
        text.replace(at, reached.size(), path.native());
        at += path.native().size();
    }
    return text;
}

Result<std::optional<OwnFolder>> OwnFolder::folder(const std::string& name, MissingFolder missing) const {
    UniqueFd opened = ZUVANO_TRY(open_own_folder_at(fd.get(), path / name, missing));
    if (!opened) {
        return std::optional<OwnFolder>();
    }
    return std::optional<OwnFolder>(OwnFolder{path / name, std::move(opened)});
}

}  // namespace zuvano
