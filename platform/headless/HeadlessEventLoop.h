#pragma once
// The console front end's loop (see platform/EventLoop.h). Timers run on real time: the
// loop is the program's outermost driver and is not used by unit tests of timed logic.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/EventLoop.h"

namespace zavrik::platform {

class HeadlessEventLoop : public EventLoop {
public:
    void Post(std::function<void()> task) override;
    int StartTimer(uint32_t periodMs, std::function<void()> onExpiry) override;
    void StopTimer(int id) override;
    void SetIdleHook(std::function<void()> hook) override;
    int Run() override;
    void Quit(int code) override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    struct Timer {
        int id;
        std::chrono::milliseconds period;
        TimePoint due;
        std::function<void()> onExpiry;
    };

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::vector<Timer> timers_;
    std::function<void()> idle_;
    int nextTimerId_ = 1;
    bool quitting_ = false;
    int exitCode_ = 0;
};

}  // namespace zavrik::platform
