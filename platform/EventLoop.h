#pragma once
// The user-interface thread's loop: functions posted from any thread run on the thread
// that called Run, in posting order; repeating timers; an idle hook that runs each time the
// queue becomes empty. Post, Quit and the timer calls are thread-safe.

#include <cstdint>
#include <functional>

namespace zavrik::platform {

class EventLoop {
public:
    virtual ~EventLoop() = default;
    virtual void Post(std::function<void()> task) = 0;
    // Returns a timer id (never 0).
    virtual int StartTimer(uint32_t periodMs, std::function<void()> onExpiry) = 0;
    virtual void StopTimer(int id) = 0;
    virtual void SetIdleHook(std::function<void()> hook) = 0;
    // Runs until Quit; returns the code given to Quit.
    virtual int Run() = 0;
    virtual void Quit(int code) = 0;
};

}  // namespace zavrik::platform
