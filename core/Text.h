#pragma once
// Text in two forms: wide (UTF-16 code units) for everything shown and stored as user
// data, 8-bit (UTF-8 or Windows-1251, as each caller says) on the wire and in files.
// All functions are pure and thread-safe.

#include <cstdint>
#include <string>
#include <string_view>

namespace zavrik {

using WString = std::u16string;
using AString = std::string;
using WStringView = std::u16string_view;

// True when every byte of 0x80 or more belongs to a well-formed lead byte (110xxxxx to
// 1111110x) followed by its 1 to 5 continuation bytes.
bool IsValidUtf8(std::string_view text);

// UTF-8 when the text holds a byte of 0x80 or more and is valid UTF-8, otherwise
// Windows-1251. A 4-byte sequence becomes a surrogate pair; longer ones become U+FFFD.
WString Utf8ToWide(std::string_view text);

// Each code unit on its own, except that a high surrogate followed by a low one becomes
// one 4-byte sequence.
AString WideToUtf8(WStringView text);

// Windows-1251; characters it lacks become '?'.
AString ToAnsi(WStringView text);
WString FromAnsi(std::string_view text);

// Plain ASCII widening, for literals and protocol tokens.
WString AsciiToWide(std::string_view text);

// The value of the leading decimal digits; 0 when the text does not start with a digit.
// Saturates at the type's maximum instead of wrapping.
uint32_t ParseDecimal(std::string_view text);
uint32_t ParseDecimal(WStringView text);

// The value of one hexadecimal digit (either case); -1 for any other character.
int HexDigitValue(char c);

// FNV-1a, 64 bits: a stable hash for names derived from text (never for security).
uint64_t Fnv1a64(std::string_view bytes);

// Remove characters with codes up to 32 from the end / the start.
AString TrimRight(std::string_view text);
AString TrimLeft(std::string_view text);
WString TrimRight(WStringView text);
WString TrimLeft(WStringView text);

// Lower case for comparing names without regard to case: Latin (ASCII, Latin-1 and
// Latin Extended-A), Greek and Cyrillic capitals become small letters; every other code
// unit stays as it is. Locale-independent, so the order of a list never depends on the
// environment.
char16_t ToLowerChar(char16_t c);
WString ToLowerText(WStringView text);

// The two halves of a UTF-16 surrogate pair.
constexpr bool IsHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
constexpr bool IsLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace zavrik
