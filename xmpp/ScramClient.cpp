/*
 * Runs the client side of a SCRAM exchange: ClientFirst opens it, ClientFinal answers the server
 * with a proof, and CheckServerFinal verifies the server in return. ClientFinal must succeed
 * before that check can, because it also computes the signature to compare with. The password
 * itself enters only the PBKDF2 step, and all later keys come from its result.
 */
#include "xmpp/ScramClient.h"

#include "xmpp/SaslEncoding.h"

namespace zavrik {

namespace {

// RFC 5802's saslname: "=" and "," are escaped.
AString SaslName(std::string_view name) {
    AString out;
    for (const char c : name) {
        if (c == '=') {
            out += "=3D";
        } else if (c == ',') {
            out += "=2C";
        } else {
            out += c;
        }
    }
    return out;
}

// The value of the "x=" attribute of a SCRAM message; false when it is missing.
bool AttributeOf(std::string_view message, char name, std::string_view& value) {
    size_t start = 0;
    while (start <= message.size()) {
        size_t comma = message.find(',', start);
        if (comma == std::string_view::npos) {
            comma = message.size();
        }
        const std::string_view piece = message.substr(start, comma - start);
        // Only the first two characters are tested, so "=" padding inside a value survives:
        // "s=QQ==" yields "QQ==".
        if (piece.size() >= 2 && piece[0] == name && piece[1] == '=') {
            value = piece.substr(2);
            return true;
        }
        start = comma + 1;
    }
    return false;
}

AString Xor(std::string_view a, std::string_view b) {
    AString out(a);
    for (size_t i = 0; i < out.size() && i < b.size(); ++i) {
        out[i] = static_cast<char>(out[i] ^ b[i]);
    }
    return out;
}

}  // namespace

ScramClient::ScramClient(SaslHash hash, AString user, AString password, AString nonce)
    : hash_(hash),
      user_(std::move(user)),
      password_(std::move(password)),
      nonce_(std::move(nonce)) {}

AString ScramClient::ClientFirst() const {
    // Without the escaping, a comma in the user name would start a new attribute; "a,b" is sent as
    // "a=2Cb".
    return "n,,n=" + SaslName(user_) + ",r=" + nonce_;
}

bool ScramClient::ClientFinal(std::string_view serverFirst, AString& clientFinal) {
    std::string_view nonce, salt, iterations;
    // A mandatory extension ("m=") we do not know means the exchange must fail.
    std::string_view extension;
    if (AttributeOf(serverFirst, 'm', extension) || !AttributeOf(serverFirst, 'r', nonce) ||
        !AttributeOf(serverFirst, 's', salt) || !AttributeOf(serverFirst, 'i', iterations)) {
        return false;
    }
    // The server must extend our nonce, not just repeat it: for "abc", "abcX" passes while "abc"
    // and "abX" fail. The digit test keeps signs and blanks away from ParseDecimal.
    if (nonce.size() <= nonce_.size() || nonce.substr(0, nonce_.size()) != nonce_ ||
        iterations.empty() ||
        iterations.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    const uint32_t rounds = ParseDecimal(iterations);
    const AString saltBytes = Base64Decode(salt);
    if (rounds == 0 || rounds > kMaxIterations || saltBytes.empty()) {
        return false;
    }
    const AString salted = Pbkdf2(hash_, password_, saltBytes, rounds);
    if (salted.empty()) {
        return false;
    }
    const AString withoutProof = "c=biws,r=" + AString(nonce);
    // substr(3) cuts the leading "n,,", which is not part of the signed text. Both sides must
    // build this text byte for byte alike, so serverFirst goes in exactly as received.
    const AString authMessage =
        ClientFirst().substr(3) + "," + AString(serverFirst) + "," + withoutProof;
    const AString clientKey = Hmac(hash_, salted, "Client Key");
    const AString storedKey = Digest(hash_, clientKey);
    // A server that stores only storedKey can compute the same HMAC, undo the XOR and hash the
    // result; it accepts when that equals storedKey.
    const AString proof = Xor(clientKey, Hmac(hash_, storedKey, authMessage));
    serverSignature_ = Hmac(hash_, Hmac(hash_, salted, "Server Key"), authMessage);
    clientFinal = withoutProof + ",p=" + Base64Encode(proof, false);
    return true;
}

bool ScramClient::CheckServerFinal(std::string_view serverFinal) const {
    std::string_view verifier;
    // The signature is empty until ClientFinal has succeeded. A server-final message that reports
    // an error instead of "v=" fails here too.
    if (serverSignature_.empty() || !AttributeOf(serverFinal, 'v', verifier)) {
        return false;
    }
    return ConstantTimeEqual(Base64Decode(verifier), serverSignature_);
}

AString NewScramNonce() {
    const AString bytes = RandomBytes(24);
    return bytes.empty() ? AString() : Base64Encode(bytes, false);
}

}  // namespace zavrik
