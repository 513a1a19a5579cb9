/*
 * Turns a decoded DIGEST-MD5 challenge into the client's reply and later checks the rspauth that
 * the server sends. Reply has to run before CheckRspauth: it stores HA1, the nonce and the qop,
 * and the check computes its expected value from these and the same cnonce. Both directions share
 * Response and differ only in the a2 text, which begins with "AUTHENTICATE" for the client and
 * with the bare colon for the server.
 */
#include "xmpp/SaslDigestMd5.h"

#include "core/Format.h"
#include "xmpp/SaslCrypto.h"

namespace zavrik {

namespace {

std::string_view StripQuotes(std::string_view value) {
    while (!value.empty() && value.front() == '"') {
        value.remove_prefix(1);
    }
    while (!value.empty() && value.back() == '"') {
        value.remove_suffix(1);
    }
    return value;
}

AString Md5Hex(std::string_view text) {
    return Hex(Digest(SaslHash::Md5, text));
}

}  // namespace

DigestChallenge ParseDigestChallenge(std::string_view decoded) {
    DigestChallenge challenge;
    size_t start = 0;
    // When start equals the size, as after a trailing comma, the piece is empty, has no "=" and is
    // skipped; start then becomes size + 1 and the loop ends.
    while (start <= decoded.size()) {
        size_t comma = decoded.find(',', start);
        if (comma == std::string_view::npos) {
            comma = decoded.size();
        }
        const std::string_view piece = decoded.substr(start, comma - start);
        // Only the first "=" separates key from value, so a nonce ending in Base64 padding stays
        // whole: nonce="ab==" yields ab==.
        const size_t eq = piece.find('=');
        if (eq != std::string_view::npos) {
            const std::string_view key = piece.substr(0, eq);
            const std::string_view value = StripQuotes(piece.substr(eq + 1));
            if (key == "realm") {
                challenge.realm = value;
            } else if (key == "nonce") {
                challenge.nonce = value;
            } else if (key == "rspauth") {
                challenge.rspauth = value;
            } else if (key == "qop") {
                challenge.qop = value;
            }
        }
        start = comma + 1;
    }
    return challenge;
}

DigestMd5Client::DigestMd5Client(AString user, AString password, AString domain, AString cnonce)
    : user_(std::move(user)),
      password_(std::move(password)),
      domain_(std::move(domain)),
      cnonce_(std::move(cnonce)) {}

AString DigestMd5Client::Ha1(std::string_view user, std::string_view realm,
                             std::string_view password, std::string_view nonce,
                             std::string_view cnonce) {
    // This inner digest goes on as 16 raw bytes, which may include zeros; only the outer hash
    // becomes hexadecimal. Turning it into hex here would change HA1.
    const AString x = Digest(SaslHash::Md5, Format("%s:%s:%s", user, realm, password));
    return Md5Hex(Format("%s:%s:%s", x, nonce, cnonce));
}

AString DigestMd5Client::Response(std::string_view ha1, std::string_view nonce,
                                  std::string_view cnonce, std::string_view qop,
                                  std::string_view a2) {
    return Md5Hex(Format("%s:%s:%s:%s:%s:%s", ha1, nonce, kNonceCount, cnonce, qop, Md5Hex(a2)));
}

AString DigestMd5Client::Reply(const DigestChallenge& challenge) {
    ha1_ = Ha1(user_, challenge.realm, password_, challenge.nonce, cnonce_);
    nonce_ = challenge.nonce;
    qop_ = challenge.qop;
    const AString response =
        Response(ha1_, nonce_, cnonce_, qop_, Format("AUTHENTICATE:xmpp/%s", domain_));
    return Format(
        "username=\"%s\",realm=\"%s\",nonce=\"%s\",nc=%s,cnonce=\"%s\",qop=auth,"
        "digest-uri=\"xmpp/%s\",response=\"%s\",charset=utf-8",
        user_, challenge.realm, nonce_, kNonceCount, cnonce_, domain_, response);
}

bool DigestMd5Client::CheckRspauth(const DigestChallenge& challenge) const {
    // An empty ha1_ means that Reply has not run, so there is nothing to compare with. Only
    // rspauth is read from this later challenge; the nonce and qop are the remembered ones.
    if (challenge.rspauth.empty() || ha1_.empty()) {
        return false;
    }
    const AString expected = Response(ha1_, nonce_, cnonce_, qop_, Format(":xmpp/%s", domain_));
    return ConstantTimeEqual(challenge.rspauth, expected);
}

AString NewDigestCnonce() {
    const AString bytes = RandomBytes(16);
    return bytes.empty() ? AString() : Hex(bytes);
}

}  // namespace zavrik
