#pragma once
// Turns SIGINT and SIGTERM into a call on a watcher thread, so the program can run its
// normal shutdown sequence. BlockQuitSignals must run before any other thread starts,
// so that every thread inherits the blocked mask and only the watcher receives them.

#include <functional>
#include <memory>

namespace zavrik::platform {

void BlockQuitSignals();

class QuitSignalWatcher {
public:
    explicit QuitSignalWatcher(std::function<void(int signal)> onSignal);
    ~QuitSignalWatcher();
    QuitSignalWatcher(const QuitSignalWatcher&) = delete;
    QuitSignalWatcher& operator=(const QuitSignalWatcher&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zavrik::platform
