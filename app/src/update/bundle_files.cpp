#include "update/bundle_files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <system_error>

#include "files.hpp"
#include "paths.hpp"
#include "update/formats.hpp"

namespace zuvano {

namespace fs = std::filesystem;

namespace {

// A failure on one path: the path, then the system's text.
Error failure_at(const fs::path& path, int code) { return make_error(path.string() + ": " + system_error(code).message); }
Error failure_at(const fs::path& path, const std::error_code& error) {
    return make_error(path.string() + ": " + system_error(error).message);
}

// The permission bits a copy keeps: read, write and execute for each class.
// Set-user-ID, set-group-ID and sticky bits stay behind, so a copy never
// carries them into the install path.
fs::perms kept_permissions(fs::perms perms) { return perms & fs::perms::all; }

// Copies the regular file's bytes with its permission bits as they are (no
// creation mask). `to` must not exist; a link in its place is not followed.
// The bytes reach the disk with the whole copy's (copy_tree).
Result<void> copy_file(const fs::path& from, const fs::path& to, fs::perms perms) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!in) {
        return failure_at(from, errno);
    }
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
    if (!out) {
        return failure_at(to, errno);
    }
    // The kernel copies without the bytes passing through here; where it
    // cannot between these two files, a plain read and write does.
    bool kernel_copy = true;
    std::vector<char> buffer;
    while (true) {
        ssize_t moved = -1;
        // A failed kernel copy is taken as the copy's: most often the disk
        // it writes to is full.
        const fs::path* failed_on = &to;
        if (kernel_copy) {
            moved = ::copy_file_range(in.get(), nullptr, out.get(), nullptr, std::size_t{1} << 30, 0);
            if (moved < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                kernel_copy = false;
                continue;
            }
        } else {
            buffer.resize(std::size_t{1} << 20);
            moved = ::read(in.get(), buffer.data(), buffer.size());
            failed_on = &from;
            if (moved > 0) {
                if (auto written = write_bytes(out.get(), {buffer.data(), static_cast<std::size_t>(moved)}); !written) {
                    return make_error(to.string() + ": " + written.error());
                }
            }
        }
        if (moved == 0) {
            break;
        }
        if (moved < 0 && errno != EINTR) {
            return failure_at(*failed_on, errno);
        }
    }
    if (::fchmod(out.get(), static_cast<mode_t>(kept_permissions(perms))) != 0 || ::close(out.release()) != 0) {
        return failure_at(to, errno);
    }
    return {};
}

Result<void> copy_entry(const fs::path& from, const fs::path& to, fs::file_status status);

Result<void> copy_link(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const fs::path target = fs::read_symlink(from, error);
    if (error) {
        return failure_at(from, error);
    }
    fs::create_symlink(target, to, error);
    if (error) {
        return failure_at(to, error);
    }
    return {};
}

Result<void> copy_folder(const fs::path& from, const fs::path& to, fs::perms perms) {
    std::error_code error;
    if (!fs::create_directory(to, error) && !error) {
        error = std::make_error_code(std::errc::file_exists);
    }
    if (error) {
        return failure_at(to, error);
    }
    fs::directory_iterator entries(from, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::file_status entry_status = entries->symlink_status(error);
        if (error) {
            return failure_at(entries->path(), error);
        }
        ZUVANO_TRY(copy_entry(entries->path(), to / entries->path().filename(), entry_status));
    }
    if (error) {
        return failure_at(from, error);
    }
    // The folder's own permission bits last, so a read-only folder is
    // filled before it becomes read-only.
    fs::permissions(to, kept_permissions(perms), fs::perm_options::replace, error);
    if (error) {
        return failure_at(to, error);
    }
    return {};
}

Result<void> copy_entry(const fs::path& from, const fs::path& to, fs::file_status status) {
    switch (status.type()) {
    case fs::file_type::symlink:
        return copy_link(from, to);
    case fs::file_type::regular:
        return copy_file(from, to, status.permissions());
    case fs::file_type::directory:
        return copy_folder(from, to, status.permissions());
    default:
        return make_error("não é ficheiro, pasta nem ligação: " + from.string());
    }
}

// What the regular file at `path` holds (file_content in bundle_rules.hpp).
// A file this user may not read is judged by its size alone.
FileContent content_of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return FileContent::Usable;
    }
    std::string head;
    if (UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)); file) {
        head.resize(kFileHeadSize);
        const ssize_t got = ::pread(file.get(), head.data(), head.size(), 0);
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    }
    return file_content(static_cast<std::uint64_t>(info.st_size), head);
}

// Files are hashed in blocks of this size.
constexpr std::size_t kHashBlock = std::size_t{1} << 20;
// Far above the listing of any real bundle (some hundred bytes an entry).
constexpr std::size_t kListingFileLimit = std::size_t{64} << 20;

// A regular file's size, SHA-256 and owner execute bit, from its bytes as
// read now. Never follows a link, never waits on a FIFO put in its place.
Result<ListedEntry> listed_file(const fs::path& path, std::vector<unsigned char>& buffer) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!file || ::fstat(file.get(), &info) != 0) {
        return failure_at(path, errno);
    }
    ListedEntry entry;
    entry.kind = ListedEntry::Kind::File;
    if (!S_ISREG(info.st_mode)) {
        entry.kind = ListedEntry::Kind::Other;
        return entry;
    }
    entry.executable = (info.st_mode & S_IXUSR) != 0;
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    buffer.resize(kHashBlock);
    while (true) {
        const ssize_t got = ::read(file.get(), buffer.data(), buffer.size());
        if (got == 0) {
            break;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure_at(path, errno);
        }
        entry.size += static_cast<std::uint64_t>(got);
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(got));
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    entry.sha256 = hex_lower(digest);
    return entry;
}

// Adds what the folder holds, below `prefix` in the listing.
Result<void> list_folder(const fs::path& folder, const std::string& prefix, BundleListing& listing,
                         std::vector<unsigned char>& buffer) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& path = entries->path();
        const std::string name = prefix + path.filename().string();
        const fs::file_status status = entries->symlink_status(error);
        if (error) {
            return failure_at(path, error);
        }
        ListedEntry entry;
        switch (status.type()) {
        case fs::file_type::directory:
            ZUVANO_TRY(list_folder(path, name + "/", listing, buffer));
            break;
        case fs::file_type::regular:
            entry = ZUVANO_TRY(listed_file(path, buffer));
            break;
        case fs::file_type::symlink:
            entry.kind = ListedEntry::Kind::Link;
            entry.target = fs::read_symlink(path, error).string();
            if (error) {
                return failure_at(path, error);
            }
            break;
        default:
            entry.kind = ListedEntry::Kind::Other;
            break;
        }
        listing[name] = std::move(entry);
    }
    if (error) {
        return failure_at(folder, error);
    }
    return {};
}

}  // namespace

Result<BundleListing> list_bundle(const fs::path& bundle) {
    std::error_code error;
    if (!fs::is_directory(bundle, error)) {
        return failure_at(bundle, error ? error : std::make_error_code(std::errc::not_a_directory));
    }
    BundleListing listing;
    std::vector<unsigned char> buffer;
    ZUVANO_TRY(list_folder(bundle, "", listing, buffer));
    return listing;
}

Result<void> match_listing(const fs::path& bundle, const BundleListing& listing) {
    const BundleListing found = ZUVANO_TRY(list_bundle(bundle));
    if (auto difference = listing_difference(listing, found)) {
        return make_error(*difference);
    }
    return {};
}

Result<void> write_listing(int folder, const fs::path& shown, const BundleListing& listing) {
    const fs::path file = shown / kListingFile;
    auto text = listing_json(listing);
    if (!text) {
        return make_error(file.string() + ": " + text.error());
    }
    if (auto written = write_file_atomically_at(folder, kListingFile, *text, 0666); !written) {
        return make_error(file.string() + ": " + written.error());
    }
    return {};
}

Result<BundleListing> read_listing(int folder, const fs::path& shown) {
    const fs::path file = shown / kListingFile;
    FileRead read = read_regular_file_at(folder, kListingFile, kListingFileLimit);
    if (!read.ok()) {
        return make_error(file.string() + ": " + read.message);
    }
    auto listing = read_listing_json(read.bytes);
    if (!listing) {
        return make_error(file.string() + ": " + listing.error());
    }
    return listing;
}

Result<void> check_bundle(const fs::path& bundle) {
    std::error_code error;
    const fs::path root = fs::canonical(bundle, error);
    for (const BundleNeed& need : kBundleNeeds) {
        const fs::path entry = error ? fs::path() : fs::canonical(bundle / need.path, error);
        // The program must be there for this user to run, as the start asks.
        if (error || !is_below(entry, root) || !fs::is_regular_file(entry, error) ||
            (need.executable && ::access(entry.c_str(), X_OK) != 0)) {
            return make_error(std::string("falta ") + need.path);
        }
        switch (content_of(entry)) {
        case FileContent::Empty:
            return make_error(std::string("vazio: ") + need.path);
        case FileContent::CutShort:
            return make_error(std::string("cortado: ") + need.path);
        case FileContent::Usable:
            break;
        }
    }
    return {};
}

BundleState bundle_state(const fs::path& bundle) {
    std::error_code error;
    if (!fs::exists(fs::symlink_status(bundle, error))) {
        return BundleState::Missing;
    }
    return check_bundle(bundle) ? BundleState::Complete : BundleState::Incomplete;
}

Result<void> sync_file_system(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        return system_error(errno);
    }
    return sync_file_system(fd.get());
}

Result<void> sync_file_system(int folder) {
    if (::syncfs(folder) != 0) {
        return system_error(errno);
    }
    return {};
}

Result<void> copy_tree(const fs::path& from, const fs::path& to) {
    std::error_code error;
    const fs::file_status status = fs::status(from, error);
    if (error) {
        return failure_at(from, error);
    }
    if (status.type() != fs::file_type::directory) {
        return failure_at(from, ENOTDIR);
    }
    ZUVANO_TRY(copy_entry(from, to, status));
    // Everything the copy wrote, to the disk at once: one sync of the file
    // system rather than one per file and folder, which for a bundle of many
    // small files took minutes.
    if (auto synced = sync_file_system(to); !synced) {
        return make_error(to.string() + ": " + synced.error());
    }
    return {};
}

Result<InstallLock> lock_install_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) {
        return make_error("não foi possível ler a pasta " + failure_at(folder, errno).message);
    }
    return lock_install_folder(fd.get(), folder);
}

Result<InstallLock> lock_install_folder(int folder_fd, const fs::path& folder) {
    struct stat seen {};
    if (::fstat(folder_fd, &seen) != 0) {
        return make_error("não foi possível ler a pasta " + failure_at(folder, errno).message);
    }
    const auto place = paths::install_lock_path(seen.st_dev, seen.st_ino);
    if (!place) {
        return InstallLock{};
    }
    const auto without_lock = [](const std::string& why) {
        return InstallLock{UniqueFd(), why + "; segue sem bloqueio"};
    };
    // The data folder is made private, as the updater's other folders.
    if (const auto base = paths::data_home()) {
        if (auto made = open_own_folder_under(*base, paths::kAppFolder, MissingFolder::Made); !made) {
            return without_lock(made.error());
        }
    }
    UniqueFd fd(::open(place->c_str(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600));
    if (!fd) {
        return without_lock("não foi possível abrir o ficheiro de bloqueio " + failure_at(*place, errno).message);
    }
    struct stat lock_file {};
    if (::fstat(fd.get(), &lock_file) != 0) {
        return without_lock("não foi possível ler o ficheiro de bloqueio " + failure_at(*place, errno).message);
    }
    if (!S_ISREG(lock_file.st_mode) || lock_file.st_uid != ::geteuid()) {
        return without_lock("o ficheiro de bloqueio " + place->string() + " não é um ficheiro deste utilizador");
    }
    // Made 0600, but narrowed again should its bits have been widened since:
    // a user who may open it may hold it.
    if ((lock_file.st_mode & 077) != 0 && ::fchmod(fd.get(), 0600) != 0) {
        return without_lock("não foi possível restringir o ficheiro de bloqueio " +
                            failure_at(*place, errno).message);
    }
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            return make_error("outra instalação está a decorrer em " + folder.string());
        }
        if (errno != EINTR) {
            // A file system without locks (some network ones): the install
            // goes on as it would have without them.
            return InstallLock{};
        }
    }
    return InstallLock{std::move(fd), {}};
}

}  // namespace zuvano
