#pragma once
// Tells when a file of a folder was written by someone (closed after writing) or put in
// place by a rename, as editors and our own atomic saves do. The callback runs on the
// watcher's own thread; Start and Stop are called from the owning thread, and Stop (also
// the destructor) joins the thread, so no callback runs after it returns.

#include <functional>
#include <string>

#include "core/WorkerThread.h"

namespace zavrik::platform {

class FileWatcher {
public:
    FileWatcher() = default;
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // Watches `name` in `folder` (which must exist). False when the system refuses.
    bool Start(const std::string& folder, const std::string& name, std::function<void()> changed);
    void Stop();

private:
    void Run();

    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    std::string name_;
    std::function<void()> changed_;
    FunctionWorker thread_;
    bool started_ = false;
};

}  // namespace zavrik::platform
