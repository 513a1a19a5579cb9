#pragma once
// The diagnostic log: "log.txt" in the home folder, one line per call, "[HH:MM:SS] text"
// with CR LF, in UTF-8. Off unless enabled (the writeLog setting). Any thread may
// log; a process-wide lock keeps lines whole and in order. A file that cannot be opened
// loses the line silently.

#include <string_view>

#include "core/Format.h"

namespace zavrik {

void SetLogEnabled(bool enabled);
bool LogEnabled();

// Appends one line (already formatted).
void WriteLogLine(std::string_view text);

template <typename... Args>
void WriteLog(std::string_view format, const Args&... args) {
    if (!LogEnabled()) {
        return;
    }
    WriteLogLine(Format(format, args...));
}

}  // namespace zavrik
