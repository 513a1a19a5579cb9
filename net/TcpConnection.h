#pragma once
// A small blocking TCP client. The owning Account's connection thread opens it and
// receives; any thread may send (sendLock_ keeps each SendAll whole) and any thread may
// Close it to break a blocked connect, send or receive. socketMutex_ guards only the
// pointer to the current socket; no lock is held while a call blocks. The receive buffer
// belongs to the receiving thread.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/Text.h"
#include "net/StatusBoard.h"

namespace zavrik {

// An IPv4 socket address: the port in host byte order, the address bytes in network
// order (most significant first).
struct Ipv4Address {
    uint16_t family = 2;
    uint16_t port = 0;
    std::array<uint8_t, 4> bytes{};
};

// The host text without its ":port"; the port it names, if any, replaces `port` (one
// beyond 65535 reads as 0 and fails rather than wrapping into another port).
std::string_view SplitHostPort(std::string_view host, uint16_t& port);

// The error code of the last socket operation on this thread (0: none, the peer closed
// the connection, or the socket was closed locally).
int LastSocketError();
void SetLastSocketError(int code);

// Owns the connection-level note. Accounts derive from it too.
class SocketBase {
public:
    SocketBase();
    virtual ~SocketBase();
    SocketBase(const SocketBase&) = delete;
    SocketBase& operator=(const SocketBase&) = delete;

    StatusNote status;
};

class TcpConnection : public SocketBase {
public:
    static constexpr size_t kReceiveBufferSize = 16 * 1024;

    TcpConnection();
    ~TcpConnection() override;

    // Aborts and releases the socket; safe when there is none and from any thread.
    virtual void Close();
    virtual void ClearStatus();
    virtual bool Open(const AString& host, uint16_t port);
    // Creates the socket and connects it.
    virtual bool ConnectAddress(Ipv4Address& address);

    bool OpenDirect(const AString& host, uint16_t port);
    // `address.port` holds the default port; a ":port" at the end of the host overrides it.
    bool Resolve(Ipv4Address& address, const AString& host);

    [[nodiscard]] bool SendAll(const void* data, size_t length);

    // Fills exactly `length` bytes. Served from the receive buffer when it holds enough,
    // so that reading a byte at a time costs no system call per byte.
    [[nodiscard]] bool ReceiveExact(void* buffer, size_t length) {
        if (length <= bufferEnd_ - bufferBegin_) {
            if (length != 0) {
                std::memcpy(buffer, buffer_.data() + bufferBegin_, length);
                bufferBegin_ += length;
            }
            return true;
        }
        return ReceiveSlow(static_cast<uint8_t*>(buffer), length);
    }

    // Without blocking: copies buffered bytes, else reads what the socket has. Returns
    // the count, 0 when nothing is there yet, -1 on error or end of stream (the error is
    // in LastSocketError). Used by stream layers such as TLS on top of the connection.
    long ReceiveAvailable(void* buffer, size_t length);
    // Blocks until the socket itself has bytes to read (call it once ReceiveAvailable
    // returned 0, so the buffer is known to be empty); false when it was closed locally.
    bool WaitReadable();

    // Always false; puts string 132 around the system text when there is a socket and an
    // error code (a locally closed socket or a peer's orderly close stays silent).
    bool ReportSocketError();
    // messageId 0: string 132 with the system text; otherwise the string with that id
    // formatted with (argument, system text). Empty when there is no error code.
    WString SocketErrorText(uint16_t messageId, WStringView argument = {});

    bool HasSocket() const;

private:
    struct Socket;

    std::shared_ptr<Socket> CurrentSocket() const;
    bool ReceiveSlow(uint8_t* buffer, size_t length);
    // One recv into `buffer`, waiting while nothing is there; >0 bytes, 0 closed, -1 error.
    long ReceiveSome(Socket& socket, uint8_t* buffer, size_t length);

    std::mutex sendLock_;
    mutable std::mutex socketMutex_;
    std::shared_ptr<Socket> socket_;

    size_t bufferBegin_ = 0;
    size_t bufferEnd_ = 0;
    std::array<uint8_t, kReceiveBufferSize> buffer_;
};

}  // namespace zavrik
