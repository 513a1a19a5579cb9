/*
 * Checks the conversions between UTF-16 text, UTF-8 and Windows-1251 bytes, and the helpers that
 * parse numbers, trim blanks and fold capitals. Several tests run a table of inputs through one
 * function and report the failing row. The decoding tables rest on one decision: bytes that pass
 * the lead-byte rule of IsValidUtf8 are read as UTF-8, otherwise the whole string is read as
 * Windows-1251.
 */
#include "core/Text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace zavrik {
namespace {

// Keeps byte strings with embedded high bytes readable in the tables below.
std::string Bytes(std::initializer_list<int> bytes) {
    // The list holds int because a value such as 0xD0 does not fit a signed char and could not
    // stand in a braced list of char without a cast.
    std::string out;
    for (int b : bytes) {
        out.push_back(static_cast<char>(b));
    }
    return out;
}

struct DecodeCase {
    const char* name;
    std::string input;
    WString expected;
};

TEST(TextTest, Utf8ToWideDecodesUtf8ElseWindows1251) {
    // The choice of encoding covers the whole string: in "ab\xC0z" the C0 announces a continuation
    // byte that z is not, so every byte is read as 1251. Overlong and too large forms do have the
    // right shape, so they stay UTF-8 and each sequence becomes a single U+FFFD; F4 90 80 80, for
    // example, would be 0x110000.
    const DecodeCase cases[] = {
        {"ascii", "hello", u"hello"},
        {"empty", "", u""},
        {"utf8 cyrillic", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82", u"Привет"},
        {"1251 cyrillic", "\xCF\xF0\xE8\xE2\xE5\xF2", u"Привет"},
        {"stray C0 before a letter", "ab\xC0z", u"abАz"},
        {"lone continuation byte", "x\x80y", u"xЂy"},
        {"cut-off sequence", "\xE2\x82", u"в‚"},
        {"unassigned 1251 byte", "\x98", u"\u0098"},
        {"lead byte FE", "\xFE\x80", u"юЂ"},
        {"euro", "\xE2\x82\xAC", u"€"},
        {"emoji becomes a pair", "\xF0\x9F\x98\x80!", u"\U0001F600!"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD"},
        {"overlong two bytes", "\xC0\x80", u"\uFFFD"},
        {"overlong three bytes", "\xE0\x81\x81", u"\uFFFD"},
        {"overlong four bytes", "\xF0\x80\x80\x80", u"\uFFFD"},
        {"five-byte form", "a\xF8\x88\x80\x80\x80z", u"a\uFFFDz"},
        {"six-byte form", "\xFC\x84\x80\x80\x80\x80", u"\uFFFD"},
        {"lone surrogate form", "\xED\xA0\x80", WString(1, char16_t(0xD800))},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToWide(c.input), c.expected) << c.name;
    }
}

TEST(TextTest, IsValidUtf8FollowsTheLeadByteRule) {
    // A lead byte announces how many continuation bytes must follow, and only that count is
    // judged, not the value they encode. FE and FF are no lead bytes, and a lone 0x80 has none
    // before it.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain", true},
        {"\xD0\x96", true},
        {"\xF8\x88\x80\x80\x80", true},  // five-byte form: well-formed by the rule
        {"\xC0\x80", true},              // overlong, still well-formed by the rule
        {"\x80", false},
        {"\xD0", false},
        {"\xD0z", false},
        {"\xE2\x82", false},
        {"\xFE\x80", false},
        {"\xFF", false},
        {"ok\xD0\x96\xD0", false},
    };
    for (const auto& [input, valid] : cases) {
        EXPECT_EQ(IsValidUtf8(input), valid) << testing::PrintToString(input);
    }
}

TEST(TextTest, HighByteFoundAtEveryPositionOfALongText) {
    // The ASCII scan runs eight bytes at a time; a stray byte must be seen anywhere.
    for (size_t at = 0; at <= 24; ++at) {
        const std::string before(at, 'a');
        const std::string after(24 - at, 'a');
        const WString expected = AsciiToWide(before) + u"Ж" + AsciiToWide(after);
        EXPECT_EQ(Utf8ToWide(before + "\xD0\x96" + after), expected) << at;
        EXPECT_EQ(Utf8ToWide(before + "\xC6" + after), expected) << at;
    }
}

TEST(TextTest, WideToUtf8Encodings) {
    // U+07FF is the last code with two bytes and U+0800 the first with three. A lone surrogate is
    // written as a three-byte form of its own, and a low one before a high one does not make a
    // pair.
    const std::pair<WString, std::string> cases[] = {
        {u"abc", "abc"},
        {u"\u0416", Bytes({0xD0, 0x96})},
        {u"\u20AC", Bytes({0xE2, 0x82, 0xAC})},
        {u"\u07FF\u0800", Bytes({0xDF, 0xBF, 0xE0, 0xA0, 0x80})},
        {u"\U0001F600", Bytes({0xF0, 0x9F, 0x98, 0x80})},
        {WString(1, char16_t(0xD83D)), Bytes({0xED, 0xA0, 0xBD})},
        {WString{char16_t(0xDE00), char16_t(0xD83D)}, Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(WideToUtf8(input), expected) << testing::PrintToString(expected);
    }
}

TEST(TextTest, Utf8RoundTripsEveryCodeUnitAndPairs) {
    WString all;
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
        all.push_back(static_cast<char16_t>(c));
    }
    // Surrogates in a row pair up: write them apart so each stays a lone unit.
    WString lone;
    // In counting order 0xDBFF is followed directly by 0xDC00, which is a valid pair and would be
    // written as one four-byte sequence. The dot between them prevents that.
    for (char16_t c : all) {
        lone.push_back(c);
        lone.push_back(u'.');
    }
    EXPECT_EQ(Utf8ToWide(WideToUtf8(lone)), lone);

    const WString emoji = u"Привет \U0001F600\U0001F44D end";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(emoji)), emoji);
}

TEST(TextTest, Windows1251TableRoundTrips) {
    std::string every;
    for (int b = 0; b < 256; ++b) {
        every.push_back(static_cast<char>(b));
    }
    const WString wide = FromAnsi(every);
    // One code unit per byte; the indexing below needs all 256, so a wrong size ends the test
    // here.
    ASSERT_EQ(wide.size(), 256u);
    EXPECT_EQ(ToAnsi(wide), every);

    EXPECT_EQ(wide[0xA8], u'Ё');
    EXPECT_EQ(wide[0xB8], u'ё');
    EXPECT_EQ(wide[0xB9], u'№');
    EXPECT_EQ(wide[0x88], u'€');
    EXPECT_EQ(wide[0xC0], u'А');
    EXPECT_EQ(wide[0xFF], u'я');
    EXPECT_EQ(wide[0x98], char16_t(0x98));
}

TEST(TextTest, ToAnsiMarksMissingCharacters) {
    EXPECT_EQ(ToAnsi(u"Жук"), Bytes({0xC6, 0xF3, 0xEA}));
    EXPECT_EQ(ToAnsi(u"a\u4E2Db\u00E9"), "a?b?");
}

TEST(TextTest, ParseDecimal) {
    // Reading stops at the first character that is no digit, so a leading sign or blank gives 0.
    // Values too large stay at the maximum instead of wrapping: 4294967296 is one more than 32
    // bits hold and would otherwise become 0.
    const std::pair<std::string, uint32_t> cases[] = {
        {"42abc", 42},
        {"-5", 0},
        {"", 0},
        {" 7", 0},
        {"007", 7},
        {"4294967295", 4294967295u},
        {"4294967296", std::numeric_limits<uint32_t>::max()},
        {"99999999999999999999", std::numeric_limits<uint32_t>::max()},
    };
    for (const auto& [input, expected] : cases) {
        EXPECT_EQ(ParseDecimal(input), expected) << input;
        EXPECT_EQ(ParseDecimal(AsciiToWide(input)), expected) << input;
    }
    EXPECT_EQ(ParseDecimal(u"12\u0663"), 12u);  // only ASCII digits count
}

TEST(TextTest, TrimRemovesCodesUpToSpace) {
    // The length 5 is needed because the text begins with a NUL, where a plain C string would
    // already end.
    const std::string padded = std::string("\0 \t\r\n", 5) + "a b" + " \x01\x1F\x20";
    EXPECT_EQ(TrimLeft(padded), "a b \x01\x1F\x20");
    EXPECT_EQ(TrimRight(padded), std::string("\0 \t\r\n", 5) + "a b");
    EXPECT_EQ(TrimRight(std::string_view("   ")), "");
    // Byte 0xA0 (1251 no-break space) and U+00A0 are not blanks.
    EXPECT_EQ(TrimRight(std::string_view("x\xA0")), "x\xA0");
    EXPECT_EQ(TrimLeft(WStringView(u"\u00A0x")), u"\u00A0x");
    EXPECT_EQ(TrimLeft(WStringView(u" \t x ")), u"x ");
    EXPECT_EQ(TrimRight(WStringView(u" x \r\n")), u" x");
}

TEST(TextTest, ToLowerTextFoldsLatinGreekAndCyrillicCapitalsOnly) {
    struct Case {
        const char16_t* input;
        const char16_t* lower;
    };
    // No single offset serves all letters: А to а is 0x20, Ё to ё is 0x50, Ѣ to ѣ is 1, and Ÿ goes
    // down to U+00FF.
    const Case cases[] = {
        {u"ABC xyz 09 @[`{", u"abc xyz 09 @[`{"},
        {u"ÀÉÎÕÜÞ ×ß ÿ", u"àéîõüþ ×ß ÿ"},  // the sign of multiplication is no letter
        {u"ĀĆŁŃŒŠŽŸ", u"āćłńœšžÿ"},
        {u"ΑΒΓΩ ΪΫ ς", u"αβγω ϊϋ ς"},
        {u"АБВЯ ЁЂЏ ѢҐӁӐ", u"абвя ёђџ ѣґӂӑ"},
        {u"аёя 中文 \U0001F600", u"аёя 中文 \U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToLowerText(c.input), c.lower) << WideToUtf8(c.input);
    }
}

}  // namespace
}  // namespace zavrik
