#pragma once
// DIGEST-MD5 (RFC 2831) as XMPP servers speak it: the challenge's keys, the response to
// the first challenge and the check of the server's rspauth. One object per log-in, used
// by the connection thread only.

#include <string_view>

#include "core/Text.h"

namespace zavrik {

// The keys of one challenge; a missing key is empty.
struct DigestChallenge {
    AString realm;
    AString nonce;
    AString rspauth;
    AString qop;
};

// Splits the decoded challenge at every "," (quoted or not); a key is compared exactly,
// with no blanks trimmed, and its value loses every leading and trailing '"'. The last
// value of a key wins.
DigestChallenge ParseDigestChallenge(std::string_view decoded);

class DigestMd5Client {
public:
    static constexpr std::string_view kNonceCount = "00000001";

    // `cnonce` must be fresh for every log-in (see NewDigestCnonce).
    DigestMd5Client(AString user, AString password, AString domain, AString cnonce);

    // The reply text to the first challenge (before Base64), for the digest-uri
    // "xmpp/<domain>"; remembers HA1 for the rspauth check.
    AString Reply(const DigestChallenge& challenge);
    // Whether rspauth is the server's proof of knowing the password.
    bool CheckRspauth(const DigestChallenge& challenge) const;

    // The pieces, for other digest-uri prefixes too (the RFC's own examples).
    static AString Ha1(std::string_view user, std::string_view realm, std::string_view password,
                       std::string_view nonce, std::string_view cnonce);
    static AString Response(std::string_view ha1, std::string_view nonce, std::string_view cnonce,
                            std::string_view qop, std::string_view a2);

private:
    AString user_;
    AString password_;
    AString domain_;
    AString cnonce_;
    AString ha1_;
    AString nonce_;
    AString qop_;
};

// 32 hexadecimal digits from the random source; empty when it fails.
AString NewDigestCnonce();

}  // namespace zavrik
