// What the updater reads and writes as data, and the rules it applies to it:
//
//   Signed    the envelope served as "latest.json": the manifest's bytes and
//             their Ed25519 signature, both in URL-safe base64 without padding
//   Manifest  the offered version and its packages (read only once the
//             signature over its exact bytes has been verified)
//   Asset     one package: path below the update address, SHA-256, size
//   Ready     the staged version in "ready.json" (see ready.hpp)
//
// Every record may be a JSON object with named members or a JSON array of
// its members in table order. The reader refuses a name given twice, integers
// with a fraction, exponent or sign, texts that are not strings, a byte order
// mark and anything after the one JSON value; members of other names are
// skipped.
//
// Nothing here touches the network or the disk. Signatures are checked in
// the strict form only (S below the group order, neither R nor the key of
// small order); there is no lenient mode.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"

namespace zuvano {

// The built-in key that verifies manifests: 32 bytes in standard base64 with
// padding. Set at build time (CMake cache variable ZUVANO_UPDATE_PUBLIC_KEY).
extern const char* const kUpdatePublicKey;

// The only manifest format read.
inline constexpr std::uint32_t kManifestFormat = 1;

struct Signed {
    std::string manifest;
    std::string signature;
};

struct Asset {
    std::string path;
    std::string sha256;
    std::uint64_t size = 0;
    friend bool operator==(const Asset&, const Asset&) = default;
};

struct Manifest {
    std::uint32_t v = 0;
    std::string version;
    std::optional<Asset> mac;
    std::optional<Asset> windows;
    // The package for this system; in the array form a fifth element.
    std::optional<Asset> linux;
    friend bool operator==(const Manifest&, const Manifest&) = default;
};

struct Ready {
    std::string version;
    std::filesystem::path path;  // the unpacked bundle
    bool attempted = false;
    friend bool operator==(const Ready&, const Ready&) = default;
};

using VerifyingKey = std::array<unsigned char, 32>;

// Records from JSON bytes; none for anything the reading rules refuse.
std::optional<Signed> read_signed(std::string_view json);
std::optional<Manifest> read_manifest(std::string_view json);
std::optional<Ready> read_ready_record(std::string_view json);

// Compact JSON {"version":…,"path":…,"attempted":…}; fails with the JSON
// writer's text when the path is not UTF-8.
Result<std::string> ready_json(const Ready& ready);

// Base64 after trimming surrounding Unicode white space, in canonical form
// only: the URL-safe alphabet without padding (envelope members), or the
// standard alphabet with its padding (the key text). Inner white space,
// characters of the other alphabet, a dangling character and non-zero spare
// bits are refused.
std::optional<std::string> decode_base64_url(std::string_view text);
std::optional<std::string> decode_base64_standard(std::string_view text);

// The key of a key text: none unless it decodes to 32 bytes that encode a
// point of the curve's prime-order group.
std::optional<VerifyingKey> verifying_key_from_text(std::string_view text);
// The built-in key; none when it is unusable, and then nothing is checked.
std::optional<VerifyingKey> update_verifying_key();

// The manifest of an envelope body, when the envelope reads, the signature
// verifies over the exact manifest bytes, and the manifest is valid (format
// 1, a version usable as a folder name, every package entry safe).
std::optional<Manifest> accept_envelope(std::string_view body, const VerifyingKey& key);

// A version text that names exactly one folder inside the updates folder:
// not empty, not "." or "..", without "/" or NUL.
bool is_folder_name(std::string_view name);

// The path neither contains ".." nor starts with "/", and the digest text is
// 64 bytes long.
bool asset_entry_is_safe(const Asset& asset);

// Versions: leading "v"s dropped, "-…" and "+…" suffixes dropped, then the
// "."-separated parts as numbers (0 for anything that is not a number that
// fits in 64 bits). Never empty.
std::vector<std::uint64_t> parse_version(std::string_view text);
std::uint64_t parse_version_part(std::string_view text);
// Greater than `than`, compared part by part as numbers, missing parts
// counting as 0.
bool is_newer_version(std::string_view version, std::string_view than);
// Greater than the program's own version.
bool is_newer_than_current(std::string_view version);

// Two lower-case hexadecimal digits per byte.
std::string hex_lower(std::span<const unsigned char> bytes);

}  // namespace zuvano
