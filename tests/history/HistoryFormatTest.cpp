#include "history/HistoryFormat.h"

#include <gtest/gtest.h>

#include "core/Clock.h"

namespace zavrik {
namespace {

TEST(HistoryFormatTest, SafeIdentifiersKeepTheirNamesAndHostileOnesStayInTheFolder) {
    struct Case {
        std::string_view identifier;
        std::string_view name;
    };
    const Case cases[] = {
        {"123456", "123456"},
        {"alice@example.org", "alice@example.org"},
        {"bob@example.org/Дом", "bob@example.org%2FДом"},
        {"../../etc/passwd", "%2E.%2F..%2Fetc%2Fpasswd"},
        {"..", "%2E."},
        {".hidden", "%2Ehidden"},
        {"a\\b", "a%5Cb"},
        {"tab\there\n", "tab%09here%0A"},
        {"100%", "100%25"},
        {"a.b", "a.b"},
    };
    for (const Case& c : cases) {
        const AString name = EncodeFileName(c.identifier);
        EXPECT_EQ(name, c.name) << c.identifier;
        EXPECT_EQ(DecodeFileName(name), c.identifier);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
    // Two identifiers that differ only in an escaped character get different names.
    EXPECT_NE(EncodeFileName("a/b"), EncodeFileName("a%2Fb"));
}

TEST(HistoryFormatTest, OverlongNamesAreCutWithAHashOfTheWhole) {
    const std::string longA(300, 'a');
    std::string longB = longA;
    longB.back() = 'b';
    const AString nameA = EncodeFileName(longA);
    EXPECT_LE(nameA.size(), 200u);
    EXPECT_NE(nameA, EncodeFileName(longB));
    // A short identifier cannot pose as a cut one: "%%" never comes out of escaping.
    EXPECT_NE(EncodeFileName(nameA), nameA);
    // Cutting never splits a UTF-8 sequence or an escape.
    const std::string cyrillic = [] {
        std::string s;
        for (int i = 0; i < 150; ++i) {
            s += "Ж/";
        }
        return s;
    }();
    const AString cut = EncodeFileName(cyrillic);
    EXPECT_LE(cut.size(), 200u);
    EXPECT_TRUE(IsValidUtf8(cut));
    const size_t marker = cut.find("%%");
    ASSERT_NE(marker, std::string::npos);
    EXPECT_EQ(DecodeFileName(cut.substr(0, marker)).find('%'), std::string::npos);
}

TEST(HistoryFormatTest, ProfileFolderDropsSchemePunctuation) {
    EXPECT_EQ(ProfileFolderName(u"XMPP://alice@example.org"), "XMPPalice@example.org");
    EXPECT_EQ(ProfileFolderName(u"ICQ://100"), "ICQ100");
    EXPECT_EQ(ProfileFolderName(u"123456"), "123456");
    EXPECT_EQ(ProfileFolderName(u"XMPP://a/../b"), "XMPPa%2F..%2Fb");
}

TEST(HistoryFormatTest, HeaderTimesParseOnlyWhenPossible) {
    const double when = FieldsToOle({2024, 2, 29, 23, 59, 58});
    EXPECT_EQ(FormatRecordHeader(0, when), "[I 29.02.2024 23:59:58]");
    EXPECT_EQ(ParseHeaderTime("29.02.2024 23:59:58"), when);
    EXPECT_EQ(ParseHeaderTime("1.2.2024 3:04:05"), FieldsToOle({2024, 2, 1, 3, 4, 5}));
    for (std::string_view bad :
         {"", "32.01.2024 00:00:00", "01.13.2024 00:00:00", "01.01.2024 24:00:00",
          "01.01.2024 00:60:00", "01-01-2024", "99.99.9999 99:99:99", "31.04.2024 00:00:00"}) {
        EXPECT_FALSE(ParseHeaderTime(bad).has_value()) << bad;
    }
}

TEST(HistoryFormatTest, OnlyHeaderShapedLinesAreEscaped) {
    EXPECT_EQ(EscapeRecordText("plain\r\n[x]"), "plain\r\n\xE2\x81\xA0[x]");
    EXPECT_EQ(EscapeRecordText("[a] b"), "[a] b");
    EXPECT_EQ(EscapeRecordText("["), "[");
    EXPECT_EQ(UnescapeRecordLine("\xE2\x81\xA0[x]"), "[x]");
    // A joiner that protects nothing belongs to the text.
    EXPECT_EQ(UnescapeRecordLine("\xE2\x81\xA0word"), "\xE2\x81\xA0word");
}

// A line is judged as the reader will see it: the CR in front of a line feed ends the line
// and is no part of it. "⁠[x]\r" followed by CR LF reads as "⁠[x]\r", whose joiner the reader
// strips; so it must be written with one more.
TEST(HistoryFormatTest, LinesAreJudgedWithoutTheirLineEnd) {
    const std::string joiner = "\xE2\x81\xA0";
    EXPECT_EQ(EscapeRecordText(joiner + "[x]\r\r\nnext"), joiner + joiner + "[x]\r\r\nnext");
    EXPECT_EQ(UnescapeRecordLine(joiner + joiner + "[x]\r"), joiner + "[x]\r");
    // The last line gets its CR LF from the writer, so its own CR stays part of the line.
    EXPECT_EQ(EscapeRecordText("[x]\r"), joiner + "[x]\r");
    EXPECT_EQ(UnescapeRecordLine(joiner + "[x]\r"), "[x]\r");
    EXPECT_EQ(EscapeRecordText("a\n[x]\r\nb"), "a\n" + joiner + "[x]\r\nb");
}

}  // namespace
}  // namespace zavrik
