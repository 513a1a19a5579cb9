/*
 * Keeps a home folder to one running instance and carries the small socket protocol between that
 * instance and later callers. ClaimHome takes a file lock first and binds the socket only as its
 * holder; a process that finds the lock taken asks the holder to come forward. Start then hands
 * the listening socket to a thread, where Serve accepts clients one at a time and Answer handles a
 * single request for each. Server and clients find each other only because both derive the path
 * through InstanceSocketPath.
 */
#include "platform/Instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "core/Text.h"

namespace zavrik::platform {
namespace {

constexpr uint32_t kCodeStatus = 1;
constexpr uint32_t kCodeActivate = 2;
// Applies to each wait inside Transfer, and starts afresh whenever some bytes have moved.
constexpr int kClientTimeoutMs = 2000;

// Gives different spellings of one folder the same string, since the socket name is a hash of it:
// "/home/u/x/" and "/home/u/./x" both become "/home/u/x". The folder need not exist yet; if it
// cannot be resolved, the path is used as given. A lone "/" is kept.
std::string CanonicalHome(const std::string& home) {
    std::error_code ec;
    auto canonical = std::filesystem::weakly_canonical(home, ec);
    std::string path = ec ? home : canonical.string();
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Lowest byte first whatever the machine's own order, so 24 goes out as 18 00 00 00 in hex.
void PutU32(uint8_t* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

uint32_t GetU32(const uint8_t* in) {
    return uint32_t(in[0]) | uint32_t(in[1]) << 8 | uint32_t(in[2]) << 16 | uint32_t(in[3]) << 24;
}

// Reads or writes exactly `size` bytes, giving up after the timeout so that a silent peer
// cannot hold the server thread.
bool Transfer(int fd, uint8_t* data, size_t size, bool reading) {
    size_t done = 0;
    while (done < size) {
        pollfd p{fd, short(reading ? POLLIN : POLLOUT), 0};
        int ready = poll(&p, 1, kClientTimeoutMs);
        if (ready <= 0) {
            if (ready < 0 && errno == EINTR) {
                continue;
            }
            return false;
        }
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would by default end the process.
        ssize_t n = reading ? recv(fd, data + done, size - done, 0)
                            : send(fd, data + done, size - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero from recv means the peer closed before all the bytes had come, which fails the
        // transfer just as an error does.
        if (n <= 0) {
            return false;
        }
        done += size_t(n);
    }
    return true;
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // The comparison is >= because the terminating NUL, copied below, needs a place in sun_path
    // too.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

int ConnectTo(const std::string& path) {
    sockaddr_un address;
    if (!FillAddress(path, address)) {
        return -1;
    }
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool SendRequest(int fd, uint32_t code, uint32_t size) {
    uint8_t request[8];
    PutU32(request, code);
    PutU32(request + 4, size);
    return Transfer(fd, request, sizeof request, false);
}

}  // namespace

std::string PrivateRuntimeFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, as it would name a different folder in each working directory.
    std::string folder = tmp && *tmp == '/' ? tmp : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    folder += "/zavrik-" + std::to_string(getuid());
    // The result is not needed: the folder usually exists from an earlier run, and the checks
    // below decide whether it will do.
    mkdir(folder.c_str(), 0700);
    // Anyone may create names in /tmp: use the folder only when it is a real folder of
    // ours that nobody else can enter.
    struct stat info {};
    // lstat does not follow a symbolic link, so a link fails the folder test even when it points
    // to a folder. Any group or other permission bit refuses it: 0750 & 0077 leaves 0050.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
        (info.st_mode & 0077) != 0) {
        return {};
    }
    return folder;
}

std::string InstanceSocketPath(const std::string& home) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string folder;
    if (runtime && *runtime) {
        // A runtime folder that is missing (a session without one, a stale variable) must
        // not keep the program from starting.
        struct stat info {};
        folder =
            stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) ? runtime : PrivateRuntimeFolder();
    }
    if (folder.empty()) {
        folder = CanonicalHome(home);
    }
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    char name[64];
    // The hash gives a name of fixed length, 28 characters, however long the home path is, which
    // helps to keep the whole path within the socket address limit.
    std::snprintf(name, sizeof name, "zavrik-%016llx.sock",
                  static_cast<unsigned long long>(Fnv1a64(CanonicalHome(home))));
    return folder + name;
}

InstanceServer::~InstanceServer() {
    // The order matters. The thread must be gone before its listening socket closes, and the
    // socket file must be removed while the lock is still held; released earlier, the lock could
    // go to a new instance whose fresh socket file would then be deleted here. A process that
    // never listened leaves the file alone, as it belongs to another.
    Stop();
    if (listenFd_ >= 0) {
        close(listenFd_);
        unlink(socketPath_.c_str());
    }
    if (lockFd_ >= 0) {
        close(lockFd_);
    }
}

InstanceServer::Claim InstanceServer::ClaimHome(const std::string& home, std::string& error) {
    socketPath_ = InstanceSocketPath(home);
    const std::string lockPath = socketPath_ + ".lock";
    lockFd_ = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd_ < 0) {
        error = "cannot open " + lockPath + ": " + std::strerror(errno);
        return Claim::Failed;
    }
    // The kernel drops this lock when its holder exits, even by a crash, so the lock file itself
    // may stay on disk and its mere presence means nothing.
    if (flock(lockFd_, LOCK_EX | LOCK_NB) != 0) {
        close(lockFd_);
        lockFd_ = -1;
        // The other instance may still be starting: give its socket a moment to appear.
        for (int attempt = 0; attempt < 50; ++attempt) {
            int fd = ConnectTo(socketPath_);
            if (fd >= 0) {
                SendRequest(fd, kCodeActivate, 0);
                close(fd);
                return Claim::Secondary;
            }
            // Fifty tries 20 ms apart make about one second. After that the answer is still
            // Secondary, because the held lock already proves that another instance exists.
            usleep(20000);
        }
        return Claim::Secondary;
    }
    // We hold the lock, so any socket file left behind is stale.
    unlink(socketPath_.c_str());
    sockaddr_un address;
    if (!FillAddress(socketPath_, address)) {
        error = "socket path too long: " + socketPath_;
        return Claim::Failed;
    }
    listenFd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // bind creates the socket file under the umask, so the tight mask keeps other users out from
    // the first moment, before the chmod below. The umask belongs to the whole process and is put
    // back at once.
    mode_t old = umask(0077);
    int bound =
        listenFd_ < 0 ? -1 : bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old);
    if (bound != 0 || listen(listenFd_, 8) != 0) {
        error = "cannot listen on " + socketPath_ + ": " + std::strerror(errno);
        if (listenFd_ >= 0) {
            close(listenFd_);
            listenFd_ = -1;
        }
        return Claim::Failed;
    }
    chmod(socketPath_.c_str(), 0600);
    return Claim::Primary;
}

void InstanceServer::Start(std::function<SnapshotBytes()> snapshot,
                           std::function<void()> activate) {
    // Does nothing unless ClaimHome has left a listening socket, or when the server is already
    // running, which an open wakeFd_ marks.
    if (listenFd_ < 0 || wakeFd_ >= 0) {
        return;
    }
    // Both callbacks are stored before the thread starts, so Serve can read them without a lock.
    snapshot_ = std::move(snapshot);
    activate_ = std::move(activate);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread_.Start([this] { Serve(); });
}

void InstanceServer::Stop() {
    if (wakeFd_ < 0) {
        return;
    }
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(wakeFd_, &one, sizeof one);
    // The join waits for a request in progress, callback included; wakeFd_ is closed only
    // afterwards because Serve polls it.
    thread_.Join();
    close(wakeFd_);
    wakeFd_ = -1;
}

void InstanceServer::Serve() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        int ready = poll(fds, 2, -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        // Checked before the listening socket, so a stop wins over clients still waiting to be
        // accepted.
        if (fds[1].revents) {
            return;
        }
        if (fds[0].revents & POLLIN) {
            int client = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                Answer(client);
                close(client);
            }
        }
    }
}

void InstanceServer::Answer(int client) {
    uint8_t request[8];
    if (!Transfer(client, request, sizeof request, true)) {
        return;
    }
    const uint32_t code = GetU32(request);
    const uint32_t size = GetU32(request + 4);
    // The size must match as well as the code, so a client built for another snapshot size gets a
    // closed connection instead of bytes it would misread.
    if (code == kCodeStatus && size == StatusSnapshot::kSize) {
        SnapshotBytes reply = snapshot_ ? snapshot_() : SnapshotBytes{};
        Transfer(client, reply.data(), reply.size(), false);
    } else if (code == kCodeActivate && size == 0) {
        // Nothing is sent back for this code; the sender in ClaimHome closes without reading.
        if (activate_) {
            activate_();
        }
    }
}

bool QueryInstanceStatus(const std::string& home, StatusSnapshot& snapshot, std::string& error) {
    const std::string path = InstanceSocketPath(home);
    int fd = ConnectTo(path);
    if (fd < 0) {
        error = "no running instance for " + home;
        return false;
    }
    SnapshotBytes reply;
    // The request must go out before the wait for the reply. A connection closed early, a timeout
    // or a short reply all end as the same failure.
    bool ok = SendRequest(fd, kCodeStatus, StatusSnapshot::kSize) &&
              Transfer(fd, reply.data(), reply.size(), true);
    close(fd);
    if (!ok) {
        error = "the instance did not answer";
        return false;
    }
    snapshot = *StatusSnapshot::Parse(reply);
    return true;
}

}  // namespace zavrik::platform
