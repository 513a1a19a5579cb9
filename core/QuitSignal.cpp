/*
 * Lets threads sleep or wait on an event until quitting is raised. Raise wakes sleepers through
 * the condition variable and event waiters through the list WaitQuitOr keeps.
 */
#include "core/QuitSignal.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "core/Clock.h"

namespace zavrik {

bool QuitSignal::Wait(uint32_t ms) {
    if (ms == 0) {
        std::this_thread::yield();
        return !IsQuitting();
    }
    if (IsQuitting()) {
        return false;
    }
    Clock& clock = GetClock();
    if (clock.SkipsWaits()) {
        clock.Advance(ms);
        return !IsQuitting();
    }
    std::unique_lock lock(mutex_);
    return !raised_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return IsQuitting(); });
}

void QuitSignal::Raise() {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a Wait between its check and its sleep cannot miss the
    // notification.
    quitting_.store(true);
    raised_.notify_all();
    for (WaitEvent* event : waitingEvents_) {
        event->Poke();
    }
}

WakeReason QuitSignal::WaitQuitOr(WaitEvent& event, uint32_t ms) {
    {
        // Check and registration share one lock: Raise either ran before and is seen here, or
        // finds the event listed.
        std::lock_guard lock(mutex_);
        if (IsQuitting()) {
            return WakeReason::Stop;
        }
        waitingEvents_.push_back(&event);
    }
    const WakeReason reason = event.WaitOr(quitting_, ms);
    std::lock_guard lock(mutex_);
    waitingEvents_.erase(std::find(waitingEvents_.begin(), waitingEvents_.end(), &event));
    return reason;
}

QuitSignal& GetQuitSignal() {
    static QuitSignal signal;
    return signal;
}

}  // namespace zavrik
