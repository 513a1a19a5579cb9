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
