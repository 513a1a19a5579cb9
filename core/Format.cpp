/*
 * Formats text from a printf-like string and a typed argument list. FormatImpl copies literal
 * runs, parses each conversion's width and precision, and passes the next argument to
 * AppendConversion, which picks the output by the argument's real kind as well as the letter.
 * Missing or mismatched arguments insert nothing, so a wrong format can't misread memory as C
 * varargs can. Both FormatList overloads share these templates and differ in character type.
 */
#include "core/Format.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zavrik {

namespace {

// A hostile format must not make us allocate without bound.
constexpr size_t kMaxWidth = 64;
// Bounds the scale in AppendFixed to 10^9; a scale of 10^20 would no longer fit 64 bits.
constexpr int kMaxPrecision = 9;

bool IsLetter(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Length modifiers carry no meaning for a typed argument list; skipping them keeps
// "%ld" and "%lu" working.
bool IsLengthModifier(uint32_t c) {
    return c == 'l' || c == 'h' || c == 'z' || c == 'j' || c == 't' || c == 'L' || c == 'q';
}

// Converting an out-of-range double to an integer is undefined in C++, so NaN becomes 0 and large
// values are clamped first. 2^63 itself doesn't fit, hence >=, while -2^63 does, hence the strict
// <. In range, -3.9 gives -3.
int64_t TruncateToSigned(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (value >= kLimit) {
        return std::numeric_limits<int64_t>::max();
    }
    if (value < -kLimit) {
        return std::numeric_limits<int64_t>::min();
    }
    return static_cast<int64_t>(value);
}

// The program's numbers are 32-bit; a negative one printed unsigned or in hex shows its
// 32-bit form, as it always did.
uint64_t AsUnsignedBits(int64_t value) {
    // -1 becomes 4294967295, or ffffffff in hex; values below the 32-bit range keep their 64-bit
    // form.
    if (value < 0 && value >= std::numeric_limits<int32_t>::min()) {
        return static_cast<uint32_t>(value);
    }
    return static_cast<uint64_t>(value);
}

// Width always pads with zeros and counts the minus sign, which goes before them: -42 with width 5
// gives "-0042". "%5d" and "%05d" therefore print alike. The buffer suffices because a 64-bit
// value has at most 20 decimal digits.
template <typename Char>
void AppendDigits(std::basic_string<Char>& out, uint64_t value, unsigned base, bool negative,
                  size_t width) {
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % base];
        value /= base;
    } while (value != 0);
    if (negative) {
        out.push_back(Char('-'));
    }
    const size_t used = count + (negative ? 1 : 0);
    if (width > used) {
        out.append(width - used, Char('0'));
    }
    while (count > 0) {
        out.push_back(static_cast<Char>(digits[--count]));
    }
}

template <typename Char>
void AppendSigned(std::basic_string<Char>& out, int64_t value, size_t width) {
    const bool negative = value < 0;
    // Negating in unsigned arithmetic also works for the smallest int64_t, whose positive
    // counterpart has no signed form.
    const uint64_t magnitude =
        negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    AppendDigits(out, magnitude, 10, negative, width);
}

// Integer part, a point and `precision` digits of the fraction, all truncated.
template <typename Char>
void AppendFixed(std::basic_string<Char>& out, double value, int precision, size_t width) {
    if (std::isnan(value)) {
        value = 0;
    }
    // Negative zero prints without a minus, but a small negative value keeps it: -0.04 with one
    // digit gives "-0.0".
    const bool negative = std::signbit(value) && value != 0;
    const double magnitude = std::fabs(value);
    uint64_t scale = 1;
    for (int i = 0; i < precision; ++i) {
        scale *= 10;
    }
    constexpr double kLimit = 18446744073709551615.0;
    uint64_t whole;
    uint64_t fraction = 0;
    // The limit rounds to 2^64 as a double. Values from there up, infinity included, can't be
    // cast, so they show the largest uint64_t with a zero fraction.
    if (magnitude >= kLimit) {
        whole = std::numeric_limits<uint64_t>::max();
    } else {
        whole = static_cast<uint64_t>(magnitude);
        // A hair above the exact value, so that 0.3 (stored as 0.2999...) shows ".3".
        const double rest = (magnitude - static_cast<double>(whole)) * static_cast<double>(scale);
        fraction = static_cast<uint64_t>(rest * (1 + 1e-12) + 1e-9);
        // The nudge may reach the next whole number; capping the fraction avoids a carry, so
        // 2.99999999999 with one digit shows "2.9".
        if (fraction >= scale) {
            fraction = scale - 1;
        }
    }
    // Width covers only the sign and integer part, so 3.14 under "%5.1f" gives "00003.1".
    AppendDigits(out, whole, 10, negative, width);
    if (precision > 0) {
        out.push_back(Char('.'));
        // Using the precision as width restores leading zeros: 2.05 with two digits has fraction
        // 5, written "05".
        AppendDigits(out, fraction, 10, false, static_cast<size_t>(precision));
    }
}

// Converts only when the argument's encoding differs from the output's. Any kind but Narrow is
// read as wide, so the caller must first check that the argument is text, as AppendConversion
// does.
void AppendText(AString& out, const FormatArg& arg) {
    if (arg.kind() == FormatArg::Kind::Narrow) {
        out.append(arg.asNarrow());
    } else {
        out.append(WideToUtf8(arg.asWide()));
    }
}

void AppendText(WString& out, const FormatArg& arg) {
    if (arg.kind() == FormatArg::Kind::Wide) {
        out.append(arg.asWide());
    } else {
        out.append(Utf8ToWide(arg.asNarrow()));
    }
}

template <typename Char>
void AppendConversion(std::basic_string<Char>& out, uint32_t letter, const FormatArg* arg,
                      size_t width, int precision) {
    if (arg == nullptr) {
        return;
    }
    using Kind = FormatArg::Kind;
    const Kind kind = arg->kind();
    const bool isText = kind == Kind::Narrow || kind == Kind::Wide;
    switch (letter) {
        case 's':
            if (isText) {
                AppendText(out, *arg);
            }
            break;
        case 'd':
        case 'i':
            if (kind == Kind::Signed) {
                AppendSigned(out, arg->asSigned(), width);
            } else if (kind == Kind::Unsigned) {
                // An unsigned argument keeps its full value under 'd' and is never shown as
                // negative.
                AppendDigits(out, arg->asUnsigned(), 10, false, width);
            } else if (kind == Kind::Double) {
                AppendSigned(out, TruncateToSigned(arg->asDouble()), width);
            }
            break;
        case 'u':
        case 'x': {
            const unsigned base = letter == 'x' ? 16 : 10;
            if (kind == Kind::Signed) {
                AppendDigits(out, AsUnsignedBits(arg->asSigned()), base, false, width);
            } else if (kind == Kind::Unsigned) {
                AppendDigits(out, arg->asUnsigned(), base, false, width);
            } else if (kind == Kind::Double) {
                // Truncates before taking the bits, so -1.5 under 'u' becomes -1 and prints
                // 4294967295.
                AppendDigits(out, AsUnsignedBits(TruncateToSigned(arg->asDouble())), base, false,
                             width);
            }
            break;
        }
        case 'f': {
            // Without a precision one digit is shown, not C's six: 3.14159 gives "3.1". An
            // explicit "%.0f" drops the point as well.
            const int digits = precision < 0 ? 1 : precision;
            if (kind == Kind::Double) {
                AppendFixed(out, arg->asDouble(), digits, width);
            } else if (kind == Kind::Signed) {
                AppendFixed(out, static_cast<double>(arg->asSigned()), digits, width);
            } else if (kind == Kind::Unsigned) {
                AppendFixed(out, static_cast<double>(arg->asUnsigned()), digits, width);
            }
            break;
        }
        default:
            break;
    }
}

template <typename Char>
std::basic_string<Char> FormatImpl(std::basic_string_view<Char> format,
                                   std::span<const FormatArg> args) {
    std::basic_string<Char> out;
    out.reserve(format.size() + 16);
    size_t next = 0;  // the next argument to take
    size_t i = 0;
    while (i < format.size()) {
        const Char c = format[i];
        if (c != Char('%')) {
            // Copy the literal run up to the next conversion in one piece.
            const size_t stop = format.find(Char('%'), i);
            const size_t end = stop == std::basic_string_view<Char>::npos ? format.size() : stop;
            out.append(format.substr(i, end - i));
            i = end;
            continue;
        }
        ++i;
        if (i < format.size() && format[i] == Char('%')) {
            out.push_back(Char('%'));
            ++i;
            continue;
        }
        // Everything up to the conversion letter: digits before a point are the width,
        // digits after it the precision, the rest is skipped.
        size_t width = 0;
        int precision = -1;
        bool afterPoint = false;
        // Flags, spaces and '*' are skipped, and '*' takes no argument. A lone percent sign in
        // prose can thus start a conversion: in "50% done" the 'd' is taken as the letter, so
        // literal percent signs must be doubled.
        while (i < format.size()) {
            const auto d = static_cast<uint32_t>(format[i]);
            if (IsLetter(d) && !IsLengthModifier(d)) {
                break;
            }
            if (d == '.') {
                afterPoint = true;
                precision = 0;
            } else if (d >= '0' && d <= '9') {
                if (afterPoint) {
                    precision = std::min(precision * 10 + static_cast<int>(d - '0'), kMaxPrecision);
                } else {
                    // Clamping at each digit keeps a long number from overflowing: "%999d" goes 9,
                    // 64, 64.
                    width = std::min(width * 10 + (d - '0'), kMaxWidth);
                }
            }
            ++i;
        }
        if (i == format.size()) {
            break;  // a conversion cut off by the end of the format
        }
        const auto letter = static_cast<uint32_t>(format[i]);
        ++i;
        switch (letter) {
            case 's':
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'f': {
                const FormatArg* arg = next < args.size() ? &args[next] : nullptr;
                // Advances even if the argument's kind doesn't suit the letter, so later
                // conversions stay matched with their own arguments.
                ++next;
                AppendConversion(out, letter, arg, width, precision);
                break;
            }
            default:
                break;  // an unknown conversion inserts nothing and takes no argument
        }
    }
    return out;
}

}  // namespace

AString FormatList(std::string_view format, std::span<const FormatArg> args) {
    return FormatImpl(format, args);
}

WString FormatList(WStringView format, std::span<const FormatArg> args) {
    return FormatImpl(format, args);
}

}  // namespace zavrik
