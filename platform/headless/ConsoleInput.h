#pragma once
// Reads standard input line by line on its own thread and hands each line (without its
// line end) to a callback; the end of the input is reported once. Stop ends the reader
// even while it waits for input, so the thread is always joined.

#include <functional>
#include <string>

#include "core/WorkerThread.h"

namespace zavrik::platform {

class ConsoleInput {
public:
    // Lines longer than this are cut to it; the rest of such a line is dropped.
    static constexpr size_t kMaxLine = 1 << 20;

    ConsoleInput() = default;
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    void Start(int fd, std::function<void(std::string)> onLine, std::function<void()> onEnd);
    void Stop();

private:
    void Read(int fd);

    int wakeFd_ = -1;
    FunctionWorker thread_;
    std::function<void(std::string)> onLine_;
    std::function<void()> onEnd_;
};

}  // namespace zavrik::platform
