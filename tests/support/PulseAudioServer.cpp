/*
 * Runs a PulseAudio daemon as a child process inside a temporary folder and reports it ready once
 * its native socket accepts a connection. Start writes the folders and the startup script first,
 * because the daemon is pointed at them on its command line, and then polls the same socket path
 * that clients are given. The daemon's log goes into that folder too, so LogText can explain a
 * Start that returned false.
 */
#include "tests/support/PulseAudioServer.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace zavrik::test {
namespace {

constexpr const char* kDaemon = "/usr/bin/pulseaudio";

// Makes a real connection, since a socket file alone does not prove that a server listens. A path
// that leaves no room for its closing zero is refused: cut short, it would name another socket.
bool Accepts(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof(address.sun_path)) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

}  // namespace

bool PulseAudioServer::Installed() {
    return std::filesystem::exists(kDaemon);
}

PulseAudioServer::~PulseAudioServer() {
    // Ends the daemon while folder_, which holds its socket and log, still exists.
    process_.reset();
}

std::string PulseAudioServer::LogText() const {
    return ReadTextFile(folder_.path() + "/pulse.log");
}

bool PulseAudioServer::Start() {
    const std::string& dir = folder_.path();
    std::error_code error;
    std::filesystem::create_directories(dir + "/run", error);
    std::filesystem::create_directories(dir + "/home", error);
    // Replaces the mode instead of adding to it, so that no group or other bits given by the umask
    // remain.
    std::filesystem::permissions(dir + "/run", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, error);
    {
        // The enclosing block closes and so flushes the script before the daemon starts to read
        // it.
        std::ofstream script(dir + "/server.pa");
        script << "load-module module-null-sink sink_name=" << SinkName() << "\n"
               << "load-module module-native-protocol-unix auth-anonymous=1 socket=" << SocketPath()
               << "\n"
               << "set-default-sink " << SinkName() << "\n";
        if (!script) {
            return false;
        }
    }
    // Through env, so that these replace the inherited values instead of following them.
    // As root the daemon only warns (without --system); that is enough for a test.
    process_ = std::make_unique<ChildProcess>(
        "/usr/bin/env",
        std::vector<std::string>{
            "HOME=" + dir + "/home", "XDG_RUNTIME_DIR=" + dir + "/run",
            "XDG_CONFIG_HOME=" + dir + "/home", "XDG_STATE_HOME=" + dir + "/home",
            "PULSE_STATE_PATH=" + dir + "/home", "PULSE_RUNTIME_PATH=" + dir + "/run", kDaemon,
            "-n", "-F", dir + "/server.pa", "--daemonize=no", "--exit-idle-time=-1",
            "--disallow-exit", "--use-pid-file=no", "--realtime=no", "--high-priority=no",
            "--log-target=file:" + dir + "/pulse.log"});
    if (!process_->Started()) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (Accepts(SocketPath())) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace zavrik::test
