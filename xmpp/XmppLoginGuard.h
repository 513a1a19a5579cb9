#pragma once
// Ends a log-in that the server stopped answering. The keep-alive check only watches an
// online account, so without this a server that goes quiet mid-login (or never answers
// the stream header) would hold the connection thread for ever.
// Threads: Start, Heard and Stop on the connection thread (Heard from the stream
// reader); the callback runs on the guard's own thread. mutex_ guards the wait's state.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

#include "core/WorkerThread.h"

namespace zavrik {

class XmppLoginGuard final : public WorkerThread {
public:
    static constexpr std::chrono::milliseconds kQuietLimit{30000};

    // `onSilence` runs once when `limit` passes without Heard; it must make the blocked
    // read return (close the connection).
    explicit XmppLoginGuard(std::function<void()> onSilence,
                            std::chrono::milliseconds limit = kQuietLimit);
    ~XmppLoginGuard() override;

    void Arm();
    // Something came from the server: the wait begins anew.
    void Heard();
    // The log-in is over (online, or the run ended); waits for the guard's thread.
    void Stop();
    bool Fired() const { return fired_.load(); }

private:
    void Body() override;

    std::function<void()> onSilence_;
    const std::chrono::milliseconds limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::chrono::steady_clock::time_point last_;
    bool stopped_ = false;
    std::atomic<bool> armed_{false};
    std::atomic<bool> fired_{false};
};

}  // namespace zavrik
