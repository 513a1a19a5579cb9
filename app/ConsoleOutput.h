#pragma once
// The console's event lines on standard output: one line each, flushed at once. Any
// thread may emit; the mutex keeps lines whole and in order.

#include <cstdio>
#include <mutex>
#include <string_view>

namespace zavrik {

class ConsoleOutput {
public:
    explicit ConsoleOutput(std::FILE* stream = stdout) : stream_(stream) {}

    // `line` is written as it is, followed by a line end.
    void Emit(std::string_view line);

private:
    std::mutex mutex_;
    std::FILE* stream_;
};

}  // namespace zavrik
