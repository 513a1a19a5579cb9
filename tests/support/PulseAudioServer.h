#pragma once
// A private PulseAudio daemon for the sound tests: its own runtime, state and log folder, one
// null sink (whose monitor source records what was played) and a native socket in that
// folder; nothing of the user's session is touched. Owned by one test thread; the destructor
// stops it.

#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {

class PulseAudioServer {
public:
    static bool Installed();

    PulseAudioServer() = default;
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // Starts the daemon and waits until its socket takes connections.
    bool Start();
    // The server string a client connects with ("unix:...").
    std::string Server() const { return "unix:" + SocketPath(); }
    std::string SinkName() const { return "zavrik_test"; }
    std::string MonitorName() const { return SinkName() + ".monitor"; }
    std::string LogText() const;

private:
    std::string SocketPath() const { return folder_.path() + "/run/native"; }

    TempFolder folder_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace zavrik::test
