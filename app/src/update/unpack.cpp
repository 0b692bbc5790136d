#include "unpack.hpp"

#include <archive_entry.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "files.hpp"
#include "text.hpp"
#include "update/bundle_files.hpp"
#include "update/bundle_listing.hpp"
#include "update/formats.hpp"
#include "update/handles.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;
using Kind = ListedEntry::Kind;

constexpr std::size_t kReadBlock = 65536;

// A folder on an entry's way: never a link, never anything but a folder.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

Error invalid_package() { return make_error(kInvalidPackage); }

// A write that failed, naming the path and the system's reason.
Error write_failure(const fs::path& path, const std::string& why) {
    return make_error("não foi possível desempacotar " + path.string() + ": " + why);
}
Error write_failure(const fs::path& path, int code) { return write_failure(path, system_error(code).message); }

// The process's file-creation mask. The kernel's status of the process gives
// it; umask() reads it only by setting it, which for a moment would change
// it for the files of every other thread.
mode_t creation_mask() {
    constexpr std::string_view kField = "\nUmask:";
    const FileRead status = read_regular_file("/proc/self/status", std::size_t{1} << 16);
    if (const std::size_t at = status.ok() ? status.bytes.find(kField) : std::string::npos; at != std::string::npos) {
        const char* start = status.bytes.c_str() + at + kField.size();
        char* end = nullptr;
        const unsigned long mask = std::strtoul(start, &end, 8);
        if (end != start) {
            return static_cast<mode_t>(mask & 0777);
        }
    }
    // Without it: set and put back, narrower meanwhile rather than wider.
    const mode_t mask = ::umask(077);
    ::umask(mask);
    return mask;
}

// The entry's access and modification times for futimens and utimensat;
// none when the package gives neither. A time it does not give stays as the
// disk made it.
std::optional<std::array<timespec, 2>> entry_times(archive_entry* entry) {
    std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{0, UTIME_OMIT}};
    if (archive_entry_atime_is_set(entry)) {
        times[0] = timespec{archive_entry_atime(entry), archive_entry_atime_nsec(entry)};
    }
    if (archive_entry_mtime_is_set(entry)) {
        times[1] = timespec{archive_entry_mtime(entry), archive_entry_mtime_nsec(entry)};
    }
    if (!archive_entry_atime_is_set(entry) && !archive_entry_mtime_is_set(entry)) {
        return std::nullopt;
    }
    return times;
}

// A reader of the open package from its start; libarchive reads through the
// descriptor and leaves it open.
Result<ArchiveReader> open_package(int package) {
    ArchiveReader reader(archive_read_new());
    if (!reader || ::lseek(package, 0, SEEK_SET) != 0 || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
        archive_read_open_fd(reader.get(), package, kReadBlock) != ARCHIVE_OK) {
        return invalid_package();
    }
    return reader;
}

// The sum of the regular files' declared sizes, from the headers alone.
Result<std::uint64_t> declared_size(int package) {
    ArchiveReader reader = ZUVANO_TRY(open_package(package));
    std::uint64_t total = 0;
    while (true) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            return total;
        }
        if (status < ARCHIVE_WARN) {
            return invalid_package();
        }
        if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_hardlink(entry) == nullptr) {
            const la_int64_t size = archive_entry_size(entry);
            if (!archive_entry_size_is_set(entry) || size < 0 ||
                total + static_cast<std::uint64_t>(size) < total) {
                return invalid_package();
            }
            total += static_cast<std::uint64_t>(size);
        }
        if (archive_read_data_skip(reader.get()) < ARCHIVE_WARN) {
            return invalid_package();
        }
    }
}

// Where an entry (or a hard link's target) goes below the version folder:
// its components, and its path as messages show it.
struct Place {
    std::vector<std::string> parts;  // never empty
    fs::path shown;

    const std::string& name() const { return parts.back(); }
    std::span<const std::string> folders() const { return std::span(parts).first(parts.size() - 1); }
};

// What a folder gets once everything below it is written.
struct FolderFinish {
    mode_t mode = 0;
    std::optional<std::array<timespec, 2>> times;
};

// Makes the entry `name` in the open folder `parent` with `make` (-1 with
// errno set on failure). An entry already there, an earlier one of the same
// name, is removed first and never followed: a link as a link, a folder only
// when empty.
template <typename Make>
int made_anew(int parent, const std::string& name, const Make& make) {
    const int made = make();
    if (made >= 0 || errno != EEXIST) {
        return made;
    }
    struct stat there {};
    if (::fstatat(parent, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 ||
        ::unlinkat(parent, name.c_str(), S_ISDIR(there.st_mode) ? AT_REMOVEDIR : 0) != 0) {
        return -1;
    }
    return make();
}

// Writes the package's entries into the open version folder and lists what
// goes into the bundle.
class Unpacker {
public:
    Unpacker(archive* reader, int folder, fs::path shown)
        : m_reader(reader), m_folder(folder), m_shown(std::move(shown)), m_mask(creation_mask()) {}

    Result<BundleListing> extract_all() {
        while (true) {
            archive_entry* entry = nullptr;
            const int status = archive_read_next_header(m_reader, &entry);
            if (status == ARCHIVE_EOF) {
                break;
            }
            // A name that cannot be read is refused; a hard-link target is optional.
            const char* name = status < ARCHIVE_WARN ? nullptr : archive_entry_pathname(entry);
            if (name == nullptr) {
                return invalid_package();
            }
            ZUVANO_TRY(extract(name, entry));
        }
        ZUVANO_TRY(finish_folders());
        return std::move(m_listing);
    }

private:
    Result<void> extract(const std::string& name, archive_entry* entry) {
        // What the entry is in the bundle, if it is in the bundle.
        const std::optional<std::string> in_bundle = path_in_bundle(name, kBundleName);
        ListedEntry listed;
        const char* link = archive_entry_hardlink(entry);
        switch (archive_entry_filetype(entry)) {
        case AE_IFDIR:
            listed.kind = Kind::Folder;
            break;
        case AE_IFREG:
            listed.kind = Kind::File;
            listed.executable = (archive_entry_perm(entry) & S_IXUSR) != 0;
            break;
        case AE_IFLNK:
            listed.kind = Kind::Link;
            listed.target = archive_entry_symlink(entry) != nullptr ? archive_entry_symlink(entry) : "";
            if (listed.target.empty()) {
                return invalid_package();
            }
            break;
        default:
            return invalid_package();
        }
        if (in_bundle && ((in_bundle->empty() && listed.kind != Kind::Folder) || !text::is_valid_utf8(*in_bundle) ||
                          !text::is_valid_utf8(listed.target))) {
            return invalid_package();
        }
        const std::optional<std::string> linked_in_bundle =
            link != nullptr ? path_in_bundle(link, kBundleName) : std::nullopt;
        const std::optional<Place> place = place_of(name);
        const std::optional<Place> linked = link != nullptr ? place_of(link) : std::nullopt;
        if (!place || (link != nullptr && !linked)) {
            return invalid_package();
        }
        if (listed.kind == Kind::File && link == nullptr && !archive_entry_size_is_set(entry)) {
            return invalid_package();
        }
        const std::uint64_t declared =
            archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;

        UniqueFd parent = ZUVANO_TRY(open_folder(place->folders(), true));
        if (link != nullptr) {
            ZUVANO_TRY(make_hard_link(parent.get(), *place, *linked));
        } else if (listed.kind == Kind::Folder) {
            ZUVANO_TRY(make_folder(parent.get(), *place, entry));
        } else if (listed.kind == Kind::Link) {
            ZUVANO_TRY(make_link(parent.get(), *place, listed.target, entry));
        } else {
            ZUVANO_TRY(make_file(parent.get(), *place, entry, declared, listed));
        }

        if (link != nullptr) {
            // A hard link holds what its target holds, which the listing
            // knows only when the target is a file of the bundle.
            auto target = linked_in_bundle ? m_listing.find(*linked_in_bundle) : m_listing.end();
            if (target == m_listing.end() || target->second.kind != Kind::File) {
                if (in_bundle) {
                    return invalid_package();
                }
            } else {
                listed = target->second;
            }
        }
        if (in_bundle && !in_bundle->empty()) {
            add_listed(m_listing, *in_bundle, std::move(listed));
        }
        return {};
    }

    // An entry's name (or hard-link target) below the version folder; none
    // for an absolute name, a ".." component or a name of nothing.
    std::optional<Place> place_of(const std::string& name) const {
        const auto parts = name.starts_with('/') ? std::nullopt : components_of(name);
        if (!parts || parts->empty()) {
            return std::nullopt;
        }
        Place place;
        place.shown = m_shown;
        for (std::string_view part : *parts) {
            place.parts.emplace_back(part);
            place.shown /= place.parts.back();
        }
        return place;
    }

    // Opens the folder that `parts` lead to below the version folder, each
    // through the one above it and never through a link; with `make`, a
    // missing one is made on the way (0700 until it is finished). Empty on
    // failure, with the system's error number in `code` and `reached`
    // naming the folder it failed on.
    UniqueFd walk(std::span<const std::string> parts, bool make, int& code, fs::path& reached) {
        UniqueFd current(::fcntl(m_folder, F_DUPFD_CLOEXEC, 0));
        code = errno;
        reached = m_shown;
        std::string path;
        for (const std::string& part : parts) {
            if (!current) {
                break;
            }
            reached /= part;
            path += (path.empty() ? "" : "/") + part;
            if (make) {
                if (::mkdirat(current.get(), part.c_str(), 0700) == 0) {
                    // Made for what lies below it: the bits a new folder
                    // gets, once filled, unless its own entry says others.
                    m_folders[path] = FolderFinish{static_cast<mode_t>(0777 & ~m_mask), std::nullopt};
                } else if (errno != EEXIST) {
                    code = errno;
                    return UniqueFd();
                }
            }
            UniqueFd next(::openat(current.get(), part.c_str(), kFolderFlags));
            code = errno;
            current = std::move(next);
        }
        return current;
    }

    // The folder that `parts` lead to, for an entry to be made in. A link or
    // a file on the way refuses the package: it would lead out of the
    // version folder, or contradicts an earlier entry.
    Result<UniqueFd> open_folder(std::span<const std::string> parts, bool make) {
        int code = 0;
        fs::path reached;
        UniqueFd folder = walk(parts, make, code, reached);
        if (!folder) {
            if (code == ELOOP || code == ENOTDIR) {
                return invalid_package();
            }
            return write_failure(reached, code);
        }
        return folder;
    }

    Result<void> make_folder(int parent, const Place& place, archive_entry* entry) {
        const int made = made_anew(parent, place.name(), [&] {
            // An earlier entry's folder of this name is kept, with what it holds.
            if (::mkdirat(parent, place.name().c_str(), 0700) == 0) {
                return 0;
            }
            struct stat there {};
            const int code = errno;
            if (code == EEXIST && ::fstatat(parent, place.name().c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(there.st_mode)) {
                return 0;
            }
            errno = code;
            return -1;
        });
        if (made != 0) {
            return write_failure(place.shown, errno);
        }
        m_folders[joined(place.parts)] = FolderFinish{
            static_cast<mode_t>(archive_entry_perm(entry) & 0777 & ~m_mask), entry_times(entry)};
        return {};
    }

    Result<void> make_link(int parent, const Place& place, const std::string& target, archive_entry* entry) {
        if (made_anew(parent, place.name(),
                      [&] { return ::symlinkat(target.c_str(), parent, place.name().c_str()); }) != 0) {
            return write_failure(place.shown, errno);
        }
        if (const auto times = entry_times(entry);
            times && ::utimensat(parent, place.name().c_str(), times->data(), AT_SYMLINK_NOFOLLOW) != 0) {
            return write_failure(place.shown, errno);
        }
        return {};
    }

    // A hard link to an entry made before; never to what a link there leads
    // to (linkat without AT_SYMLINK_FOLLOW links the link itself).
    Result<void> make_hard_link(int parent, const Place& place, const Place& target) {
        UniqueFd target_folder = ZUVANO_TRY(open_folder(target.folders(), false));
        if (made_anew(parent, place.name(), [&] {
                return ::linkat(target_folder.get(), target.name().c_str(), parent, place.name().c_str(), 0);
            }) != 0) {
            return write_failure(place.shown, errno);
        }
        return {};
    }

    Result<void> make_file(int parent, const Place& place, archive_entry* entry, std::uint64_t declared,
                           ListedEntry& listed) {
        UniqueFd file(made_anew(parent, place.name(), [&] {
            return ::openat(parent, place.name().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                            0600);
        }));
        if (!file) {
            return write_failure(place.shown, errno);
        }
        ZUVANO_TRY(copy_data(file.get(), place.shown, declared, listed));
        const auto times = entry_times(entry);
        if (::fchmod(file.get(), static_cast<mode_t>(archive_entry_perm(entry) & 0777 & ~m_mask)) != 0 ||
            (times && ::futimens(file.get(), times->data()) != 0) || ::close(file.release()) != 0) {
            return write_failure(place.shown, errno);
        }
        return {};
    }

    // The entry's data to the file at the offsets the package gives,
    // counted and hashed on the way. A gap between blocks stays a hole,
    // which the disk reads as zeros, and is hashed so.
    Result<void> copy_data(int file, const fs::path& path, std::uint64_t declared, ListedEntry& listed) {
        crypto_hash_sha256_state state;
        crypto_hash_sha256_init(&state);
        std::uint64_t count = 0;
        const auto too_long = [&] {
            return write_failure(path, fmt::format("traz mais do que os {} bytes declarados", declared));
        };
        while (true) {
            const void* block = nullptr;
            std::size_t size = 0;
            la_int64_t offset = 0;
            const int status = archive_read_data_block(m_reader, &block, &size, &offset);
            if (status == ARCHIVE_EOF) {
                break;
            }
            if (status != ARCHIVE_OK || offset < 0 || static_cast<std::uint64_t>(offset) < count) {
                return invalid_package();
            }
            const std::uint64_t start = static_cast<std::uint64_t>(offset);
            if (start > declared || size > declared - start) {
                return too_long();
            }
            for (; count < start; count += std::min<std::uint64_t>(start - count, m_zeros.size())) {
                crypto_hash_sha256_update(&state, m_zeros.data(), std::min<std::uint64_t>(start - count, m_zeros.size()));
            }
            if (::lseek(file, offset, SEEK_SET) != offset) {
                return write_failure(path, errno);
            }
            if (auto written = write_bytes(file, std::string_view(static_cast<const char*>(block), size)); !written) {
                return write_failure(path, written.error());
            }
            crypto_hash_sha256_update(&state, static_cast<const unsigned char*>(block), size);
            count += size;
        }
        if (count != declared) {
            return write_failure(path, fmt::format("traz {} dos {} bytes declarados", count, declared));
        }
        std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256_final(&state, digest.data());
        listed.size = count;
        listed.sha256 = hex_lower(digest);
        return {};
    }

    // Every folder's own bits and times, the deepest first: a folder is
    // made read-only only once nothing more goes into it or below it. One
    // that a later entry replaced is passed over.
    Result<void> finish_folders() {
        std::vector<std::pair<std::vector<std::string>, const FolderFinish*>> folders;
        for (const auto& [path, finish] : m_folders) {
            const auto parts = components_of(path);
            folders.emplace_back(std::vector<std::string>(parts->begin(), parts->end()), &finish);
        }
        std::stable_sort(folders.begin(), folders.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [parts, finish] : folders) {
            int code = 0;
            fs::path reached;
            UniqueFd folder = walk(parts, false, code, reached);
            if (!folder) {
                if (code == ENOENT || code == ENOTDIR || code == ELOOP) {
                    continue;
                }
                return write_failure(reached, code);
            }
            if (::fchmod(folder.get(), finish->mode) != 0 ||
                (finish->times && ::futimens(folder.get(), finish->times->data()) != 0)) {
                return write_failure(reached, errno);
            }
        }
        return {};
    }

    static std::string joined(const std::vector<std::string>& parts) {
        std::string path;
        for (const std::string& part : parts) {
            path += (path.empty() ? "" : "/") + part;
        }
        return path;
    }

    archive* m_reader;
    int m_folder;
    fs::path m_shown;
    mode_t m_mask;
    BundleListing m_listing;
    // The folders made, by their path below the version folder.
    std::map<std::string, FolderFinish> m_folders;
    const std::vector<unsigned char> m_zeros = std::vector<unsigned char>(kReadBlock, 0);
};

Result<fs::path> unpack(int folder, const fs::path& shown, const UnpackSettings& settings) {
    // Never through a link at its name, never waiting on a FIFO there.
    UniqueFd package(::openat(folder, kDownloadFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (!package || ::fstat(package.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return invalid_package();
    }
    const std::uint64_t declared = ZUVANO_TRY(declared_size(package.get()));
    const std::uint64_t room = ZUVANO_TRY(settings.free_space(folder, shown));
    const std::uint64_t needed =
        declared > UINT64_MAX - kUnpackSpareBytes ? UINT64_MAX : declared + kUnpackSpareBytes;
    if (needed > room) {
        return make_error(
            fmt::format("sem espaço para desempacotar em {}: precisa de {} bytes, há {}", shown.string(), needed, room));
    }

    ArchiveReader reader = ZUVANO_TRY(open_package(package.get()));
    const BundleListing listing = ZUVANO_TRY(Unpacker(reader.get(), folder, shown).extract_all());
    const std::string program = std::string(kBundleName) + "/" + kBundleExecutable;
    struct stat found {};
    if (::fstatat(folder, program.c_str(), &found, 0) != 0) {
        return invalid_package();
    }
    ZUVANO_TRY(write_listing(folder, shown, listing));
    return shown / kBundleName;
}

}  // namespace

Result<std::uint64_t> free_space(int folder, const fs::path& shown) {
    struct statvfs info {};
    if (::fstatvfs(folder, &info) != 0) {
        return make_error(shown.string() + ": " + system_error(errno).message);
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

Result<fs::path> unpack_update_zip(int folder, const fs::path& shown, const UnpackSettings& settings) {
    auto unpacked = unpack(folder, shown, settings);
    ::unlinkat(folder, kDownloadFile, 0);
    return unpacked;
}

}  // namespace zuvano
