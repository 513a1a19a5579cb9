/*
 * Converts text between 8-bit and UTF-16 form, and offers small parsing, trimming, lower-casing
 * and hashing helpers. Decoding starts with a scan for the first byte of 0x80 or more; that offset
 * is handed on, so neither the validity check nor the decoder examines the ASCII prefix again.
 * Text that fails the check is read through the Windows-1251 table, whose sorted twin serves the
 * opposite direction. The narrow and wide overloads share templates. Nothing here changes shared
 * state: the tables are constants and results are returned by value.
 */
#include "core/Text.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <utility>

namespace zavrik {

namespace {

// Windows-1251 bytes 0x80..0xFF. 0x98 is unassigned; it maps to U+0098 so that decoding
// never fails and the byte survives a round trip.
constexpr std::array<char16_t, 128> kCp1251High = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

struct AnsiEntry {
    char16_t wide;
    unsigned char byte;
};

// The same table sorted by code unit, for the reverse look-up.
constexpr std::array<AnsiEntry, 128> MakeReverseTable() {
    // Sorting by wide is what makes the binary search in WideToAnsiByte valid. Each entry keeps
    // its byte, because the position no longer tells it after the sort.
    std::array<AnsiEntry, 128> table{};
    for (size_t i = 0; i < table.size(); ++i) {
        table[i] = {kCp1251High[i], static_cast<unsigned char>(0x80 + i)};
    }
    std::sort(table.begin(), table.end(),
              [](const AnsiEntry& a, const AnsiEntry& b) { return a.wide < b.wide; });
    return table;
}

// Built at compile time, so it is ready before any static initialiser could need it.
constexpr std::array<AnsiEntry, 128> kCp1251Reverse = MakeReverseTable();

// Stands in for sequences that have the right shape but name no character the decoder accepts.
constexpr char16_t kReplacement = 0xFFFD;

// Number of continuation bytes a lead byte announces; -1 for a byte that cannot lead.
inline int ContinuationCount(unsigned char lead) {
    // Each test checks the leading one bits and the zero after them. Plain ASCII, continuation
    // bytes (0x80 to 0xBF), 0xFE and 0xFF fall through to -1, so callers handle ASCII before
    // asking.
    if ((lead & 0xE0) == 0xC0) {
        return 1;
    }
    if ((lead & 0xF0) == 0xE0) {
        return 2;
    }
    if ((lead & 0xF8) == 0xF0) {
        return 3;
    }
    if ((lead & 0xFC) == 0xF8) {
        return 4;
    }
    if ((lead & 0xFE) == 0xFC) {
        return 5;
    }
    return -1;
}

// Offset of the first byte of 0x80 or more; text.size() when there is none. Eight bytes
// at a time, since most texts are plain ASCII.
size_t FirstHighByte(std::string_view text) {
    const char* data = text.data();
    const size_t size = text.size();
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        // memcpy because the text may start at any address; a direct 64-bit read could be
        // misaligned.
        std::memcpy(&word, data + i, sizeof word);
        // The mask picks the top bit of all eight bytes, so byte order does not matter. It only
        // says that a high byte is in this word; the loop below finds which one, and also covers
        // the last bytes that fill no word.
        if (word & 0x8080808080808080ull) {
            break;
        }
    }
    for (; i < size; ++i) {
        if (static_cast<unsigned char>(data[i]) >= 0x80) {
            return i;
        }
    }
    return size;
}

// Starts at i, which must be the start of a character; callers pass the first high byte. Only the
// shape is checked: overlong forms and values above U+10FFFF pass here and are replaced in
// DecodeUtf8.
bool IsValidUtf8From(std::string_view text, size_t i) {
    const size_t size = text.size();
    while (i < size) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            ++i;
            continue;
        }
        const int count = ContinuationCount(byte);
        // Checking the remaining length first keeps the loop below inside the text when a sequence
        // is cut off at the end.
        if (count < 0 || size - i - 1 < static_cast<size_t>(count)) {
            return false;
        }
        const size_t length = static_cast<size_t>(count);
        for (size_t k = 1; k <= length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += 1 + length;
    }
    return true;
}

void WidenAscii(std::string_view text, size_t count, char16_t* out) {
    for (size_t i = 0; i < count; ++i) {
        out[i] = static_cast<unsigned char>(text[i]);
    }
}

// Decodes text already known to be valid in the lenient sense of IsValidUtf8.
WString DecodeUtf8(std::string_view text, size_t asciiPrefix) {
    // Never more code units than bytes: a 4-byte sequence gives two units.
    WString out(text.size(), u'\0');
    char16_t* dst = out.data();
    WidenAscii(text, asciiPrefix, dst);
    // ASCII takes one unit per byte, so source and target advance by the same count.
    dst += asciiPrefix;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + asciiPrefix;
    const auto* end = reinterpret_cast<const unsigned char*>(text.data()) + text.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *dst++ = lead;
            ++p;
            continue;
        }
        const int count = ContinuationCount(lead);
        // The mask keeps the payload bits of the lead: 0x1F for one continuation byte, 0x0F for
        // two, 0x07 for three. Example: D0 96 gives 0x10, then 0x10 << 6 | 0x16 = 0x416. No bounds
        // check is needed, since validation has proved that the continuation bytes exist.
        uint32_t value = lead & (0x3F >> count);
        for (int k = 1; k <= count; ++k) {
            value = (value << 6) | (p[k] & 0x3F);
        }
        p += 1 + count;
        switch (count) {
            case 1:
                *dst++ = value < 0x80 ? kReplacement : static_cast<char16_t>(value);
                break;
            case 2:
                // Lone surrogates written in their 3-byte form come back as the same unit.
                *dst++ = value < 0x800 ? kReplacement : static_cast<char16_t>(value);
                break;
            case 3:
                // Below 0x10000 the four-byte form is overlong; above 0x10FFFF no surrogate pair
                // can express it.
                if (value < 0x10000 || value > 0x10FFFF) {
                    *dst++ = kReplacement;
                } else {
                    // Example: 0x1F600 leaves 0xF600, whose upper ten bits give D83D and lower ten
                    // DE00.
                    value -= 0x10000;
                    *dst++ = static_cast<char16_t>(0xD800 + (value >> 10));
                    *dst++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
                }
                break;
            default:  // 5- and 6-byte forms name no Unicode character
                *dst++ = kReplacement;
                break;
        }
    }
    // The buffer was sized for the worst case; cut it to the units really written.
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
}

inline unsigned char WideToAnsiByte(char16_t c) {
    if (c < 0x80) {
        return static_cast<unsigned char>(c);
    }
    // lower_bound yields the first entry not below c, which may be a different character or the
    // end, hence the equality test.
    const auto* found =
        std::lower_bound(kCp1251Reverse.begin(), kCp1251Reverse.end(), c,
                         [](const AnsiEntry& entry, char16_t wide) { return entry.wide < wide; });
    if (found != kCp1251Reverse.end() && found->wide == c) {
        return found->byte;
    }
    return '?';
}

template <typename Char>
uint32_t ParseDecimalOf(std::basic_string_view<Char> text) {
    constexpr uint32_t kMax = std::numeric_limits<uint32_t>::max();
    uint32_t value = 0;
    for (const Char c : text) {
        if (c < Char('0') || c > Char('9')) {
            break;
        }
        const auto digit = static_cast<uint32_t>(c - Char('0'));
        // Tests before multiplying, so value never wraps. With value 429496729 a next digit 5
        // still fits and gives exactly the maximum, while 6 exceeds it and saturates. The
        // remaining digits are then not read.
        if (value > (kMax - digit) / 10) {
            return kMax;
        }
        value = value * 10 + digit;
    }
    return value;
}

template <typename Char>
inline bool IsBlank(Char c) {
    // Where char is signed, a byte of 0x80 or more turns into a huge unsigned number here, so
    // letters in 8-bit text are not taken for blanks.
    return static_cast<uint32_t>(c) <= 32;
}

template <typename Char>
std::basic_string<Char> TrimRightOf(std::basic_string_view<Char> text) {
    // Text made up wholly of blanks ends with end at 0 and gives an empty string.
    size_t end = text.size();
    while (end > 0 && IsBlank(text[end - 1])) {
        --end;
    }
    return std::basic_string<Char>(text.substr(0, end));
}

template <typename Char>
std::basic_string<Char> TrimLeftOf(std::basic_string_view<Char> text) {
    size_t start = 0;
    while (start < text.size() && IsBlank(text[start])) {
        ++start;
    }
    return std::basic_string<Char>(text.substr(start));
}

}  // namespace

bool IsValidUtf8(std::string_view text) {
    // Pure ASCII or empty text puts the start at the end, so the check passes without a step.
    return IsValidUtf8From(text, FirstHighByte(text));
}

WString Utf8ToWide(std::string_view text) {
    const size_t firstHigh = FirstHighByte(text);
    if (firstHigh == text.size()) {
        return AsciiToWide(text);
    }
    if (IsValidUtf8From(text, firstHigh)) {
        return DecodeUtf8(text, firstHigh);
    }
    // One malformed sequence sends the whole text this way, never just a part. A lone byte C6
    // announces a continuation that is not there, so it is read as Windows-1251 and becomes
    // U+0416.
    return FromAnsi(text);
}

AString WideToUtf8(WStringView text) {
    // Two passes: this one measures, the next writes through a bare pointer. Both must sort units
    // into the same cases, or the second would write past the buffer or leave zero bytes at its
    // end.
    size_t length = 0;
    bool ascii = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            length += 1;
            continue;
        }
        ascii = false;
        if (c < 0x800) {
            length += 2;
        } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            length += 4;
            // The low half is already counted with its pair.
            ++i;
        } else {
            // Lone surrogates land here too, and DecodeUtf8 turns their three bytes back into the
            // same unit.
            length += 3;
        }
    }
    AString out(length, '\0');
    char* dst = out.data();
    if (ascii) {
        for (const char16_t c : text) {
            *dst++ = static_cast<char>(c);
        }
        return out;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (c < 0x80) {
            *dst++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *dst++ = static_cast<char>(0xC0 | (c >> 6));
            *dst++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
            // Undoes the split made in DecodeUtf8: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // 0x1F600, written as F0 9F 98 80.
            const uint32_t value = 0x10000 + ((static_cast<uint32_t>(c) - 0xD800) << 10) +
                                   (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            *dst++ = static_cast<char>(0xF0 | (value >> 18));
            *dst++ = static_cast<char>(0x80 | ((value >> 12) & 0x3F));
            *dst++ = static_cast<char>(0x80 | ((value >> 6) & 0x3F));
            *dst++ = static_cast<char>(0x80 | (value & 0x3F));
            ++i;
        } else {
            *dst++ = static_cast<char>(0xE0 | (c >> 12));
            *dst++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *dst++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

AString ToAnsi(WStringView text) {
    // One byte per code unit, so a surrogate pair comes out as two question marks.
    AString out(text.size(), '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<char>(WideToAnsiByte(text[i]));
    }
    return out;
}

WString FromAnsi(std::string_view text) {
    WString out(text.size(), u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Every byte has an entry, so this cannot fail, which makes it a fit last resort for
        // Utf8ToWide.
        out[i] = byte < 0x80 ? static_cast<char16_t>(byte) : kCp1251High[byte - 0x80];
    }
    return out;
}

WString AsciiToWide(std::string_view text) {
    WString out(text.size(), u'\0');
    // A byte of 0x80 or more would become the unit of the same number, without any decoding.
    WidenAscii(text, text.size(), out.data());
    return out;
}

uint32_t ParseDecimal(std::string_view text) {
    return ParseDecimalOf(text);
}
uint32_t ParseDecimal(WStringView text) {
    return ParseDecimalOf(text);
}

AString TrimRight(std::string_view text) {
    return TrimRightOf(text);
}
AString TrimLeft(std::string_view text) {
    return TrimLeftOf(text);
}
WString TrimRight(WStringView text) {
    return TrimRightOf(text);
}
WString TrimLeft(WStringView text) {
    return TrimLeftOf(text);
}

char16_t ToLowerChar(char16_t c) {
    const auto plus = [c](int offset) { return static_cast<char16_t>(c + offset); };
    // Blocks where a capital and its small letter are neighbours, capital first.
    const auto pairs = [c](char16_t first, char16_t last, bool capitalEven) {
        // Parity tells capital from small letter within a block: with capitalEven, 0x100 matches
        // and 0x101 does not.
        return c >= first && c <= last && ((c % 2 == 0) == capitalEven);
    };
    if (c < 0x80) {
        return c >= u'A' && c <= u'Z' ? plus(0x20) : c;
    }
    // 0xD7 is the multiplication sign and 0x3A2 is unassigned; neither has a small letter.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) ||
        (c >= 0x410 && c <= 0x42F)) {
        return plus(0x20);  // Latin-1, Greek, basic Cyrillic
    }
    if (c >= 0x400 && c <= 0x40F) {
        return plus(0x50);  // Ѐ..Џ (Ё among them)
    }
    if (c == 0x178) {
        return u'\u00FF';
    }
    // Must come before the pair blocks: 0x130 lies in the first one and would become 0x131 there.
    if (c == 0x130) {
        return u'i';  // İ: its neighbour is the dotless ı
    }
    // The blocks break where parity flips or where units have no such neighbour, such as 0x138 and
    // 0x149. Example: 0x139 is odd and a capital, so it becomes 0x13A.
    if (pairs(0x100, 0x137, true) || pairs(0x139, 0x148, false) || pairs(0x14A, 0x177, true) ||
        pairs(0x179, 0x17E, false) || pairs(0x460, 0x481, true) || pairs(0x48A, 0x4BF, true) ||
        pairs(0x4C1, 0x4CE, false) || pairs(0x4D0, 0x52F, true)) {
        return plus(1);
    }
    return c;
}

WString ToLowerText(WStringView text) {
    WString out(text);
    // Each unit maps to exactly one unit, so the length stays the same and surrogate pairs pass
    // through unchanged.
    for (char16_t& c : out) {
        c = ToLowerChar(c);
    }
    return out;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

uint64_t Fnv1a64(std::string_view bytes) {
    uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        // The cast keeps bytes of 0x80 or more from being sign-extended, which would make the hash
        // depend on the platform's char. The product wraps modulo 2^64 by design of the algorithm;
        // empty input returns the starting value.
        hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    return hash;
}

}  // namespace zavrik
