#pragma once
// The encodings of the log-in exchanges: Base64 for SASL payloads and the form encoding
// of the token request. Pure functions, thread-safe.

#include <string_view>

#include "core/Text.h"

namespace zavrik {

// Standard Base64 with "=" padding. With lineBreaks, CR LF follows every 76 output
// characters (also at the very end when the output fills its last line exactly).
AString Base64Encode(std::string_view data, bool lineBreaks);
// Characters outside the Base64 alphabet (line breaks, blanks, padding) are skipped;
// trailing bits that make no whole byte are dropped.
AString Base64Decode(std::string_view text);

// Blank -> "+"; controls, bytes of 0x80 and more and "=&+%?@:/" -> "%xx" (lower case).
AString FormEncode(std::string_view text);

}  // namespace zavrik
