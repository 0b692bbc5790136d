/*
 * Tests the update format helpers through tables of cases. Each table pairs an input with its
 * expected result and a label that is printed on failure. The helpers covered are base64 in
 * URL-safe and standard form, verifying keys read from text, signed envelopes and their manifests,
 * asset entry checks, version parsing and comparison, lower-case hex, and the ready record.
 * Envelope and manifest cases are signed by a fresh KeyPair and checked against that pair's own
 * public key through key_of. That way a refusal comes from the case's content, never from a
 * mismatched key.
 */
#include "update/formats.hpp"

#include <gtest/gtest.h>

#include "testsupport/update_signing.hpp"

namespace zuvano {
namespace {

using testing::KeyPair;
using testing::encode_url;
using testing::envelope;
using testing::signed_envelope;

// A digest text of the one accepted length, 64 characters. The EntryIsSafe cases refuse 63 and 65.
const std::string kHex64(64, 'a');

// std::copy writes as many bytes as public_key holds, so this relies on public_key being no longer
// than VerifyingKey.
VerifyingKey key_of(const KeyPair& keys) {
    VerifyingKey key;
    std::copy(keys.public_key.begin(), keys.public_key.end(), key.begin());
    return key;
}

// "Zm8" giving "fo" shows that a final group of two or three characters is taken unpadded. "Zm9vY"
// leaves a lone character that can hold no whole byte, so it is refused.
TEST(UpdateBase64, UrlSafeWithoutPadding) {
    struct Case {
        const char* what;
        std::string text;
        // nullopt means the text must be refused, not decoded to an empty string.
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"plain", "Zm9v", "foo"},
        {"two bytes", "Zm8", "fo"},
        {"URL-safe characters", "-_8", "\xfb\xff"},
        {"empty", "", ""},
        {"surrounding blanks and line ends", " \tZm9v\r\n", "foo"},
        {"surrounding Unicode blanks", "\u3000Zm9v\u00a0", "foo"},
        // Refused
        {"padding", "Zm8=", std::nullopt},
        {"padding after a full group", "Zm9v=", std::nullopt},
        {"standard alphabet", "+/8", std::nullopt},
        {"inner blank", "Zm 9v", std::nullopt},
        {"dangling character", "Zm9vY", std::nullopt},
        {"non-zero spare bits", "Zm9", std::nullopt},
        {"other character", "Zm9*", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_base64_url(c.text), c.bytes) << c.what;
    }
}

// Mirrors the URL-safe table with the opposite rules: padding is required ("Zm8" refused, "Zm8="
// accepted), may not be doubled, and "-" or "_" are refused.
TEST(UpdateBase64, StandardWithPadding) {
    struct Case {
        const char* what;
        std::string text;
        std::optional<std::string> bytes;
    };
    const Case cases[] = {
        {"padded", "Zm8=", "fo"},
        {"standard characters", "+/8=", "\xfb\xff"},
        {"surrounding blanks", " Zm9v\n", "foo"},
        // Refused
        {"padding missing", "Zm8", std::nullopt},
        {"padding doubled", "Zm8==", std::nullopt},
        {"URL-safe alphabet", "-_8=", std::nullopt},
        {"non-zero spare bits", "Zm9=", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode_base64_standard(c.text), c.bytes) << c.what;
    }
}

// Besides the built-in key, a key text may carry surrounding blanks. It must decode to exactly 32
// bytes in the padded standard alphabet, and those bytes must be accepted as a point.
TEST(UpdateKey, KeyTexts) {
    KeyPair keys;
    EXPECT_TRUE(update_verifying_key().has_value()) << "the built-in key must be usable";
    EXPECT_EQ(verifying_key_from_text(keys.public_text()), key_of(keys));
    EXPECT_EQ(verifying_key_from_text(" " + keys.public_text() + "\n"), key_of(keys));

    // Thirty-two bytes of the right length that the test expects to be refused as a key for their
    // value alone.
    const std::string not_a_point =
        testing::encode_base64(std::string(31, '\0') + "\x80", sodium_base64_VARIANT_ORIGINAL);
    // Thirty-two bytes encode to 44 padded characters (11 groups of 4, ending in one "="), so
    // substr(0, 43) is the same key without its padding.
    const std::string refused[] = {
        "",
        "not base64!",
        testing::encode_base64(std::string(31, 'x'), sodium_base64_VARIANT_ORIGINAL),  // 31 bytes
        testing::encode_base64(std::string(33, 'x'), sodium_base64_VARIANT_ORIGINAL),  // 33 bytes
        keys.public_text().substr(0, 43),                                             // padding missing
        not_a_point,
    };
    for (const auto& text : refused) {
        EXPECT_FALSE(verifying_key_from_text(text).has_value()) << text;
    }
}

// A complete valid manifest with a mac asset, signed as is or altered by one byte in the envelope
// cases.
const std::string kManifest = R"({"v":1,"version":"0.2.0","mac":{"path":"pkg/app.zip","sha256":")" + kHex64 +
                              R"(","size":10}})";

// A correctly signed manifest whose standard encoding has "+" or "/" where
// the URL-safe one has "-" or "_", sent in the standard encoding.
std::string standard_alphabet_envelope(const KeyPair& keys) {
    // Tries fillers of one to five characters until the manifest's standard encoding holds "+" or
    // "/". Only then does sending it in the standard alphabet differ from the URL-safe text. If no
    // filler works, ADD_FAILURE marks the test and an empty body is returned.
    for (std::string filler = "?"; filler.size() < 6; filler += "?") {
        std::string manifest = R"({"v":1,"version":"0.2.0","n":")" + filler + "\"}";
        std::string standard = testing::encode_base64(manifest, sodium_base64_VARIANT_ORIGINAL_NO_PADDING);
        if (standard.find_first_of("+/") != std::string::npos) {
            // The same manifest sent URL-safe is accepted, so the refusal of the returned body
            // comes from the alphabet alone.
            EXPECT_TRUE(accept_envelope(signed_envelope(keys, manifest), key_of(keys)));
            // Only the manifest text uses the standard alphabet; the signature stays URL-safe.
            return nlohmann::json{{"manifest", standard}, {"signature", encode_url(keys.sign(manifest))}}.dump();
        }
    }
    ADD_FAILURE() << "no manifest with + or / in its encoding";
    return {};
}

// An envelope is accepted as a two-member object in any order, with unknown members, or as an
// array of exactly two texts. Blanks around each text and around the body are allowed. Refusals
// cover encodings, signatures not 64 bytes long, another key, an altered manifest, a non-canonical
// S, a small-order R, wrong shapes, duplicate members, trailing text and a byte order mark.
TEST(UpdateEnvelope, Acceptance) {
    KeyPair keys;
    KeyPair other;
    const std::string signature = keys.sign(kManifest);
    const std::string good_manifest_text = encode_url(kManifest);
    const std::string good_signature_text = encode_url(signature);
    // Builds the object form from two texts as given, so a case can spoil one of them.
    auto body = [](const std::string& manifest, const std::string& sig) {
        return nlohmann::json{{"manifest", manifest}, {"signature", sig}}.dump();
    };

    struct Case {
        const char* what;
        std::string body;
        bool accepted;
    };
    const Case cases[] = {
        {"as signed", signed_envelope(keys, kManifest), true},
        {"array form", nlohmann::json::array({good_manifest_text, good_signature_text}).dump(), true},
        {"members in another order and an unknown one",
         R"({"notes":[1,{"x":2}],"signature":")" + good_signature_text + R"(","manifest":")" + good_manifest_text +
             "\"}",
         true},
        {"blanks around the manifest text", body(" \n" + good_manifest_text + "\r\n ", good_signature_text), true},
        {"blanks around the signature text", body(good_manifest_text, "\t" + good_signature_text + " "), true},
        {"white space around the body", "\n " + signed_envelope(keys, kManifest) + " \n", true},
        // Encodings
        {"padding on the manifest", body(good_manifest_text + "=", good_signature_text), false},
        {"standard alphabet in the manifest", standard_alphabet_envelope(keys), false},
        {"dangling character", body(good_manifest_text + "A", good_signature_text), false},
        // Signatures
        {"63-byte signature", body(good_manifest_text, encode_url(signature.substr(0, 63))), false},
        {"65-byte signature", body(good_manifest_text, encode_url(signature + "x")), false},
        {"another key's signature", signed_envelope(other, kManifest).c_str(), false},
        {"one manifest byte changed", envelope(kManifest + " ", signature), false},
        {"S not below the group order", envelope(kManifest, testing::with_s_plus_order(signature)), false},
        {"R of small order", envelope(kManifest, testing::signature_with_small_order_r(keys, kManifest)), false},
        // Envelope reading
        {"three elements", nlohmann::json::array({good_manifest_text, good_signature_text, "x"}).dump(), false},
        {"one element", nlohmann::json::array({good_manifest_text}).dump(), false},
        {"signature missing", nlohmann::json{{"manifest", good_manifest_text}}.dump(), false},
        {"manifest twice",
         R"({"manifest":")" + good_manifest_text + R"(","manifest":")" + good_manifest_text + R"(","signature":")" +
             good_signature_text + "\"}",
         false},
        {"signature as a number", R"({"manifest":")" + good_manifest_text + R"(","signature":1})", false},
        {"text after the value", signed_envelope(keys, kManifest) + " {}", false},
        {"byte order mark", "\xEF\xBB\xBF" + signed_envelope(keys, kManifest), false},
        {"not JSON", "manifest", false},
    };
    // Only acceptance is compared here; the manifest contents are checked in the UpdateManifest
    // tests.
    for (const auto& c : cases) {
        EXPECT_EQ(accept_envelope(c.body, key_of(keys)).has_value(), c.accepted) << c.what;
    }
    // The hand-made signatures are refused for their small-order point or S
    // alone: the same construction with an ordinary R verifies.
    EXPECT_TRUE(accept_envelope(envelope(kManifest, testing::signature_with_random_r(keys, kManifest)), key_of(keys)));
}

// A key at the neutral point is refused in two places: when it verifies a signature made for it,
// and when its bytes are read from text.
TEST(UpdateEnvelope, SmallOrderKeyIsRefused) {
    VerifyingKey neutral;
    auto point = testing::neutral_point();
    std::copy(point.begin(), point.end(), neutral.begin());
    EXPECT_FALSE(accept_envelope(envelope(kManifest, testing::signature_for_neutral_key()), neutral));
    EXPECT_FALSE(verifying_key_from_text(testing::encode_base64(
        std::string(reinterpret_cast<const char*>(point.data()), 32), sodium_base64_VARIANT_ORIGINAL)));
}

// An asset may be an object or an array of path, digest and size. A manifest may be an object or
// an array, where index 2 holds mac and index 4 holds linux, per the four- and five-element cases.
// A null package means none. An unknown member is skipped even when it nests 100000 arrays deep.
TEST(UpdateManifest, Valid) {
    const std::string asset = R"({"path":"pkg/app.zip","sha256":")" + kHex64 + R"(","size":10})";
    const Asset expected{"pkg/app.zip", kHex64, 10};
    struct Case {
        const char* what;
        std::string manifest;
        std::optional<Asset> mac;
        std::optional<Asset> linux;
    };
    const Case cases[] = {
        {"no packages", R"({"v":1,"version":"0.2.0"})", std::nullopt, std::nullopt},
        {"mac null", R"({"v":1,"version":"0.2.0","mac":null})", std::nullopt, std::nullopt},
        {"linux null", R"({"v":1,"version":"0.2.0","linux":null})", std::nullopt, std::nullopt},
        {"mac", R"({"v":1,"version":"0.2.0","mac":)" + asset + "}", expected, std::nullopt},
        {"linux", R"({"v":1,"version":"0.2.0","linux":)" + asset + "}", std::nullopt, expected},
        {"asset as an array", R"({"v":1,"version":"0.2.0","linux":["pkg/app.zip",")" + kHex64 + R"(",10]})",
         std::nullopt, expected},
        {"unknown members skipped", R"({"notes":[1,{"a":1,"a":2}],"v":1,"Mac":7,"version":"0.2.0"})", std::nullopt,
         std::nullopt},
        {"array of four", R"([1,"0.2.0",)" + asset + ",null]", expected, std::nullopt},
        {"array of five", R"([1,"0.2.0",null,null,)" + asset + "]", std::nullopt, expected},
        {"windows only checked", R"({"v":1,"version":"0.2.0","windows":)" + asset + "}", std::nullopt, std::nullopt},
        {"deeply nested unknown member",
         R"({"v":1,"n":)" + std::string(100000, '[') + std::string(100000, ']') + R"(,"version":"0.2.0"})",
         std::nullopt, std::nullopt},
    };
    // One key pair serves every case; only the manifest text varies.
    KeyPair keys;
    for (const auto& c : cases) {
        auto manifest = accept_envelope(signed_envelope(keys, c.manifest), key_of(keys));
        // ASSERT, not EXPECT, because the lines below dereference the result.
        ASSERT_TRUE(manifest) << c.what;
        EXPECT_EQ(manifest->version, "0.2.0") << c.what;
        EXPECT_EQ(manifest->mac, c.mac) << c.what;
        EXPECT_EQ(manifest->linux, c.linux) << c.what;
    }
}

// "v" must be the integer 1 written exactly as "1", so 1.0, 1e0 and -0 are refused. 4294967297 is
// 2^32 + 1, which would read as 1 if cut to 32 bits. Sizes must be non-negative integers below
// 2^64 (18446744073709551616 is 2^64). Because the version names a folder, it may not be empty,
// "." or "..", or hold "/" or NUL. A windows entry is checked for safety even though Valid shows
// it is not returned.
TEST(UpdateManifest, Invalid) {
    auto asset_with_path = [](const std::string& path) {
        return R"({"path":")" + path + R"(","sha256":")" + kHex64 + R"(","size":1})";
    };
    const std::pair<const char*, std::string> cases[] = {
        {"v 2", R"({"v":2,"version":"0.2.0"})"},
        {"v 1.0", R"({"v":1.0,"version":"0.2.0"})"},
        {"v 1e0", R"({"v":1e0,"version":"0.2.0"})"},
        {"v -1", R"({"v":-1,"version":"0.2.0"})"},
        {"v -0", R"({"v":-0,"version":"0.2.0"})"},
        {"v 2^32 + 1", R"({"v":4294967297,"version":"0.2.0"})"},
        {"v as text", R"({"v":"1","version":"0.2.0"})"},
        {"v missing", R"({"version":"0.2.0"})"},
        {"version twice", R"({"v":1,"version":"0.2.0","version":"0.3.0"})"},
        {"version as a number", R"({"v":1,"version":2})"},
        {"mac as text", R"({"v":1,"version":"0.2.0","mac":"pkg"})"},
        {"asset size negative",
         R"({"v":1,"version":"0.2.0","mac":{"path":"p","sha256":")" + kHex64 + R"(","size":-1}})"},
        {"asset size with fraction",
         R"({"v":1,"version":"0.2.0","mac":{"path":"p","sha256":")" + kHex64 + R"(","size":1.5}})"},
        {"asset size above 64 bits",
         R"({"v":1,"version":"0.2.0","mac":{"path":"p","sha256":")" + kHex64 + R"(","size":18446744073709551616}})"},
        {"asset member twice",
         R"({"v":1,"version":"0.2.0","mac":{"path":"p","path":"p","sha256":")" + kHex64 + R"(","size":1}})"},
        {"asset member missing", R"({"v":1,"version":"0.2.0","mac":{"path":"p","size":1}})"},
        {"asset array of two", R"({"v":1,"version":"0.2.0","mac":["p",")" + kHex64 + R"("]})"},
        {"array of three", R"([1,"0.2.0",null])"},
        {"array of six", R"([1,"0.2.0",null,null,null,null])"},
        {"trailing text", R"({"v":1,"version":"0.2.0"} x)"},
        {"two values", R"({"v":1,"version":"0.2.0"}{})"},
        {"NUL then junk after the value", std::string(R"({"v":1,"version":"0.2.0"})") + '\0' + "junk"},
        // The version names a folder
        {"empty version", R"({"v":1,"version":""})"},
        {"version .", R"({"v":1,"version":"."})"},
        {"version ..", R"({"v":1,"version":".."})"},
        {"version with a slash", R"({"v":1,"version":"0.2/0"})"},
        {"version with NUL", R"({"v":1,"version":"0.2\u0000"})"},
        // Every package entry must be safe
        {"mac unsafe", R"({"v":1,"version":"0.2.0","mac":)" + asset_with_path("../x") + "}"},
        {"windows unsafe", R"({"v":1,"version":"0.2.0","windows":)" + asset_with_path("/abs") + "}"},
        {"linux unsafe", R"({"v":1,"version":"0.2.0","linux":)" + asset_with_path("a..zip") + "}"},
    };
    KeyPair keys;
    // Every case must be refused by accept_envelope even though its signature is good; the content
    // alone decides.
    for (const auto& [what, manifest] : cases) {
        EXPECT_FALSE(accept_envelope(signed_envelope(keys, manifest), key_of(keys))) << what;
    }
}

// An empty path passes. Any ".." in the path is refused, even inside a name such as "a..zip", as
// is a leading "/". Only the digest's length is checked: 64 characters of any kind.
TEST(UpdateAsset, EntryIsSafe) {
    struct Case {
        std::string path;
        std::string sha256;
        bool safe;
    };
    const Case cases[] = {
        {"pkg/app.zip", kHex64, true},
        {"", kHex64, true},
        {"pkg/app.zip", std::string(64, 'F'), true},
        {"pkg/app.zip", std::string(64, 'z'), true},  // hexadecimal or not is the digest's business
        {"../x", kHex64, false},
        {"x/../y", kHex64, false},
        {"a..zip", kHex64, false},
        {"/abs", kHex64, false},
        {"pkg/app.zip", std::string(63, 'a'), false},
        {"pkg/app.zip", std::string(65, 'a'), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(asset_entry_is_safe(Asset{c.path, c.sha256, 1}), c.safe) << c.path << " " << c.sha256.size();
    }
}

TEST(UpdateVersion, AgainstCurrent) {
    // These lists hold only where the running version compares as 0.1.0. "0.1" and "0.1.0-rc1"
    // compare equal to it, and the first part of "18446744073709551617.0" overflows to 0, as
    // UpdateVersion.Parts shows.
    const char* not_newer[] = {"0.1.0", "0.1", "v0.1.0", "0.0.9", "0.1.0-rc1", "abc", "V1.0", "", "0.1.x",
                               "18446744073709551617.0", "0.1.0+build", "0..1"};
    // "0.1.007" parses as {0, 1, 7}, and "0.18446744073709551615" keeps its largest 64-bit part,
    // so both are newer.
    const char* newer[] = {"0.1.0.1", "0.1.1", "v0.2.0", "0.2.0-beta", "1.0.0+build", "1", "vv0.2", "0.1.007",
                           "0.18446744073709551615"};
    for (const char* version : not_newer) {
        EXPECT_FALSE(is_newer_than_current(version)) << version;
    }
    for (const char* version : newer) {
        EXPECT_TRUE(is_newer_than_current(version)) << version;
    }
}

// Missing trailing parts count as zero, so "1.2.0" equals "1.2". Parts compare as numbers, so
// "1.10" is newer than "1.9".
TEST(UpdateVersion, AgainstAnother) {
    struct Case {
        const char* version;
        const char* than;
        bool newer;
    };
    const Case cases[] = {
        {"1.2.0", "1.2.0", false}, {"v1.2.0", "1.2", false},  {"1.2.0-rc1", "1.2.0", false},
        {"1.2.1", "1.2", true},    {"1.10", "1.9", true},     {"1.2", "1.2.0.1", false},
        {"2", "1.99.99", true},    {"1.1.9", "1.2.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_newer_version(c.version, c.than), c.newer) << c.version << " than " << c.than;
    }
}

// Any number of leading "v" is skipped. An empty part counts as 0. Parsing stops at the first
// character that is neither a digit nor ".": "1.+2" gives {1, 0} (an empty part, then a stop at
// "+"), and " 1" gives {0}. A part above 2^64 - 1 becomes 0.
TEST(UpdateVersion, Parts) {
    struct Case {
        const char* text;
        std::vector<std::uint64_t> parts;
    };
    const Case cases[] = {
        {"", {0}},
        {"1..2", {1, 0, 2}},
        {"vv1.2", {1, 2}},
        {"0.2.0-beta.1", {0, 2, 0}},
        {"007", {7}},
        {"18446744073709551615", {18446744073709551615u}},
        {"18446744073709551616", {0}},
        {"1.+2", {1, 0}},
        {" 1", {0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_version(c.text), c.parts) << c.text;
    }
}

// Two lower-case digits per byte, in order; empty input gives empty text.
TEST(UpdateHex, Lower) {
    const unsigned char bytes[] = {0x00, 0x0f, 0xab};
    EXPECT_EQ(hex_lower(bytes), "000fab");
    EXPECT_EQ(hex_lower({}), "");
}

// A record is an object with version and path, plus an optional boolean attempted that defaults to
// false, or an array of two or three in that order. Attempted may not be null or a number. Bytes
// after a NUL count as trailing text.
TEST(UpdateReadyRecord, Forms) {
    const Ready full{"0.2.0", "/u/0.2.0/Zuvano App.app", true};
    const Ready fresh{"0.2.0", "/u/0.2.0/Zuvano App.app", false};
    struct Case {
        const char* what;
        std::string json;
        std::optional<Ready> ready;
    };
    // The object case with members reordered shows that reading does not depend on member order.
    const Case cases[] = {
        {"object without attempted", R"({"version":"0.2.0","path":"/u/0.2.0/Zuvano App.app"})", fresh},
        {"object", R"({"attempted":true,"path":"/u/0.2.0/Zuvano App.app","version":"0.2.0"})", full},
        {"array of three", R"(["0.2.0","/u/0.2.0/Zuvano App.app",true])", full},
        {"array of two", R"(["0.2.0","/u/0.2.0/Zuvano App.app"])", fresh},
        // Refused
        {"array of four", R"(["0.2.0","/u/0.2.0/Zuvano App.app",true,1])", std::nullopt},
        {"array of one", R"(["0.2.0"])", std::nullopt},
        {"attempted null", R"({"version":"0.2.0","path":"/p","attempted":null})", std::nullopt},
        {"attempted as a number", R"({"version":"0.2.0","path":"/p","attempted":1})", std::nullopt},
        {"path missing", R"({"version":"0.2.0"})", std::nullopt},
        {"partial file", R"({"version":"0.2.0","pa)", std::nullopt},
        {"empty file", "", std::nullopt},
        {"NUL then junk after the value", std::string(R"({"version":"0.2.0","path":"/p"})") + '\0' + "junk",
         std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_ready_record(c.json), c.ready) << c.what;
    }
}

// Members are written compact in the fixed order version, path, attempted, with quotes escaped. A
// path holding byte 0xff, which is not valid UTF-8, gives an error result rather than text.
TEST(UpdateReadyRecord, WrittenCompactInOrder) {
    auto json = ready_json(Ready{"0.2.0", "/u/a \"b\"", false});
    ASSERT_TRUE(json);
    EXPECT_EQ(*json, R"({"version":"0.2.0","path":"/u/a \"b\"","attempted":false})");
    auto invalid = ready_json(Ready{"0.2.0", "/u/\xff", false});
    EXPECT_FALSE(invalid.ok());
}

}  // namespace
}  // namespace zuvano
