#pragma once
// The console's line syntax: fields separated by one blank; in TEXT, "\n" stands for a line
// break and "\\" for a backslash. Pure functions.

#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"

namespace zavrik {

// "\n" becomes CR LF (the program's line break), "\\" a backslash; any other backslash
// stays as it is.
AString UnescapeConsoleText(std::string_view text);
// CR LF, LF and a lone CR become "\n"; a backslash becomes "\\".
AString EscapeConsoleText(std::string_view text);

// Splits off the first `count` blank-separated fields; the rest of the line (possibly
// empty) is the last element. Fewer fields than asked give a shorter vector.
std::vector<std::string_view> SplitConsoleFields(std::string_view line, size_t count);

}  // namespace zavrik
