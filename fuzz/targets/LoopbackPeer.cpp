/*
 * Plays the scripted remote side of a TCP connection for one fuzz input at a time, using a worker
 * thread and a non-blocking pipe that tells it to stop. Serve first ends the previous round
 * through Finish, then stores the bytes and starts Run. Finish writes to the pipe, joins the
 * thread and empties the pipe again. The bytes change only while no worker is running, so they
 * need no lock.
 */
#include "fuzz/targets/LoopbackPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace zavrik::fuzz {

LoopbackPeer& LoopbackPeer::Get() {
    // Never destroyed: the fuzzer ends the process from anywhere, and the replay test
    // runs many targets in one process.
    static LoopbackPeer* peer = new LoopbackPeer();
    return *peer;
}

LoopbackPeer::LoopbackPeer() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The port in the address is still zero, so bind lets the system pick a free one and
    // getsockname reads it back. The pipe comes last: whichever step fails, only the socket has to
    // be closed, and listener_ and port_ keep the values that mean no peer.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::pipe2(stop_, O_CLOEXEC | O_NONBLOCK) != 0) {
        ::close(fd);
        return;
    }
    listener_ = fd;
    port_ = ntohs(address.sin_port);
}

bool LoopbackPeer::Serve(std::string_view bytes) {
    if (listener_ < 0) {
        return false;
    }
    // The old thread must be joined first: Run reads bytes_ without a lock, and assigning to a
    // std::thread that is still joinable terminates the process.
    Finish();
    bytes_.assign(bytes);
    thread_ = std::thread([this] { Run(); });
    return true;
}

void LoopbackPeer::Finish() {
    if (!thread_.joinable()) {
        return;
    }
    // The value of the byte has no meaning; its presence makes the read end readable. Run polls
    // the pipe but does not read it, so the signal stays up for both of its loops.
    const char byte = 0;
    (void)!::write(stop_[1], &byte, 1);
    thread_.join();
    char drained[16];
    // A byte left over would tell the next Run to stop before its connection arrives. The read end
    // does not block, so the loop ends once the pipe is empty.
    while (::read(stop_[0], drained, sizeof drained) > 0) {
    }
}

void LoopbackPeer::Run() {
    // A connection made before Finish is still taken: the engine has connected and gone by
    // then, and its connection must not be left for the next input.
    pollfd waiting[2] = {{listener_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (true) {
        if (::poll(waiting, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if (waiting[0].revents != 0) {
            break;
        }
        if (waiting[1].revents != 0) {
            return;
        }
    }
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        return;
    }
    size_t sent = 0;
    bool sending = true;
    if (bytes_.empty()) {
        ::shutdown(fd, SHUT_WR);
        sending = false;
    }
    char sink[16384];
    while (true) {
        // Writability is asked for only while bytes remain. An idle socket is nearly always
        // writable, so poll would otherwise return at once and the loop would spin.
        pollfd connection[2] = {
            {fd, static_cast<short>(POLLIN | (sending ? POLLOUT : 0)), 0},
            {stop_[0], POLLIN, 0},
        };
        if (::poll(connection, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (connection[1].revents != 0) {
            break;
        }
        // Reading comes before the hangup test, so data that arrives together with a hangup is
        // still drained; recv then returns 0 and ends the loop.
        if ((connection[0].revents & POLLIN) != 0) {
            const ssize_t n = ::recv(fd, sink, sizeof sink, MSG_DONTWAIT);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) {
                break;
            }
        } else if ((connection[0].revents & (POLLERR | POLLHUP)) != 0) {
            break;
        }
        if (sending && (connection[0].revents & POLLOUT) != 0) {
            const ssize_t n =
                ::send(fd, bytes_.data() + sent, bytes_.size() - sent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                break;
            }
            if (sent == bytes_.size()) {
                ::shutdown(fd, SHUT_WR);
                sending = false;
            }
        }
    }
    ::close(fd);
}

}  // namespace zavrik::fuzz
