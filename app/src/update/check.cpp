#include "check.hpp"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "files.hpp"
#include "log.hpp"
#include "paths.hpp"
#include "text.hpp"
#include "update/addresses.hpp"
#include "update/bundle_files.hpp"
#include "update/http.hpp"
#include "update/ready.hpp"
#include "update/unpack.hpp"

namespace zuvano {
namespace {

namespace fs = std::filesystem;

constexpr log::Logger kLog{"zuvano_app::update"};

// The package streams through one buffer of this size: filled from the
// network, then hashed and written as a whole.
constexpr std::size_t kDownloadBufferSize = 65536;

// "download.part" in the open version folder while the body streams in,
// with the byte count and the SHA-256 of everything written so far.
class PackageDownload {
public:
    PackageDownload(int folder, const fs::path& shown)
        : m_folder(folder), m_file(shown / kDownloadFile), m_buffer(kDownloadBufferSize, 0) {
        crypto_hash_sha256_init(&m_digest);
    }

    // Created empty, or emptied when it exists; never through a link at its
    // name, never waiting on a FIFO there.
    Result<void> open() {
        auto opened = open_emptied_regular_file_at(m_folder, kDownloadFile, 0666);
        if (!opened) {
            return failure(opened.error());
        }
        m_fd = std::move(*opened);
        return {};
    }

    Result<void> add(std::span<const char> piece) {
        while (!piece.empty()) {
            std::size_t room = m_buffer.size() - m_filled;
            std::size_t taken = std::min(room, piece.size());
            std::copy_n(piece.begin(), taken, m_buffer.begin() + static_cast<std::ptrdiff_t>(m_filled));
            m_filled += taken;
            piece = piece.subspan(taken);
            if (m_filled == m_buffer.size()) {
                if (auto flushed = flush(); !flushed) {
                    return flushed;
                }
            }
        }
        return {};
    }

    // Writes what the buffer still holds and closes the file.
    Result<void> finish() {
        if (auto flushed = flush(); !flushed) {
            return flushed;
        }
        if (::close(m_fd.release()) != 0) {
            return failure(system_error(errno).message);
        }
        return {};
    }

    std::uint64_t count() const { return m_count; }

    std::string digest_hex() {
        std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
        crypto_hash_sha256_final(&m_digest, digest.data());
        return hex_lower(digest);
    }

private:
    Result<void> flush() {
        if (m_filled == 0) {
            return {};
        }
        m_count += m_filled;
        crypto_hash_sha256_update(&m_digest, m_buffer.data(), m_filled);
        auto written =
            write_bytes(m_fd.get(), std::string_view(reinterpret_cast<const char*>(m_buffer.data()), m_filled));
        m_filled = 0;
        if (!written) {
            return failure(written.error());
        }
        return {};
    }

    // The file and the reason, so the log says where the download stopped.
    Error failure(const std::string& why) const { return make_error(m_file.string() + ": " + why); }

    int m_folder;
    fs::path m_file;
    UniqueFd m_fd;
    std::vector<unsigned char> m_buffer;
    std::size_t m_filled = 0;
    std::uint64_t m_count = 0;
    crypto_hash_sha256_state m_digest{};
};

std::string ascii_lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return text;
}

// The package into "download.part" of the open version folder, checked
// against its manifest entry (size and SHA-256) once whole.
Result<void> download_package(const HttpAgent& agent, const std::string& url, const Asset& package, int folder,
                              const fs::path& shown, std::uint64_t limit) {
    PackageDownload download(folder, shown);
    HttpBody body{[&] { return download.open(); }, [&](std::span<const char> piece) { return download.add(piece); }};
    const long status = ZUVANO_TRY(http_get(agent, url, static_cast<std::size_t>(limit), body));
    if (status != 200) {
        return make_error(http_status_message(status));
    }
    if (auto finished = download.finish(); !finished) {
        return finished;
    }
    if (download.count() != package.size || download.digest_hex() != ascii_lower(package.sha256)) {
        return make_error("o pacote não confere com o manifesto");
    }
    return {};
}

// The package downloaded into the open version folder `folder` (which
// `shown` names) and unpacked there, once the room it needs is known to be
// there: the unpacked bundle's path.
Result<fs::path> download_and_unpack(const HttpAgent& agent, const std::string& base, const std::string& version,
                                     const Asset& package, int folder, const fs::path& shown,
                                     const CheckSettings& settings) {
    // The package, and the unpack's margin: a disk that could not hold
    // both is not filled with a package that could never be unpacked.
    const std::uint64_t room = ZUVANO_TRY(settings.free_space(folder, shown));
    const std::uint64_t needed =
        package.size > UINT64_MAX - kUnpackSpareBytes ? UINT64_MAX : package.size + kUnpackSpareBytes;
    if (needed > room) {
        return make_error(
            fmt::format("sem espaço para descarregar em {}: precisa de {} bytes, há {}", shown.string(), needed, room));
    }
    kLog.info("atualizações: a descarregar a versão {}", version);
    ZUVANO_TRY(download_package(agent, fmt::format("{}/{}", base, package.path), package, folder, shown,
                                settings.max_package_size));
    return unpack_update_zip(folder, shown, settings.unpack);
}

}  // namespace

CheckResult check_for_update() { return check_for_update(CheckSettings{}); }

CheckResult check_for_update(const CheckSettings& settings) {
    auto key = verifying_key_from_text(settings.public_key_text);
    if (!key) {
        return make_error("sem chave de atualizações");
    }
    auto base = update_base_url();
    if (!base) {
        return make_error("sem endereço de atualizações");
    }
    HttpAgent agent = http_agent(kUpdateTimeoutSeconds);

    auto envelope = ZUVANO_TRY(http_get_text(agent, fmt::format("{}/updates/latest.json", *base), kMaxEnvelopeSize));
    if (envelope.status != 200) {
        return make_error(http_status_message(envelope.status));
    }
    if (!text::is_valid_utf8(envelope.body)) {
        return make_error("a resposta não é texto UTF-8 válido");
    }
    auto manifest = accept_envelope(envelope.body, *key);
    if (!manifest) {
        return make_error("manifesto com assinatura inválida");
    }
    const std::string& version = manifest->version;
    if (!is_newer_than_current(version)) {
        return std::optional<std::string>();
    }
    if (ready_for_version(read_ready(), version)) {
        return std::optional<std::string>(version);
    }

    // This system's package; the others were only checked for safety.
    const std::optional<Asset>& package = manifest->linux;
    if (!package) {
        return make_error("sem pacote para este sistema");
    }
    if (package->size > settings.max_package_size) {
        return make_error("pacote grande demais");
    }
    // Made private, and used only while no other user may write them: the
    // record written there names a program to run.
    auto updates = ZUVANO_TRY(open_updates_folder(MissingFolder::Made));
    if (!updates) {
        return make_error("sem pasta de dados");
    }
    const fs::path folder = updates->path / version;
    // Whatever an earlier check left of this version goes first (a version
    // staged before may hold a read-only folder).
    (void)updates->remove_tree(version);
    const UniqueFd version_folder = ZUVANO_TRY(open_version_folder(*updates, version, MissingFolder::Made));
    if (settings.folders_checked) {
        settings.folders_checked();
    }

    // Everything below goes through the folders' descriptors. A failed
    // download or unpack stages nothing and leaves nothing: what it wrote (a
    // package or a file cut short by a full disk, say) goes with the folder.
    auto bundle = download_and_unpack(agent, *base, version, *package, version_folder.get(), folder, settings);
    if (!bundle) {
        (void)updates->remove_tree(version);
        return make_error(bundle.error());
    }
    // The unpack wrote without syncing; without this a power cut could keep
    // the record and lose the bytes it names, leaving empty files to install.
    if (auto synced = settings.sync(version_folder.get(), folder); !synced) {
        return make_error(folder.string() + ": " + synced.error());
    }
    if (auto written = write_ready(*updates, Ready{version, *bundle, false}); !written) {
        return make_error("não foi possível escrever " + (updates->path / kReadyFile).string() + ": " +
                          written.error());
    }
    kLog.info("atualizações: versão {} pronta", version);
    return std::optional<std::string>(version);
}

}  // namespace zuvano
