#include "unpack.hpp"

#include <archive_entry.h>
#include <sched.h>
#include <unistd.h>

#include <thread>

#include "update/handles.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;

constexpr int kExtractFlags = ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS;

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

// Every entry of the open archive, written relative to the current folder.
bool extract_all(archive* reader) {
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
        if (status < ARCHIVE_WARN || archive_write_header(writer.get(), entry) < ARCHIVE_WARN) {
            return false;
        }
        if (!copy_data(reader, writer.get())) {
            return false;
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN) {
            return false;
        }
    }
    return archive_write_close(writer.get()) == ARCHIVE_OK;
}

// libarchive's refusals of absolute and climbing paths hold for paths
// relative to the current folder, so the entries are written from inside
// the version folder. The current folder belongs to the whole process; a
// helper thread with its own copy of it (unshare) changes it without
// touching any other thread's.
bool extract_in(archive* reader, const fs::path& folder) {
    bool extracted = false;
    std::thread worker([&] {
        if (::unshare(CLONE_FS) == 0 && ::chdir(folder.c_str()) == 0) {
            extracted = extract_all(reader);
        }
    });
    worker.join();
    return extracted;
}

bool unpack(const fs::path& package, const fs::path& folder) {
    std::error_code error;
    fs::path absolute_folder = fs::absolute(folder, error);
    if (error) {
        return false;
    }
    ArchiveReader reader(archive_read_new());
    if (!reader || archive_read_support_format_zip(reader.get()) != ARCHIVE_OK ||
        archive_read_open_filename(reader.get(), package.c_str(), kReadBlock) != ARCHIVE_OK) {
        return false;
    }
    return extract_in(reader.get(), absolute_folder);
}

}  // namespace

Result<fs::path> unpack_update_zip(const fs::path& package, const fs::path& folder) {
    bool unpacked = false;
    try {
        unpacked = unpack(package, folder);
    } catch (const std::system_error&) {
        // The helper thread could not be started.
        unpacked = false;
    }
    std::error_code ignored;
    fs::remove(package, ignored);
    fs::path bundle = folder / kBundleName;
    if (!unpacked || !fs::exists(bundle / kBundleExecutable, ignored)) {
        return make_error(kInvalidPackage);
    }
    return bundle;
}

}  // namespace zuvano
