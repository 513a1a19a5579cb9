#include "xmpp/XmppLoginGuard.h"

namespace zavrik {

XmppLoginGuard::XmppLoginGuard(std::function<void()> onSilence, std::chrono::milliseconds limit)
    : onSilence_(std::move(onSilence)), limit_(limit) {}

XmppLoginGuard::~XmppLoginGuard() {
    Stop();
}

void XmppLoginGuard::Arm() {
    {
        std::lock_guard lock(mutex_);
        stopped_ = false;
        last_ = std::chrono::steady_clock::now();
    }
    armed_.store(true);
    Start(false);
}

void XmppLoginGuard::Heard() {
    // After the log-in the reader keeps calling: that costs one load.
    if (!armed_.load(std::memory_order_relaxed)) {
        return;
    }
    std::lock_guard lock(mutex_);
    last_ = std::chrono::steady_clock::now();
}

void XmppLoginGuard::Stop() {
    armed_.store(false);
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
    }
    changed_.notify_all();
    Join();
}

void XmppLoginGuard::Body() {
    // Real time on purpose: the server's silence is measured by the wall, not by the
    // program clock that tests may move on.
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        const auto deadline = last_ + limit_;
        if (std::chrono::steady_clock::now() >= deadline) {
            fired_.store(true);
            lock.unlock();
            onSilence_();
            return;
        }
        changed_.wait_until(lock, deadline);
    }
}

}  // namespace zavrik
