/*
 * Reads and writes the updater's JSON records and checks the signed manifest with libsodium. Each
 * reader parses strictly with its member table, then members() maps the object or array form onto
 * table order as pointers, and small readers turn each pointer into a string, a bounded unsigned
 * integer or an optional package. accept_envelope chains these: read the envelope, decode both
 * members from URL-safe base64, verify the Ed25519 signature over the decoded bytes, and only then
 * read and check the manifest. Version texts are compared as lists of numbers, and digests are
 * written as lower-case hexadecimal.
 */
#include "formats.hpp"

#include <sodium.h>

#include <charconv>
#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "strict_json.hpp"
#include "text.hpp"
#include "version.hpp"

#ifndef ZUVANO_UPDATE_PUBLIC_KEY
#error "ZUVANO_UPDATE_PUBLIC_KEY must be defined by the build"
#endif

namespace zuvano {

// Bound at compile time from the build's definition; the #error above stops any build that leaves
// it out, so the program never runs without a key text.
const char* const kUpdatePublicKey = ZUVANO_UPDATE_PUBLIC_KEY;

namespace {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------
// Records

// The member names of each record, in table order.
constexpr std::array<std::string_view, 2> kSignedMembers = {"manifest", "signature"};
// The array form needs the first four (read_manifest passes 4), so an array may leave off the last
// package, which then reads as none.
constexpr std::array<std::string_view, 5> kManifestMembers = {"v", "version", "mac", "windows", "linux"};
constexpr std::array<std::string_view, 3> kAssetMembers = {"path", "sha256", "size"};
// The array form needs the first two; "attempted" may be left off and then keeps its default,
// false.
constexpr std::array<std::string_view, 3> kReadyMembers = {"version", "path", "attempted"};

// One record, strictly. No byte order mark: neither the server nor this
// program writes one, and JSON allows none.
Result<Json> parse_strict(std::string_view bytes, std::span<const std::string_view> names) {
    return read_strict_json(bytes, names, ByteOrderMark::Refused);
}

// The members of a record in table order, from the object or the array form;
// null pointers for members not given. None when the value is neither form
// or the array's length is outside [required, N].
template <std::size_t N>
std::optional<std::array<const Json*, N>> members(const Json& record, const std::array<std::string_view, N>& names,
                                                  std::size_t required) {
    // Value-initialised, so every member not found stays a null pointer, which read_text and
    // read_u64 refuse and read_optional_asset reads as none.
    std::array<const Json*, N> found{};
    // The object form ignores `required`: a missing named member just stays null and is refused,
    // or taken as none, by that member's reader.
    if (record.is_object()) {
        for (std::size_t i = 0; i < N; ++i) {
            if (auto it = record.find(names[i]); it != record.end()) {
                found[i] = &*it;
            }
        }
        return found;
    }
    if (record.is_array()) {
        if (record.size() < required || record.size() > N) {
            return std::nullopt;
        }
        // Only the given elements are filled; with a four-element manifest array the fifth slot
        // stays null.
        for (std::size_t i = 0; i < record.size(); ++i) {
            found[i] = &record[i];
        }
        return found;
    }
    return std::nullopt;
}

bool read_text(const Json* value, std::string& out) {
    if (value == nullptr || !value->is_string()) {
        return false;
    }
    out = value->get<std::string>();
    return true;
}

// The upper bound lets read_manifest cap "v" at 32 bits so its later narrowing loses nothing,
// while a package size takes the full 64-bit range.
bool read_u64(const Json* value, std::uint64_t max, std::uint64_t& out) {
    // Non-negative integers without fraction or exponent read as unsigned;
    // negative ones (and -0) as signed, anything else as a float.
    if (value == nullptr || !value->is_number_unsigned() || value->get<std::uint64_t>() > max) {
        return false;
    }
    out = value->get<std::uint64_t>();
    return true;
}

std::optional<Asset> read_asset(const Json& record) {
    // All three members are required in either form; a null digest or a size of -1, 1.5 or 1e3
    // refuses the whole package.
    auto m = members(record, kAssetMembers, 3);
    Asset asset;
    if (!m || !read_text((*m)[0], asset.path) || !read_text((*m)[1], asset.sha256) ||
        !read_u64((*m)[2], std::numeric_limits<std::uint64_t>::max(), asset.size)) {
        return std::nullopt;
    }
    return asset;
}

// An optional package: absent or null is none; an object or array must read.
bool read_optional_asset(const Json* value, std::optional<Asset>& out) {
    if (value == nullptr || value->is_null()) {
        out.reset();
        return true;
    }
    // A package given as a string or number reaches read_asset, is neither an object nor an array,
    // and so fails the whole manifest.
    out = read_asset(*value);
    return out.has_value();
}

// ---------------------------------------------------------------------------
// Base64

std::optional<std::string> decode_base64(std::string_view text, int variant) {
    text = text::trim(text);
    // An upper bound on the decoded length: the 86 characters of a URL-safe signature give
    // 86/4*3+3 = 66 bytes of room for its 64; the resize below cuts to the real length.
    std::string bytes(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    // No characters ignored and no end pointer: the whole text must decode.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, nullptr, variant) != 0) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

// sodium_init returns 0 the first time, 1 when already done (both usable) and -1 on failure;
// calling it before each use lets every entry point stand alone.
bool sodium_ready() { return sodium_init() >= 0; }

}  // namespace

bool is_folder_name(std::string_view name) {
    // Keeps a version, joined as one path component, from naming the updates folder itself, its
    // parent or a deeper path.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

std::optional<Signed> read_signed(std::string_view json) {
    auto value = parse_strict(json, kSignedMembers);
    if (!value) {
        return std::nullopt;
    }
    auto m = members(*value, kSignedMembers, 2);
    Signed envelope;
    // Both members must be strings; their base64 is decoded only later, by accept_envelope.
    if (!m || !read_text((*m)[0], envelope.manifest) || !read_text((*m)[1], envelope.signature)) {
        return std::nullopt;
    }
    return envelope;
}

std::optional<Manifest> read_manifest(std::string_view json) {
    auto value = parse_strict(json, kManifestMembers);
    if (!value) {
        return std::nullopt;
    }
    auto m = members(*value, kManifestMembers, 4);
    Manifest manifest;
    std::uint64_t v = 0;
    // "v" is capped at the 32-bit maximum, so the cast below is exact; a larger value fails the
    // manifest rather than wrapping.
    if (!m || !read_u64((*m)[0], std::numeric_limits<std::uint32_t>::max(), v) ||
        !read_text((*m)[1], manifest.version) || !read_optional_asset((*m)[2], manifest.mac) ||
        !read_optional_asset((*m)[3], manifest.windows) || !read_optional_asset((*m)[4], manifest.linux)) {
        return std::nullopt;
    }
    manifest.v = static_cast<std::uint32_t>(v);
    return manifest;
}

std::optional<Ready> read_ready_record(std::string_view json) {
    auto value = parse_strict(json, kReadyMembers);
    if (!value) {
        return std::nullopt;
    }
    auto m = members(*value, kReadyMembers, 2);
    Ready ready;
    // Read as text first, so a non-string path fails before it becomes a filesystem path.
    std::string path;
    if (!m || !read_text((*m)[0], ready.version) || !read_text((*m)[1], path)) {
        return std::nullopt;
    }
    // A present but non-boolean "attempted", null included, refuses the record; an absent one
    // leaves false.
    if (const Json* attempted = (*m)[2]) {
        if (!attempted->is_boolean()) {
            return std::nullopt;
        }
        ready.attempted = attempted->get<bool>();
    }
    ready.path = path;
    return ready;
}

Result<std::string> ready_json(const Ready& ready) {
    // An ordered object keeps the members in the order written.
    nlohmann::ordered_json record;
    record["version"] = ready.version;
    record["path"] = ready.path.string();
    record["attempted"] = ready.attempted;
    try {
        // nlohmann's dump throws on a string that is not valid UTF-8, which is where a non-UTF-8
        // path turns into the error.
        return record.dump();
    } catch (const nlohmann::json::exception& error) {
        return make_error(error.what());
    }
}

std::optional<std::string> decode_base64_url(std::string_view text) {
    if (!sodium_ready()) {
        return std::nullopt;
    }
    return decode_base64(text, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

std::optional<std::string> decode_base64_standard(std::string_view text) {
    if (!sodium_ready()) {
        return std::nullopt;
    }
    return decode_base64(text, sodium_base64_VARIANT_ORIGINAL);
}

std::optional<VerifyingKey> verifying_key_from_text(std::string_view text) {
    auto bytes = decode_base64_standard(text);
    // The length check comes before the copy, so the copy fills the 32-byte key exactly.
    if (!bytes || bytes->size() != crypto_sign_PUBLICKEYBYTES) {
        return std::nullopt;
    }
    VerifyingKey key;
    std::copy(bytes->begin(), bytes->end(), key.begin());
    // libsodium checks that the point lies on the curve, in the prime-order subgroup and is not of
    // small order; 1 means it passed.
    if (crypto_core_ed25519_is_valid_point(key.data()) != 1) {
        return std::nullopt;
    }
    return key;
}

std::optional<VerifyingKey> update_verifying_key() { return verifying_key_from_text(kUpdatePublicKey); }

std::optional<Manifest> accept_envelope(std::string_view body, const VerifyingKey& key) {
    if (!sodium_ready()) {
        return std::nullopt;
    }
    auto envelope = read_signed(body);
    if (!envelope) {
        return std::nullopt;
    }
    // Both members are decoded before anything is verified; a signature of any length other than
    // crypto_sign_BYTES (64) is refused before verification.
    auto bytes = decode_base64_url(envelope->manifest);
    auto signature = decode_base64_url(envelope->signature);
    if (!bytes || !signature || signature->size() != crypto_sign_BYTES) {
        return std::nullopt;
    }
    // libsodium's verification is the strict one: it refuses S at or above
    // the group order and a small-order R or key.
    if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->data()),
                                    reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size(),
                                    key.data()) != 0) {
        return std::nullopt;
    }
    // The manifest is parsed only from bytes the signature covers, so its reader never sees
    // unsigned input.
    auto manifest = read_manifest(*bytes);
    if (!manifest || manifest->v != kManifestFormat || !is_folder_name(manifest->version)) {
        return std::nullopt;
    }
    // Absent packages are skipped; each present one must pass asset_entry_is_safe or the whole
    // envelope is refused.
    for (const auto* asset : {&manifest->mac, &manifest->windows, &manifest->linux}) {
        if (*asset && !asset_entry_is_safe(**asset)) {
            return std::nullopt;
        }
    }
    return manifest;
}

bool asset_entry_is_safe(const Asset& asset) {
    // Example: "pkg/../x" and "/tmp/x" both fail on the path, and a digest text of 63 or 65 bytes
    // fails on its length.
    return asset.path.find("..") == std::string::npos && !asset.path.starts_with('/') && asset.sha256.size() == 64;
}

std::uint64_t parse_version_part(std::string_view text) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also takes an empty prefix of digits; every byte must be one.
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) {
        // Example: "12a", "" and a number past 2^64-1 (result_out_of_range) all give 0.
        return 0;
    }
    return value;
}

std::vector<std::uint64_t> parse_version(std::string_view text) {
    // Example: "vv1.2.3-rc.1+b7" loses both leading v's, then everything from the "-", leaving
    // "1.2.3", which gives {1, 2, 3}.
    while (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    text = text.substr(0, text.find_first_of("-+"));
    std::vector<std::uint64_t> parts;
    while (true) {
        std::size_t dot = text.find('.');
        // A text without dots gives one part, and an empty text gives {0}, so the result is never
        // empty.
        parts.push_back(parse_version_part(text.substr(0, dot)));
        if (dot == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(dot + 1);
    }
}

bool is_newer_than_current(std::string_view version) { return is_newer_version(version, kCurrentVersion); }

bool is_newer_version(std::string_view version, std::string_view than) {
    auto offered = parse_version(version);
    auto current = parse_version(than);
    // Example: "1.10" against "1.9" compares 1 = 1, then 10 > 9, so it is newer; "1.2" against
    // "1.2.0" runs out equal and is not newer.
    for (std::size_t i = 0; i < std::max(offered.size(), current.size()); ++i) {
        std::uint64_t a = i < offered.size() ? offered[i] : 0;
        std::uint64_t b = i < current.size() ? current[i] : 0;
        if (a != b) {
            return a > b;
        }
    }
    return false;
}

std::string hex_lower(std::span<const unsigned char> bytes) {
    // sodium_bin2hex writes a NUL after the digits, so the buffer is one byte longer: 32 bytes
    // take 65 and leave 64 characters after pop_back.
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

}  // namespace zuvano
