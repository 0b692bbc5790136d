#include "files.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <optional>
#include <random>
#include <system_error>
#include <vector>

namespace zuvano {
namespace {

namespace fs = std::filesystem;

std::string system_text(int code) { return std::generic_category().message(code); }

constexpr std::string_view kNotRegular = "not a regular file";
constexpr std::string_view kOthersLink = "ligação simbólica de outro utilizador";
constexpr std::string_view kOthersFile = "ficheiro de outro utilizador";
constexpr std::string_view kChangedLink = "a ligação simbólica mudou enquanto era lida";

// Link hops followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;

// What a chain of symbolic links at a path ends in: that path, and its
// status when something is there (a dangling link names the file it would
// create).
struct Destination {
    fs::path path;
    std::optional<struct stat> info;
};

// The refusal of `entry`: `why`, with the entry's path in front when it is
// not the name the caller asked for.
Error refusal(const fs::path& entry, const fs::path& asked, std::string_view why) {
    return make_error(entry == asked ? std::string(why) : entry.string() + ": " + std::string(why));
}

// The refusal of another user's entry, naming its owner.
Error others_entry(const fs::path& entry, const fs::path& asked, std::string_view what, uid_t owner) {
    return refusal(entry, asked, std::string(what) + " (" + owner_text(owner) + ")");
}

bool is_others_file(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_uid != ::geteuid(); }

// Only a link of this user's own is followed: one that another user put at
// the name (in a folder they may write to) would have the user's write land
// wherever they chose. Nor is a regular file of theirs where the links end
// used: written, it would hand them the user's bytes (and keep them theirs
// to change); read, it would give the user their settings. What is not a
// regular file is left to the caller, which refuses it as such. `code` gets
// the system's error number when that is why it failed, 0 when refused.
Result<Destination> final_target(const fs::path& asked, int& code) {
    code = 0;
    fs::path path = asked;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return Destination{std::move(path), std::nullopt};
            code = errno;
            return system_error(errno);
        }
        if (!S_ISLNK(info.st_mode)) {
            if (is_others_file(info)) return others_entry(path, asked, kOthersFile, info.st_uid);
            return Destination{std::move(path), info};
        }
        if (info.st_uid != ::geteuid()) return others_entry(path, asked, kOthersLink, info.st_uid);
        std::error_code error;
        fs::path target = fs::read_symlink(path, error);
        if (error) {
            code = error.value();
            return system_error(error);
        }
        // The target read is the checked link's only when the same link
        // still stands there: a link's text never changes in place.
        struct stat again {};
        if (::lstat(path.c_str(), &again) != 0 || again.st_dev != info.st_dev || again.st_ino != info.st_ino ||
            again.st_uid != info.st_uid) {
            return refusal(path, asked, kChangedLink);
        }
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    code = ELOOP;
    return system_error(ELOOP);
}

Result<Destination> final_target(const fs::path& path) {
    int code = 0;
    return final_target(path, code);
}

// What stands at the path itself (relative to the open folder `folder`, or
// AT_FDCWD): a link there counts as nothing, since a rename replaces the link
// and never reaches what it points to.
Result<Destination> at_name(int folder, fs::path path) {
    struct stat info {};
    if (::fstatat(folder, path.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) return Destination{std::move(path), std::nullopt};
        return system_error(errno);
    }
    if (S_ISLNK(info.st_mode)) return Destination{std::move(path), std::nullopt};
    return Destination{std::move(path), info};
}

// Temporary names are "<name>.tmp." and six of these.
constexpr std::string_view kTemporaryInfix = ".tmp.";
constexpr std::string_view kSuffixAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kSuffixLength = 6;

// Six letters or digits that make a temporary name unlikely to be taken.
std::string random_suffix() {
    std::random_device device;
    std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    std::string suffix;
    for (std::size_t i = 0; i < kSuffixLength; ++i) {
        suffix += kSuffixAlphabet[value % kSuffixAlphabet.size()];
        value /= kSuffixAlphabet.size();
    }
    return suffix;
}

// Creates a new file "<name>.tmp.XXXXXX" beside `target` (relative to the
// open folder `folder`, or AT_FDCWD); O_EXCL makes the call fail rather than
// open anything already there, a link included.
Result<std::pair<UniqueFd, fs::path>> create_temporary(int folder, const fs::path& target, unsigned mode) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fs::path candidate = target;
        candidate += std::string(kTemporaryInfix) + random_suffix();
        int fd = ::openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                          static_cast<mode_t>(mode));
        if (fd >= 0) return std::pair{UniqueFd(fd), std::move(candidate)};
        if (errno != EEXIST && errno != EINTR) return system_error(errno);
    }
    return system_error(EEXIST);
}

// Fills the new temporary file, brings it to the disk and renames it over
// the destination (both relative to the open folder `folder`, or AT_FDCWD).
Result<void> fill_and_rename(UniqueFd& fd, int folder, const fs::path& temporary, const Destination& target,
                             std::string_view bytes) {
    // A replaced file keeps its permission bits, so private settings stay
    // private (fchmod, unlike creation, ignores the creation mask), but
    // never the group's or others' write bits: a file anyone could change
    // (planted so in a folder others may write) becomes the user's alone.
    constexpr mode_t kKept = 0777 & ~(S_IWGRP | S_IWOTH);
    if (target.info && ::fchmod(fd.get(), target.info->st_mode & kKept) != 0) return system_error(errno);
    ZUVANO_TRY(write_bytes(fd.get(), bytes));
    // The rename must never put a file with missing bytes in place of a good
    // one, so the bytes reach the disk first.
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) return system_error(errno);
    if (::renameat(folder, temporary.c_str(), folder, target.path.c_str()) != 0) return system_error(errno);
    return {};
}

}  // namespace

std::string owner_text(unsigned owner) {
    const long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(owner), &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr && found->pw_name != nullptr && found->pw_name[0] != '\0') {
        return found->pw_name;
    }
    return "uid " + std::to_string(owner);
}

Error system_error(int code) { return make_error(system_text(code)); }

Error system_error(const std::error_code& error) { return make_error(error.message()); }

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

Result<Pipe> open_pipe(int flags) {
    int ends[2];
    if (::pipe2(ends, flags) != 0) return system_error(errno);
    return Pipe{UniqueFd(ends[0]), UniqueFd(ends[1])};
}

namespace {

// The rest of read_regular_file once the file is opened (or not: `fd`
// empty, with errno set).
FileRead read_opened_file(UniqueFd fd, std::size_t limit) {
    FileRead result;
    if (!fd) {
        result.error = errno;
        result.message = system_text(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.error = errno;
        result.message = system_text(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = ReadStatus::NotRegular;
        result.message = std::string(kNotRegular);
        return result;
    }
    auto too_large = [&] {
        result.status = ReadStatus::TooLarge;
        result.message = "file larger than " + std::to_string(limit) + " bytes";
        result.bytes.clear();
        return result;
    };
    if (static_cast<std::uintmax_t>(info.st_size) > limit) return too_large();

    // The size may change while reading: read until the end, one byte past
    // the limit at most.
    result.bytes.reserve(static_cast<std::size_t>(info.st_size));
    std::array<char, 8192> buffer;
    while (true) {
        std::size_t room = limit - result.bytes.size() + 1;
        ssize_t n = ::read(fd.get(), buffer.data(), std::min(buffer.size(), room));
        if (n < 0) {
            if (errno == EINTR) continue;
            result.error = errno;
            result.message = system_text(errno);
            result.bytes.clear();
            return result;
        }
        if (n == 0) break;
        result.bytes.append(buffer.data(), static_cast<std::size_t>(n));
        if (result.bytes.size() > limit) return too_large();
    }
    result.status = ReadStatus::Ok;
    return result;
}

}  // namespace

FileRead read_regular_file(const fs::path& path, std::size_t limit) {
    FileRead refused;
    const auto target = final_target(path, refused.error);
    if (!target) {
        refused.status = refused.error == 0 ? ReadStatus::Refused : ReadStatus::Unreadable;
        refused.message = target.error();
        return refused;
    }
    // O_NONBLOCK: opening a FIFO must not wait for a writer. O_NOFOLLOW: the
    // links on the way were checked, and one put at the end since is not.
    UniqueFd fd(::open(target->path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
    // The file opened is the one whose owner counts, whatever stood at its
    // name a moment before.
    struct stat info {};
    if (fd && ::fstat(fd.get(), &info) == 0 && is_others_file(info)) {
        refused.status = ReadStatus::Refused;
        refused.message = others_entry(target->path, path, kOthersFile, info.st_uid).message;
        return refused;
    }
    return read_opened_file(std::move(fd), limit);
}

FileRead read_regular_file_at(int folder, const std::string& name, std::size_t limit) {
    if (name.empty() || name.find('/') != std::string::npos) {
        FileRead result;
        result.error = EINVAL;
        result.message = system_text(EINVAL);
        return result;
    }
    return read_opened_file(
        UniqueFd(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY)), limit);
}

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes, unsigned mode, LinkAtName link) {
    const auto target = ZUVANO_TRY(link == LinkAtName::Followed ? final_target(path) : at_name(AT_FDCWD, path));
    // Renaming over a FIFO or a device node would put a plain file in its
    // place; through a link to /dev/zero, a privileged user would replace
    // the system's device.
    if (target.info && !S_ISREG(target.info->st_mode)) {
        if (target.path == path) return make_error(std::string(kNotRegular));
        return make_error(target.path.string() + ": " + std::string(kNotRegular));
    }
    auto [fd, temporary] = ZUVANO_TRY(create_temporary(AT_FDCWD, target.path, mode));
    if (auto written = fill_and_rename(fd, AT_FDCWD, temporary, target, bytes); !written) {
        ::unlink(temporary.c_str());
        return written;
    }
    // So that the rename itself survives a crash; a failure here changes
    // nothing the caller could act on.
    (void)sync_folder(target.path.parent_path());
    return {};
}

Result<void> write_file_atomically_at(int folder, const std::string& name, std::string_view bytes, unsigned mode) {
    if (name.empty() || name.find('/') != std::string::npos) return system_error(EINVAL);
    const Destination target = ZUVANO_TRY(at_name(folder, name));
    if (target.info && !S_ISREG(target.info->st_mode)) return make_error(std::string(kNotRegular));
    auto [fd, temporary] = ZUVANO_TRY(create_temporary(folder, target.path, mode));
    if (auto written = fill_and_rename(fd, folder, temporary, target, bytes); !written) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return written;
    }
    (void)::fsync(folder);
    return {};
}

std::optional<std::string_view> temporary_of(std::string_view name) {
    if (name.size() <= kTemporaryInfix.size() + kSuffixLength) return std::nullopt;
    const std::string_view suffix = name.substr(name.size() - kSuffixLength);
    name.remove_suffix(kSuffixLength);
    if (!name.ends_with(kTemporaryInfix) || suffix.find_first_not_of(kSuffixAlphabet) != std::string_view::npos) {
        return std::nullopt;
    }
    name.remove_suffix(kTemporaryInfix.size());
    return name;
}

Result<void> sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return system_error(errno);
    return {};
}

std::size_t remove_stale_temporaries(const fs::path& path, std::chrono::seconds min_age) {
    // Beside the file itself, and beside the file a link there points to,
    // where writes through the link put them (never beside a device or
    // other node, which writes refuse).
    std::vector<fs::path> destinations{path};
    if (auto target = final_target(path);
        target && target->path != path && (!target->info || S_ISREG(target->info->st_mode))) {
        destinations.push_back(target->path);
    }
    const std::time_t now = std::time(nullptr);
    std::size_t removed = 0;
    for (const fs::path& destination : destinations) {
        const fs::path folder = destination.parent_path().empty() ? fs::path(".") : destination.parent_path();
        const std::string base = destination.filename().string();
        std::error_code error;
        for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
            const fs::path& entry = it->path();
            if (temporary_of(entry.filename().string()) != base) continue;
            struct stat info {};
            if (::lstat(entry.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) continue;
            if (now - info.st_mtime < min_age.count()) continue;
            if (::unlink(entry.c_str()) == 0) ++removed;
        }
    }
    return removed;
}

Result<void> write_bytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return system_error(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

namespace {

// The rest of open_emptied_regular_file once the file is opened without
// blocking (or not: `fd` empty, with errno set): another user's file is
// refused on the descriptor before anything is changed (`entry` names it,
// `asked` being the name asked for), and emptying waits until the file is
// known to be regular.
Result<UniqueFd> emptied_regular_file(UniqueFd fd, const fs::path& entry, const fs::path& asked) {
    if (!fd) return system_error(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_error(errno);
    if (!S_ISREG(info.st_mode)) return make_error(std::string(kNotRegular));
    if (is_others_file(info)) return others_entry(entry, asked, kOthersFile, info.st_uid);
    if (::ftruncate(fd.get(), 0) != 0) return system_error(errno);
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return system_error(errno);
    return fd;
}

// O_NONBLOCK: a FIFO without a reader fails at once instead of waiting for
// one.
constexpr int kEmptiedFileFlags = O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY;

}  // namespace

Result<UniqueFd> open_emptied_regular_file(const fs::path& path, unsigned mode) {
    // Links of this user's own are followed here, and the file they end in
    // is opened without following one: a link put there since is refused,
    // and so is another user's file.
    const Destination target = ZUVANO_TRY(final_target(path));
    return emptied_regular_file(UniqueFd(::open(target.path.c_str(), kEmptiedFileFlags, static_cast<mode_t>(mode))),
                                target.path, path);
}

Result<UniqueFd> open_emptied_regular_file_at(int folder, const std::string& name, unsigned mode) {
    if (name.empty() || name.find('/') != std::string::npos) return system_error(EINVAL);
    return emptied_regular_file(UniqueFd(::openat(folder, name.c_str(), kEmptiedFileFlags, static_cast<mode_t>(mode))),
                                name, name);
}

}  // namespace zuvano

namespace zuvano {
namespace {

// The folder rule on the open folder `fd`, which `folder` names.
Result<void> check_own_folder(int fd, const fs::path& folder) {
    struct stat info {};
    if (::fstat(fd, &info) != 0) return make_error(folder.string() + ": " + system_text(errno));
    if (info.st_uid != ::geteuid()) return make_error("a pasta " + folder.string() + " é de outro utilizador");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return make_error("outros utilizadores podem escrever na pasta " + folder.string());
    }
    return {};
}

// Why the folder `folder` could not be opened, `code` being what the open
// said and `is_link` whether a link stands at its name.
Error open_failure(bool is_link, const fs::path& folder, int code) {
    if (is_link) return make_error(folder.string() + " é uma ligação simbólica, não uma pasta");
    return make_error(folder.string() + ": " + system_text(code));
}

bool link_at(int parent, const char* name) {
    struct stat info {};
    return ::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

}  // namespace

Result<UniqueFd> open_own_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), kFolderFlags));
    if (!fd) {
        const int code = errno;
        return open_failure(link_at(AT_FDCWD, folder.c_str()), folder, code);
    }
    ZUVANO_TRY(check_own_folder(fd.get(), folder));
    return fd;
}

Result<UniqueFd> open_own_folder_at(int parent, const fs::path& folder, MissingFolder missing) {
    const fs::path name = folder.filename();
    if (name.empty() || name == "." || name == "..") return make_error(folder.string() + ": " + system_text(EINVAL));
    if (missing == MissingFolder::Made && ::mkdirat(parent, name.c_str(), 0700) != 0 && errno != EEXIST) {
        return make_error("não foi possível criar a pasta " + folder.string() + ": " + system_text(errno));
    }
    UniqueFd fd(::openat(parent, name.c_str(), kFolderFlags));
    if (!fd) {
        const int code = errno;
        if (code == ENOENT && missing == MissingFolder::Left) return UniqueFd();
        return open_failure(link_at(parent, name.c_str()), folder, code);
    }
    ZUVANO_TRY(check_own_folder(fd.get(), folder));
    return fd;
}

Result<UniqueFd> open_own_folder_under(const fs::path& base, const fs::path& relative, MissingFolder missing) {
    if (missing == MissingFolder::Made) {
        // The base is the user's choice of place and is not checked; made
        // private, as the XDG rules ask of the folders they name.
        fs::path made;
        for (const fs::path& part : base) {
            made /= part;
            struct stat info {};
            if (::stat(made.c_str(), &info) != 0 && ::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST) {
                return make_error("não foi possível criar a pasta " + made.string() + ": " + system_text(errno));
            }
        }
    }
    UniqueFd fd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        if (errno == ENOENT && missing == MissingFolder::Left) return UniqueFd();
        return make_error(base.string() + ": " + system_text(errno));
    }
    fs::path folder = base;
    for (const fs::path& part : relative) {
        folder /= part;
        fd = ZUVANO_TRY(open_own_folder_at(fd.get(), folder, missing));
        if (!fd) return fd;
    }
    return fd;
}

}  // namespace zuvano
