#include "media/Smileys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <string>
#include <vector>

#include "core/Strings.h"
#include "core/WorkerThread.h"
#include "media/SmileyPacks.h"

namespace zavrik {
namespace {

using namespace std::string_literals;

// The Markup a test code is replaced by: its position in the list, so results read easily.
WString Picture(size_t index) {
    return u"<img src=\"fileZoom:\\p\\" + AsciiToWide(std::to_string(index)) + u".gif\">";
}

SmileyTable TableOf(const std::vector<WString>& codes) {
    SmileyTable table;
    for (size_t i = 0; i < codes.size(); ++i) {
        table.AddSmiley(std::span<const WString>(&codes[i], 1), {},
                        u"\\p\\" + AsciiToWide(std::to_string(i)) + u".gif", Picture(i));
    }
    return table;
}

struct ReplaceCase {
    const char* what;
    std::vector<WString> codes;
    WString text;
    WString expected;
};

TEST(SmileysTest, ReplacesTheLongestCodeAtEachPosition) {
    const WString p0 = Picture(0);
    const WString p1 = Picture(1);
    const WString p2 = Picture(2);
    const ReplaceCase cases[] = {
        {"a shorter code wins when the longer one does not end",
         {u":)", u":)))"},
         u":))x",
         p0 + u")x"},
        {"the longest code wins", {u":-)", u":-))"}, u":-))", p1},
        {"no word boundary is needed", {u":-)"}, u"a:-)b", u"a" + p0 + u"b"},
        {"codes at the start and the end", {u":-)"}, u":-)hi:-)", p0 + u"hi" + p0},
        {"overlapping codes: the first position takes its code", {u"ab", u"bc"}, u"abc", p0 + u"c"},
        {"a walk that fails moves on by one character", {u"abd", u"bc"}, u"abc", u"a" + p1},
        {"comparison is case-sensitive", {u"*ROFL*"}, u"*rofl* *ROFL*", u"*rofl* " + p0},
        {"a later code of the same text replaces the earlier picture",
         {u":-)", u":-)"},
         u":-)",
         p1},
        {"inserted Markup is never scanned again", {u":)", u"img", u"0.gif"}, u":)img", p0 + p1},
        {"the escaped user '<' stays as it is", {u":-)"}, u"\x01:-)\x01", u"\x01" + p0 + u"\x01"},
        {"a code with '<' matches the escaped text",
         {u"<3"},
         u"I \x01"
         u"3 u",
         u"I " + p0 + u" u"},
        {"a code with '<' never matches a tag", {u"<3", u"<br"}, u"<br>3", u"<br>3"},
        {"tags of the Markup are copied, not matched",
         {u">:)", u"br", u":)"},
         u"x<br>:)",
         u"x<br>" + p2},
        {"closing and self-closing tags are skipped too",
         {u">", u"b"},
         u"</b><br/>b",
         u"</b><br/>" + p1},
        {"no code: the text is unchanged", {u":-)"}, u"plain text", u"plain text"},
        {"a code outside the Basic Multilingual Plane is a surrogate pair like any code",
         {u"\U0001F600", u":-)"},
         u"a\U0001F600:-)\U0001F600",
         u"a" + p0 + p1 + p0},
        {"an emoji sharing only its high surrogate is not matched",
         {u"\U0001F600"},
         u"\U0001F601",
         u"\U0001F601"},
        {"a pair is never split by a code of its second half",
         {u"\xDE00", u"x"},
         u"\U0001F600x\xDE00",
         u"\U0001F600" + p1 + p0},
    };
    for (const ReplaceCase& c : cases) {
        EXPECT_EQ(ReplaceSmileys(TableOf(c.codes), c.text), c.expected) << c.what;
    }
}

// The replacement as plainly as it can be written: at each position every code is tried,
// a tag ("<" up to the first ">", or one past the first "/") is copied whole, and a
// character outside the Basic Multilingual Plane moves on as a pair.
WString PlainReplace(const std::vector<WString>& codes, WStringView text) {
    WString out;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == u'<') {
            size_t end = text.size();
            for (size_t j = i + 1 + (i + 1 < text.size() && text[i + 1] == u'/'); j < text.size();
                 ++j) {
                if (text[j] == u'>' || text[j] == u'/') {
                    end = std::min(j + (text[j] == u'/' ? 2 : 1), text.size());
                    break;
                }
            }
            out.append(text.substr(i, end - i));
            i = end;
            continue;
        }
        size_t best = codes.size();
        for (size_t k = 0; k < codes.size(); ++k) {
            // A later code of the same text wins, as its picture replaced the earlier one.
            if (text.substr(i).starts_with(codes[k]) &&
                (best == codes.size() || codes[k].size() >= codes[best].size())) {
                best = k;
            }
        }
        if (best != codes.size()) {
            out += Picture(best);
            i += codes[best].size();
            continue;
        }
        const size_t step =
            i + 1 < text.size() && IsHighSurrogate(text[i]) && IsLowSurrogate(text[i + 1]) ? 2 : 1;
        out.append(text.substr(i, step));
        i += step;
    }
    return out;
}

// Long texts, so that the runs passed over many characters at a time end anywhere: next to
// tags, U+0001, characters above ASCII and surrogate halves, with codes that start with
// any of them. Each kind of table is tried in rounds of random codes.
TEST(SmileysTest, LongTextsAgreeWithTryingEveryCodeAtEveryPosition) {
    struct Kind {
        const char* what;
        std::u16string alphabet;
        size_t longest;  // characters in a code, at most
        size_t most;     // codes in a table, at most
    };
    const Kind kinds[] = {
        {"short codes of many kinds of character",
         u"abcxyz019 :;*-)(D\x01\x7F\xFF\u0100\u043F\u00E9\uFF01\uFFFF\xD83D\xDE00\xDE01", 4, 12},
        // Codes around the length up to which codes are hashed, sharing their first
        // characters with shorter and longer ones, and texts that end inside them.
        {"codes of up to twenty characters", u"ab:)", 20, 40},
        // Children far apart and close together under the same node, at both ends of the
        // character range.
        {"characters spread over the whole range",
         u"\x00\x01\x7F\x80\u0100\u0101\u3000\u4E00\xD83D\xDE00\uFFFE\uFFFFa"s, 6, 60},
    };
    std::mt19937 random(2024);
    for (const Kind& kind : kinds) {
        const auto pick = [&] { return kind.alphabet[random() % kind.alphabet.size()]; };
        for (int round = 0; round < 40; ++round) {
            std::vector<WString> codes;
            const size_t count = 1 + random() % kind.most;
            for (size_t k = 0; k < count; ++k) {
                WString code;
                for (size_t n = 1 + random() % kind.longest; n > 0; --n) {
                    code += pick();
                }
                codes.push_back(code);
            }
            if (round % 2 == 0) {
                codes.push_back(u"\U0001F600");  // a pair as its own code
            }
            WString text;
            while (text.size() < 3000) {
                const auto what = random() % 64;
                if (what == 0) {
                    text += u"<br>";
                } else if (what == 1) {
                    // Tags that end at a "/", are empty, or run on past sixteen characters.
                    static const char16_t* const kTags[] = {u"</b>",
                                                            u"<br/>",
                                                            u"<>",
                                                            u"</>",
                                                            u"<//x",
                                                            u"<img src=\"a/b.gif\">",
                                                            u"<font color=\"#FF0000\" size=\"2\">"};
                    text += kTags[random() % std::size(kTags)];
                } else if (what < 4) {
                    text += codes[random() % codes.size()];
                } else if (what < 40) {
                    text += u"plain words ";  // long runs that start no code
                } else {
                    text += pick();
                }
            }
            text.resize(text.size() - random() % 20);  // ending anywhere, inside a code too
            const SmileyTable table = TableOf(codes);
            ASSERT_EQ(ReplaceSmileys(table, text), PlainReplace(codes, text))
                << kind.what << ", round " << round;
        }
    }
}

// Tables whose nodes get children in an order that makes their blocks grow at either end,
// turn sorted and grow again, with codes inserted again after their nodes have moved. The
// text holds every code alone, every code run into the next and every code cut short.
TEST(SmileysTest, CodesAreFoundHoweverTheirNodesCameToBeLaidOut) {
    const auto below = [](char16_t first, const std::u16string& lasts) {
        std::vector<WString> codes;
        for (const char16_t last : lasts) {
            codes.push_back(WString{first, last});
            codes.push_back(WString{first, last, last, u'!'});
            // Too long to be hashed: the codes that start like it are found by walking.
            codes.push_back(WString{first, last} + WString(20, last));
        }
        return codes;
    };
    const auto join = [](std::vector<WString> a, const std::vector<WString>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<WString> upwards = below(u'q', u"abcdefghijklmnopqrstuvwxyz");
    const std::vector<WString> downwards = below(u'q', u"zyxwvutsrqponmlkjihgfedcba");
    const std::vector<WString> apart = below(u'q', u"m\x00\uFFFF\u4E00\u0100\xD800\x01za"s);
    const WString sixteen = u"0123456789abcdef";
    const std::vector<std::vector<WString>> lists = {
        upwards,
        downwards,
        apart,
        join(upwards, apart),
        join(apart, downwards),               // a sorted block that takes more children
        join(join(upwards, apart), upwards),  // every code again after its node moved
        // Codes that are the start of longer ones, and chains of single children that end
        // inside a longer code.
        {u"abcdefgh", u"abcd", u"abcdefghijklmnopq", u"ab", u"abcdefghij", u"bcd"},
        // Either side of the longest hashed code, with the same first characters.
        {sixteen, sixteen + u"g", sixteen.substr(0, 15), sixteen + u"gh", u"01"},
        // A long code whose first two characters share a hashed slot with short codes'.
        {u"ab", u"abc",
         WString{u'\x1000', static_cast<char16_t>(((u'a' * 61) ^ u'b') & 4095)} +
             u"-long-long-long-long"},
    };
    for (size_t n = 0; n < lists.size(); ++n) {
        const std::vector<WString>& codes = lists[n];
        WString text;
        for (size_t k = 0; k < codes.size(); ++k) {
            text += codes[k] + u" " + codes[k] + codes[(k + 1) % codes.size()] + u" " +
                    codes[k].substr(0, codes[k].size() - 1) + u" ";
        }
        const SmileyTable table = TableOf(codes);
        EXPECT_EQ(ReplaceSmileys(table, text), PlainReplace(codes, text)) << "list " << n;
        for (size_t k = 0; k < codes.size(); ++k) {
            size_t length = 0;
            EXPECT_FALSE(table.Trie().LongestMatch(codes[k], length).empty()) << "list " << n;
            EXPECT_EQ(length, codes[k].size()) << "list " << n << ", code " << k;
        }
    }
}

TEST(SmileysTest, TheFirstCodeOfASmileyEntersThePictureMapInFirstInsertionOrder) {
    SmileyTable table;
    const std::vector<WString> smile = {u":-)", u":)"};
    const std::vector<WString> sad = {u":-("};
    const std::vector<WString> again = {u":-)"};
    table.AddSmiley(smile, {}, u"\\a\\smile.gif", u"<img src=\"fileZoom:\\a\\smile.gif\">");
    table.AddSmiley(sad, u"sad face", u"\\a\\sad.gif", u"<img src=\"fileZoom:\\a\\sad.gif\">");
    table.AddSmiley(again, {}, u"\\b\\smile.gif", u"<img src=\"fileZoom:\\b\\smile.gif\">");
    table.AddSmiley({}, {}, u"\\b\\none.gif", u"<img src=\"fileZoom:\\b\\none.gif\">");

    ASSERT_EQ(table.Pictures().size(), 2u);
    EXPECT_EQ(table.Pictures()[0].code, u":-)");
    EXPECT_EQ(table.Pictures()[0].path,
              u"\\b\\smile.gif");  // moved by the later pack, kept in place
    EXPECT_EQ(table.Pictures()[1].code, u"sad face");
    ASSERT_NE(table.PictureOf(u":-)"), nullptr);
    EXPECT_EQ(table.PictureOf(u":)"), nullptr);  // only the first code is mapped
    EXPECT_EQ(ReplaceSmileys(table, u":) :-)"),
              u"<img src=\"fileZoom:\\a\\smile.gif\"> <img src=\"fileZoom:\\b\\smile.gif\">");
}

TEST(SmileysTest, AVeryLongCodeIsMatchedAndFreedWithoutRecursion) {
    const WString code(200000, u'x');
    {
        SmileyTable table = TableOf({code, u"x"});
        EXPECT_EQ(ReplaceSmileys(table, code + u"xx"), Picture(0) + Picture(1) + Picture(1));
    }
    SUCCEED();  // the destructor ran without exhausting the stack
}

// The table keeps a replacement's length in two characters of its pool: one past sixteen
// bits, hashed and walked, must come out whole.
TEST(SmileysTest, AReplacementLongerThanSixteenBitsIsCopiedWhole) {
    const WString picture = u"<img src=\"" + WString(70000, u'p') + u"\">";
    SmileyTable table;
    table.InsertCode(u":-)", picture);
    table.InsertCode(WString(20, u'x'), picture);
    EXPECT_EQ(ReplaceSmileys(table, u"a:-)b" + WString(20, u'x')), u"a" + picture + u"b" + picture);
}

TEST(SmileysTest, WithoutAnyPackTheEightBuiltInsAreUsed) {
    const auto table = BuildSmileyTable("", {}, {});
    EXPECT_TRUE(table->BuiltIn());
    EXPECT_TRUE(table->BuiltInMenu());

    const struct {
        const char16_t* code;
        int strip;
        const char16_t* name;
    } expected[] = {
        {u":-)", 0, u"Улыбнуло"},        {u":-(", 1, u"Огорчился"},  {u"]:->", 4, u"Разозлился"},
        {u"=-O", 6, u"Да ты чо?"},       {u":'(", 7, u"Плачу"},      {u":-*", 8, u"Целую"},
        {u"*CRAZY*", 14, u"Сумашедший"}, {u"*ROFL*", 16, u"Бугага"},
    };
    ASSERT_EQ(table->Pictures().size(), 8u);
    ASSERT_EQ(table->Menu().size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        const WString key = u"smile:" + AsciiToWide(std::to_string(expected[i].strip));
        EXPECT_EQ(table->Pictures()[i].code, expected[i].code);
        EXPECT_EQ(table->Pictures()[i].path, key);
        EXPECT_EQ(table->Menu()[i].key, expected[i].name);
        EXPECT_EQ(table->Menu()[i].value, expected[i].code);
        EXPECT_EQ(ReplaceSmileys(*table, expected[i].code), u"<img src=\"fileZoom:" + key + u"\">");
    }
    EXPECT_EQ(ReplaceSmileys(*table, u"ok:-*"), u"ok<img src=\"fileZoom:smile:8\">");

    // A menu of the user's own is kept; the built-in names are not added to it.
    const auto own = BuildSmileyTable("", {}, {{u"kiss", u":-*"}});
    EXPECT_TRUE(own->BuiltIn());
    EXPECT_FALSE(own->BuiltInMenu());
    EXPECT_EQ(own->Menu(), (std::vector<KeyValue>{{u"kiss", u":-*"}}));
    EXPECT_EQ(own->Pictures().size(), 8u);
}

TEST(SmileysTest, TheCurrentTableIsReplacedWhileOtherThreadsReplaceCodes) {
    SetCurrentSmileys(nullptr);
    EXPECT_EQ(ReplaceSmileys(u":-)"), u":-)");  // nothing loaded yet

    std::atomic<bool> stop{false};
    FunctionWorker reader;
    ASSERT_TRUE(reader.Start([&] {
        while (!stop.load()) {
            const WString out = ReplaceSmileys(u"a:-)b");
            EXPECT_TRUE(out == u"a:-)b" || out == u"a<img src=\"fileZoom:smile:0\">b");
        }
    }));
    for (int i = 0; i < 200; ++i) {
        SetCurrentSmileys(BuildSmileyTable("", {}, {}));
        SetCurrentSmileys(nullptr);
    }
    SetCurrentSmileys(BuildSmileyTable("", {}, {}));
    stop.store(true);
    reader.Join();
    EXPECT_EQ(ReplaceSmileys(u"a:-)b"), u"a<img src=\"fileZoom:smile:0\">b");
    SetCurrentSmileys(nullptr);
}

}  // namespace
}  // namespace zavrik
