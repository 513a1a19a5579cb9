/*
 * Makes certificates with OpenSSL and serves TLS sessions from a background thread. An Authority
 * signs its own certificate and then issues leaves, TlsServer loads one leaf into its context, and
 * the handler it was given runs for each connection whose handshake succeeds. WritePem stores the
 * authority's certificate where a client can load it as its trust anchor.
 */
#pragma once
// A test certificate authority made at run time and a one-connection TLS server on
// 127.0.0.1, for the TLS and HTTPS tests. No key material is kept on disk beyond the
// test's temporary folder.

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "tests/net/NetTestSupport.h"

namespace zavrik::test {

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertFree {
    void operator()(X509* cert) const { X509_free(cert); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;
using Cert = std::unique_ptr<X509, CertFree>;

inline Key MakeKey() {
    return Key(EVP_EC_gen("P-256"));
}

// Days are counted from now and may be negative; the defaults span from yesterday to thirty days
// ahead.
struct CertSpec {
    std::string commonName;
    std::string altNames;  // "DNS:localhost,IP:127.0.0.1"; empty for none
    long notBeforeDays = -1;
    long notAfterDays = 30;
    bool authority = false;
};

// Signs with issuerKey; a null issuer makes the certificate self-signed.
inline Cert MakeCert(const CertSpec& spec, EVP_PKEY* key, EVP_PKEY* issuerKey, X509* issuer) {
    Cert cert(X509_new());
    // The field counts from zero: 2 stands for X.509 version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    // One counter for the whole process, raised before use, so the first certificate gets 2. It
    // has no lock, so certificates are to be made by one thread at a time.
    static long serial = 1;
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), ++serial);
    // 86400 seconds make a day: a notAfterDays of -1 puts the end 86400 seconds into the past.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), spec.notBeforeDays * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), spec.notAfterDays * 86400);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(spec.commonName.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509V3_CTX context;
    // Some extension values are worked out from these certificates: the hash for the subject key
    // identifier is taken from the subject's public key. The key must therefore be set before this
    // point.
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    auto add = [&](int nid, const std::string& value) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
        // Stores a copy, so the extension is still ours to free; -1 appends it after the others.
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    };
    add(NID_basic_constraints, spec.authority ? "critical,CA:TRUE" : "CA:FALSE");
    if (spec.authority) {
        add(NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    add(NID_subject_key_identifier, "hash");
    if (!spec.altNames.empty()) {
        add(NID_subject_alt_name, spec.altNames);
    }
    // Comes last because the signature covers all the fields and extensions set above.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

inline void WritePem(const std::string& path, X509* cert) {
    FILE* file = std::fopen(path.c_str(), "w");
    PEM_write_X509(file, cert);
    std::fclose(file);
}

// A CA and a leaf it signs.
struct Authority {
    Key key = MakeKey();
    Cert cert;
    explicit Authority(const std::string& name) {
        // key already exists here, as member initialisers run before the constructor's body. With
        // no issuer given, it signs its own certificate, valid for 365 days and marked as a CA.
        cert = MakeCert({name, "", -1, 365, true}, key.get(), nullptr, nullptr);
    }
    struct Leaf {
        Key key;
        Cert cert;
    };
    // The leaf has its own key, while the authority's key signs and its subject name becomes the
    // issuer.
    Leaf Issue(const CertSpec& spec) const {
        Leaf leaf{MakeKey(), nullptr};
        leaf.cert = MakeCert(spec, leaf.key.get(), key.get(), cert.get());
        return leaf;
    }
};

// Accepts TLS connections one after another and hands each session to `serve`.
class TlsServer {
public:
    TlsServer(const Authority::Leaf& leaf, std::function<void(SSL*)> serve, int connections = 1)
        : context_(SSL_CTX_new(TLS_server_method())) {
        // The server side writes through a plain descriptor to clients that may be gone.
        ::signal(SIGPIPE, SIG_IGN);
        // The context takes references of its own to the certificate and key, so leaf need not
        // outlive the constructor.
        SSL_CTX_use_certificate(context_, leaf.cert.get());
        SSL_CTX_use_PrivateKey(context_, leaf.key.get());
        // Started last, when the context is complete, since the thread uses it straight away.
        thread_ = std::thread([this, serve = std::move(serve), connections] {
            for (int i = 0; i < connections; ++i) {
                const int fd = listener_.Accept();
                if (fd < 0) {
                    return;
                }
                SSL* ssl = SSL_new(context_);
                SSL_set_fd(ssl, fd);
                // A client that rejects the certificate makes this fail; serve is then skipped,
                // but the connection still counts as one of the expected number.
                if (SSL_accept(ssl) == 1) {
                    serve(ssl);
                    SSL_shutdown(ssl);
                }
                SSL_free(ssl);
                ::close(fd);
                // The error queue belongs to the thread, so leftovers of a failed session would
                // otherwise confuse the next one.
                ERR_clear_error();
            }
        });
    }
    ~TlsServer() {
        // Gets the thread out of a pending Accept when fewer clients came than expected. A running
        // handler is not interrupted and has to return by itself, or the join never ends. The
        // context goes only after the join because the thread uses it.
        listener_.Wake();
        thread_.join();
        SSL_CTX_free(context_);
    }
    uint16_t port() const { return listener_.port(); }

private:
    Listener listener_;
    SSL_CTX* context_;
    std::thread thread_;
};

// Echoes until the client closes or an error occurs, both of which make SSL_read return zero or
// less.
inline void TlsEcho(SSL* ssl) {
    char chunk[4096];
    for (;;) {
        const int n = SSL_read(ssl, chunk, sizeof chunk);
        if (n <= 0 || SSL_write(ssl, chunk, n) != n) {
            return;
        }
    }
}

}  // namespace zavrik::test
