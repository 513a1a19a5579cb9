/*
 * Checks how message texts and status words are turned into wire bytes and back. Builders are
 * compared through Bytes, which copies their content into a vector, so a mismatch in length, byte
 * order or character set shows up directly. The text tests deal with input that does not fit, such
 * as broken surrogates, unclosed tags and texts over the limit, and fix what is kept of it.
 */
#include "icq/MessageCodec.h"

#include <gtest/gtest.h>

#include <vector>

namespace zavrik {
namespace {

// The two pointers select the vector's range constructor, so this is a copy of the content and not
// a list of two elements.
std::vector<uint8_t> Bytes(const PacketBuilder& builder) {
    return {builder.Data(), builder.Data() + builder.Length()};
}

TEST(MessageCodecTest, StatusWordsFollowTheRecognitionOrder) {
    // Some words contain the bits of others, so the order of the checks decides. 0x0013 includes
    // 0x0011 but must give 4, not 5, and 0x0101 includes 0x0100 but must give 2, not 7. The upper
    // half is ignored, and an unknown word such as 0x7000 counts as status 0.
    struct Case {
        uint32_t word;
        int32_t status;
    } const cases[] = {
        {0x00020013, 4}, {0x0011, 5}, {0x0005, 3}, {0x0101, 2},     {0x0020, 6},
        {0x0100, 7},     {0x4000, 8}, {0x3000, 9}, {0x5000, 10},    {0x6000, 11},
        {0x2001, 12},    {0x0000, 0}, {0x7000, 0}, {0xFFFF0000, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StatusOfWord(c.word), c.status) << std::hex << c.word;
    }
    // Every status sent comes back as itself (offline is never sent while online).
    for (int32_t status = 0; status <= 12; ++status) {
        if (status != 1) {
            EXPECT_EQ(StatusOfWord(StatusValue(status)), status);
        }
    }
}

TEST(MessageCodecTest, Channel1BodiesInEachCharacterSet) {
    // The length 0, 7 covers two bytes of character set, two bytes of 0xFF and the three letters.
    EXPECT_EQ(
        Bytes(Channel1Body(u"abc", false)),
        (std::vector<uint8_t>{5, 1, 0, 2, 1, 6, 1, 1, 0, 7, 0, 0, 0xFF, 0xFF, 'a', 'b', 'c'}));
    // Cyrillic in the code page is character set 3; UCS-2 is big-endian units.
    EXPECT_EQ(Bytes(Channel1Body(u"Я", false)),
              (std::vector<uint8_t>{5, 1, 0, 2, 1, 6, 1, 1, 0, 5, 0, 3, 0xFF, 0xFF, 0xDF}));
    // The same letter now takes two bytes, 0x04 0x2F, so the length grows from 5 to 6.
    EXPECT_EQ(Bytes(Channel1Body(u"Я", true)),
              (std::vector<uint8_t>{5, 1, 0, 2, 1, 6, 1, 1, 0, 6, 0, 2, 0xFF, 0xFF, 0x04, 0x2F}));
}

TEST(MessageCodecTest, Ucs2TextAlwaysBecomesValidUtf8) {
    // 0xD83D with 0xDE00 forms U+1F600. A half without its partner becomes U+FFFD, and the unit
    // after it is kept, as the "A" shows.
    struct Case {
        std::string bytes;
        AString utf8;
    } const cases[] = {
        {std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},  // a pair: one emoji
        {std::string("\xD8\x3D\x00\x41", 4),
         "\xEF\xBF\xBD"
         "A"},                                         // lone high surrogate
        {std::string("\xDE\x00", 2), "\xEF\xBF\xBD"},  // lone low surrogate
        {std::string("\x04\x1F\x00", 3), "П"},         // odd byte dropped
    };
    for (const Case& c : cases) {
        const AString utf8 = WideToUtf8(DecodeUcs2(c.bytes));
        EXPECT_EQ(utf8, c.utf8);
        EXPECT_TRUE(IsValidUtf8(utf8));
    }
}

TEST(MessageCodecTest, HtmlIsStrippedOnlyFromHtmlTexts) {
    EXPECT_EQ(StripHtml(u"<HTML><BODY><B>hi</B></BODY></HTML>"), u"hi");
    EXPECT_EQ(StripHtml(u"a <b> c"), u"a <b> c");
    // A tag that is never closed is dropped up to the end of the text.
    EXPECT_EQ(StripHtml(u"<html>open <tag"), u"open ");
}

TEST(MessageCodecTest, LongTextsAreCutAndSplitBetweenCharacters) {
    // Authorization texts fit a one-byte length.
    EXPECT_EQ(CutToLength(WString(300, u'ж'), 255).size(), 255u);
    EXPECT_EQ(CutToLength(u"short", 255), "short");

    const WString text = WString(4000, u'a') + WString(4000, u'b') + WString(1000, u'c');
    const std::vector<WString> pieces = SplitText(text, 4000);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_EQ(pieces[2], WString(1000, u'c'));
    // A surrogate pair at the boundary moves whole into the next piece.
    const WString emoji = WString(3999, u'x') + u"\U0001F600";
    const std::vector<WString> split = SplitText(emoji, 4000);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].size(), 3999u);
    EXPECT_EQ(split[1], u"\U0001F600");
}

TEST(MessageCodecTest, Type2BodyLayout) {
    const std::vector<uint8_t> body = Bytes(Type2Body(1, 0x0123, "hi", 0, 0));
    // The sum lists the fields in order. The 3 is "hi" with its terminating zero, and the 8 is a
    // tail that message type 1 has and the 0xE8 request below lacks.
    ASSERT_EQ(body.size(), 2u + 27 + 2 + 14 + 1 + 1 + 2 + 2 + 2 + 3 + 8);
    EXPECT_EQ(body[0], 27);
    EXPECT_EQ(body[27], 0x23);  // the sequence, little-endian
    EXPECT_EQ(body[28], 0x01);
    EXPECT_EQ(body[2 + 27 + 2 + 14], 1);  // message type
    const std::vector<uint8_t> request = Bytes(Type2Body(0xE8, 5, "", 3, 0x0001));
    EXPECT_EQ(request[2 + 27 + 2 + 14 + 1], 3);  // flags
    EXPECT_EQ(request[2 + 27 + 2 + 14 + 4], 0x00);
    // Unlike the sequence, the priority goes out high byte first.
    EXPECT_EQ(request[2 + 27 + 2 + 14 + 5], 0x01);  // priority bytes 00 01
    EXPECT_EQ(request.size(), 2u + 27 + 2 + 14 + 1 + 1 + 2 + 2 + 2 + 1);
}

}  // namespace
}  // namespace zavrik
