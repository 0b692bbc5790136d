#include "ready.hpp"

#include "files.hpp"
#include "paths.hpp"

namespace zuvano {
namespace {

// Far above any real record (a version and one path).
constexpr std::size_t kReadyFileLimit = 64 * 1024;

}  // namespace

std::optional<Ready> read_ready() {
    auto folder = paths::updates_dir();
    if (!folder) {
        return std::nullopt;
    }
    FileRead file = read_regular_file(*folder / kReadyFile, kReadyFileLimit);
    if (!file.ok()) {
        return std::nullopt;
    }
    auto ready = read_ready_record(file.bytes);
    if (!ready || !is_newer_than_current(ready->version)) {
        return std::nullopt;
    }
    std::error_code error;
    if (!std::filesystem::exists(ready->path, error)) {
        return std::nullopt;
    }
    return ready;
}

Result<void> write_ready(const Ready& ready) {
    auto folder = paths::updates_dir();
    if (!folder) {
        return make_error("sem pasta de dados");
    }
    return write_file_atomically(*folder / kReadyFile, ZUVANO_TRY(ready_json(ready)), 0666);
}

std::optional<Ready> ready_for_version(const std::optional<Ready>& ready, std::string_view version) {
    if (ready && ready->version == version) {
        return ready;
    }
    return std::nullopt;
}

}  // namespace zuvano
