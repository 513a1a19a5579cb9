#pragma once
// Which SASL mechanism a log-in uses, from the server's offer. Pure, thread-safe.

#include <string_view>
#include <vector>

namespace zavrik {

enum class SaslMechanism { None, ScramSha256, ScramSha1, DigestMd5, GoogleToken, Plain };

struct MechanismChoice {
    SaslMechanism mechanism = SaslMechanism::None;
    // A mechanism that sends the password (or a token) itself was offered but passed over
    // because the stream is not encrypted.
    bool refusedWithoutTls = false;
};

// SCRAM (SHA-256 before SHA-1) wins whenever offered; among DIGEST-MD5, X-GOOGLE-TOKEN
// and PLAIN the server's order decides. PLAIN and X-GOOGLE-TOKEN are taken only over an
// encrypted stream or when the profile allows it (`insecureAllowed`). Names are compared
// exactly.
MechanismChoice ChooseMechanism(const std::vector<std::string_view>& offered, bool encrypted,
                                bool insecureAllowed);

// The name in the auth element.
std::string_view MechanismName(SaslMechanism mechanism);

}  // namespace zavrik
