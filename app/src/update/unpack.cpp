#include "unpack.hpp"

#include <archive_entry.h>

#include "update/handles.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;

// libarchive refuses ".." components and any write through a symbolic link
// (which it checks for every component of the path it is given).
constexpr int kExtractFlags =
    ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT;

constexpr std::size_t kReadBlock = 65536;

bool copy_data(archive* reader, archive* writer) {
    const void* block = nullptr;
    std::size_t size = 0;
    la_int64_t offset = 0;
    while (true) {
        int status = archive_read_data_block(reader, &block, &size, &offset);
        if (status == ARCHIVE_EOF) {
            return true;
        }
        if (status < ARCHIVE_WARN || archive_write_data_block(writer, block, size, offset) < ARCHIVE_WARN) {
            return false;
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

// Every entry of the open archive, below `folder`, which must hold no
// symbolic link in its own path: libarchive would refuse to write through it.
bool extract_all(archive* reader, const fs::path& folder) {
    ArchiveWriter writer(archive_write_disk_new());
    if (!writer || archive_write_disk_set_options(writer.get(), kExtractFlags) != ARCHIVE_OK) {
        return false;
    }
    while (true) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) {
            break;
        }
        // A name that cannot be read is refused; a hard-link target is optional.
        const char* name = status < ARCHIVE_WARN ? nullptr : archive_entry_pathname(entry);
        const char* link = name == nullptr ? nullptr : archive_entry_hardlink(entry);
        if (name == nullptr || !place_below(folder, name, archive_entry_copy_pathname, entry) ||
            (link != nullptr && !place_below(folder, link, archive_entry_copy_hardlink, entry)) ||
            archive_write_header(writer.get(), entry) < ARCHIVE_WARN || !copy_data(reader, writer.get()) ||
            archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return false;
        }
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

bool unpack(const fs::path& package, const fs::path& folder) {
    // The folder's own path with every link resolved.
    std::error_code error;
    fs::path real_folder = fs::canonical(folder, error);
    if (error) {
        return false;
    }
    ArchiveReader reader(archive_read_new());
    if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), package.c_str(), kReadBlock) != ARCHIVE_OK) {
        return false;
    }
    return extract_all(reader.get(), real_folder);
}

}  // namespace

Result<fs::path> unpack_update_zip(const fs::path& package, const fs::path& folder) {
    bool unpacked = unpack(package, folder);
    std::error_code ignored;
    fs::remove(package, ignored);
    fs::path bundle = folder / kBundleName;
    if (!unpacked || !fs::exists(bundle / kBundleExecutable, ignored)) {
        return make_error(kInvalidPackage);
    }
    return bundle;
}

}  // namespace zuvano
