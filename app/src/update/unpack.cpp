#include "unpack.hpp"

#include <archive_entry.h>
#include <sodium.h>
#include <sys/statvfs.h>
#include <sys/stat.h>
#include <fcntl.h>

#include <array>
#include <cerrno>
#include <string>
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

// libarchive refuses ".." components and any write through a symbolic link
// (which it checks for every component of the path it is given).
constexpr int kExtractFlags =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

constexpr std::size_t kReadBlock = 65536;

Error invalid_package() { return make_error(kInvalidPackage); }

// A write that failed, with the system's reason when libarchive kept one
// (libarchive reports a failed write of data only as a warning).
Error write_failure(archive* writer, const std::string& path) {
    const int code = archive_errno(writer);
    const char* text = archive_error_string(writer);
    const std::string why = code > 0 ? system_error(code).message : text != nullptr ? text : "erro desconhecido";
    return make_error("não foi possível desempacotar " + path + ": " + why);
}

Result<ArchiveReader> open_package(const fs::path& package) {
    ArchiveReader reader(archive_read_new());
    if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), package.c_str(), kReadBlock) != ARCHIVE_OK) {
        return invalid_package();
    }
    return reader;
}

// The sum of the regular files' declared sizes, from the headers alone.
Result<std::uint64_t> declared_size(const fs::path& package) {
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

// An entry's name (or hard-link target) placed below `folder`. Absolute
// names are refused here: libarchive's own refusal of them cannot be used,
// since every name it receives starts with the folder.
bool place_below(const fs::path& folder, const char* name, void (*set)(archive_entry*, const char*),
                 archive_entry* entry) {
    if (name[0] == '/') {
        return false;
    }
    set(entry, (folder / name).c_str());
    return true;
}

// Writes the package's entries below a folder and lists what goes into the
// bundle.
class Unpacker {
public:
    Unpacker(archive* reader, archive* writer) : m_reader(reader), m_writer(writer) {}

    Result<BundleListing> extract_all(const fs::path& folder) {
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
            ZUVANO_TRY(extract(folder, name, entry));
        }
        if (archive_write_close(m_writer) != ARCHIVE_OK) {
            return write_failure(m_writer, folder.string());
        }
        return std::move(m_listing);
    }

private:
    Result<void> extract(const fs::path& folder, const std::string& name, archive_entry* entry) {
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
        if (!place_below(folder, name.c_str(), archive_entry_copy_pathname, entry) ||
            (link != nullptr && !place_below(folder, link, archive_entry_copy_hardlink, entry))) {
            return invalid_package();
        }
        const std::string path = archive_entry_pathname(entry);
        const std::uint64_t declared =
            archive_entry_size_is_set(entry) ? static_cast<std::uint64_t>(archive_entry_size(entry)) : 0;
        if (listed.kind == Kind::File && link == nullptr && !archive_entry_size_is_set(entry)) {
            return invalid_package();
        }

        const int header = archive_write_header(m_writer, entry);
        if (header != ARCHIVE_OK) {
            // libarchive's own refusals (a ".." or a link in the way) carry
            // no system error.
            return archive_errno(m_writer) > 0 ? write_failure(m_writer, path) : invalid_package();
        }
        if (listed.kind == Kind::File && link == nullptr) {
            ZUVANO_TRY(copy_data(path, declared, listed));
        }
        if (archive_write_finish_entry(m_writer) != ARCHIVE_OK) {
            return write_failure(m_writer, path);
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

    // The entry's data to the disk, counted and hashed on the way. A gap
    // between blocks is a hole the disk reads as zeros, and is hashed so.
    Result<void> copy_data(const std::string& path, std::uint64_t declared, ListedEntry& listed) {
        crypto_hash_sha256_state state;
        crypto_hash_sha256_init(&state);
        std::uint64_t count = 0;
        const auto too_long = [&] {
            return make_error(fmt::format("não foi possível desempacotar {}: traz mais do que os {} bytes declarados",
                                          path, declared));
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
            if (archive_write_data_block(m_writer, block, size, offset) != ARCHIVE_OK) {
                return write_failure(m_writer, path);
            }
            crypto_hash_sha256_update(&state, static_cast<const unsigned char*>(block), size);
            count += size;
        }
        if (count != declared) {
            return make_error(fmt::format("não foi possível desempacotar {}: traz {} dos {} bytes declarados", path,
                                          count, declared));
        }
        std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256_final(&state, digest.data());
        listed.size = count;
        listed.sha256 = hex_lower(digest);
        return {};
    }

    archive* m_reader;
    archive* m_writer;
    BundleListing m_listing;
    const std::vector<unsigned char> m_zeros = std::vector<unsigned char>(kReadBlock, 0);
};

Result<fs::path> unpack(const fs::path& package, const fs::path& folder, const UnpackSettings& settings) {
    // The folder's own path with every link resolved.
    std::error_code error;
    const fs::path real_folder = fs::canonical(folder, error);
    if (error) {
        return invalid_package();
    }
    const std::uint64_t declared = ZUVANO_TRY(declared_size(package));
    const std::uint64_t room = ZUVANO_TRY(settings.free_space(real_folder));
    const std::uint64_t needed =
        declared > UINT64_MAX - kUnpackSpareBytes ? UINT64_MAX : declared + kUnpackSpareBytes;
    if (needed > room) {
        return make_error(
            fmt::format("sem espaço para desempacotar em {}: precisa de {} bytes, há {}", folder.string(), needed, room));
    }

    ArchiveReader reader = ZUVANO_TRY(open_package(package));
    ArchiveWriter writer(archive_write_disk_new());
    if (!writer || archive_write_disk_set_options(writer.get(), kExtractFlags) != ARCHIVE_OK) {
        return invalid_package();
    }
    const BundleListing listing = ZUVANO_TRY(Unpacker(reader.get(), writer.get()).extract_all(real_folder));
    const fs::path bundle = folder / kBundleName;
    if (!fs::exists(bundle / kBundleExecutable, error)) {
        return invalid_package();
    }
    const UniqueFd version(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!version) {
        return make_error(folder.string() + ": " + system_error(errno).message);
    }
    ZUVANO_TRY(write_listing(version.get(), folder, listing));
    return bundle;
}

}  // namespace

Result<std::uint64_t> free_space(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return make_error(folder.string() + ": " + system_error(errno).message);
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

Result<fs::path> unpack_update_zip(const fs::path& package, const fs::path& folder, const UnpackSettings& settings) {
    auto unpacked = unpack(package, folder, settings);
    std::error_code ignored;
    fs::remove(package, ignored);
    return unpacked;
}

}  // namespace zuvano
