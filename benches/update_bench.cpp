// Memory of one update check that downloads, verifies and unpacks a 100 MiB
// package from a local server: the package streams through a fixed buffer,
// so the process's peak resident memory should grow by a few MiB at most.
//
// Counters: the peak resident set before the check, after it, and the growth
// (MiB). The package is made on disk piece by piece, so making it does not
// raise the peak itself.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sys/resource.h>

#include <fstream>
#include <random>

#include "testsupport/http_server.hpp"
#include "testsupport/test_env.hpp"
#include "testsupport/update_signing.hpp"
#include "update/check.hpp"
#include "update/handles.hpp"

namespace {

namespace fs = std::filesystem;
using namespace zuvano;

constexpr std::size_t kPackageMiB = 100;
constexpr std::size_t kPiece = 1 << 20;

double peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // KiB on Linux
}

// A zip of the bundle whose executable is `mib` MiB of noise (stored
// about as large, since noise does not compress).
void write_bundle_zip(const fs::path& file, std::size_t mib) {
    ArchiveWriter owner(archive_write_new());
    archive* writer = owner.get();
    archive_write_set_format_zip(writer);
    archive_write_open_filename(writer, file.c_str());
    ArchiveEntry owned_entry(archive_entry_new());
    archive_entry* entry = owned_entry.get();
    archive_entry_set_pathname(entry, "Zuvano App.app/Contents/MacOS/zuvano-app");
    archive_entry_set_filetype(entry, AE_IFREG);
    archive_entry_set_perm(entry, 0755);
    archive_entry_set_size(entry, static_cast<la_int64_t>(mib * kPiece));
    archive_write_header(writer, entry);
    std::vector<unsigned char> piece(kPiece);
    for (std::size_t i = 0; i < mib; ++i) {
        randombytes_buf(piece.data(), piece.size());
        archive_write_data(writer, piece.data(), piece.size());
    }
    archive_write_close(writer);
}

std::string file_sha256(const fs::path& file, std::uint64_t& size) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> piece(kPiece);
    size = 0;
    while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
        crypto_hash_sha256_update(&state, reinterpret_cast<unsigned char*>(piece.data()),
                                  static_cast<unsigned long long>(in.gcount()));
        size += static_cast<std::uint64_t>(in.gcount());
    }
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return hex_lower(digest);
}

void BM_UpdateCheckDownloading100MiB(benchmark::State& state) {
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium");
        return;
    }
    testing::TempDir site;
    testing::TempDir data;
    fs::create_directories(site / "pkg");
    fs::create_directories(site / "updates");
    write_bundle_zip(site / "pkg" / "app.zip", kPackageMiB);
    std::uint64_t size = 0;
    const std::string digest = file_sha256(site / "pkg" / "app.zip", size);

    testing::KeyPair keys;
    const std::string manifest =
        nlohmann::json{{"v", 1},
                       {"version", "0.2.0"},
                       {"linux", {{"path", "pkg/app.zip"}, {"sha256", digest}, {"size", size}}}}
            .dump();
    testing::write_text(site / "updates" / "latest.json", testing::signed_envelope(keys, manifest));

    testing::HttpServer server{site.path()};
    if (!server.ok()) {
        state.SkipWithError("python3 could not start the test server");
        return;
    }
    testing::ScopedEnv env{{"ZUVANO_UPDATE_URL", server.url()}, {"XDG_DATA_HOME", data.path().string()},
                           {"ALL_PROXY", std::nullopt},         {"all_proxy", std::nullopt},
                           {"HTTPS_PROXY", std::nullopt},       {"https_proxy", std::nullopt},
                           {"HTTP_PROXY", std::nullopt},        {"http_proxy", std::nullopt}};

    const double before = peak_rss_mib();
    for (auto _ : state) {
        auto result = check_for_update(CheckSettings{keys.public_text(), kMaxPackageSize});
        if (!result || !*result) {
            state.SkipWithError(result ? "nothing staged" : result.error().c_str());
            return;
        }
        state.PauseTiming();
        fs::remove_all(data / "Zuvano App");
        state.ResumeTiming();
    }
    const double after = peak_rss_mib();
    state.counters["peak_rss_before_MiB"] = before;
    state.counters["peak_rss_after_MiB"] = after;
    state.counters["peak_rss_growth_MiB"] = after - before;
    state.SetBytesProcessed(static_cast<std::int64_t>(static_cast<std::size_t>(state.iterations()) * size));
}
BENCHMARK(BM_UpdateCheckDownloading100MiB)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace
