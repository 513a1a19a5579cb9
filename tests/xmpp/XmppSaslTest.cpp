// The log-in building blocks against the RFCs' own examples, and the encodings' edges.

#include <gtest/gtest.h>

#include "xmpp/SaslCrypto.h"
#include "xmpp/SaslDigestMd5.h"
#include "xmpp/SaslEncoding.h"
#include "xmpp/SaslMechanisms.h"
#include "xmpp/ScramClient.h"

namespace zavrik {
namespace {

// One Ha1 value serves both directions. The client's response hashes the method AUTHENTICATE with
// the URI; the server's proof leaves the method out, so its text begins with the colon.
TEST(XmppSaslTest, DigestMd5MatchesTheRfcExample) {
    // RFC 2831, section 4: the IMAP example (the algorithm does not depend on the service).
    const AString ha1 = DigestMd5Client::Ha1("chris", "elwood.innosoft.com", "secret",
                                             "OA6MG9tEQGm2hh", "OA6MHXh6VqTrRk");
    EXPECT_EQ(DigestMd5Client::Response(ha1, "OA6MG9tEQGm2hh", "OA6MHXh6VqTrRk", "auth",
                                        "AUTHENTICATE:imap/elwood.innosoft.com"),
              "d388dad90d4bbd760a152321f2143af7");
    EXPECT_EQ(DigestMd5Client::Response(ha1, "OA6MG9tEQGm2hh", "OA6MHXh6VqTrRk", "auth",
                                        ":imap/elwood.innosoft.com"),
              "ea40f60335c427b5527b84dbabcdfffd");
}

TEST(XmppSaslTest, DigestChallengeKeys) {
    struct Case {
        const char* challenge;
        const char* realm;
        const char* nonce;
        const char* qop;
    };
    // The parser cuts at every comma, even inside quotes, and compares keys exactly. In the fourth
    // case qop="auth,auth-int" falls into two pieces: the first gives auth, the second names no
    // key and is dropped, and the later nonce b replaces a.
    const Case cases[] = {
        {"realm=\"example.org\",nonce=\"abc\",qop=\"auth\",charset=utf-8,algorithm=md5-sess",
         "example.org", "abc", "auth"},
        // No realm at all: the realm stays empty.
        {"nonce=\"n1\",qop=\"auth\",charset=utf-8,algorithm=md5-sess", "", "n1", "auth"},
        // A comma and a blank: the keys start with a blank and are not recognised.
        {"realm=\"r\", nonce=\"n2\", qop=\"auth\"", "r", "", ""},
        // A quoted list splits too; the last value of a key wins.
        {"nonce=\"a\",qop=\"auth,auth-int\",nonce=\"b\"", "", "b", "auth"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.challenge);
        const DigestChallenge parsed = ParseDigestChallenge(c.challenge);
        EXPECT_EQ(parsed.realm, c.realm);
        EXPECT_EQ(parsed.nonce, c.nonce);
        EXPECT_EQ(parsed.qop, c.qop);
    }
}

// Plays the server for the last step. The final challenge carries no nonce, so the client must
// remember "srv" from Reply, which therefore has to come before CheckRspauth.
TEST(XmppSaslTest, DigestRspauthIsChecked) {
    DigestMd5Client client("user", "pass", "example.org", "cnonce1");
    DigestChallenge first = ParseDigestChallenge("nonce=\"srv\",qop=\"auth\"");
    const AString reply = client.Reply(first);
    // The challenge named no realm, so the reply states an empty one, and the Ha1 below has to
    // hash the same empty realm.
    EXPECT_NE(reply.find("realm=\"\""), AString::npos);
    EXPECT_NE(reply.find("digest-uri=\"xmpp/example.org\""), AString::npos);
    const AString ha1 = DigestMd5Client::Ha1("user", "", "pass", "srv", "cnonce1");
    DigestChallenge final;
    final.rspauth = DigestMd5Client::Response(ha1, "srv", "cnonce1", "auth", ":xmpp/example.org");
    EXPECT_TRUE(client.CheckRspauth(final));
    // Swaps the first digit for one that is certain to differ: 0 becomes 1, anything else becomes
    // 0.
    final.rspauth[0] = final.rspauth[0] == '0' ? '1' : '0';
    EXPECT_FALSE(client.CheckRspauth(final));
    // A missing proof must fail like a wrong one, or a server that does not know the password
    // could simply leave it out.
    final.rspauth.clear();
    EXPECT_FALSE(client.CheckRspauth(final));
}

// The calls follow the exchange: ClientFirst, then ClientFinal with the server's salt and round
// count, then CheckServerFinal against the signature that results. The nonce is passed in, so the
// proofs can be compared with fixed texts.
TEST(XmppSaslTest, ScramMatchesTheRfcExamples) {
    struct Case {
        SaslHash hash;
        const char* nonce;
        const char* serverFirst;
        const char* clientFinal;
        const char* serverFinal;
    };
    const Case cases[] = {
        {SaslHash::Sha1, "fyko+d2lbbFgONRv9qkxdawL",
         "r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,s=QSXCR+Q6sek8bf92,i=4096",
         "c=biws,r=fyko+d2lbbFgONRv9qkxdawL3rfcNHYJY1ZVvWVs7j,p=v0X8v3Bz2T0CJGbJQyF0X+HI4Ts=",
         "v=rmF9pqV8S7suAoZWja4dJRkFsKQ="},
        {SaslHash::Sha256, "rOprNGfwEbeRWgbNEkqO",
         "r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,s=W22ZaJ0SNY7soEsUEjb6gQ==,"
         "i=4096",
         "c=biws,r=rOprNGfwEbeRWgbNEkqO%hvYDpWUa2RaTCAfuxFIlj)hNlF$k0,"
         "p=dHzbZapWIk4jUhN+Ute9ytag9zjfMHgsqmmiz7AndVQ=",
         "v=6rriTRBi23WpRR/wtup+mMhUZUn/dB5nLTJRsjl95G4="},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nonce);
        ScramClient client(c.hash, "user", "pencil", c.nonce);
        // The leading "n,," says that no channel binding is used. It returns in the final message
        // as c=biws, which is its Base64 form.
        EXPECT_EQ(client.ClientFirst(), AString("n,,n=user,r=") + c.nonce);
        AString final;
        ASSERT_TRUE(client.ClientFinal(c.serverFirst, final));
        EXPECT_EQ(final, c.clientFinal);
        EXPECT_TRUE(client.CheckServerFinal(c.serverFinal));
        // For SHA-1 this is the right signature with its first letter changed.
        EXPECT_FALSE(client.CheckServerFinal("v=AmF9pqV8S7suAoZWja4dJRkFsKQ="));
        EXPECT_FALSE(client.CheckServerFinal("e=invalid-proof"));
    }
}

// The client's nonce is abc, and the server's must begin with it and be longer. Where the list has
// r=abcdef the nonce is good, so those messages fail only for the reason noted beside them.
TEST(XmppSaslTest, ScramRefusesBadServerFirstMessages) {
    const char* bad[] = {
        "r=other3rfc,s=QSXCR+Q6sek8bf92,i=4096",      // does not extend our nonce
        "r=abc,s=QSXCR+Q6sek8bf92,i=4096",            // our nonce unchanged
        "r=abcdef,s=QSXCR+Q6sek8bf92,i=0",            // no rounds
        "r=abcdef,s=QSXCR+Q6sek8bf92,i=99999999999",  // far too many rounds
        "r=abcdef,s=QSXCR+Q6sek8bf92,i=4x",           // not a number
        "r=abcdef,i=4096",                            // no salt
        "m=ext,r=abcdef,s=QSXCR+Q6sek8bf92,i=4096",   // unknown mandatory extension
        "",
    };
    for (const char* message : bad) {
        SCOPED_TRACE(message);
        ScramClient client(SaslHash::Sha1, "user", "pencil", "abc");
        AString final;
        EXPECT_FALSE(client.ClientFinal(message, final));
        // After a refused message there is no expected signature, so even a well-formed one must
        // not be accepted.
        EXPECT_FALSE(client.CheckServerFinal("v=rmF9pqV8S7suAoZWja4dJRkFsKQ="));
    }
}

// A comma separates the fields of the message and "=" starts an escape, so both are replaced:
// a=b,c becomes a=3Db=2Cc. Left alone, the comma would end the name after "a=b".
TEST(XmppSaslTest, ScramEscapesTheUserName) {
    ScramClient client(SaslHash::Sha1, "a=b,c", "p", "n");
    EXPECT_EQ(client.ClientFirst(), "n,,n=a=3Db=2Cc,r=n");
}

// A repeated nonce would let an old exchange be replayed, so two calls must differ. The SCRAM one
// must not contain a comma either, since that would end its field.
TEST(XmppSaslTest, NoncesAreFreshEveryTime) {
    const AString a = NewDigestCnonce();
    const AString b = NewDigestCnonce();
    EXPECT_EQ(a.size(), 32u);
    EXPECT_NE(a, b);
    const AString c = NewScramNonce();
    EXPECT_EQ(c.find(','), AString::npos);
    EXPECT_NE(c, NewScramNonce());
}

TEST(XmppSaslTest, Base64LinesAndDecoding) {
    EXPECT_EQ(Base64Encode("", true), "");
    EXPECT_EQ(Base64Encode("f", true), "Zg==");
    EXPECT_EQ(Base64Encode("foob", true), "Zm9vYg==");
    // 57 bytes fill one line of 76 exactly: the break follows it also at the end.
    const AString line(57, 'x');
    // 57 bytes are 19 groups of three, which give 19 times 4 = 76 characters; the line break
    // brings the size to 78.
    const AString encoded = Base64Encode(line, true);
    EXPECT_EQ(encoded.size(), 78u);
    EXPECT_EQ(encoded.substr(76), "\r\n");
    EXPECT_EQ(Base64Encode(line, false).size(), 76u);
    // The 58th byte opens a second line, so the break stands at 76 with one padded group behind
    // it. Decoding must pass over that break to restore the input.
    const AString longer = Base64Encode(AString(58, 'x'), true);
    EXPECT_EQ(longer.find("\r\n"), 76u);
    EXPECT_EQ(Base64Decode(longer), AString(58, 'x'));
    // Outside the alphabet is skipped.
    EXPECT_EQ(Base64Decode(" Zm9v\r\nYmFy\n"), "foobar");
    // The padding adds no bytes: eight characters give four bytes back, not six.
    EXPECT_EQ(Base64Decode("Zm9vYg=="), "foob");
    // Input with no usable character gives an empty result, not an error.
    EXPECT_EQ(Base64Decode("!!"), "");
}

// A blank becomes "+", so a real plus must be escaped as %2b or the two could not be told apart.
// Escapes use lower-case digits and work byte by byte: the two UTF-8 bytes D0 9F become %d0%9f.
TEST(XmppSaslTest, FormEncoding) {
    EXPECT_EQ(FormEncode("a b=c&d+e%f?g@h:i/j"), "a+b%3dc%26d%2be%25f%3fg%40h%3ai%2fj");
    EXPECT_EQ(FormEncode("\x01\xD0\x9F~"), "%01%d0%9f~");
    EXPECT_EQ(FormEncode("plain-Text_1.*"), "plain-Text_1.*");
}

TEST(XmppSaslTest, MechanismChoice) {
    using M = SaslMechanism;
    struct Case {
        std::vector<std::string_view> offered;
        bool encrypted;
        bool insecure;
        M expected;
        // Tells that an offered mechanism was passed over for lack of TLS, even when another one
        // was chosen.
        bool refused;
    };
    // With PLAIN and DIGEST-MD5 offered and no TLS, PLAIN is passed over and sets the refusal
    // mark, then DIGEST-MD5 is taken. When only unknown names or nothing at all is offered, the
    // choice is None without that mark, which keeps the two failures apart.
    const Case cases[] = {
        // SCRAM first whenever offered, SHA-256 before SHA-1.
        {{"PLAIN", "SCRAM-SHA-1", "SCRAM-SHA-256"}, true, false, M::ScramSha256, false},
        {{"DIGEST-MD5", "SCRAM-SHA-1"}, false, false, M::ScramSha1, false},
        // Among the other three the server's order decides.
        {{"PLAIN", "DIGEST-MD5"}, true, false, M::Plain, false},
        {{"DIGEST-MD5", "PLAIN"}, true, false, M::DigestMd5, false},
        {{"X-GOOGLE-TOKEN", "PLAIN"}, true, false, M::GoogleToken, false},
        // Without TLS the password-carrying ones are passed over unless allowed.
        {{"PLAIN", "DIGEST-MD5"}, false, false, M::DigestMd5, true},
        {{"PLAIN", "X-GOOGLE-TOKEN"}, false, false, M::None, true},
        {{"PLAIN"}, false, true, M::Plain, false},
        // Exact names only.
        {{"PLAI", "PLAINX", "", "SCRAM-SHA-1-PLUS", "digest-md5"}, true, false, M::None, false},
        {{}, true, false, M::None, false},
    };
    for (const Case& c : cases) {
        const MechanismChoice choice = ChooseMechanism(c.offered, c.encrypted, c.insecure);
        // The pointer difference is the index of the case, printed when the check fails.
        EXPECT_EQ(choice.mechanism, c.expected) << &c - cases;
        EXPECT_EQ(choice.refusedWithoutTls, c.refused) << &c - cases;
    }
}

}  // namespace
}  // namespace zavrik
