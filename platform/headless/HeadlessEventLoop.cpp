/*
 * Runs posted tasks, timers and an idle hook one at a time on the thread that calls Run. Each pass
 * looks for a queued task, then a due timer, then the idle hook, and sleeps when it finds none of
 * them. One mutex guards the shared state; Run lets go of it around each callback, so a callback
 * may itself post, start or stop timers, or quit.
 */
#include "platform/headless/HeadlessEventLoop.h"

#include <algorithm>

namespace zavrik::platform {

void HeadlessEventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
    }
    wake_.notify_one();
}

int HeadlessEventLoop::StartTimer(uint32_t periodMs, std::function<void()> onExpiry) {
    std::lock_guard lock(mutex_);
    // A period of 0 would be due on every pass, and the loop would never reach the idle hook or
    // the wait.
    const auto period = std::chrono::milliseconds(std::max<uint32_t>(periodMs, 1));
    const int id = nextTimerId_++;
    timers_.push_back({id, period, std::chrono::steady_clock::now() + period, std::move(onExpiry)});
    wake_.notify_one();
    return id;
}

void HeadlessEventLoop::StopTimer(int id) {
    std::lock_guard lock(mutex_);
    std::erase_if(timers_, [id](const Timer& t) { return t.id == id; });
}

void HeadlessEventLoop::SetIdleHook(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    idle_ = std::move(hook);
}

int HeadlessEventLoop::Run() {
    std::unique_lock lock(mutex_);
    bool ranSinceIdle = true;
    while (!quitting_) {
        if (!queue_.empty()) {
            auto task = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            task();
            lock.lock();
            ranSinceIdle = true;
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        auto due = std::find_if(timers_.begin(), timers_.end(),
                                [now](const Timer& t) { return t.due <= now; });
        if (due != timers_.end()) {
            // Counted from now, so periods missed during a long task are dropped, not caught up.
            due->due = now + due->period;
            // Copied because the callback may stop this timer or start another, which can leave
            // `due` dangling.
            auto onExpiry = due->onExpiry;
            lock.unlock();
            onExpiry();
            lock.lock();
            ranSinceIdle = true;
            continue;
        }
        // The hook runs once when work dries up, then not again until another task or timer has
        // run.
        if (ranSinceIdle && idle_) {
            auto idle = idle_;
            lock.unlock();
            idle();
            lock.lock();
            ranSinceIdle = false;
            continue;
        }
        ranSinceIdle = false;
        if (timers_.empty()) {
            wake_.wait(lock, [this] { return quitting_ || !queue_.empty(); });
        } else {
            auto next =
                std::min_element(timers_.begin(), timers_.end(),
                                 [](const Timer& a, const Timer& b) { return a.due < b.due; });
            wake_.wait_until(lock, next->due, [this] { return quitting_ || !queue_.empty(); });
        }
    }
    return exitCode_;
}

void HeadlessEventLoop::Quit(int code) {
    {
        std::lock_guard lock(mutex_);
        // The first exit code wins.
        if (!quitting_) {
            quitting_ = true;
            exitCode_ = code;
        }
    }
    wake_.notify_all();
}

}  // namespace zavrik::platform
