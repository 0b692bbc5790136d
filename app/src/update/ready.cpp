/*
 * Reads and writes the staged-update record through a checked descriptor of the updates folder,
 * and holds each record to one place. read_ready opens the folder without making it and reads the
 * file with kReadyFileLimit as its cap. It then parses the record, drops a version not newer than
 * the running one, and asks check_record_place whether the record names exactly its own version's
 * bundle. Writing goes through the same open folder.
 */
#include "ready.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "paths.hpp"
#include "update/unpack.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;

// Far above any real record (a version and one path).
constexpr std::size_t kReadyFileLimit = 64 * 1024;

}  // namespace

Result<std::optional<UpdatesFolder>> open_updates_folder(MissingFolder missing) {
    const auto base = paths::data_home();
    const auto path = paths::updates_dir();
    // When no data folder can be known, the result is none rather than an error.
    if (!base || !path) {
        return std::optional<UpdatesFolder>();
    }
    auto fd = open_own_folder_under(*base, fs::path(paths::kAppFolder) / paths::kUpdatesFolder, missing);
    if (!fd) {
        return make_error(fd.error() + "; nada é descarregado nem instalado");
    }
    // A missing folder left unmade comes back as an invalid descriptor without an error, and reads
    // as none.
    if (!fd->valid()) {
        return std::optional<UpdatesFolder>();
    }
    return std::optional<UpdatesFolder>(UpdatesFolder{*path, std::move(*fd)});
}

Result<UniqueFd> open_version_folder(const UpdatesFolder& updates, const std::string& version,
                                     MissingFolder missing) {
    // The version becomes one path component, so a version that fails is_folder_name is refused
    // before any path is built from it.
    if (!is_folder_name(version)) {
        return make_error("a versão " + version + " não serve de nome de pasta");
    }
    auto fd = open_own_folder_at(updates.fd.get(), updates.path / version, missing);
    if (!fd) {
        return make_error(fd.error() + "; nada é descarregado nem instalado");
    }
    return fd;
}

std::optional<fs::path> staged_bundle_path(const fs::path& updates, std::string_view version) {
    if (!is_folder_name(version)) {
        return std::nullopt;
    }
    return updates / std::string(version) / kBundleName;
}

Result<void> check_record_place(const UpdatesFolder& updates, const Ready& ready) {
    const auto expected = staged_bundle_path(updates.path, ready.version);
    // Compared as native strings, not by equivalence: "<updates>/1.2/../1.2/Zuvano App.app" fails
    // though it reaches the same folder.
    if (!expected || ready.path.native() != expected->native()) {
        return make_error("o registo da versão " + ready.version + " não aponta para a sua pasta em " +
                          updates.path.string() + "; nada é instalado");
    }
    // With MissingFolder::Left a missing version folder is never made here; its empty descriptor
    // is reported as ENOENT on the folder's path.
    const UniqueFd version = ZUVANO_TRY(open_version_folder(updates, ready.version, MissingFolder::Left));
    if (!version) {
        return make_error(expected->parent_path().string() + ": " + system_error(ENOENT).message);
    }
    // A link there would have the copy take whatever it leads to.
    struct stat bundle {};
    // Stats the name itself through the version folder's descriptor, so a link shows as a link and
    // fails the S_ISDIR test.
    if (::fstatat(version.get(), kBundleName, &bundle, AT_SYMLINK_NOFOLLOW) != 0) {
        return make_error(expected->string() + ": " + system_error(errno).message);
    }
    if (!S_ISDIR(bundle.st_mode)) {
        return make_error(expected->string() + " não é uma pasta; nada é instalado");
    }
    return {};
}

std::optional<Ready> read_ready() {
    auto opened = open_updates_folder(MissingFolder::Left);
    // An error and a missing folder both read as no record; read_ready never says why.
    if (!opened || !*opened) {
        return std::nullopt;
    }
    const UpdatesFolder& folder = **opened;
    FileRead file = read_regular_file_at(folder.fd.get(), kReadyFile, kReadyFileLimit);
    if (!file.ok()) {
        return std::nullopt;
    }
    auto ready = read_ready_record(file.bytes);
    if (!ready || !is_newer_than_current(ready->version)) {
        return std::nullopt;
    }
    // Byte for byte: a path that reaches the same bundle another way (a
    // "..", a doubled "/", a link) is no record of ours.
    if (!check_record_place(folder, *ready)) {
        return std::nullopt;
    }
    return ready;
}

Result<void> write_ready(const Ready& ready) {
    // Checked first so that having no data folder gives "sem pasta de dados"; the ENOENT below is
    // left for an updates folder not yet made.
    if (!paths::updates_dir()) {
        return make_error("sem pasta de dados");
    }
    auto folder = ZUVANO_TRY(open_updates_folder(MissingFolder::Left));
    if (!folder) {
        return system_error(ENOENT);
    }
    return write_ready(*folder, ready);
}

Result<void> write_ready(const UpdatesFolder& updates, const Ready& ready) {
    // If ready_json fails, the error returns before any write is attempted.
    return write_file_atomically_at(updates.fd.get(), kReadyFile, ZUVANO_TRY(ready_json(ready)), 0666);
}

std::optional<Ready> ready_for_version(const std::optional<Ready>& ready, std::string_view version) {
    // Only the version is compared; the path and the other fields are not.
    if (ready && ready->version == version) {
        return ready;
    }
    return std::nullopt;
}

}  // namespace zuvano
