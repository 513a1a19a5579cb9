/*
 * Tests the conversion between plain text and XML character data. XmlEscape and XmlUnescape change
 * a narrow or wide string in place and undo each other; EncodeXmlText and DecodeXmlText add the
 * step between wide strings and UTF-8. One table of pairs drives both directions.
 */
#include "xml/XmlText.h"

#include <gtest/gtest.h>

namespace zavrik {
namespace {

struct EscapeCase {
    const char* plain;
    const char* escaped;
};

// Each row is used both ways, so a new one must survive the round trip. The plain text "&amp;"
// becomes "&amp;amp;", since an ampersand is escaped even where it already begins an entity.
constexpr EscapeCase kEscapeCases[] = {
    {"", ""},
    {"plain text", "plain text"},
    {"a&b", "a&amp;b"},
    {"<b>\"x\" & 'y'</b>", "&lt;b&gt;&quot;x&quot; &amp; &apos;y&apos;&lt;/b&gt;"},
    {"&amp;", "&amp;amp;"},
    {"\xD0\x9F<", "\xD0\x9F&lt;"},
};

TEST(XmlTextTest, EscapeReplacesTheFiveCharactersInBothWidths) {
    for (const auto& c : kEscapeCases) {
        AString narrow = c.plain;
        XmlEscape(narrow);
        EXPECT_EQ(narrow, c.escaped) << c.plain;

        WString wide = Utf8ToWide(c.plain);
        XmlEscape(wide);
        EXPECT_EQ(wide, Utf8ToWide(c.escaped)) << c.plain;
    }
}

TEST(XmlTextTest, UnescapeIsTheInverseOfEscape) {
    for (const auto& c : kEscapeCases) {
        AString narrow = c.escaped;
        XmlUnescape(narrow);
        EXPECT_EQ(narrow, c.plain) << c.escaped;

        WString wide = Utf8ToWide(c.escaped);
        XmlUnescape(wide);
        EXPECT_EQ(wide, Utf8ToWide(c.plain)) << c.escaped;
    }
}

// In "&&lt;" the first ampersand begins no entity and stays, while the second is decoded, which
// gives "&<". A missing semicolon or upper case also leaves the text as it is.
TEST(XmlTextTest, UnescapeDecodesOnlyTheFiveEntitiesAndEachOnlyOnce) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"&lt;&gt;&amp;&quot;&apos;", "<>&\"'"},
        // What an entity produced is not decoded again.
        {"&amp;lt;", "&lt;"},
        {"&amp;quot;", "&quot;"},
        {"&amp;amp;", "&amp;"},
        {"&&lt;", "&<"},
        // Left alone.
        {"&#60;&#x3C;", "&#60;&#x3C;"},
        {"&nbsp;", "&nbsp;"},
        {"&lt", "&lt"},
        {"a &", "a &"},
        {"&", "&"},
        {"&LT;", "&LT;"},
    };
    for (const auto& c : cases) {
        AString narrow = c.in;
        XmlUnescape(narrow);
        EXPECT_EQ(narrow, c.out) << c.in;

        WString wide = Utf8ToWide(c.in);
        XmlUnescape(wide);
        EXPECT_EQ(wide, Utf8ToWide(c.out)) << c.in;
    }
}

TEST(XmlTextTest, DecodeUnescapesThenConvertsFromUtf8) {
    EXPECT_EQ(DecodeXmlText("a &amp; b"), u"a & b");
    EXPECT_EQ(DecodeXmlText("\xD0\x9F"), u"\u041F");
    // Not UTF-8: code page 1251.
    EXPECT_EQ(DecodeXmlText("\xCF"), u"\u041F");
    EXPECT_EQ(DecodeXmlText("&lt;\xD0\x9F\xD1\x80\xD0\xB8&gt;"), u"<\u041F\u0440\u0438>");
    EXPECT_EQ(DecodeXmlText(""), u"");
}

TEST(XmlTextTest, EncodeEscapesThenConvertsToUtf8) {
    EXPECT_EQ(EncodeXmlText(u"\u20AC"), "\xE2\x82\xAC");
    EXPECT_EQ(EncodeXmlText(u"<\u041F> & 'x'"), "&lt;\xD0\x9F&gt; &amp; &apos;x&apos;");
    // The "&amp;" typed here is escaped to "&amp;amp;" and decoded once, so it comes back
    // unchanged.
    const WString text = u"\u041F\u0440\u0438\u0432\u0435\u0442 \"&amp;\" <b>";
    EXPECT_EQ(DecodeXmlText(EncodeXmlText(text)), text);
}

}  // namespace
}  // namespace zavrik
