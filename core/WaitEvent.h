#pragma once
// An auto-reset event: Set leaves it signalled until one Wait consumes the signal.
// Any thread may Set, Wait or Poke; the internal mutex guards the signalled state.
// Under a clock that skips waits (tests), a wait that would block instead moves the clock
// on by its bound and returns as timed out, so timed loops run without sleeping.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace zavrik {

enum class WakeReason { Event, Stop, Timeout };

class WaitEvent {
public:
    WaitEvent() = default;
    WaitEvent(const WaitEvent&) = delete;
    WaitEvent& operator=(const WaitEvent&) = delete;

    void Set();
    // True when signalled within ms (the signal is consumed); 0 ms only looks.
    bool Wait(uint32_t ms);
    // Waits for the signal or for stop to become true; whoever sets stop calls Poke
    // afterwards. Stop wins when both hold, and then the signal is left for later.
    WakeReason WaitOr(const std::atomic<bool>& stop, uint32_t ms);
    // Wakes the waiters so that they look at their stop flags again.
    void Poke();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool signalled_ = false;
};

}  // namespace zavrik
