#pragma once
// One running instance per home folder, and the status query other programs use.
// The instance holds an exclusive lock on "<socket>.lock" for its lifetime and listens on a
// Unix domain socket (mode 0600) in the folder InstanceSocketPath picks, named from a
// hash of the home path. A request is u32 code and u32 size, little-endian: code 1 with
// size 24 is answered with the 24-byte status snapshot, code 2 with size 0 asks the instance
// to come to the front; anything else is answered by closing the connection.
// The server runs on its own thread; Start and Stop are called from the owning thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/StatusSnapshot.h"
#include "core/WorkerThread.h"

namespace zavrik::platform {

using SnapshotBytes = std::array<uint8_t, StatusSnapshot::kSize>;

// The socket's folder is $XDG_RUNTIME_DIR; when that is set but is no folder, the private
// folder below; when it is unset, or the private folder cannot be had safely, the home.
std::string InstanceSocketPath(const std::string& home);
// "$TMPDIR/zavrik-UID" (default /tmp), created with mode 0700; empty when it exists but is
// not a folder of this user's that only this user can enter.
std::string PrivateRuntimeFolder();

class InstanceServer {
public:
    enum class Claim { Primary, Secondary, Failed };

    InstanceServer() = default;
    ~InstanceServer();
    InstanceServer(const InstanceServer&) = delete;
    InstanceServer& operator=(const InstanceServer&) = delete;

    // Primary: this process is the instance and listens. Secondary: another instance holds
    // the home; it has been asked to come to the front. Failed: `error` says why.
    Claim ClaimHome(const std::string& home, std::string& error);

    // Serves requests until Stop. Both callbacks run on the server thread.
    void Start(std::function<SnapshotBytes()> snapshot, std::function<void()> activate);
    void Stop();

private:
    void Serve();
    void Answer(int client);

    int lockFd_ = -1;
    int listenFd_ = -1;
    int wakeFd_ = -1;
    std::string socketPath_;
    FunctionWorker thread_;
    std::function<SnapshotBytes()> snapshot_;
    std::function<void()> activate_;
};

// Asks the instance of `home` for its snapshot. False with `error` set when none answers.
bool QueryInstanceStatus(const std::string& home, StatusSnapshot& snapshot, std::string& error);

}  // namespace zavrik::platform
