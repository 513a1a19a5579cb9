#pragma once
// A TLS client session on top of an open TcpConnection (OpenSSL 3). The receiving thread
// calls ReceiveExact or ReceiveSome; any thread may SendAll; any thread may Close the connection to
// abort both. sslMutex_ guards the OpenSSL session and is never held while waiting for
// bytes to arrive. The plain-text buffer belongs to the receiving thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/Text.h"
#include "net/TcpConnection.h"

namespace zavrik {

struct TlsOptions {
    // PEM file of certificates trusted besides the system's (a profile's own CA); empty
    // for none.
    AString caFile;
};

class TlsStream {
public:
    static constexpr size_t kBufferSize = 16 * 1024;

    explicit TlsStream(TcpConnection& connection);
    ~TlsStream();
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    // Handshakes as a client of `host` (a name or dotted address: sent as SNI and checked
    // against the certificate). On failure the connection's note says why, the
    // connection is closed and nothing may be sent: there is no unverified fallback.
    bool Start(const AString& host, const TlsOptions& options = {});
    bool Active() const;

    [[nodiscard]] bool SendAll(const void* data, size_t length);
    [[nodiscard]] bool ReceiveExact(void* buffer, size_t length);
    // What the session has ready, at most `capacity` bytes (at least one, waiting when
    // none is); 0 when the connection failed or was closed.
    size_t ReceiveSome(void* buffer, size_t capacity);

private:
    struct Session;
    long ReadSome(uint8_t* buffer, size_t length);
    void Fail(const WString& reason);

    TcpConnection& connection_;
    mutable std::mutex sslMutex_;
    std::unique_ptr<Session> session_;

    size_t bufferBegin_ = 0;
    size_t bufferEnd_ = 0;
    std::array<uint8_t, kBufferSize> buffer_;
};

}  // namespace zavrik
