#include "app/ConsoleText.h"

#include <gtest/gtest.h>

namespace zavrik {
namespace {

TEST(ConsoleText, EscapesRoundTrip) {
    struct Case {
        const char* wire;
        const char* text;
    };
    const Case cases[] = {
        {"plain", "plain"},
        {"two\\nlines", "two\r\nlines"},
        {"back\\\\slash", "back\\slash"},
        {"\\\\n is not a break", "\\n is not a break"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UnescapeConsoleText(c.wire), c.text) << c.wire;
        EXPECT_EQ(EscapeConsoleText(c.text), c.wire) << c.wire;
    }
    // A lone LF or CR is a line break too; an unknown escape stays as it is.
    EXPECT_EQ(EscapeConsoleText("a\nb\rc"), "a\\nb\\nc");
    EXPECT_EQ(UnescapeConsoleText("a\\tb\\"), "a\\tb\\");
}

TEST(ConsoleText, ControlCharactersAndBlanksInFieldsTravelAsHexEscapes) {
    struct Case {
        std::string text;
        const char* asText;   // the last field of a line
        const char* asField;  // any other field
    };
    const Case cases[] = {
        {"\x1b[31mred\x07", "\\x1b[31mred\\x07", "\\x1b[31mred\\x07"},
        {std::string("nul\0tab\tdel\x7f", 12), "nul\\x00tab\\x09del\\x7f",
         "nul\\x00tab\\x09del\\x7f"},
        {"a b", "a b", "a\\x20b"},
        {"csi\xc2\x9b"
         "2J \xc2\xa0nbsp",
         "csi\\xc2\\x9b2J \xc2\xa0nbsp",
         "csi\\xc2\\x9b2J\\x20\xc2\xa0nbsp"},  // U+009B is a control, U+00A0 is not
        {"Привет\r\n\\", "Привет\\n\\\\", "Привет\\n\\\\"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EscapeConsoleText(c.text), c.asText);
        EXPECT_EQ(EscapeConsoleField(c.text), c.asField);
        // Input reads the same escapes back.
        EXPECT_EQ(UnescapeConsoleText(c.asField), c.text);
        EXPECT_EQ(UnescapeConsoleText(c.asText), c.text);
    }
    // Escapes that are not whole stay as they are; hex digits of either case count.
    EXPECT_EQ(UnescapeConsoleText("\\x4g \\x4 \\x"), "\\x4g \\x4 \\x");
    EXPECT_EQ(UnescapeConsoleText("\\x4A\\x4a"), "JJ");
}

TEST(ConsoleText, InputIsUtf8Only) {
    struct Case {
        std::string in;
        std::string out;
        bool damaged;
    };
    const Case cases[] = {
        {"plain Привет €", "plain Привет €", false},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", false},  // four bytes are fine
        {"cut \xD0", "cut \xEF\xBF\xBD", true},
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD", true},  // each byte of a cut character
        {"1251 \xcf\xf0\xe8", "1251 \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},
        {"overlong \xC0\xAF", "overlong \xEF\xBF\xBD\xEF\xBF\xBD", true},
        {"surrogate \xED\xA0\x80", "surrogate \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},
        {"too big \xF4\x90\x80\x80", "too big \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         true},
        {"five \xF8\x88\x80\x80\x80",
         "five \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", true},
    };
    for (const Case& c : cases) {
        bool damaged = false;
        EXPECT_EQ(RepairUtf8(c.in, damaged), c.out) << c.in;
        EXPECT_EQ(damaged, c.damaged) << c.in;
    }
    // What an escape spells is held to the same rule: never read as code page 1251.
    EXPECT_EQ(ConsoleInputText("\\xcf\\xf0 \\xd0\\x96"), u"\uFFFD\uFFFD Ж");
}

TEST(ConsoleText, FieldsAndRest) {
    auto f = SplitConsoleFields("ICQ://1 42 hello  world ", 2);
    ASSERT_EQ(f.size(), 3u);
    EXPECT_EQ(f[0], "ICQ://1");
    EXPECT_EQ(f[1], "42");
    EXPECT_EQ(f[2], "hello  world ");  // the rest keeps its blanks

    EXPECT_EQ(SplitConsoleFields("only", 2).size(), 1u);
    auto empty = SplitConsoleFields("a b ", 2);
    ASSERT_EQ(empty.size(), 3u);
    EXPECT_EQ(empty[2], "");
}

}  // namespace
}  // namespace zavrik
