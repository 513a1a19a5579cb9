/*
 * Runs the client side of TLS over a TcpConnection by giving OpenSSL a custom BIO whose callbacks
 * send and receive through that connection. Start must succeed before data can move: it builds the
 * context, sets the host to check, publishes the session and drives the handshake. The handshake,
 * reads and writes share one pattern: call OpenSSL under sslMutex_ and, when it wants input, drop
 * the lock, wait on the connection and repeat the call. Decrypted bytes pass through a buffer that
 * ReceiveSome refills when it is empty.
 */
#include "net/TlsStream.h"

#include <arpa/inet.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/Format.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

// Shown inside string 132, like the socket errors.
constexpr uint16_t kUntrusted = 63001;
constexpr uint16_t kExpired = 63002;
constexpr uint16_t kNotYetValid = 63003;
constexpr uint16_t kNameMismatch = 63004;
constexpr uint16_t kRejected = 63005;
constexpr uint16_t kBadCaFile = 63006;
constexpr uint16_t kTlsFailed = 63007;

// Codes that mean no chain to a trusted root share one text; a code without a text of its own
// shows OpenSSL's wording inside kRejected.
WString VerifyFailureText(long result) {
    switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return GetString(kExpired);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return GetString(kNotYetValid);
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return GetString(kNameMismatch);
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        case X509_V_ERR_CERT_UNTRUSTED:
            return GetString(kUntrusted);
        default:
            return Format(GetStringView(kRejected), X509_verify_cert_error_string(result));
    }
}

// Takes the newest entry, then empties the queue. The queue is per thread and SSL_get_error
// consults it, so a leftover entry could make a later, unrelated result look like a protocol
// error.
AString OpenSslReason() {
    const unsigned long code = ERR_peek_last_error();
    const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
    ERR_clear_error();
    return reason != nullptr ? reason : "handshake failed";
}

// The session's transport is the connection itself, so the connection's wake-up on
// Close and its receive buffer serve TLS as well.
int BioWrite(BIO* bio, const char* data, size_t length, size_t* written) {
    BIO_clear_retry_flags(bio);
    auto* connection = static_cast<TcpConnection*>(BIO_get_data(bio));
    if (!connection->SendAll(data, length)) {
        // With no retry flag set, OpenSSL takes this as a final transport failure.
        return 0;
    }
    *written = length;
    return 1;
}

int BioRead(BIO* bio, char* data, size_t length, size_t* read) {
    BIO_clear_retry_flags(bio);
    auto* connection = static_cast<TcpConnection*>(BIO_get_data(bio));
    const long n = connection->ReceiveAvailable(data, length);
    if (n > 0) {
        *read = static_cast<size_t>(n);
        return 1;
    }
    if (n == 0) {
        // Nothing has arrived yet: the flag turns this 0 into SSL_ERROR_WANT_READ, so the caller
        // waits and tries again. A negative count leaves it unset and ends the operation.
        BIO_set_retry_read(bio);
    }
    return 0;
}

// The handshake flushes its BIO and fails if that fails, so a flush must report success although
// nothing is held back here.
long BioControl(BIO*, int command, long, void*) {
    return command == BIO_CTRL_FLUSH ? 1 : 0;
}

int BioCreate(BIO* bio) {
    // OpenSSL refuses to read or write through a BIO that is not marked initialised.
    BIO_set_init(bio, 1);
    return 1;
}

int BioDestroy(BIO*) {
    return 1;
}

BIO_METHOD* ConnectionBioMethod() {
    // Built once, on the first call, which is thread-safe for a local static; all sessions share
    // the table and it is never freed.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m =
            BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zavrik connection");
        BIO_meth_set_write_ex(m, BioWrite);
        BIO_meth_set_read_ex(m, BioRead);
        BIO_meth_set_ctrl(m, BioControl);
        BIO_meth_set_create(m, BioCreate);
        BIO_meth_set_destroy(m, BioDestroy);
        return m;
    }();
    return method;
}

// SSL_set_tlsext_host_name is a macro with a C cast; this is the call it stands for.
bool SetServerName(SSL* ssl, const std::string& host) {
    return SSL_ctrl(ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                    const_cast<char*>(host.c_str())) == 1;
}

}  // namespace

// Owns the OpenSSL objects of one session. Both free functions accept null, so a Session abandoned
// halfway through Start releases just what it had; SSL_free also releases the attached BIO.
struct TlsStream::Session {
    SSL_CTX* context = nullptr;
    SSL* ssl = nullptr;
    // Set only after SSL_connect succeeds; until then SendAll and ReadSome refuse to run.
    bool established = false;

    ~Session() {
        SSL_free(ssl);
        SSL_CTX_free(context);
    }
};

TlsStream::TlsStream(TcpConnection& connection) : connection_(connection) {}

TlsStream::~TlsStream() = default;

bool TlsStream::Active() const {
    std::lock_guard lock(sslMutex_);
    return session_ && session_->established;
}

// HasSocket has to be asked before Close: it tells a real failure from a connection already closed
// locally, which gets no text.
void TlsStream::Fail(const WString& reason) {
    if (!reason.empty() && connection_.HasSocket()) {
        connection_.status.PutFormat(GetStringView(132), reason);
    }
    connection_.Close();
}

bool TlsStream::Start(const AString& host, const TlsOptions& options) {
    // Plain text left from an earlier session must not be delivered as part of this one.
    bufferBegin_ = bufferEnd_ = 0;
    auto session = std::make_unique<Session>();
    session->context = SSL_CTX_new(TLS_client_method());
    if (session->context == nullptr) {
        Fail(Format(GetStringView(kTlsFailed), OpenSslReason()));
        return false;
    }
    SSL_CTX_set_min_proto_version(session->context, TLS1_2_VERSION);
    // With no callback, a certificate that fails verification aborts the handshake, and the verify
    // result read below says why.
    SSL_CTX_set_verify(session->context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(session->context);
    // A CA file that was asked for but cannot be loaded ends the attempt instead of falling back
    // to the system's certificates alone.
    if (!options.caFile.empty() &&
        SSL_CTX_load_verify_locations(session->context, options.caFile.c_str(), nullptr) != 1) {
        ERR_clear_error();
        Fail(Format(GetStringView(kBadCaFile), Utf8ToWide(options.caFile)));
        return false;
    }
    session->ssl = SSL_new(session->context);
    BIO* bio = session->ssl != nullptr ? BIO_new(ConnectionBioMethod()) : nullptr;
    if (bio == nullptr) {
        Fail(Format(GetStringView(kTlsFailed), OpenSslReason()));
        return false;
    }
    BIO_set_data(bio, &connection_);
    // The one BIO serves both directions and the SSL object takes over its reference, so it is not
    // freed here.
    SSL_set_bio(session->ssl, bio, bio);

    in_addr numeric{};
    // A dotted address is checked against the certificate's IP entries and sent without SNI, which
    // carries names only; a name gets both SNI and the host check.
    const bool isAddress = ::inet_pton(AF_INET, host.c_str(), &numeric) == 1;
    X509_VERIFY_PARAM* param = SSL_get0_param(session->ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const bool named =
        !host.empty() && (isAddress ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                    : SetServerName(session->ssl, host) &&
                                          SSL_set1_host(session->ssl, host.c_str()));
    if (!named) {
        ERR_clear_error();
        Fail(GetString(kNameMismatch));
        return false;
    }

    {
        // Other threads can reach the session from here on. The assignment also destroys any
        // earlier session, so it needs the lock.
        std::lock_guard lock(sslMutex_);
        session_ = std::move(session);
    }
    for (;;) {
        int error = SSL_ERROR_NONE;
        long verify = X509_V_OK;
        {
            std::lock_guard lock(sslMutex_);
            const int r = SSL_connect(session_->ssl);
            if (r == 1) {
                session_->established = true;
                return true;
            }
            error = SSL_get_error(session_->ssl, r);
            verify = SSL_get_verify_result(session_->ssl);
        }
        if (error == SSL_ERROR_WANT_READ) {
            if (connection_.WaitReadable()) {
                continue;
            }
            ERR_clear_error();
            return false;  // closed locally: no text
        }
        // A rejected certificate also surfaces as a general SSL error, so it is tested first to
        // get its specific text.
        if (verify != X509_V_OK) {
            ERR_clear_error();
            Fail(VerifyFailureText(verify));
        } else if (error == SSL_ERROR_SYSCALL || !connection_.status.Empty()) {
            // The transport failed; the connection has said why, or the peer just left.
            ERR_clear_error();
            connection_.Close();
        } else {
            Fail(Format(GetStringView(kTlsFailed), OpenSslReason()));
        }
        return false;
    }
}

bool TlsStream::SendAll(const void* data, size_t length) {
    if (length == 0) {
        return true;
    }
    for (;;) {
        int error = SSL_ERROR_NONE;
        {
            std::lock_guard lock(sslMutex_);
            if (!session_ || !session_->established) {
                return false;
            }
            size_t written = 0;
            // Partial writes are not enabled, so success means that all the bytes were taken. The
            // lock is needed because two threads must not use one SSL object at once.
            if (SSL_write_ex(session_->ssl, data, length, &written) == 1) {
                return true;
            }
            error = SSL_get_error(session_->ssl, 0);
        }
        if (error == SSL_ERROR_WANT_READ && connection_.WaitReadable()) {
            continue;
        }
        ERR_clear_error();
        return false;
    }
}

// Returns the number of bytes decrypted, 0 when the peer ended the session with a close
// notification, and -1 for any other end.
long TlsStream::ReadSome(uint8_t* buffer, size_t length) {
    for (;;) {
        int error = SSL_ERROR_NONE;
        {
            std::lock_guard lock(sslMutex_);
            if (!session_ || !session_->established) {
                return -1;
            }
            size_t read = 0;
            const int r = SSL_read_ex(session_->ssl, buffer, length, &read);
            if (r == 1) {
                return static_cast<long>(read);
            }
            error = SSL_get_error(session_->ssl, r);
        }
        if (error == SSL_ERROR_WANT_READ) {
            if (connection_.WaitReadable()) {
                continue;
            }
            return -1;
        }
        if (error == SSL_ERROR_SSL && connection_.HasSocket()) {
            connection_.status.PutFormat(GetStringView(132),
                                         Format(GetStringView(kTlsFailed), OpenSslReason()));
        }
        ERR_clear_error();
        return error == SSL_ERROR_ZERO_RETURN ? 0 : -1;
    }
}

size_t TlsStream::ReceiveSome(void* buffer, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    // Refills only when empty: with 1000 bytes decrypted and a capacity of 300, successive calls
    // return 300, 300, 300 and 100.
    if (bufferBegin_ == bufferEnd_) {
        const long n = ReadSome(buffer_.data(), buffer_.size());
        if (n <= 0) {
            return 0;
        }
        bufferBegin_ = 0;
        bufferEnd_ = static_cast<size_t>(n);
    }
    const size_t take = std::min(capacity, bufferEnd_ - bufferBegin_);
    std::memcpy(buffer, buffer_.data() + bufferBegin_, take);
    bufferBegin_ += take;
    return take;
}

bool TlsStream::ReceiveExact(void* buffer, size_t length) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t done = 0;
    while (done < length) {
        const size_t got = ReceiveSome(out + done, length - done);
        // The bytes copied so far are already gone from the stream, so a failed call cannot simply
        // be repeated.
        if (got == 0) {
            return false;
        }
        done += got;
    }
    return true;
}

}  // namespace zavrik
