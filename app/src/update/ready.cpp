#include "ready.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "paths.hpp"
#include "update/unpack.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;

// Far above any real record (a version and one path).
constexpr std::size_t kReadyFileLimit = 64 * 1024;

}  // namespace

namespace {

// The refusal of one of the updater's folders, which stops it all.
Error refused_folder(const std::string& why) { return make_error(why + "; nada é descarregado nem instalado"); }

}  // namespace

Result<std::optional<OwnFolder>> open_data_folder(MissingFolder missing) {
    const auto base = paths::data_home();
    const auto path = paths::data_dir();
    if (!base || !path) {
        return std::optional<OwnFolder>();
    }
    auto fd = open_own_folder_under(*base, paths::kAppFolder, missing);
    if (!fd) {
        return refused_folder(fd.error());
    }
    if (!fd->valid()) {
        return std::optional<OwnFolder>();
    }
    return std::optional<OwnFolder>(OwnFolder{*path, std::move(*fd)});
}

Result<std::optional<OwnFolder>> open_updates_folder(const OwnFolder& data, MissingFolder missing) {
    auto updates = data.folder(paths::kUpdatesFolder, missing);
    if (!updates) {
        return refused_folder(updates.error());
    }
    return updates;
}

Result<std::optional<OwnFolder>> open_updates_folder(MissingFolder missing) {
    const auto data = ZUVANO_TRY(open_data_folder(missing));
    if (!data) {
        return std::optional<OwnFolder>();
    }
    return open_updates_folder(*data, missing);
}

Result<UniqueFd> open_version_folder(const OwnFolder& updates, const std::string& version, MissingFolder missing) {
    if (!is_folder_name(version)) {
        return make_error("a versão " + version + " não serve de nome de pasta");
    }
    auto fd = open_own_folder_at(updates.fd.get(), updates / version, missing);
    if (!fd) {
        return refused_folder(fd.error());
    }
    return fd;
}

std::optional<fs::path> staged_bundle_path(const fs::path& updates, std::string_view version) {
    if (!is_folder_name(version)) {
        return std::nullopt;
    }
    return updates / std::string(version) / kBundleName;
}

Result<OwnFolder> staged_version_folder(const OwnFolder& updates, const Ready& ready) {
    const auto expected = staged_bundle_path(updates.path, ready.version);
    if (!expected || ready.path.native() != expected->native()) {
        return make_error("o registo da versão " + ready.version + " não aponta para a sua pasta em " +
                          updates.path.string() + "; nada é instalado");
    }
    UniqueFd version = ZUVANO_TRY(open_version_folder(updates, ready.version, MissingFolder::Left));
    if (!version) {
        return make_error(expected->parent_path().string() + ": " + system_error(ENOENT).message);
    }
    // A link there would have the copy take whatever it leads to.
    struct stat bundle {};
    if (::fstatat(version.get(), kBundleName, &bundle, AT_SYMLINK_NOFOLLOW) != 0) {
        return make_error(expected->string() + ": " + system_error(errno).message);
    }
    if (!S_ISDIR(bundle.st_mode)) {
        return make_error(expected->string() + " não é uma pasta; nada é instalado");
    }
    return OwnFolder{expected->parent_path(), std::move(version)};
}

std::optional<Ready> read_ready(const OwnFolder& updates) {
    FileRead file = read_regular_file_at(updates.fd.get(), kReadyFile, kReadyFileLimit);
    if (!file.ok()) {
        return std::nullopt;
    }
    auto ready = read_ready_record(file.bytes);
    if (!ready || !is_newer_than_current(ready->version)) {
        return std::nullopt;
    }
    // Byte for byte: a path that reaches the same bundle another way (a
    // "..", a doubled "/", a link) is no record of ours.
    if (!staged_version_folder(updates, *ready)) {
        return std::nullopt;
    }
    return ready;
}

std::optional<Ready> read_ready() {
    auto opened = open_updates_folder(MissingFolder::Left);
    if (!opened || !*opened) {
        return std::nullopt;
    }
    return read_ready(**opened);
}

Result<void> write_ready(const OwnFolder& updates, const Ready& ready) {
    return write_file_atomically_at(updates.fd.get(), kReadyFile, ZUVANO_TRY(ready_json(ready)), 0666);
}

Result<void> write_ready(const Ready& ready) {
    if (!paths::updates_dir()) {
        return make_error("sem pasta de dados");
    }
    auto folder = ZUVANO_TRY(open_updates_folder(MissingFolder::Left));
    if (!folder) {
        return system_error(ENOENT);
    }
    return write_ready(*folder, ready);
}

void remove_record_of(const OwnFolder& updates, std::string_view version) {
    const FileRead file = read_regular_file_at(updates.fd.get(), kReadyFile, kReadyFileLimit);
    if (!file.ok()) {
        return;
    }
    if (auto record = read_ready_record(file.bytes); record && record->version == version) {
        ::unlinkat(updates.fd.get(), kReadyFile, 0);
    }
}

std::optional<Ready> ready_for_version(const std::optional<Ready>& ready, std::string_view version) {
    if (ready && ready->version == version) {
        return ready;
    }
    return std::nullopt;
}

}  // namespace zuvano
