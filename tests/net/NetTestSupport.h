#pragma once
// Loopback peers and helpers for the transport tests. Each peer runs on its own thread
// and is joined by its destructor.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Loopback.h"

extern char** environ;

namespace zavrik::test {

// A listening socket on 127.0.0.1 with a system-chosen port.
class Listener {
public:
    explicit Listener(int backlog = 16) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd_, backlog);
        socklen_t size = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    uint16_t port() const { return port_; }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    int fd() const { return fd_; }
    int Accept() const { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }
    // Makes a blocked Accept return; the descriptor is closed by the destructor, once the
    // accepting thread is done with it.
    void Wake() const { ::shutdown(fd_, SHUT_RDWR); }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// True when a client has connected and waits to be accepted.
inline bool HasPendingConnection(const Listener& listener) {
    pollfd entry{listener.fd(), POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

inline bool ReadFully(int fd, std::string& out, size_t count) {
    while (count > 0) {
        char chunk[4096];
        const ssize_t n = ::recv(fd, chunk, std::min(count, sizeof chunk), 0);
        if (n <= 0) {
            return false;
        }
        out.append(chunk, static_cast<size_t>(n));
        count -= static_cast<size_t>(n);
    }
    return true;
}

// Reads until `delimiter` has arrived (or the peer closed).
inline bool ReadUntil(int fd, std::string& out, const std::string& delimiter) {
    while (out.find(delimiter) == std::string::npos) {
        char c = 0;
        if (::recv(fd, &c, 1, 0) != 1) {
            return false;
        }
        out.push_back(c);
    }
    return true;
}

inline bool WriteFully(int fd, const std::string& data) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Serves connections one after another on its own thread: each is handed to `serve`,
// then closed.
class Peer {
public:
    explicit Peer(std::function<void(int fd)> serve, int connections = 1)
        : thread_([this, serve = std::move(serve), connections] {
              for (int i = 0; i < connections; ++i) {
                  const int fd = listener_.Accept();
                  if (fd < 0) {
                      return;
                  }
                  serve(fd);
                  ::close(fd);
              }
          }) {}
    ~Peer() {
        listener_.Wake();
        thread_.join();
    }
    uint16_t port() const { return listener_.port(); }
    std::string host() const { return listener_.host(); }

private:
    Listener listener_;
    std::thread thread_;
};

// Copies everything back until the client leaves.
inline void Echo(int fd) {
    char chunk[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0 || !WriteFully(fd, std::string(chunk, static_cast<size_t>(n)))) {
            return;
        }
    }
}

inline pid_t CurrentThreadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

// Waits until the thread sleeps in the kernel, so a test knows a blocking call has been
// reached rather than guessing with a sleep.
inline bool WaitUntilBlocked(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    for (int i = 0; i < 200000; ++i) {
        std::ifstream stat(path);
        std::string text((std::istreambuf_iterator<char>(stat)), {});
        const size_t close = text.rfind(')');
        if (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S') {
            return true;
        }
        std::this_thread::yield();
    }
    return false;
}

// A temporary folder removed with everything in it.
class ScratchFolder {
public:
    ScratchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zavrik-net-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Write(const std::string& name, const std::string& text) const {
        std::ofstream(File(name)) << text;
    }

private:
    std::string path_;
};

// A child program stopped (SIGTERM, then SIGKILL) and reaped by the destructor.
class SpawnedProgram {
public:
    SpawnedProgram(const std::string& program, const std::vector<std::string>& args) {
        std::vector<char*> argv;
        std::vector<std::string> all = {program};
        all.insert(all.end(), args.begin(), args.end());
        for (auto& a : all) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
    }
    ~SpawnedProgram() {
        if (pid_ <= 0) {
            return;
        }
        ::kill(pid_, SIGTERM);
        for (int i = 0; i < 100; ++i) {
            if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    bool Running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
};

inline bool ProgramExists(const std::string& path) {
    return ::access(path.c_str(), X_OK) == 0;
}

}  // namespace zavrik::test
