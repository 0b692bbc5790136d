#include "files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace zuvano {
namespace {

namespace fs = std::filesystem;

std::string system_text(int code) { return std::generic_category().message(code); }

Error system_error(int code) { return make_error(system_text(code)); }

// Link hops followed before giving up, as the kernel does.
constexpr int kMaxLinkHops = 40;

// The path that a chain of symbolic links at `path` ends in; the path itself
// when it is not a link or does not exist. A dangling link names the file it
// would create.
Result<fs::path> final_target(fs::path path) {
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) return path;
            return system_error(errno);
        }
        if (!S_ISLNK(info.st_mode)) return path;
        std::error_code error;
        fs::path target = fs::read_symlink(path, error);
        if (error) return make_error(error.message());
        path = target.is_absolute() ? target : path.parent_path() / target;
    }
    return system_error(ELOOP);
}

// Six letters or digits that make a temporary name unlikely to be taken.
std::string random_suffix() {
    static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device device;
    std::uint64_t value = (static_cast<std::uint64_t>(device()) << 32) ^ device();
    std::string suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kAlphabet[value % kAlphabet.size()];
        value /= kAlphabet.size();
    }
    return suffix;
}

// Creates a new file "<name>.tmp.XXXXXX" beside `target`; O_EXCL makes the
// call fail rather than open anything already there, a link included.
Result<std::pair<UniqueFd, fs::path>> create_temporary(const fs::path& target, unsigned mode) {
    constexpr int kAttempts = 100;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        fs::path candidate = target;
        candidate += ".tmp." + random_suffix();
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                        static_cast<mode_t>(mode));
        if (fd >= 0) return std::pair{UniqueFd(fd), std::move(candidate)};
        if (errno != EEXIST && errno != EINTR) return system_error(errno);
    }
    return system_error(EEXIST);
}

// Writes every byte; the error number, or 0.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

}  // namespace

void UniqueFd::reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

FileRead read_regular_file(const fs::path& path, std::size_t limit) {
    FileRead result;
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        result.message = system_text(errno);
        return result;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) {
        result.message = system_text(errno);
        return result;
    }
    if (!S_ISREG(info.st_mode)) {
        result.status = ReadStatus::NotRegular;
        result.message = "not a regular file";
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

Result<void> write_file_atomically(const fs::path& path, std::string_view bytes, unsigned mode) {
    const auto target = ZUVANO_TRY(final_target(path));
    auto [fd, temporary] = ZUVANO_TRY(create_temporary(target, mode));

    int failure = write_all(fd.get(), bytes);
    // The rename must never put a file with missing bytes in place of a good
    // one, so the bytes reach the disk first.
    if (failure == 0 && ::fsync(fd.get()) != 0) failure = errno;
    if (::close(fd.release()) != 0 && failure == 0) failure = errno;
    if (failure == 0 && std::rename(temporary.c_str(), target.c_str()) != 0) failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return system_error(failure);
    }
    // So that the rename itself survives a crash; a failure here changes
    // nothing the caller could act on.
    (void)sync_folder(target.parent_path());
    return {};
}

Result<void> sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd || ::fsync(fd.get()) != 0) return system_error(errno);
    return {};
}

Result<void> write_bytes(int fd, std::string_view bytes) {
    if (int failure = write_all(fd, bytes); failure != 0) return system_error(failure);
    return {};
}

Result<UniqueFd> open_emptied_regular_file(const fs::path& path, unsigned mode) {
    // O_NONBLOCK: a FIFO without a reader fails at once instead of waiting
    // for one. Emptying waits until the file is known to be regular.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY,
                       static_cast<mode_t>(mode)));
    if (!fd) return system_error(errno);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return system_error(errno);
    if (!S_ISREG(info.st_mode)) return make_error("not a regular file");
    if (::ftruncate(fd.get(), 0) != 0) return system_error(errno);
    int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return system_error(errno);
    return fd;
}

}  // namespace zuvano
