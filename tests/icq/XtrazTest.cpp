/*
 * Checks the Xtraz wire block and the XML inside it without any connection. The block tests write
 * with AppendXtrazBlock and read back through one PacketReader, header first and data second,
 * since each read starts where the last one stopped. The answer tests build XML with XtrazAnswer
 * and take it apart with ParseXtrazAnswer, which gives back the uin and the title and description
 * joined by a tab. A rejected answer must leave both outputs as they were.
 */
#include <gtest/gtest.h>

#include <vector>

#include "icq/Xtraz.h"
#include "xml/XmlText.h"

namespace zavrik {
namespace {

TEST(XtrazTest, BlockLayoutIsLittleEndianWithFixedHeader) {
    PacketBuilder out;
    AppendXtrazBlock(out, "<x/>");
    const uint8_t* bytes = out.Data();
    // Two bytes of header length, the 79-byte header, two 32-bit counts and four bytes of data: 93
    // in all.
    ASSERT_EQ(out.Length(), 2u + 79 + 8 + 4);
    EXPECT_EQ(bytes[0], 79);  // header length, little-endian
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(std::vector<uint8_t>(bytes + 2, bytes + 18),
              std::vector<uint8_t>(kXtrazScriptPlugin.begin(), kXtrazScriptPlugin.end()));
    EXPECT_EQ(bytes[18], 8);   // function
    EXPECT_EQ(bytes[20], 42);  // name length
    EXPECT_EQ(std::string_view(reinterpret_cast<const char*>(bytes + 24), 42), kXtrazNotifyName);
    // The name starts at 24 and is 42 long, so the trailer starts at 66. Its 15 bytes end the
    // header at 81, which is 2 + 79. The count 8 then covers the second count and the data, and 4
    // the data alone.
    const std::vector<uint8_t> tail(bytes + 66, bytes + out.Length());
    const std::vector<uint8_t> expected = {0, 0, 1, 0, 0, 0, 0, 0, 0,   0,   0,   0,
                                           0, 0, 0,  // trailer
                                           8, 0, 0, 0, 4, 0, 0, 0, '<', 'x', '/', '>'};
    EXPECT_EQ(tail, expected);

    PacketReader reader(bytes, out.Length());
    XtrazHeader header;
    AString data;
    ASSERT_TRUE(ReadXtrazHeader(reader, header));
    EXPECT_TRUE(header.IsNotification());
    EXPECT_EQ(header.name, kXtrazNotifyName);
    ASSERT_TRUE(ReadXtrazData(reader, data));
    EXPECT_EQ(data, "<x/>");
    EXPECT_TRUE(reader.AtEnd());
}

TEST(XtrazTest, TruncatedBlocksFailToRead) {
    PacketBuilder out;
    AppendXtrazBlock(out, "<x/>");
    // The cuts fall in the length word, the plugin id, the name, the trailer and between the two
    // counts; the last, 92, is one byte short of the full block.
    for (size_t cut : {size_t{1}, size_t{17}, size_t{30}, size_t{70}, size_t{85}, size_t{92}}) {
        PacketReader reader(out.Data(), cut);
        XtrazHeader header;
        AString data;
        EXPECT_FALSE(ReadXtrazHeader(reader, header) && ReadXtrazData(reader, data)) << cut;
    }
}

TEST(XtrazTest, QuestionCarriesTheAskersUin) {
    const AString question = XtrazQuestion("123456");
    EXPECT_EQ(question.rfind("<N><QUERY>&lt;Q&gt;&lt;PluginID&gt;srvMng", 0), 0u);
    EXPECT_NE(question.find("&lt;senderId&gt;123456&lt;/senderId&gt;&lt;/req&gt;&lt;/srv&gt;"
                            "</NOTIFY></N>"),
              AString::npos);
}

TEST(XtrazTest, AnswerRoundTripsThroughTheParser) {
    const AString answer = XtrazAnswer("42", 5, "Party", "at Ann's");
    EXPECT_EQ(answer.rfind("<NR><RES>&lt;ret event=&apos;OnRemoteNotification&apos;&gt;", 0), 0u);
    EXPECT_NE(answer.find("&lt;index&gt;5&lt;/index&gt;"), AString::npos);
    // The apostrophe is escaped with the description and again with the whole element: "'" becomes
    // "&apos;" and then "&amp;apos;".
    EXPECT_NE(answer.find("&lt;desc&gt;at Ann&amp;apos;s&lt;/desc&gt;"), AString::npos);
    AString uin;
    WString texts;
    ASSERT_TRUE(ParseXtrazAnswer(answer, uin, texts));
    EXPECT_EQ(uin, "42");
    EXPECT_EQ(texts, u"Party\tat Ann's");

    // Markup characters in the texts survive both levels of escaping.
    ASSERT_TRUE(ParseXtrazAnswer(XtrazAnswer("42", 1, "a<b>", "c & \"d\""), uin, texts));
    EXPECT_EQ(texts, u"a<b>\tc & \"d\"");

    // No x-status: index 0 and empty texts still make a valid answer.
    ASSERT_TRUE(ParseXtrazAnswer(XtrazAnswer("42", 0, "", ""), uin, texts));
    EXPECT_EQ(texts, u"\t");
}

TEST(XtrazTest, AnswerTextIsUtf8OfTheCodePage) {
    // Title and description arrive in the code page; the wire carries UTF-8.
    const WString title = u"Вечеринка";
    AString uin;
    WString texts;
    ASSERT_TRUE(ParseXtrazAnswer(XtrazAnswer("7", 1, ToAnsi(title), ""), uin, texts));
    EXPECT_EQ(texts, title + u"\t");
}

TEST(XtrazTest, IncompleteAnswersAreRejected) {
    // Escapes the inner element as a real answer does, so a case fails for what it lacks and not
    // for its form.
    const auto wrap = [](std::string_view inner) {
        AString text(inner);
        XmlEscape(text);
        return "<NR><RES>" + text + "</RES></NR>";
    };
    const std::vector<AString> answers = {
        "",
        "<NR></NR>",
        "<RES>x</RES>",
        wrap("<ret><srv><val><Root><uin>1</uin></Root></val></srv></ret>"),       // no index
        wrap("<ret><srv><Root><index>1</index><uin>1</uin></Root></srv></ret>"),  // no val
        wrap("<ret><srv><val><Root><index>1</index><uin></uin></Root></val></srv></ret>"),
        wrap("<ret><srv><val><Root><index>1</index></Root></val></srv></ret>"),  // no uin
    };
    for (const AString& answer : answers) {
        // Preset values show that a rejected answer writes neither output, not even when its uin
        // was readable.
        AString uin = "unchanged";
        WString texts = u"unchanged";
        EXPECT_FALSE(ParseXtrazAnswer(answer, uin, texts)) << answer;
        EXPECT_EQ(uin, "unchanged");
        EXPECT_EQ(texts, u"unchanged");
    }
    AString uin;
    WString texts;
    EXPECT_TRUE(ParseXtrazAnswer(
        wrap("<ret><srv><val><Root><index>1</index><uin>9</uin></Root></val></srv></ret>"), uin,
        texts));
    // Only the index and the uin are required; a missing title and description read as empty and
    // leave the lone tab.
    EXPECT_EQ(texts, u"\t");
}

}  // namespace
}  // namespace zavrik
