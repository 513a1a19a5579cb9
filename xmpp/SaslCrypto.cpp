/*
 * Wraps OpenSSL's digests, HMAC, PBKDF2 and random generator for callers that pass and receive raw
 * bytes in strings, and adds hex output and a comparison. The OpenSSL wrappers report failure by
 * an empty string, which no real digest or key equals, so callers must test for it before using
 * the result. Lengths that OpenSSL takes as int are checked before they are cast.
 */
#include "xmpp/SaslCrypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <limits>

namespace zavrik {

namespace {

const EVP_MD* Md(SaslHash hash) {
    switch (hash) {
        case SaslHash::Md5:
            return EVP_md5();
        case SaslHash::Sha1:
            return EVP_sha1();
        // Leaves the switch for the shared return below, which gives SHA-256.
        case SaslHash::Sha256:
            break;
    }
    return EVP_sha256();
}

const unsigned char* Bytes(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

size_t DigestSize(SaslHash hash) {
    return static_cast<size_t>(EVP_MD_get_size(Md(hash)));
}

}  // namespace

AString Digest(SaslHash hash, std::string_view data) {
    AString out(DigestSize(hash), '\0');
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &length,
                   Md(hash), nullptr) != 1) {
        return {};
    }
    out.resize(length);
    return out;
}

AString Hmac(SaslHash hash, std::string_view key, std::string_view data) {
    // Only the key length is passed as int; the data length stays a size_t.
    if (key.size() > static_cast<size_t>(std::numeric_limits<int>::max())) {
        return {};
    }
    // Room for the largest digest OpenSSL has; the resize below trims it to 16, 20 or 32 bytes.
    AString out(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    if (HMAC(Md(hash), key.data(), static_cast<int>(key.size()), Bytes(data), data.size(),
             reinterpret_cast<unsigned char*>(out.data()), &length) == nullptr) {
        return {};
    }
    out.resize(length);
    return out;
}

AString Pbkdf2(SaslHash hash, std::string_view password, std::string_view salt,
               uint32_t iterations) {
    constexpr size_t kIntMax = static_cast<size_t>(std::numeric_limits<int>::max());
    if (iterations == 0 || iterations > kIntMax || password.size() > kIntMax ||
        salt.size() > kIntMax) {
        return {};
    }
    // The derived key is exactly one digest long, for example 20 bytes for SHA-1.
    AString out(DigestSize(hash), '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), Bytes(salt),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), Md(hash),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        return {};
    }
    return out;
}

AString RandomBytes(size_t count) {
    AString out(count, '\0');
    // The size test comes first, so the cast to int is never made for a count it cannot hold.
    if (count > static_cast<size_t>(std::numeric_limits<int>::max()) ||
        RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1) {
        return {};
    }
    return out;
}

AString Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    AString out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A plain char may be negative, and shifting it would give a negative index. Byte 0xAF
        // gives 10 and 15, so "af".
        const auto b = static_cast<unsigned char>(c);
        out += kDigits[b >> 4];
        out += kDigits[b & 15];
    }
    return out;
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    // Differences are gathered over the whole length instead of stopping at the first, so for
    // inputs of equal length the loop count does not depend on where they differ.
    unsigned char diff = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return diff == 0;
}

}  // namespace zavrik
