#pragma once
// The signal every worker loop sleeps on: Raise once at shutdown and every bounded wait
// returns at once, now and later. Any thread may wait or raise; the mutex guards the list
// of events being waited on beside the signal, the quitting flag is atomic.
// Under a clock that skips waits (tests) a wait that would block moves the clock on by its
// bound and returns as timed out.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "core/WaitEvent.h"

namespace zavrik {

class QuitSignal {
public:
    QuitSignal() = default;
    QuitSignal(const QuitSignal&) = delete;
    QuitSignal& operator=(const QuitSignal&) = delete;

    // Sleeps up to ms; true only when the whole time passed and the program is not
    // quitting. 0 ms yields the processor once and answers whether it is not quitting.
    bool Wait(uint32_t ms);
    // Wakes every waiter, including those in WaitQuitOr, and makes later waits return
    // false at once.
    void Raise();
    bool IsQuitting() const { return quitting_.load(); }
    // Waits for the quit signal (Stop) or the event (Event), up to ms (Timeout).
    WakeReason WaitQuitOr(WaitEvent& event, uint32_t ms);

    // Re-arms a raised signal so that tests can raise it again.
    void ResetForTests() { quitting_.store(false); }

private:
    std::mutex mutex_;
    std::condition_variable raised_;
    std::atomic<bool> quitting_{false};
    std::vector<WaitEvent*> waitingEvents_;
};

// The process-wide signal.
QuitSignal& GetQuitSignal();

}  // namespace zavrik
