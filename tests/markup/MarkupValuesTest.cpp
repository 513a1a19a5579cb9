/*
 * Table-driven checks of how markup attribute values become colours and integers. Malformed input
 * is expected to give a defined result, black or zero, and the reading functions also report how
 * many characters they used, so a caller can go on behind the value.
 */
#include "markup/MarkupValues.h"

#include <gtest/gtest.h>

#include <limits>

namespace zavrik {
namespace {

// One digit fills all six places, two digits repeat as a grey, and three are doubled one by one.
// From four on, digits pair up from the left: "#12345" splits into 12, 34 and a lone 5 read as 05.
TEST(MarkupValuesTest, ColoursInTheHashNotation) {
    const struct {
        const char16_t* value;
        platform::Color expected;
    } cases[] = {
        {u"#f", 0xFFFFFF},
        {u"#40", 0x404040},
        {u"#FD0", platform::Rgb(0xFF, 0xDD, 0x00)},
        {u"#fd0", platform::Rgb(0xFF, 0xDD, 0x00)},
        {u"#4b9eba", platform::Rgb(0x4B, 0x9E, 0xBA)},
        {u"#12345", platform::Rgb(0x12, 0x34, 0x05)},
        {u"#1234", platform::Rgb(0x12, 0x34, 0x00)},
        {u"#1234567", platform::Rgb(0x12, 0x34, 0x56)},  // three groups at most
        {u"#0xEEA200", 0},                               // the "x" ends the digits after one
        {u"#a;#f", 0xAAAAAA},
        {u"#", 0},
        {u"#zz", 0},
        {u"f00", 0},  // no "#": black
        {u"", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseMarkupColor(c.value), c.expected) << std::u16string_view(c.value).size();
    }
}

TEST(MarkupValuesTest, ColourDigitsReportHowManyWereRead) {
    platform::Color color = 1;
    EXPECT_EQ(ReadMarkupColorDigits(u"e37e00:40", color), 6u);
    EXPECT_EQ(color, platform::Rgb(0xE3, 0x7E, 0x00));
    // color still holds the result of the call before, so the zero below shows that reading no
    // digits writes black.
    EXPECT_EQ(ReadMarkupColorDigits(u":40", color), 0u);
    EXPECT_EQ(color, 0u);
    EXPECT_EQ(ReadMarkupColorDigits(u"a;", color), 1u);
    EXPECT_EQ(color, 0xAAAAAAu);
}

// Overflow clamps to the same magnitude on both sides, so the lowest result is -max and not min.
// Digits beyond the limit still count as used.
TEST(MarkupValuesTest, Integers) {
    const struct {
        const char16_t* text;
        bool digits;
        int32_t value;
        size_t used;
    } cases[] = {
        {u"12", true, 12, 2},
        {u"12px", true, 12, 2},
        {u"-5", true, -5, 2},
        {u"-0", true, 0, 2},
        {u"x12", false, 0, 0},
        {u"-", false, 0, 0},
        {u"", false, 0, 0},
        {u"99999999999", true, std::numeric_limits<int32_t>::max(), 11},
        {u"-99999999999", true, -std::numeric_limits<int32_t>::max(), 12},
    };
    for (const auto& c : cases) {
        // No row expects 7 or 9, so an output left unwritten fails the test.
        int32_t value = 7;
        size_t used = 9;
        EXPECT_EQ(ReadMarkupInteger(c.text, value, &used), c.digits);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(used, c.used);
        EXPECT_EQ(ParseMarkupInteger(c.text), c.value);
    }
}

}  // namespace
}  // namespace zavrik
