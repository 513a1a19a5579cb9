/*
 * Lays out small pieces of markup and compares the resulting lines with expected sizes and
 * contents. A test sets the text of a TestDocument, calls Layout or Measure with the headless
 * device context, and then reads the document's line stream. The table test gets each line as a
 * short string from LineSummary, while others walk MarkupLineReader and the nested
 * MarkupItemReader to look at single items. The text has to be set before the layout, and the
 * nodes have to be looked at before it too, because layout leaves the node list empty. A last test
 * checks the character classification by itself.
 */
#include <gtest/gtest.h>

#include "markup/LetterOrDigit.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupFont.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"
#include "tests/markup/MarkupTestSupport.h"

namespace zavrik {
namespace {

using test::LineSummary;
using test::TestDocument;

// Text in 10-pixel cells: every character is 5 pixels wide (6 when bold), 10 high.
class MarkupLayoutTest : public testing::Test {
protected:
    MarkupLayoutTest() : dc_({400, 300}, fonts_) {}

    // Gives the style a size in pixels, so the expected numbers can be read straight off the 5, 6
    // and 10 pixel cells. Calling it again on the same document replaces the text and makes the
    // next Measure lay it out anew.
    void Set(TestDocument& doc, WStringView markup) {
        doc.DefaultStyle().size = 10;
        doc.DefaultStyle().unit = kSizePixels;
        doc.SetText(markup);
    }

    // Each call uses a fresh document, so no style or layout carries over from one table row to
    // the next. It also checks that layout leaves no nodes behind.
    std::vector<std::string> Lines(WStringView markup, int width) {
        TestDocument doc;
        Set(doc, markup);
        doc.Layout(dc_, width);
        EXPECT_TRUE(doc.Nodes().empty());
        return LineSummary(doc);
    }

    // Declared before dc_, which is constructed with it. Members are destroyed in reverse order,
    // so the cache also outlives the context.
    platform::FixedFontCache fonts_;
    platform::RecordingDeviceContext dc_;
};

// A line reads as height, width, alignment, then its items: text in quotes, a picture as a number
// in brackets. "10 22 left: "ab" "cd"" is 10 high and 2 × 5 + 2 × 6 = 22 wide, the second run
// being bold.
struct LineCase {
    const char16_t* markup;
    int width;
    std::vector<std::string> lines;
};

// At width 40, eight plain characters fit. For "hello,world" these are "hello,wo", so the break
// moves back to the comma: "hello" takes 25 and ",world" takes 30. "abcdefghij" at 22 has no place
// to break, so it is cut after four characters, 20 pixels.
TEST_F(MarkupLayoutTest, BreaksLines) {
    const LineCase cases[] = {
        // The blank at the break is not kept; a punctuation character starts the next line.
        {u"hello world", 40, {"10 25 left: \"hello\"", "10 25 left: \"world\""}},
        {u"hello,world", 40, {"10 25 left: \"hello\"", "10 30 left: \",world\""}},
        {u"привет мир", 40, {"10 30 left: \"привет\"", "10 15 left: \"мир\""}},
        {u"привет,мир", 40, {"10 30 left: \"привет\"", "10 20 left: \",мир\""}},
        {u"один, два", 40, {"10 25 left: \"один,\"", "10 15 left: \"два\""}},
        // Blanks before the break stay on the line; those after it go.
        {u"aa   bb", 15, {"10 15 left: \"aa \"", "10 10 left: \"bb\""}},
        // A word wider than the line is cut where it stops fitting, at least one character
        // a line.
        {u"abcdefghij", 22, {"10 20 left: \"abcd\"", "10 20 left: \"efgh\"", "10 10 left: \"ij\""}},
        {u"ab", 3, {"10 5 left: \"a\"", "10 5 left: \"b\""}},
        {u"ab cdefgh", 25, {"10 10 left: \"ab\"", "10 25 left: \"cdefg\"", "10 5 left: \"h\""}},
        // A rest that fits stays on the line.
        {u"ab<b>cd</b>", 40, {"10 22 left: \"ab\" \"cd\""}},
        // Breaks: an empty line has the height of a space; blanks after a break stay; a
        // break at the end leaves an empty line of height 0.
        {u"a<br><br>b", 100, {"10 5 left: \"a\"", "10 0 left:", "10 5 left: \"b\""}},
        {u"a<br>  b", 100, {"10 5 left: \"a\"", "10 15 left: \"  b\""}},
        {u"a<br>", 100, {"10 5 left: \"a\"", "0 0 left:"}},
        {u"a<font size=\"20pix\">b</font>c", 100, {"20 20 left: \"a\" \"b\" \"c\""}},
        // Pictures: one that does not fit starts the next line, unless nowrap; one too
        // wide for an empty line leaves a line of font height above it.
        {u"abcd<img src=\"img:20\">", 25, {"10 20 left: \"abcd\"", "20 20 left: [0]"}},
        {u"<font nowrap=\"1\">abcd<img src=\"img:20\"></font>", 25, {"20 40 left: \"abcd\" [0]"}},
        {u"a<br><img src=\"img:50x8\">", 20, {"10 5 left: \"a\"", "10 0 left:", "8 50 left: [0]"}},
        {u"a<img src=\"img:0\">b", 10, {"10 10 left: \"a\" [0] \"b\""}},
        // Nowrap text overflows on one line.
        {u"<font nowrap=\"1\">hello world</font> x",
         20,
         {"10 55 left: \"hello world\"", "10 5 left: \"x\""}},
        // A line is aligned as the node that closed it says.
        {u"<center>Title</center><br>", 100, {"10 25 left: \"Title\"", "0 0 left:"}},
        {u"<center>Title<br></center>", 100, {"10 25 center: \"Title\"", "0 0 left:"}},
        {u"<div align=\"right\">r<br></div>", 100, {"10 5 right: \"r\"", "0 0 left:"}},
        {u"a<div align=\"right\">b</div>c", 100, {"10 5 left: \"a\"", "10 10 left: \"b\" \"c\""}},
        {u"<center>a b c</center>",
         10,
         {"10 5 center: \"a\"", "10 5 center: \"b\"", "10 5 center: \"c\""}},
        {u"", 100, {"0 0 left:"}},
    };
    for (const LineCase& c : cases) {
        EXPECT_EQ(Lines(c.markup, c.width), c.lines) << test::Narrow(c.markup) << " in " << c.width;
    }
}

// The same 600 characters are laid out once as plain text and once as nowrap text, and both must
// give one line of 600 × 5 = 3000 pixels.
TEST_F(MarkupLayoutTest, RunsAreCutIntoItemsOfAtMost255Characters) {
    for (const WString& markup :
         {WString(600, u'a'), u"<font nowrap=\"1\">" + WString(600, u'a')}) {
        TestDocument doc;
        Set(doc, markup);
        // Only the nowrap markup is longer than 600, so it gets the narrow width of 50 and has to
        // overflow. The plain text gets 10000, where its 3000 pixels fit without a wrap.
        doc.Layout(dc_, markup.size() > 600 ? 50 : 10000);
        MarkupLineReader lines(doc.LineStream());
        MarkupLine line;
        ASSERT_TRUE(lines.Next(line));
        EXPECT_EQ(line.width, 3000);
        std::vector<uint32_t> counts;
        MarkupItemReader items(line.items);
        MarkupItem item;
        while (items.Next(item)) {
            if (item.kind == MarkupItemKind::Text) {
                counts.push_back(item.count);
                EXPECT_EQ(item.width, static_cast<int32_t>(item.count * 5));
            }
        }
        // 600 characters split as 255 + 255 + 90: full items first, the rest last.
        EXPECT_EQ(counts, (std::vector<uint32_t>{255, 255, 90}));
        EXPECT_FALSE(lines.Next(line));
    }
}

// Nothing is written between the two font elements, so the red still in force is not set again
// before "d". The colours go back to 0 and none just before "e", the first text that needs them.
TEST_F(MarkupLayoutTest, StyleItemsOnlyWhereTheValueChanges) {
    TestDocument doc;
    Set(doc,
        u"a<font color=\"#f00\">b<b>c</b></font><font color=\"#f00\" bgcolor=\"#ff0\">d</font>e");
    doc.Layout(dc_, 1000);
    std::string items;
    MarkupLineReader lines(doc.LineStream());
    MarkupLine line;
    ASSERT_TRUE(lines.Next(line));
    MarkupItemReader reader(line.items);
    MarkupItem item;
    while (reader.Next(item)) {
        switch (item.kind) {
            case MarkupItemKind::Font: {
                // A font item holds a handle, which is looked up in the same cache that dc_ was
                // built with.
                const platform::Font* font = fonts_.FromHandle(item.value);
                ASSERT_NE(font, nullptr);
                items += font->Spec().bold ? "F(bold) " : "F ";
                break;
            }
            case MarkupItemKind::Color:
                // Red is the low byte of a colour, so #f00 gives 255 and #ff0 gives 255 + 255 ×
                // 256 = 65535.
                items += "C" + std::to_string(item.value) + " ";
                break;
            case MarkupItemKind::Back:
                items += item.value == kMarkupNoColor ? "B(none) "
                                                      : "B" + std::to_string(item.value) + " ";
                break;
            case MarkupItemKind::Text:
                // For text, value is the offset into the document's text and count the number of
                // characters.
                items += test::Narrow(doc.Text().substr(item.value, item.count)) + " ";
                break;
            default:
                items += "? ";
        }
    }
    EXPECT_EQ(items, "F a C255 b F(bold) c F B65535 d C0 B(none) e ");
}

// Both text runs drop out, but the picture between them is still placed. The line is 5 high, not
// 10, so a run that could not be measured adds no height either.
TEST_F(MarkupLayoutTest, FailingMeasuringEndsTheRunOnly) {
    TestDocument doc;
    Set(doc, u"ab<img src=\"img:5\">cd");
    dc_.SetMeasuringFails(true);
    doc.Layout(dc_, 100);
    EXPECT_EQ(LineSummary(doc), (std::vector<std::string>{"5 5 left: [0]"}));
}

TEST_F(MarkupLayoutTest, LayoutRestoresTheSelectedFont) {
    const platform::Font* before = dc_.SelectedFont();
    TestDocument doc;
    Set(doc, u"<font size=\"30pix\">x</font>");
    doc.Layout(dc_, 100);
    EXPECT_EQ(dc_.SelectedFont(), before);
}

TEST_F(MarkupLayoutTest, MeasuresWithMarginsAndKeepsTheFirstLayout) {
    TestDocument doc;
    doc.SetMargins(5, 3);
    // With nothing to show the size is 0 by 0; the margins are not added, neither before a text is
    // set nor for an empty one.
    EXPECT_EQ(doc.Measure(dc_, {0, 0, 100, 100}), (platform::Size{0, 0}));
    Set(doc, u"");
    EXPECT_EQ(doc.Measure(dc_, {0, 0, 100, 100}), (platform::Size{0, 0}));
    Set(doc, u"a");
    // Margins count on both sides: 5 + 2 × 5 = 15 wide and 10 + 2 × 3 = 16 high.
    EXPECT_EQ(doc.Measure(dc_, {0, 0, 100, 100}), (platform::Size{15, 16}));

    // The margins come off the width the lines are made for.
    Set(doc, u"hello world");
    // 50 less two margins of 5 leaves 40, so the text wraps into two lines: 25 + 10 = 35 wide and
    // 20 + 6 = 26 high.
    EXPECT_EQ(doc.Measure(dc_, {0, 0, 50, 100}), (platform::Size{35, 26}));
    Set(doc, u"hello world");
    EXPECT_EQ(doc.Measure(dc_, {0, 0, 200, 100}), (platform::Size{65, 16}));
    // A second Measure with another width returns the first layout's size. Reparse discards that
    // layout, after which the new width counts.
    EXPECT_EQ(doc.Measure(dc_, {0, 0, 50, 100}), (platform::Size{65, 16}));
    doc.Reparse();
    EXPECT_EQ(doc.Measure(dc_, {0, 0, 50, 100}), (platform::Size{35, 26}));
}

TEST_F(MarkupLayoutTest, LongFormattedMessageIsLaidOutWhole) {
    // A chat message of more than 30,000 characters whose mark-up runs past 65,535.
    WString markup;
    WString shown;
    for (int i = 0; shown.size() < 32000; ++i) {
        // Each word has five characters and mixes Cyrillic with Latin and digits; those with an
        // odd index are wrapped in red bold mark-up, so styles change at nearly each word.
        const WString word =
            i % 3 == 0 ? u"слово" : u"word" + WString(1, static_cast<char16_t>(u'0' + i % 10));
        markup += i % 2 ? u"<font color=\"#f00\"><b>" + word + u"</b></font> " : word + u" ";
        shown += word + u" ";
    }
    // Guards the test itself: with shorter markup the offset check below could not hold.
    ASSERT_GT(markup.size(), 65535u);
    TestDocument doc;
    Set(doc, markup);
    doc.Layout(dc_, 300);
    WString laid;
    uint32_t lastOffset = 0;
    size_t lineCount = 0;
    MarkupLineReader lines(doc.LineStream());
    MarkupLine line;
    while (lines.Next(line)) {
        ++lineCount;
        EXPECT_LE(line.width, 300);
        MarkupItemReader items(line.items);
        MarkupItem item;
        while (items.Next(item)) {
            if (item.kind == MarkupItemKind::Text) {
                laid += doc.Text().substr(item.value, item.count);
                lastOffset = item.value;
            }
        }
    }
    // The shown text has only about 32,000 characters, so an offset this large counts positions in
    // the markup. It would not fit in 16 bits.
    EXPECT_GT(lastOffset, 65535u);
    EXPECT_GT(lineCount, 500u);
    // Blanks at a wrap are dropped from the lines, so both sides are compared without blanks.
    std::erase(shown, u' ');
    std::erase(laid, u' ');
    EXPECT_EQ(laid, shown);
}

TEST_F(MarkupLayoutTest, StylesStayScopedPastFourThousandNodes) {
    WString markup;
    for (int i = 0; i < 3000; ++i) {
        markup += u"<b>x</b>y";
    }
    TestDocument doc;
    Set(doc, markup);
    // Has to come before Layout, which empties the node list.
    ASSERT_GT(doc.Nodes().size(), 9000u);
    // 3000 pairs of 6 + 5 pixels take 33000, well within this width.
    doc.Layout(dc_, 100000);
    bool bold = false;
    int boldX = 0;
    int plainY = 0;
    MarkupLineReader lines(doc.LineStream());
    MarkupLine line;
    while (lines.Next(line)) {
        MarkupItemReader items(line.items);
        MarkupItem item;
        while (items.Next(item)) {
            if (item.kind == MarkupItemKind::Font) {
                bold = fonts_.FromHandle(item.value)->Spec().bold;
            } else if (item.kind == MarkupItemKind::Text) {
                // Looks at the first character of an item only. If an "x" and a "y" were merged
                // into one run, a count would fall short of 3000.
                const char16_t c = doc.Text()[item.value];
                boldX += c == u'x' && bold;
                plainY += c == u'y' && !bold;
            }
        }
    }
    EXPECT_EQ(boldX, 3000);
    EXPECT_EQ(plainY, 3000);
}

// The function sees one char16_t at a time, so both halves of a surrogate pair are listed. The
// combining accent U+0301 counts as well, which keeps it with its letter.
TEST(LetterOrDigitTest, WordCharactersOfAnyScript) {
    // Surrogates count, so that a character outside the BMP is not split at a wrap.
    for (const char16_t c : {u'a', u'Z', u'7', u'Я', u'ё', u'Ї', u'λ', u'\u0663', u'中', u'\u0301',
                             char16_t{0xD83D}, char16_t{0xDE00}, u'²'}) {
        EXPECT_TRUE(IsLetterOrDigit(c)) << static_cast<int>(c);
    }
    // The no-break space U+00A0 and the ideographic space U+3000 are not word characters, just
    // like the plain blank.
    for (const char16_t c : {u' ', u'\x01', u',', u'-', u'\u2014', u'\u20AC', u'«', u'\u00A0',
                             u'\u3000', u'!', u'\uFFFF'}) {
        EXPECT_FALSE(IsLetterOrDigit(c)) << static_cast<int>(c);
    }
}

}  // namespace
}  // namespace zavrik
