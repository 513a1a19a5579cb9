#include "markup/MarkupDocument.h"

#include <gtest/gtest.h>

#include "core/MarkupText.h"
#include "markup/ImageSources.h"
#include "tests/markup/MarkupTestSupport.h"

namespace zavrik {
namespace {

using test::NodeTree;
using test::TestDocument;

struct TreeCase {
    const char* markup;
    const char* tree;
};

class MarkupParserTest : public testing::TestWithParam<TreeCase> {};

TEST_P(MarkupParserTest, BuildsTheNodeTree) {
    TestDocument doc;
    doc.SetText(Utf8ToWide(GetParam().markup));
    EXPECT_EQ(NodeTree(doc), GetParam().tree) << GetParam().markup;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MarkupParserTest,
    testing::Values(
        TreeCase{"a<b>b</b>c", R"(Scope | Text^0 "a" | Bold^0 | Text^2 "b" | Text^0 "c")"},
        // Tag names are case-insensitive, attribute names are not.
        TreeCase{"<B>x</B><Br>", R"(Scope | Bold^0 | Text^1 "x" | LineBreak^0)"},
        TreeCase{R"(<font COLOR="#f00">x</font>)", R"(Scope | Text^0 "x")"},
        // Unknown tags go with their attributes; a known name must end where the tag's
        // name does ("b" in "big", "br" in "brx", "i" in "ix" and "img" in "imgs").
        TreeCase{"<big>x</big>", R"(Scope | Text^0 "x")"},
        TreeCase{"<brx>1<ix>2<imgs src=\"img:5\">3<bx>",
                 R"(Scope | Text^0 "1" | Text^0 "2" | Text^0 "3")"},
        TreeCase{"<b\tid=\"1\">x", R"(Scope | Bold^0 | Text^1 "x")"},
        // Any closing tag ends the innermost element; one with nothing open stays at the root.
        TreeCase{"<b>x</i>y", R"(Scope | Bold^0 | Text^1 "x" | Text^0 "y")"},
        TreeCase{"</b>x<i><u>y</b>z",
                 R"(Scope | Text^0 "x" | Italic^0 | Underline^2 | Text^3 "y" | Text^2 "z")"},
        TreeCase{"<b/>x", R"(Scope | Text^0 "x")"},
        // A "<" that is the last character is dropped; one never followed by "/" or ">"
        // ends the text.
        TreeCase{"ab<", R"(Scope | Text^0 "ab")"}, TreeCase{"x < y", R"(Scope | Text^0 "x ")"},
        TreeCase{"<b>x</", R"(Scope | Bold^0 | Text^1 "x")"},
        TreeCase{"&lt;b&gt;", R"(Scope | Text^0 "&lt;b&gt;")"}, TreeCase{"", "Scope"},
        // <br> whatever the flags; the character after a "/" is skipped, whatever it is.
        TreeCase{
            "a<br>b<br/>c</br>d<br/x",
            R"(Scope | Text^0 "a" | LineBreak^0 | Text^0 "b" | LineBreak^0 | Text^0 "c" | LineBreak^0 | Text^0 "d" | LineBreak^0)"},
        // <font>: one node per attribute in a fixed order, chained, one group; its closing
        // tag goes back past the whole chain.
        TreeCase{
            R"(<font nowrap="" size="12" bgcolor="#0f0" color="#f00">x</font>y)",
            R"(Scope | TextColor^0 #ff0000 | BackColor^1@1 #00ff00 | FontSize^2@1=12 | NoWrap^3@1 | Text^4 "x" | Text^0 "y")"},
        TreeCase{"<b><font>x</font>y</b>z",
                 R"(Scope | Bold^0 | Text^1 "x" | Text^0 "y" | Text^0 "z")"},
        TreeCase{R"(<font size="0">a<font size="256">b)", R"(Scope | Text^0 "a" | Text^0 "b")"},
        TreeCase{R"(<font size="300">)", "Scope | FontSize^0=44"},
        TreeCase{R"(<font size="12pt"><font size="12 pt"><font size="9PIX"><font size="9pixel">)",
                 "Scope | FontSize^0=12pt | FontSize^1=12 | FontSize^2=9pix | FontSize^3=9"},
        TreeCase{R"(<font size="-1">)", "Scope | FontSize^0=255"},
        TreeCase{R"(<font nowrap="0">x)", R"(Scope | NoWrap^0 | Text^1 "x")"},
        TreeCase{R"(<font color="#f00"/>x)", R"(Scope | Text^0 "x")"},
        // Attributes: double quotes only, names compared exactly, any order.
        TreeCase{R"(<font color=#f00>x)", R"(Scope | Text^0 "x")"},
        TreeCase{R"(<font color='#f00'>x)", R"(Scope | Text^0 "x")"},
        TreeCase{R"(<font bgcolor="#00f" color = "#f00">)",
                 "Scope | TextColor^0 #ff0000 | BackColor^1@1 #0000ff"},
        TreeCase{R"(<font xcolor="#0f0" color="#f00">)", "Scope | TextColor^0 #ff0000"},
        // <center> and <div>.
        TreeCase{"<center>t</center>", R"(Scope | Align^0=1 | Text^1 "t")"},
        TreeCase{R"(<div align="right">r</div><div align="centered">c</div><div align="left">)",
                 R"(Scope | Align^0=2 | Text^1 "r" | Align^0=1 | Text^3 "c" | Align^0=0)"},
        TreeCase{R"(<div align="Right">x</div><div>y</div>)",
                 R"(Scope | Block^0 | Text^1 "x" | Block^0 | Text^3 "y")"},
        TreeCase{R"(<b><div align="right"/>x)", R"(Scope | Bold^0 | Block^1 | Text^1 "x")"},
        // Links.
        TreeCase{R"(<a src="cmd:1">x</a>)", R"(Scope | Link^0 "cmd:1" | Text^0 "x")"},
        TreeCase{"<a>x", R"(Scope | Text^0 "x")"},
        // Pictures: left out entirely when no resolver knows them; a "/" in a value ends
        // the tag early.
        TreeCase{R"(a<img src="img:20">b<img src="none:1">c)",
                 R"(Scope | Text^0 "a" | Image^0=0 | Text^0 "b" | Text^0 "c")"},
        TreeCase{R"(<b><img src="file:\a\b.gif"/>)", "Scope | Bold^0 | Image^1=0"},
        TreeCase{R"(<img src="a/b.gif">)", R"(Scope | Text^0 ".gif">")"},
        TreeCase{R"(</img src="img:3">)", "Scope | Image^0=0"}));

TEST(MarkupDocumentTest, EmptyRangeLeavesNoTextAndNoNodes) {
    TestDocument doc;
    doc.SetText(u"<b>x");
    doc.SetText(nullptr, nullptr);
    EXPECT_FALSE(doc.HasText());
    EXPECT_TRUE(doc.Nodes().empty());

    const char16_t text[] = u"ab<b>cd";
    doc.SetText(text + 2, text + 2);
    EXPECT_FALSE(doc.HasText());
    // Up to the NUL when there is no end; an empty string still has its root.
    doc.SetText(text);
    EXPECT_EQ(NodeTree(doc), R"(Scope | Text^0 "ab" | Bold^0 | Text^2 "cd")");
    doc.SetText(text, text + 3);
    EXPECT_EQ(NodeTree(doc), R"(Scope | Text^0 "ab")");
    doc.SetText(u"");
    EXPECT_TRUE(doc.HasText());
    EXPECT_EQ(NodeTree(doc), "Scope");
    // A view of the document's own text.
    doc.SetText(u"<b>x</b>y");
    doc.SetText(doc.Text().substr(3));
    EXPECT_EQ(NodeTree(doc), R"(Scope | Text^0 "x" | Text^0 "y")");
}

TEST(MarkupDocumentTest, OutsideLessThanIsTextAndStaysTextWhenParsedAgain) {
    TestDocument doc;
    doc.SetText(u"<b>" + NeutralMarkup(u"<b>x</b> & <img src=\"img:5\">") + u"</b>y");
    EXPECT_EQ(doc.Text(), u"<b><b>x</b> & <img src=\"img:5\"></b>y");
    const std::string tree =
        R"(Scope | Bold^0 | Text^1 "<b>x</b> & <img src="img:5">" | Text^0 "y")";
    EXPECT_EQ(NodeTree(doc), tree);
    EXPECT_TRUE(doc.Images().empty());
    doc.Reparse();
    EXPECT_EQ(NodeTree(doc), tree);
    EXPECT_EQ(doc.Text(), u"<b><b>x</b> & <img src=\"img:5\"></b>y");
}

TEST(MarkupDocumentTest, PicturesGetSerialsWhetherOrNotTheyResolve) {
    TestDocument doc;
    doc.SetContext(77);
    doc.SetText(u"<img src=\"img:5\"><img src=\"none\"><img><img src=\"img:7x3\">");
    ASSERT_EQ(doc.resolved.size(), 3u);
    EXPECT_EQ(doc.resolved[0].context, 77u);
    EXPECT_EQ(doc.resolved[0].src, u"img:5");
    EXPECT_EQ(doc.resolved[1].serial, doc.resolved[0].serial + 1);
    EXPECT_EQ(doc.resolved[2].serial, doc.resolved[0].serial + 2);
    ASSERT_EQ(doc.Images().size(), 2u);
    EXPECT_EQ(doc.Images()[0].serial, doc.resolved[0].serial);
    EXPECT_EQ(doc.Images()[1].serial, doc.resolved[2].serial);
    EXPECT_EQ(doc.Images()[1].image->GetSize(0), (platform::Size{7, 3}));
    EXPECT_EQ(NodeTree(doc), "Scope | Image^0=0 | Image^0=1");

    // Clearing hides every picture and drops it; the text stays for Reparse.
    const uint32_t first = doc.Images()[0].serial;
    const uint32_t second = doc.Images()[1].serial;
    doc.Clear();
    EXPECT_EQ(doc.hidden, (std::vector<uint32_t>{first, second}));
    EXPECT_TRUE(doc.Images().empty());
    EXPECT_TRUE(doc.Nodes().empty());
    doc.Reparse();
    EXPECT_EQ(doc.Images().size(), 2u);
    EXPECT_GT(doc.Images()[0].serial, second);
}

TEST(MarkupDocumentTest, BaseResolverHookAsksTheRegisteredResolvers) {
    WString seen;
    const ImageRef image = MakeRef<test::TestImage>(platform::Size{4, 4});
    const int id = RegisterImageResolver([&](WStringView src, ImageRef& out) {
        seen = WString(src);
        if (!out && src == u"x:1") {
            out = image;
        }
    });
    TestDocument doc;
    ImageRef out = image;
    EXPECT_FALSE(doc.BaseResolve(u"x:2", out));
    EXPECT_FALSE(out);
    EXPECT_TRUE(doc.BaseResolve(u"x:1", out));
    EXPECT_EQ(out, image);
    EXPECT_TRUE(doc.BaseResolve(WString(200, u'y'), out) == false);
    EXPECT_EQ(seen.size(), kImageSourceMaxLength);
    UnregisterImageResolver(id);
}

TEST(MarkupDocumentTest, CopyOwnsItsTextAndHoldsThePictures) {
    auto source = std::make_unique<TestDocument>();
    source->DefaultStyle().textColor = 0x123456;
    source->SetMargins(3, 4);
    source->SetAnimateB(false);
    source->SetContext(9);
    source->SetText(u"<b>" + NeutralMarkup(u"<i>") + u"x</b><img src=\"img:5\">");
    ASSERT_EQ(source->Images().size(), 1u);
    const ImageRef image = source->Images().front().image;
    ASSERT_TRUE(image);
    const int refs = image->RefCount();

    TestDocument copy(*source);
    EXPECT_EQ(image->RefCount(), refs + 1);
    EXPECT_NE(copy.Text().data(), source->Text().data());
    EXPECT_EQ(copy.DefaultStyle().textColor, 0x123456u);
    EXPECT_EQ(copy.HorizontalMargin(), 3);
    EXPECT_EQ(copy.VerticalMargin(), 4);
    EXPECT_FALSE(copy.AnimateB());
    EXPECT_EQ(copy.Context(), 9u);
    const std::string tree = NodeTree(*source);
    source.reset();
    EXPECT_EQ(NodeTree(copy), tree);
    // The copy keeps knowing which "<" came from outside.
    copy.Reparse();
    EXPECT_EQ(NodeTree(copy), R"(Scope | Bold^0 | Text^1 "<i>x" | Image^0=0)");

    TestDocument assigned;
    assigned.SetText(u"other");
    assigned = copy;
    EXPECT_EQ(NodeTree(assigned), NodeTree(copy));
    const TestDocument& same = assigned;
    assigned = same;
    EXPECT_EQ(NodeTree(assigned), NodeTree(copy));
    EXPECT_EQ(assigned.Images().size(), 1u);
}

TEST(MarkupDocumentTest, ManyNodesAndLongTextKeepTheirIndexes) {
    // Past the 16-bit offsets and the 12-bit style owners the format once had.
    WString text;
    for (int i = 0; i < 5000; ++i) {
        text += u"<b>x</b>y";
    }
    text += u"<br>" + WString(70000, u'z');
    TestDocument doc;
    doc.SetText(text);
    ASSERT_EQ(doc.Nodes().size(), 1u + 5000 * 3 + 2);
    const MarkupNode& lastBold = doc.Nodes()[1 + 4999 * 3];
    EXPECT_EQ(lastBold.kind, MarkupNodeKind::Bold);
    EXPECT_EQ(lastBold.group, 1u + 4999 * 3);
    EXPECT_EQ(doc.Nodes()[2 + 4999 * 3].parent, 1u + 4999 * 3);
    const MarkupNode& tail = doc.Nodes().back();
    EXPECT_EQ(tail.value, 5000u * 9 + 4);
    EXPECT_EQ(tail.length, 70000u);
}

}  // namespace
}  // namespace zavrik
