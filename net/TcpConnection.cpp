/*
 * Offers blocking calls on top of a non-blocking socket, so that another thread can interrupt
 * them. OpenDirect drops the old socket, resolves the host and connects; sends and receives try
 * the system call first and sleep in Wait only when it would block. Calls hold their own
 * shared_ptr to the socket, while Close detaches it, marks it closed and signals the wake
 * descriptor. Failures travel as a per-thread error code, with 0 for an orderly end or a Close,
 * and ReportSocketError turns any other code into a status note.
 */
#include "net/TcpConnection.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "core/Format.h"
#include "core/Log.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

// Kept per thread, so it must be read on the thread whose call failed, before a later call there
// replaces it.
thread_local int lastSocketError = 0;

// Reads the four numbers of a dotted address; each must be 0 to 255 (a larger one would
// silently wrap into a different address).
bool ParseNumericAddress(std::string_view text, std::array<uint8_t, 4>& bytes) {
    size_t pos = 0;
    for (size_t i = 0; i < 4; ++i) {
        if (i > 0) {
            if (pos >= text.size()) {
                return false;
            }
            ++pos;  // any one character separates the numbers
        }
        const size_t start = pos;
        uint32_t value = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            // The cap at 1000 stops overflow while staying above 255: "4294967297" would otherwise
            // wrap to 1 and pass as a valid number.
            value = std::min<uint32_t>(value * 10 + static_cast<uint32_t>(text[pos] - '0'), 1000);
            ++pos;
        }
        if (pos == start || value > 255) {
            return false;
        }
        // Numbers are stored as they are read, so a failure can leave some behind: "10.0.example"
        // writes 10 and 0 before it is rejected. The bytes count only when the result is true.
        bytes[i] = static_cast<uint8_t>(value);
    }
    return true;
}

}  // namespace

// The last colon splits the text. Without one, port keeps the caller's value, so callers put their
// default there first. "host:443" yields "host" and 443; "host:70000" yields port 0, because the
// number does not fit in 16 bits.
std::string_view SplitHostPort(std::string_view host, uint16_t& port) {
    const size_t colon = host.rfind(':');
    if (colon == std::string_view::npos) {
        return host;
    }
    const uint32_t value = ParseDecimal(host.substr(colon + 1));
    port = value > 0xFFFF ? 0 : static_cast<uint16_t>(value);
    return host.substr(0, colon);
}

int LastSocketError() {
    return lastSocketError;
}
void SetLastSocketError(int code) {
    lastSocketError = code;
}

// One connected (or connecting) socket and its wake-up descriptor. Calls hold a
// shared_ptr while they use the descriptors, so they are closed only when the last user
// lets go and can never hit a number the system has handed out again.
struct TcpConnection::Socket {
    int fd = -1;
    int wake = -1;
    std::atomic<bool> closed{false};

    ~Socket() {
        if (fd >= 0) {
            ::close(fd);
        }
        if (wake >= 0) {
            ::close(wake);
        }
    }

    // Waits for `events` on the socket. False when Close woke the wait (error code 0) or
    // poll failed.
    bool Wait(short events) {
        pollfd fds[2] = {{fd, events, 0}, {wake, POLLIN, 0}};
        for (;;) {
            if (closed.load()) {
                SetLastSocketError(0);
                return false;
            }
            // There is no time limit; only the socket, Close or an error ends the wait. Nothing
            // reads the wake descriptor, so once Close has written to it, it stays readable and
            // cannot be missed by a poll that starts later.
            const int n = ::poll(fds, 2, -1);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                SetLastSocketError(errno);
                return false;
            }
            if (fds[1].revents != 0 || closed.load()) {
                SetLastSocketError(0);
                return false;
            }
            if (fds[0].revents != 0) {
                return true;  // ready, or an error the next call will report
            }
        }
    }
};

SocketBase::SocketBase() {
    // Nothing to start on POSIX; SIGPIPE is avoided per call with MSG_NOSIGNAL.
}

SocketBase::~SocketBase() {
    status.Remove();
}

TcpConnection::TcpConnection() = default;

TcpConnection::~TcpConnection() {
    Close();
}

std::shared_ptr<TcpConnection::Socket> TcpConnection::CurrentSocket() const {
    std::lock_guard lock(socketMutex_);
    return socket_;
}

bool TcpConnection::HasSocket() const {
    return CurrentSocket() != nullptr;
}

void TcpConnection::Close() {
    std::shared_ptr<Socket> socket;
    {
        std::lock_guard lock(socketMutex_);
        // The move empties socket_, so a second Close finds nothing to do. HasSocket is already
        // false when the interrupted calls fail, which keeps ReportSocketError silent about a
        // wanted Close.
        socket = std::move(socket_);
    }
    if (!socket) {
        return;
    }
    // The flag is set first, so that a thread woken by the write or the shutdown already finds it.
    socket->closed.store(true);
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(socket->wake, &one, sizeof one);
    ::shutdown(socket->fd, SHUT_RDWR);
    // The descriptors close when the last call still inside them returns.
}

void TcpConnection::ClearStatus() {
    status.Remove();
}

bool TcpConnection::Open(const AString& host, uint16_t port) {
    return OpenDirect(host, port);
}

// A failed connect leaves its socket in socket_ until the next Close, whereas a failed lookup
// leaves none. HasSocket therefore tells the two apart afterwards.
bool TcpConnection::OpenDirect(const AString& host, uint16_t port) {
    Close();
    Ipv4Address address;
    address.port = port;
    if (!Resolve(address, host)) {
        return false;
    }
    if (ConnectAddress(address)) {
        return true;
    }
    return ReportSocketError();
}

// A numeric address is taken without a lookup; otherwise the first IPv4 result wins. The caller's
// port is replaced when host names its own, even if the lookup then fails. Only a failure touches
// the status note.
bool TcpConnection::Resolve(Ipv4Address& address, const AString& host) {
    const std::string_view name = SplitHostPort(host, address.port);
    if (ParseNumericAddress(name, address.bytes)) {
        return true;
    }
    const AString nameText(name);
    WriteLog("Find address %s", nameText);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    bool resolved = false;
    if (!nameText.empty() && ::getaddrinfo(nameText.c_str(), nullptr, &hints, &found) == 0) {
        for (addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
            if (entry->ai_family == AF_INET && entry->ai_addrlen >= sizeof(sockaddr_in)) {
                const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
                // Both sides hold the address in network order, so the four bytes are copied
                // without swapping.
                std::memcpy(address.bytes.data(), &in->sin_addr, 4);
                resolved = true;
                break;
            }
        }
        ::freeaddrinfo(found);
    }
    if (!resolved) {
        status.PutFormat(GetStringView(58), host);
    }
    return resolved;
}

bool TcpConnection::ConnectAddress(Ipv4Address& address) {
    address.family = 2;
    auto socket = std::make_shared<Socket>();
    socket->fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    // The second descriptor is tried only after the first succeeded, so errno below belongs to the
    // call that failed.
    if (socket->fd >= 0) {
        socket->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    if (socket->fd < 0 || socket->wake < 0) {
        // No socket to report on later: say it here.
        SetLastSocketError(errno);
        status.Put(SocketErrorText(0));
        return false;
    }
    {
        // Stored only with both descriptors open, so Close can use them unchecked, and before
        // connecting, so Close can interrupt a connect in progress.
        std::lock_guard lock(socketMutex_);
        socket_ = socket;
    }
    // Bytes left over from the previous connection would otherwise be delivered as the start of
    // this one.
    bufferBegin_ = bufferEnd_ = 0;

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(address.port);
    std::memcpy(&target.sin_addr, address.bytes.data(), 4);
    if (::connect(socket->fd, reinterpret_cast<const sockaddr*>(&target), sizeof target) == 0) {
        SetLastSocketError(0);
        return true;
    }
    if (errno != EINPROGRESS) {
        SetLastSocketError(errno);
        return false;
    }
    if (!socket->Wait(POLLOUT)) {
        return false;
    }
    // A writable socket only means that the connect has finished. SO_ERROR tells how: 0 for
    // success, or a code such as ECONNREFUSED.
    int error = 0;
    socklen_t size = sizeof error;
    if (::getsockopt(socket->fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
        error = errno;
    }
    // A Close during the connect may leave an error on the socket; 0 marks it as an intended end
    // rather than a failure to show.
    if (socket->closed.load()) {
        error = 0;
    }
    SetLastSocketError(error);
    return error == 0 && !socket->closed.load();
}

// Returns true only when all bytes have been handed to the system; after a failure a first part
// may already be on its way. An empty send succeeds even without a connection.
bool TcpConnection::SendAll(const void* data, size_t length) {
    if (length == 0) {
        return true;
    }
    // Held for the whole message, so that the parts of two threads' messages cannot mix when the
    // system takes them piecemeal.
    std::lock_guard lock(sendLock_);
    const std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket) {
        SetLastSocketError(0);
        return false;
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t sent = 0;
    while (sent < length) {
        if (socket->closed.load()) {
            SetLastSocketError(0);
            return false;
        }
        const ssize_t n =
            ::send(socket->fd, bytes + sent, length - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        // The system may take less than asked: if 3000 of 5000 bytes go, the next round sends the
        // last 2000 from offset 3000.
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (socket->Wait(POLLOUT)) {
                continue;
            }
        } else {
            SetLastSocketError(n < 0 ? errno : 0);
        }
        return ReportSocketError();
    }
    return true;
}

// Returns the number of bytes read, 0 when the peer has ended the stream, or -1 on an error or a
// Close. It leaves any status note to the caller.
long TcpConnection::ReceiveSome(Socket& socket, uint8_t* buffer, size_t length) {
    for (;;) {
        if (socket.closed.load()) {
            SetLastSocketError(0);
            return -1;
        }
        const ssize_t n = ::recv(socket.fd, buffer, length, MSG_DONTWAIT);
        if (n > 0) {
            return static_cast<long>(n);
        }
        if (n == 0) {
            SetLastSocketError(0);
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) {
            SetLastSocketError(errno);
            return -1;
        }
        if (!socket.Wait(POLLIN)) {
            return -1;
        }
    }
}

// Fills the whole buffer or fails. The bytes still in buffer_ are copied out first without
// comparing them with length, so there must be no more of them than that. After a failure the
// bytes already taken are not put back.
bool TcpConnection::ReceiveSlow(uint8_t* buffer, size_t length) {
    const size_t buffered = bufferEnd_ - bufferBegin_;
    std::memcpy(buffer, buffer_.data() + bufferBegin_, buffered);
    bufferBegin_ = bufferEnd_ = 0;
    size_t done = buffered;
    const std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket) {
        SetLastSocketError(0);
        return false;
    }
    while (done < length) {
        const size_t missing = length - done;
        if (missing >= kReceiveBufferSize) {
            // Large reads go straight into the caller's memory.
            const long n = ReceiveSome(*socket, buffer + done, missing);
            if (n <= 0) {
                return ReportSocketError();
            }
            done += static_cast<size_t>(n);
            continue;
        }
        // A short read asks for more than it needs, to save system calls. With 6 bytes missing and
        // 50 received, 6 go to the caller and positions 6 to 50 stay for later. With only 3
        // received, all are used and the loop goes round again with an empty buffer.
        const long n = ReceiveSome(*socket, buffer_.data(), kReceiveBufferSize);
        if (n <= 0) {
            return ReportSocketError();
        }
        const size_t take = std::min(missing, static_cast<size_t>(n));
        std::memcpy(buffer + done, buffer_.data(), take);
        done += take;
        bufferBegin_ = take;
        bufferEnd_ = static_cast<size_t>(n);
    }
    return true;
}

// Does not wait. Here 0 means that nothing has arrived yet, and -1 means the end of the stream, an
// error or a Close, unlike ReceiveSome, where 0 is the end. No status note is put.
long TcpConnection::ReceiveAvailable(void* buffer, size_t length) {
    if (length == 0) {
        return 0;
    }
    // Buffered bytes are older than those in the socket and must go first. They are returned
    // alone, so a result shorter than length does not mean that the socket is empty.
    if (bufferEnd_ > bufferBegin_) {
        const size_t take = std::min(length, bufferEnd_ - bufferBegin_);
        std::memcpy(buffer, buffer_.data() + bufferBegin_, take);
        bufferBegin_ += take;
        return static_cast<long>(take);
    }
    const std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket || socket->closed.load()) {
        SetLastSocketError(0);
        return -1;
    }
    for (;;) {
        const ssize_t n = ::recv(socket->fd, buffer, length, MSG_DONTWAIT);
        if (n > 0) {
            return static_cast<long>(n);
        }
        if (n == 0) {
            SetLastSocketError(0);
            return -1;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return 0;
        }
        SetLastSocketError(errno);
        return -1;
    }
}

// Looks only at the socket, not at buffer_. Take what is buffered first, or this can sleep while
// data is already here. True may also mean that the stream has ended or failed, which the next
// receive reports.
bool TcpConnection::WaitReadable() {
    const std::shared_ptr<Socket> socket = CurrentSocket();
    if (!socket) {
        SetLastSocketError(0);
        return false;
    }
    return socket->Wait(POLLIN);
}

// Always returns false, so a failing call can return it directly. It adds no note after a Close or
// an orderly end by the peer.
bool TcpConnection::ReportSocketError() {
    if (!HasSocket() || LastSocketError() == 0) {
        return false;
    }
    status.Put(SocketErrorText(0));
    return false;
}

// Builds the text from this thread's last error code, and an empty text for code 0. With messageId
// 0 the reason goes into string 132; any other template receives the argument first and the reason
// second.
WString TcpConnection::SocketErrorText(uint16_t messageId, WStringView argument) {
    const int code = LastSocketError();
    if (code == 0) {
        return {};
    }
    char storage[512];
    // The GNU strerror_r may return its own static text instead of filling `storage`.
    const char* message = ::strerror_r(code, storage, sizeof storage);
    WString text;
    // For a code it does not know, the library answers "Unknown error" and the number; string 60
    // with the code replaces that.
    if (message != nullptr && std::string_view(message).rfind("Unknown error", 0) != 0) {
        text = TrimRight(Utf8ToWide(message));
    }
    if (text.empty()) {
        text = Format(GetStringView(60), code);
    }
    if (messageId == 0) {
        return FormatMarkup(GetStringView(132), text);
    }
    return FormatMarkup(GetStringView(messageId), argument, text);
}

}  // namespace zavrik
