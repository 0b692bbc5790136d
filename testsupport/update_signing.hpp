// Signing for the updater's tests: key pairs made at run time, envelopes
// around manifest bytes, and the hand-made signatures that only a strict
// verifier refuses.
#pragma once

#include <sodium.h>

#include <array>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace zuvano::testing {

inline std::string encode_base64(std::string_view bytes, int variant) {
    std::string text(sodium_base64_encoded_len(bytes.size(), variant), '\0');
    sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      variant);
    text.pop_back();  // the terminating NUL
    return text;
}
inline std::string encode_url(std::string_view bytes) {
    return encode_base64(bytes, sodium_base64_VARIANT_URLSAFE_NO_PADDING);
}

inline const unsigned char* bytes_of(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

struct KeyPair {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

    KeyPair() {
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(public_key.data(), secret_key.data());
    }

    // The public key as the program stores it: standard base64 with padding.
    std::string public_text() const {
        return encode_base64(std::string_view(reinterpret_cast<const char*>(public_key.data()), public_key.size()),
                             sodium_base64_VARIANT_ORIGINAL);
    }

    std::string sign(std::string_view message) const {
        std::string signature(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr, bytes_of(message),
                             message.size(), secret_key.data());
        return signature;
    }

    // The secret scalar a, reduced modulo the group order.
    std::array<unsigned char, 32> scalar() const {
        std::array<unsigned char, 64> wide{};
        crypto_sign_ed25519_sk_to_curve25519(wide.data(), secret_key.data());
        std::array<unsigned char, 32> a{};
        crypto_core_ed25519_scalar_reduce(a.data(), wide.data());
        return a;
    }
};

// An envelope body around manifest bytes and signature bytes.
inline std::string envelope(std::string_view manifest, std::string_view signature) {
    return nlohmann::json{{"manifest", encode_url(manifest)}, {"signature", encode_url(signature)}}.dump();
}

inline std::string signed_envelope(const KeyPair& keys, std::string_view manifest) {
    return envelope(manifest, keys.sign(manifest));
}

// k = SHA-512(R || A || message) reduced modulo the group order.
inline std::array<unsigned char, 32> challenge(const unsigned char* r, const unsigned char* a,
                                               std::string_view message) {
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, r, 32);
    crypto_hash_sha512_update(&state, a, 32);
    crypto_hash_sha512_update(&state, bytes_of(message), message.size());
    std::array<unsigned char, 64> wide{};
    crypto_hash_sha512_final(&state, wide.data());
    std::array<unsigned char, 32> k{};
    crypto_core_ed25519_scalar_reduce(k.data(), wide.data());
    return k;
}

inline std::string join(const std::array<unsigned char, 32>& r, const std::array<unsigned char, 32>& s) {
    std::string signature(reinterpret_cast<const char*>(r.data()), 32);
    signature.append(reinterpret_cast<const char*>(s.data()), 32);
    return signature;
}

// The neutral point's encoding: a point of small order.
inline std::array<unsigned char, 32> neutral_point() {
    std::array<unsigned char, 32> point{};
    point[0] = 1;
    return point;
}

// A signature by the textbook equation with R = [r]B for a random r: it
// verifies, which shows the hand-made signatures below are made right.
inline std::string signature_with_random_r(const KeyPair& keys, std::string_view message) {
    std::array<unsigned char, 32> r{}, big_r{}, s{}, ka{};
    crypto_core_ed25519_scalar_random(r.data());
    crypto_scalarmult_ed25519_base_noclamp(big_r.data(), r.data());
    auto k = challenge(big_r.data(), keys.public_key.data(), message);
    auto a = keys.scalar();
    crypto_core_ed25519_scalar_mul(ka.data(), k.data(), a.data());
    crypto_core_ed25519_scalar_add(s.data(), r.data(), ka.data());
    return join(big_r, s);
}

// R = the neutral point and S = k·a: [S]B − [k]A = R holds, so only the
// small-order check on R refuses it.
inline std::string signature_with_small_order_r(const KeyPair& keys, std::string_view message) {
    auto big_r = neutral_point();
    auto k = challenge(big_r.data(), keys.public_key.data(), message);
    auto a = keys.scalar();
    std::array<unsigned char, 32> s{};
    crypto_core_ed25519_scalar_mul(s.data(), k.data(), a.data());
    return join(big_r, s);
}

// For the key A = the neutral point, R = [r]B and S = r satisfy the equation
// for any message; only the small-order check on A refuses it.
inline std::string signature_for_neutral_key() {
    std::array<unsigned char, 32> r{}, big_r{};
    crypto_core_ed25519_scalar_random(r.data());
    crypto_scalarmult_ed25519_base_noclamp(big_r.data(), r.data());
    return join(big_r, r);
}

// The same signature with S + L in place of S (still below 2^256): equal
// modulo L, so only the check S < L refuses it.
inline std::string with_s_plus_order(std::string signature) {
    static constexpr unsigned char kOrder[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                                 0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                                 0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
    unsigned carry = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        unsigned sum = static_cast<unsigned char>(signature[32 + i]) + kOrder[i] + carry;
        signature[32 + i] = static_cast<char>(sum & 0xff);
        carry = sum >> 8;
    }
    return signature;
}

}  // namespace zuvano::testing
