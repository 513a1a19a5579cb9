#include "core/Log.h"

#include <atomic>
#include <mutex>

#include "core/Clock.h"
#include "core/DateFormat.h"
#include "core/FileSystem.h"
#include "core/Paths.h"
#include "core/Text.h"

namespace zavrik {

namespace {

std::atomic<bool> gLogEnabled{false};

std::mutex& LogMutex() {
    static std::mutex mutex;
    return mutex;
}

}  // namespace

void SetLogEnabled(bool enabled) {
    gLogEnabled.store(enabled, std::memory_order_relaxed);
}

bool LogEnabled() {
    return gLogEnabled.load(std::memory_order_relaxed);
}

void WriteLogLine(std::string_view text) {
    if (!LogEnabled()) {
        return;
    }
    AString line = FormatDate(std::string_view("[%X] "), NowOle());
    line.append(text);
    line.append("\r\n");
    // The file is UTF-8 like every other file of the program. A text that is not UTF-8
    // (a code page 1251 line from a server) is decoded as the program decodes such lines.
    const AString bytes = WideToUtf8(Utf8ToWide(line));
    const std::string path = HomeFolder() + "log.txt";

    std::lock_guard lock(LogMutex());
    // Owner only: protocol frames in the log can carry private messages. A line that
    // cannot be written is lost.
    static_cast<void>(AppendToFile(path, bytes, 0600));
}

}  // namespace zavrik
