#pragma once
// Reads the system's font configuration (fontconfig's XML files and font caches, the larger
// part of what the first line of text costs) on a worker, while the rest of the window's
// start-up runs on the user-interface thread. Wait before Qt's font database is first used,
// so that the two do not initialise fontconfig side by side.

#include "core/WorkerThread.h"

namespace zavrik::platform {

class FontConfigWarmUp {
public:
    FontConfigWarmUp();
    ~FontConfigWarmUp();
    FontConfigWarmUp(const FontConfigWarmUp&) = delete;
    FontConfigWarmUp& operator=(const FontConfigWarmUp&) = delete;

    // Returns once the configuration is read (at once when it already was, or no worker
    // could be started: Qt then reads it itself).
    void Wait();

private:
    FunctionWorker worker_;
};

}  // namespace zavrik::platform
