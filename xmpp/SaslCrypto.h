#pragma once
// The hash, HMAC, PBKDF2 and random-number primitives the SASL mechanisms need, on
// OpenSSL's EVP layer (the only file of the engine that includes OpenSSL). All functions
// are pure (apart from the random source) and thread-safe. Digests are raw bytes.

#include <cstddef>
#include <string_view>

#include "core/Text.h"

namespace zavrik {

enum class SaslHash { Md5, Sha1, Sha256 };

AString Digest(SaslHash hash, std::string_view data);
AString Hmac(SaslHash hash, std::string_view key, std::string_view data);
// RFC 5802's Hi(): PBKDF2 with HMAC of the hash, one block of the hash's size.
AString Pbkdf2(SaslHash hash, std::string_view password, std::string_view salt,
               uint32_t iterations);
// Bytes from the system's cryptographic random source; empty when it fails.
AString RandomBytes(size_t count);

// Lower-case hexadecimal.
AString Hex(std::string_view bytes);
// Compares without an early exit, so the time says nothing about where texts differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);

}  // namespace zavrik
