#include "core/WaitEvent.h"

#include <chrono>

#include "core/Clock.h"

namespace zavrik {

void WaitEvent::Set() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    // Every waiter re-checks; only the first to take the lock consumes the signal.
    changed_.notify_all();
}

bool WaitEvent::Wait(uint32_t ms) {
    static const std::atomic<bool> never{false};
    return WaitOr(never, ms) == WakeReason::Event;
}

WakeReason WaitEvent::WaitOr(const std::atomic<bool>& stop, uint32_t ms) {
    std::unique_lock lock(mutex_);
    const auto ready = [&] { return signalled_ || stop.load(); };
    if (!ready() && ms != 0) {
        Clock& clock = GetClock();
        if (clock.SkipsWaits()) {
            lock.unlock();
            clock.Advance(ms);
            return WakeReason::Timeout;
        }
        changed_.wait_for(lock, std::chrono::milliseconds(ms), ready);
    }
    if (stop.load()) {
        return WakeReason::Stop;
    }
    if (signalled_) {
        signalled_ = false;
        return WakeReason::Event;
    }
    return WakeReason::Timeout;
}

void WaitEvent::Poke() {
    // Taking the lock orders the caller's stop store before the waiter's next check, so a
    // waiter between its check and its sleep cannot miss this wake-up.
    { std::lock_guard lock(mutex_); }
    changed_.notify_all();
}

}  // namespace zavrik
