/*
 * Writes text by length, then newline and flush, all under one lock.
 */
#include "app/ConsoleOutput.h"

namespace zavrik {

void ConsoleOutput::Emit(std::string_view line) {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fputc('\n', stream_);
    std::fflush(stream_);
}

}  // namespace zavrik
