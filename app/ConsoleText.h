#pragma once
// The console's line syntax: fields separated by one blank; in TEXT (the rest of a line),
// "\n" stands for a line break and "\\" for a backslash. Control characters travel as
// "\xHH" (one escape per byte), and a blank inside a field that is not the last as "\x20",
// so a peer's text can neither drive the terminal nor shift the fields. Input is UTF-8
// only. Pure functions.

#include <string>
#include <string_view>
#include <vector>

#include "core/Text.h"

namespace zavrik {

// "\n" becomes CR LF (the program's line break), "\\" a backslash, "\xHH" (two hex
// digits, either case) that byte; any other backslash stays as it is.
AString UnescapeConsoleText(std::string_view text);
// For TEXT: CR LF, LF and a lone CR become "\n"; a backslash becomes "\\"; any other
// control character (below 0x20, DEL, and U+0080 to U+009F) becomes "\xHH" per byte.
AString EscapeConsoleText(std::string_view text);
// For a field that is not the last: as EscapeConsoleText, and a blank becomes "\x20".
AString EscapeConsoleField(std::string_view text);

// Valid UTF-8 (no overlong forms, surrogates or code points above U+10FFFF) stays as it
// is; each byte that is not part of a valid character becomes U+FFFD and sets `damaged`.
AString RepairUtf8(std::string_view text, bool& damaged);
// A field or TEXT of an input line as wide text: unescaped, then decoded as UTF-8 only
// (bytes an escape made that are not UTF-8 become U+FFFD).
WString ConsoleInputText(std::string_view text);

// Splits off the first `count` blank-separated fields; the rest of the line (possibly
// empty) is the last element. Fewer fields than asked give a shorter vector.
std::vector<std::string_view> SplitConsoleFields(std::string_view line, size_t count);

}  // namespace zavrik
