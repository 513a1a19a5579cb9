/*
 * Turns an OLE date into text by splitting it into fields once, then walking the format and
 * replacing each known percent code. The work is done in templates over the character type, so the
 * wide and narrow overloads share the same rules.
 */
#include "core/DateFormat.h"

#include "core/Clock.h"

namespace zavrik {

namespace {

// Uses the magnitude's last two digits, so the output is two characters wide for 7 ("07") as well
// as 123 ("23").
template <typename Char>
void AppendTwoDigits(std::basic_string<Char>& out, int value) {
    if (value < 0) {
        value = -value;
    }
    value %= 100;
    out.push_back(static_cast<Char>('0' + value / 10));
    out.push_back(static_cast<Char>('0' + value % 10));
}

// Pads to at least four digits but doesn't cut longer years: 987 gives "0987", 12024 gives "12024"
// and -44 gives "-0044", the sign not counting towards the four.
template <typename Char>
void AppendYear(std::basic_string<Char>& out, int year) {
    if (year < 0) {
        out.push_back(Char('-'));
        year = -year;
    }
    char digits[12];
    int count = 0;
    // Digits come out lowest first and are read back in reverse below; do-while makes year 0 yield
    // one digit before padding.
    do {
        digits[count++] = static_cast<char>('0' + year % 10);
        year /= 10;
    } while (year != 0);
    for (int pad = count; pad < 4; ++pad) {
        out.push_back(Char('0'));
    }
    while (count > 0) {
        out.push_back(static_cast<Char>(digits[--count]));
    }
}

template <typename Char>
void AppendTriple(std::basic_string<Char>& out, int a, int b, int c, Char separator) {
    AppendTwoDigits(out, a);
    out.push_back(separator);
    AppendTwoDigits(out, b);
    out.push_back(separator);
    AppendTwoDigits(out, c);
}

template <typename Char>
std::basic_string<Char> FormatDateImpl(std::basic_string_view<Char> format, double ole) {
    const DateTimeFields f = OleToFields(ole);
    std::basic_string<Char> out;
    out.reserve(format.size() + 16);
    for (size_t i = 0; i < format.size(); ++i) {
        const Char c = format[i];
        // A percent sign at the very end has no letter after it and is copied as it stands, which
        // also keeps the ++i below within the format.
        if (c != Char('%') || i + 1 == format.size()) {
            out.push_back(c);
            continue;
        }
        const Char letter = format[++i];
        switch (static_cast<uint32_t>(letter)) {
            case 'd':
                AppendTwoDigits(out, f.day);
                break;
            case 'm':
                AppendTwoDigits(out, f.month);
                break;
            case 'Y':
                AppendYear(out, f.year);
                break;
            case 'H':
                AppendTwoDigits(out, f.hour);
                break;
            case 'M':
                AppendTwoDigits(out, f.minute);
                break;
            case 'S':
                AppendTwoDigits(out, f.second);
                break;
            case 'X':
                AppendTriple(out, f.hour, f.minute, f.second, Char(':'));
                break;
            case 'x':
                AppendTriple(out, f.day, f.month, f.year % 100, Char('.'));
                break;
            case '%':
                out.push_back(Char('%'));
                break;
            // An unknown code keeps both characters, so "%q" stays "%q" in the output.
            default:
                out.push_back(c);
                out.push_back(letter);
                break;
        }
    }
    return out;
}

}  // namespace

WString FormatDate(WStringView format, double ole) {
    return FormatDateImpl(format, ole);
}

AString FormatDate(std::string_view format, double ole) {
    return FormatDateImpl(format, ole);
}

}  // namespace zavrik
