#pragma once
// Asks the connection manager for a data link before each connection attempt and tells
// the keep-alive check a dead server from a missing network. Check(false) runs on the
// connection thread, Check(true) on the keep-alive thread, Release on the UI thread; every
// field is atomic and `busy` keeps a probe out while another Check runs.

#include <atomic>
#include <cstdint>

namespace zavrik {

class NetworkLink {
public:
    enum CheckResult : int { kNotUsable = 0, kUsable = 1, kTemporarilyUnavailable = 2 };

    // Rounds of 100 ms a Check waits for a link before giving up.
    static constexpr int kMaxRounds = 300;
    static constexpr uint32_t kWaitMs = 100;
    // A link lost more recently than this is taken as a brief gap, not as no network.
    static constexpr uint32_t kLostGraceSeconds = 5;

    NetworkLink() = default;
    ~NetworkLink() { Release(); }
    NetworkLink(const NetworkLink&) = delete;
    NetworkLink& operator=(const NetworkLink&) = delete;

    // Requests a link; returns its handle or 0 (the caller stores it).
    uint32_t Establish();
    // probe false: before a connection attempt (request a link and wait for it);
    // probe true: from the keep-alive check (is the network usable now?).
    int Check(bool probe);
    void Release();

    std::atomic<uint32_t> handle{0};
    std::atomic<uint16_t> busy{0};
    std::atomic<double> lastChange{0.0};
    std::atomic<uint32_t> wanted{0};

private:
    int CheckLocked(bool probe);
    int ProbeFreshLink();
};

}  // namespace zavrik
