/*
 * Routes bytes through the TLS session if one is set, otherwise straight to the socket; the path
 * is chosen afresh at each Receive or Send, and a call under way keeps it.
 */
#include "xmpp/XmppTransport.h"

namespace zavrik {

std::shared_ptr<TlsStream> XmppTransport::Tls() const {
    std::lock_guard lock(mutex_);
    return tls_;
}

size_t XmppTransport::Receive(char* buffer, size_t capacity) {
    if (capacity == 0) {
        return 0;
    }
    if (const std::shared_ptr<TlsStream> tls = Tls()) {
        return tls->ReceiveSome(buffer, capacity);
    }
    for (;;) {
        const long n = connection_.ReceiveAvailable(buffer, capacity);
        if (n > 0) {
            return static_cast<size_t>(n);
        }
        // Zero from ReceiveAvailable means nothing has arrived yet, so wait and retry; a negative
        // result or failed wait ends the read with 0.
        if (n < 0 || !connection_.WaitReadable()) {
            connection_.ReportSocketError();
            return 0;
        }
    }
}

bool XmppTransport::Send(std::string_view data) {
    if (const std::shared_ptr<TlsStream> tls = Tls()) {
        return tls->SendAll(data.data(), data.size());
    }
    return connection_.SendAll(data.data(), data.size());
}

bool XmppTransport::StartTls(const AString& host, const TlsOptions& options) {
    auto tls = std::make_shared<TlsStream>(connection_);
    if (!tls->Start(host, options)) {
        return false;
    }
    // Published only after the handshake succeeds, so a failed Start leaves Encrypted() unchanged.
    std::lock_guard lock(mutex_);
    tls_ = std::move(tls);
    return true;
}

bool XmppTransport::Encrypted() const {
    return Tls() != nullptr;
}

void XmppTransport::Reset() {
    // Outlives the lock scope, so if this is the last reference, the session is destroyed with
    // mutex_ already released.
    std::shared_ptr<TlsStream> old;
    {
        std::lock_guard lock(mutex_);
        old.swap(tls_);
    }
}

}  // namespace zavrik
