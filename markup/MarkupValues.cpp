/*
 * Turns text into colours and integers by consuming the valid characters at its start and ignoring
 * what follows. The two Read functions can report how much they consumed, so a caller can tell
 * where the value ended; the Parse functions wrap them and return just the value. Without usable
 * digits the Parse functions give black or 0.
 */
#include "markup/MarkupValues.h"

#include <algorithm>
#include <limits>

namespace zavrik {

namespace {

int HexValue(char16_t c) {
    // The range is checked before narrowing: U+0130 cut to eight bits would become 0x30 and read
    // as the digit 0.
    return c < 0x80 ? HexDigitValue(static_cast<char>(c)) : -1;
}

uint8_t Doubled(int digit) {
    // Multiplying by 17 repeats the digit: 0xA becomes 170, which is 0xAA.
    return static_cast<uint8_t>(digit * 17);
}

}  // namespace

size_t ReadMarkupColorDigits(WStringView digits, platform::Color& color) {
    int d[6] = {};
    size_t n = 0;
    while (n < 6 && n < digits.size()) {
        const int value = HexValue(digits[n]);
        if (value < 0) {
            break;
        }
        d[n++] = value;
    }
    switch (n) {
        case 0:
            color = 0;
            break;
        case 1:
            color = platform::Rgb(Doubled(d[0]), Doubled(d[0]), Doubled(d[0]));
            break;
        case 2: {
            const auto grey = static_cast<uint8_t>(d[0] * 16 + d[1]);
            color = platform::Rgb(grey, grey, grey);
            break;
        }
        case 3:
            color = platform::Rgb(Doubled(d[0]), Doubled(d[1]), Doubled(d[2]));
            break;
        // Here n is 4 to 6. The digits 12345 give red 0x12, green 0x34 and blue 5, not 0x55.
        default: {
            // The last group may be short: one digit counts as its own value, none as 0.
            const auto blue = static_cast<uint8_t>(n == 6 ? d[4] * 16 + d[5] : n == 5 ? d[4] : 0);
            color = platform::Rgb(static_cast<uint8_t>(d[0] * 16 + d[1]),
                                  static_cast<uint8_t>(d[2] * 16 + d[3]), blue);
            break;
        }
    }
    return n;
}

platform::Color ParseMarkupColor(WStringView value) {
    platform::Color color = 0;
    if (!value.empty() && value.front() == u'#') {
        ReadMarkupColorDigits(value.substr(1), color);
    }
    return color;
}

bool ReadMarkupInteger(WStringView text, int32_t& value, size_t* used) {
    size_t i = 0;
    const bool negative = !text.empty() && text.front() == u'-';
    if (negative) {
        ++i;
    }
    const size_t first = i;
    int64_t magnitude = 0;
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        // Clamping at each digit keeps the 64-bit product small however long the number is. The
        // clamp comes before the sign, so the lowest result is -2147483647.
        magnitude = std::min(magnitude * 10 + (text[i] - u'0'), kMax);
        ++i;
    }
    // A lone "-" ends up here too, and its sign isn't counted as consumed.
    if (i == first) {
        value = 0;
        if (used) {
            *used = 0;
        }
        return false;
    }
    value = static_cast<int32_t>(negative ? -magnitude : magnitude);
    if (used) {
        *used = i;
    }
    return true;
}

int32_t ParseMarkupInteger(WStringView value) {
    int32_t result = 0;
    ReadMarkupInteger(value, result);
    return result;
}

}  // namespace zavrik
