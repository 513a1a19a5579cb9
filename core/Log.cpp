#include "core/Log.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "core/Clock.h"
#include "core/DateFormat.h"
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
    // The text is UTF-8 (or ASCII); the file is Windows-1251.
    const AString bytes = ToAnsi(Utf8ToWide(line));
    const std::string path = HomeFolder() + "log.txt";

    std::lock_guard lock(LogMutex());
    std::error_code error;
    const bool existed = std::filesystem::exists(path, error);
    std::FILE* file = std::fopen(path.c_str(), "ab");
    if (file == nullptr) {
        return;
    }
    if (!existed) {
        // Protocol frames in the log can carry private messages.
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
            std::filesystem::perm_options::replace, error);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

}  // namespace zavrik
