#pragma once
// The printf-like formatters for protocol texts and log lines (8-bit) and for everything
// shown (wide). Arguments travel as a type-safe list; a conversion that finds no argument,
// or one of the wrong kind, inserts nothing rather than reading past the list.
//
// Conversions: "%%", "%s", "%d"/"%i", "%u", "%x", "%.1f" (truncated), a width between "%"
// and the letter pads numbers with zeros ("%2d" of 5 is "05"); anything else between "%"
// and a letter is skipped.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "core/Text.h"

namespace zavrik {

class FormatArg {
public:
    enum class Kind : uint8_t { Signed, Unsigned, Double, Narrow, Wide };

    FormatArg(int v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(long v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(long long v) : kind_(Kind::Signed), i_(v) {}
    FormatArg(unsigned v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(unsigned long v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
    FormatArg(double v) : kind_(Kind::Double), d_(v) {}
    FormatArg(const char* v) : kind_(Kind::Narrow), narrow_(v ? v : "") {}
    FormatArg(std::string_view v) : kind_(Kind::Narrow), narrow_(v) {}
    FormatArg(const AString& v) : kind_(Kind::Narrow), narrow_(v) {}
    FormatArg(const char16_t* v) : kind_(Kind::Wide), wide_(v ? v : u"") {}
    FormatArg(WStringView v) : kind_(Kind::Wide), wide_(v) {}
    FormatArg(const WString& v) : kind_(Kind::Wide), wide_(v) {}

    Kind kind() const { return kind_; }
    int64_t asSigned() const { return i_; }
    uint64_t asUnsigned() const { return u_; }
    double asDouble() const { return d_; }
    std::string_view asNarrow() const { return narrow_; }
    WStringView asWide() const { return wide_; }

private:
    Kind kind_;
    union {
        int64_t i_;
        uint64_t u_;
        double d_;
    };
    std::string_view narrow_;
    WStringView wide_;
};

// A wide argument to the 8-bit formatter is inserted as UTF-8; a narrow argument to the
// wide formatter goes through Utf8ToWide.
AString FormatList(std::string_view format, std::span<const FormatArg> args);
WString FormatList(WStringView format, std::span<const FormatArg> args);

template <typename... Args>
AString Format(std::string_view format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatList(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

template <typename... Args>
WString Format(WStringView format, const Args&... args) {
    const FormatArg list[] = {FormatArg(args)..., FormatArg(0)};
    return FormatList(format, std::span<const FormatArg>(list, sizeof...(Args)));
}

}  // namespace zavrik
