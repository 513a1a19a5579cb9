#include "core/RwLock.h"

#include <chrono>

namespace zavrik {

namespace {

template <typename Ready>
bool WaitFor(std::condition_variable& changed, std::unique_lock<std::mutex>& lock, uint32_t boundMs,
             Ready ready) {
    if (boundMs == RwLock::kNoBound) {
        changed.wait(lock, ready);
        return true;
    }
    return changed.wait_for(lock, std::chrono::milliseconds(boundMs), ready);
}

}  // namespace

// Readers come in whenever no writer holds the lock, as if the first reader held the room
// for the whole group: a thread already reading may read again.
bool RwLock::ReadLock(uint32_t boundMs) {
    std::unique_lock lock(mutex_);
    if (!WaitFor(changed_, lock, boundMs, [this] { return !writer_; })) {
        return false;
    }
    ++readers_;
    return true;
}

void RwLock::ReadUnlock() {
    std::unique_lock lock(mutex_);
    if (readers_ > 0 && --readers_ == 0) {
        lock.unlock();
        changed_.notify_all();
    }
}

bool RwLock::WriteLock(uint32_t boundMs) {
    std::unique_lock lock(mutex_);
    if (!WaitFor(changed_, lock, boundMs, [this] { return !writer_ && readers_ == 0; })) {
        return false;
    }
    writer_ = true;
    return true;
}

void RwLock::WriteUnlock() {
    {
        std::lock_guard lock(mutex_);
        writer_ = false;
    }
    changed_.notify_all();
}

}  // namespace zavrik
