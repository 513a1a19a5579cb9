/*
 * Checks the printf-like formatter and the date formatter, in both narrow and wide text. Arguments
 * carry their own kind, so the formatter can convert numbers, transcode text and survive a format
 * that does not match its arguments. The tables fix where the results differ from the C library's
 * printf. Dates go in as OLE values built by At.
 */
#include "core/Format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/Clock.h"
#include "core/DateFormat.h"

namespace zavrik {
namespace {

struct FormatCase {
    const char* format;
    std::vector<FormatArg> args;
    const char* expected;
};

// A width pads numbers with zeros even without a leading 0, and the sign counts towards it: -5 in
// %03d is "-05". Text ignores the width. Decimals are cut, not rounded, so 2.75 gives "2.7", yet
// 0.3 must not fall to "0.2" through its binary error. A whole part too large for 64 bits stops at
// the largest unsigned value, and -1 in %x prints as 32 bits.
TEST(FormatTest, NarrowConversions) {
    const FormatCase cases[] = {
        {"%2d", {7}, "07"},
        {"%x", {255}, "ff"},
        {"100%%", {}, "100%"},
        {"%d|%i", {-42, 13}, "-42|13"},
        {"%03d", {-5}, "-05"},
        {"%2d", {123}, "123"},
        {"%u", {3000000000u}, "3000000000"},
        {"%d", {INT64_MIN}, "-9223372036854775808"},
        {"%u", {UINT64_MAX}, "18446744073709551615"},
        {"%x", {-1}, "ffffffff"},
        {"%08x", {0xBEEFu}, "0000beef"},
        {"SNAC send 0x%x, 0x%x", {1, 0x13}, "SNAC send 0x1, 0x13"},
        {"%ld/%lu", {5L, 6UL}, "5/6"},
        {"%.1f", {2.75}, "2.7"},
        {"%.1f", {-2.75}, "-2.7"},
        {"%.1f", {0.3}, "0.3"},
        {"%.1f", {1e30}, "18446744073709551615.0"},
        {"%.1f", {5}, "5.0"},
        {"%d %u %x", {3.9, 3.9, 255.5}, "3 3 ff"},
        {"[%s]", {"text"}, "[text]"},
        {"[%5s]", {"ab"}, "[ab]"},
        {"%s=%d", {"k", 9}, "k=9"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatList(std::string_view(c.format), c.args), c.expected) << c.format;
    }
}

TEST(FormatTest, MissingOrWrongArgumentsInsertNothing) {
    const FormatCase cases[] = {
        {"a%db", {}, "ab"},
        {"%d,%d", {1}, "1,"},
        {"[%s]", {42}, "[]"},
        {"[%d]", {"42"}, "[]"},
        {"[%x]", {u"wide"}, "[]"},
        // A wrong kind still uses up its argument; an unknown letter takes none.
        {"%d %s", {"a", "b"}, " b"},
        {"%q%d", {5}, "5"},
        {"cut%", {1}, "cut"},
        {"cut%05", {1}, "cut"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatList(std::string_view(c.format), c.args), c.expected) << c.format;
    }
}

// The result is held to 64 characters and nine decimals, so a format string cannot ask for huge
// output. The second width does not fit even in 64 bits, so reading its digits must not overflow.
TEST(FormatTest, HugeWidthsAreCapped) {
    EXPECT_EQ(Format("%999999999d", 1).size(), 64u);
    EXPECT_EQ(Format("%99999999999999999999999x", 1).size(), 64u);
    EXPECT_EQ(Format("%.99999999f", 1.5), "1.500000000");
}

TEST(FormatTest, TextCrossesBetweenKinds) {
    EXPECT_EQ(Format("%s", u"Жук"), "\xD0\x96\xD1\x83\xD0\xBA");
    EXPECT_EQ(Format(u"%s", "\xD0\x96\xD1\x83\xD0\xBA"), u"Жук");
    // These bytes are not valid UTF-8, since 0xC6 needs a continuation byte and 0xF3 is none, so
    // they are decoded as 1251.
    EXPECT_EQ(Format(u"%s", "\xC6\xF3\xEA"), u"Жук");  // 1251 bytes, like the files
    EXPECT_EQ(Format(u"%s: %2d из %u, %.1f%%", WString(u"Жук"), 7, 9u, 99.99),
              u"Жук: 07 из 9, 99.9%");
    EXPECT_EQ(Format(u"%x", 0xABCu), u"abc");
}

double At(int year, int month, int day, int hour, int minute, int second) {
    return FieldsToOle({year, month, day, hour, minute, second});
}

// Unlike in Format, an unknown letter or a lone % at the end is copied to the output as it stands.
TEST(FormatTest, DateConversions) {
    const double ole = At(2025, 12, 9, 7, 5, 3);
    const std::pair<const char*, const char*> cases[] = {
        {"%d.%m.%Y %H:%M:%S", "09.12.2025 07:05:03"},
        {"[%X] ", "[07:05:03] "},
        {"%x", "09.12.25"},
        {"100%% %q", "100% %q"},
        {"end%", "end%"},
    };
    for (const auto& [format, expected] : cases) {
        EXPECT_EQ(FormatDate(std::string_view(format), ole), expected) << format;
    }
    EXPECT_EQ(FormatDate(WStringView(u"%x в %X"), At(2000, 1, 2, 23, 59, 59)),
              u"02.01.00 в 23:59:59");
    // The year is padded to four digits.
    EXPECT_EQ(FormatDate(std::string_view("%Y"), At(987, 6, 5, 0, 0, 0)), "0987");
}

TEST(FormatTest, DateJustBeforeMidnightRoundsToTheSecond) {
    // 23:59:59.9996 is shown as the next day, never as "23:59:60" or "23:59:59" of a
    // day that has already ended.
    const double ole = At(2024, 2, 28, 23, 59, 59) + 0.9996 / 86400;
    // 2024 is a leap year, so the carry from 28 February lands on the 29th.
    EXPECT_EQ(FormatDate(std::string_view("%x %X"), ole), "29.02.24 00:00:00");
    // 0.4 of a second rounds down and leaves the shown time alone.
    EXPECT_EQ(FormatDate(std::string_view("%X"), At(2024, 2, 28, 10, 0, 0) + 0.4 / 86400),
              "10:00:00");
}

}  // namespace
}  // namespace zavrik
