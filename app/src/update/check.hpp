// One update check, start to end: fetch the signed envelope, accept it,
// decide whether the offered version is newer than the program's own, and if
// so download this system's package, check its size and SHA-256 while it
// streams to disk, unpack it into its version folder, bring that to the
// disk and only then record it in "ready.json" (a record that survives a
// power cut names a bundle whose bytes survived it too).
//
// Blocking; meant for the short-lived update-check thread. Every failure is
// one short text; nothing is retried and nothing is kept between checks.
// The check never ends the program on anything the server sends.
//
// Folders: "<updates>/<version>/" is removed and made afresh before each
// download; it holds "download.part" while the package streams in and the
// unpacked "Zuvano App.app" and its "listing.json" afterwards. The data
// folder's "Zuvano App", "updates" and the version folder are made 0700;
// where one of them is not the user's alone (see ready.hpp), nothing is
// downloaded and the failure names that folder. Once checked, they are used
// through their open descriptors: the package is written, unpacked, listed
// and removed, the version folder's file system synced and the record
// written through them, and a failed version's folder removed through the
// updates folder, so a folder put at one of their paths (or above) after the
// check is never written to or emptied.
//
// Room first: the download does not start when the package's size from the
// manifest and the unpack's spare margin (kUnpackSpareBytes) would not fit
// in the room the version folder's file system leaves this user; nothing is
// requested then and the failure names the folder and the room needed. A
// download that fails for any reason (a failed write, an HTTP error, the
// network, a body past the limit, a size or digest mismatch) and an unpack
// that fails remove the version folder at once, so no partial package holds
// the disk; later failures (the sync, the record) leave it for the next check
// (or start-up) to tidy. Failures on the disk name the file or folder they
// happened on.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "update/bundle_files.hpp"
#include "update/formats.hpp"
#include "update/unpack.hpp"

namespace zuvano {

// The largest package accepted, and the most bytes read of its body.
inline constexpr std::uint64_t kMaxPackageSize = 314572800;  // 300 MiB
// The most bytes read of the envelope, far above any real one.
inline constexpr std::size_t kMaxEnvelopeSize = 1024 * 1024;
inline constexpr long kUpdateTimeoutSeconds = 600;

// A staged version, or none when the offered version is not newer.
using CheckResult = Result<std::optional<std::string>>;

CheckResult check_for_update();

// What a check takes from the build; tests put their own key and limit,
// their own sync of the unpacked version folder to watch when it comes or
// make it fail (its error is the system's text; the check's names the
// folder), their own room for the download and for the unpack, and a step
// of their own once the version folder is open and checked, before anything
// is written in it.
struct CheckSettings {
    std::string public_key_text = kUpdatePublicKey;
    std::uint64_t max_package_size = kMaxPackageSize;
    std::function<Result<void>(int folder, const std::filesystem::path& shown)> sync =
        [](int folder, const std::filesystem::path&) { return sync_file_system(folder); };
    std::function<Result<std::uint64_t>(int folder, const std::filesystem::path& shown)> free_space =
        zuvano::free_space;
    UnpackSettings unpack = {};
    std::function<void()> folders_checked = {};
};
CheckResult check_for_update(const CheckSettings& settings);

}  // namespace zuvano
