#pragma once
// The byte stream of one XMPP connection: plain TCP until STARTTLS, then TLS over the
// same socket. The connection thread receives and starts TLS; any thread may send.
// mutex_ guards the pointer to the TLS session only; no lock is held while a call blocks
// (a sender keeps the session alive through its own reference).

#include <memory>
#include <mutex>
#include <string_view>

#include "net/TcpConnection.h"
#include "net/TlsStream.h"
#include "xml/XmlStream.h"

namespace zavrik {

class XmppTransport final : public ByteSource {
public:
    explicit XmppTransport(TcpConnection& connection) : connection_(connection) {}

    size_t Receive(char* buffer, size_t capacity) override;
    [[nodiscard]] bool Send(std::string_view data);

    // Handshakes TLS for `host` (the name the certificate must carry); on failure the
    // connection's note says why and the socket is closed.
    bool StartTls(const AString& host, const TlsOptions& options);
    bool Encrypted() const;
    // Back to plain TCP for the next connection (after the socket was closed).
    void Reset();

private:
    std::shared_ptr<TlsStream> Tls() const;

    TcpConnection& connection_;
    mutable std::mutex mutex_;
    std::shared_ptr<TlsStream> tls_;
};

}  // namespace zavrik
