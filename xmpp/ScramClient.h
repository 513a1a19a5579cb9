#pragma once
// SCRAM-SHA-1 and SCRAM-SHA-256 (RFC 5802, RFC 7677) without channel binding: the
// client-first message, the proof for the server-first message, and the check of the
// server's signature in the server-final message. One object per log-in, used by the
// connection thread only.

#include <cstdint>
#include <string_view>

#include "core/Text.h"
#include "xmpp/SaslCrypto.h"

namespace zavrik {

class ScramClient {
public:
    // More rounds than this would let a server keep the client busy for minutes.
    static constexpr uint32_t kMaxIterations = 1000000;

    // `nonce` must be fresh for every log-in (printable, without ","; see NewScramNonce).
    ScramClient(SaslHash hash, AString user, AString password, AString nonce);

    // "n,,n=<user>,r=<nonce>".
    AString ClientFirst() const;
    // The client-final message with its proof; false when the server-first message is
    // malformed, does not extend our nonce, or asks for an unreasonable iteration count.
    bool ClientFinal(std::string_view serverFirst, AString& clientFinal);
    // Whether the server-final message carries the signature only a holder of the
    // password's keys can make.
    bool CheckServerFinal(std::string_view serverFinal) const;

private:
    SaslHash hash_;
    AString user_;
    AString password_;
    AString nonce_;
    AString serverSignature_;
};

// 24 random bytes as Base64 (32 characters, never ",").
AString NewScramNonce();

}  // namespace zavrik
