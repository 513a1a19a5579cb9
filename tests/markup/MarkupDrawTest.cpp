/*
 * Draws markup documents into a recording device context and compares the logged calls, pixels and
 * picture notices. The fixed cell font makes each expected coordinate a matter of arithmetic. A
 * test normally parses with Set, calls Draw and reads the log through Drawn; the log grows with
 * each drawing until ClearCalls. The picture test calls the document's base hooks directly, with
 * and without a placement service.
 */
#include <gtest/gtest.h>

#include "markup/ImageSources.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupFont.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"
#include "tests/markup/MarkupTestSupport.h"

namespace zavrik {
namespace {

using platform::Rect;
using test::TestDocument;

// Text in 10-pixel cells: every character is 5 pixels wide (6 when bold), 10 high.
class MarkupDrawTest : public testing::Test {
protected:
    MarkupDrawTest() : dc_({400, 300}, fonts_) {}

    // Sets only the default size and unit, so a test can choose other defaults, such as the
    // colour, beforehand.
    void Set(TestDocument& doc, WStringView markup) {
        doc.DefaultStyle().size = 10;
        doc.DefaultStyle().unit = kSizePixels;
        doc.SetText(markup);
    }

    // The drawn texts as `"text" at x,y`, and the other calls whole.
    std::vector<std::string> Drawn(bool withState = false) const {
        std::vector<std::string> out;
        for (const std::string& call : dc_.Calls()) {
            if (call.starts_with("text ")) {
                // A logged text reads like `text "abc" at 0,0 in 0,0,100,10 [...] font ...`. The
                // part between "text " and " in " is kept, and with state also what follows the
                // bracket. Saves, restores and clips are left out; tests read those from Calls().
                const size_t in = call.find(" in ");
                const size_t font = call.find("] font ");
                out.push_back(call.substr(5, in - 5) +
                              (withState ? " " + call.substr(font + 2) : std::string()));
            } else if (call.starts_with("fill ")) {
                out.push_back(call);
            }
        }
        return out;
    }

    // Declared before the device context, whose constructor takes it.
    platform::FixedFontCache fonts_;
    platform::RecordingDeviceContext dc_;
};

// "abc" is 15 by 10 in a rectangle of 100 by 50, so centring gives (100 - 15) / 2 = 42 and (50 -
// 10) / 2 = 20, rounded down.
TEST_F(MarkupDrawTest, AlignmentFlagsPlaceTheContent) {
    const struct {
        const char16_t* markup;
        uint32_t flags;
        std::vector<std::string> drawn;
    } cases[] = {
        {u"abc", 0, {"\"abc\" at 0,0"}},
        {u"abc", kDrawCenter | kDrawMiddle, {"\"abc\" at 42,20"}},
        {u"abc", kDrawCenter, {"\"abc\" at 42,0"}},
        {u"abc", kDrawMiddle, {"\"abc\" at 0,20"}},
        {u"abc", kDrawRight, {"\"abc\" at 0,0"}},
        {u"abc", kDrawBottom, {"\"abc\" at 0,0"}},
        // Centred lines centre within the rectangle, or within the content with kDrawRight.
        {u"<center>abc<br>a</center>", 0, {"\"abc\" at 42,0", "\"a\" at 47,10"}},
        {u"<center>abc<br>a</center>", kDrawRight, {"\"abc\" at 0,0", "\"a\" at 5,10"}},
        {u"<div align=\"right\">abc<br>a</div>", kDrawRight, {"\"abc\" at 0,0", "\"a\" at 10,10"}},
        // kDrawCenter moves only the left edge, so centred lines centre in what is left.
        {u"<center>abc<br>a</center>",
         kDrawCenter | kDrawRight,
         {"\"abc\" at 63,0", "\"a\" at 68,10"}},
        {u"<center>abc<br>a</center>",
         kDrawCenter | kDrawMiddle,
         {"\"abc\" at 63,15", "\"a\" at 68,25"}},
    };
    // Where kDrawCenter meets centred lines, the left edge first moves to 42, which leaves 58
    // pixels. "abc" then starts at 42 + (58 - 15) / 2 = 63 and "a" at 42 + (58 - 5) / 2 = 68.
    for (const auto& c : cases) {
        TestDocument doc;
        Set(doc, c.markup);
        dc_.ClearCalls();
        doc.Draw(dc_, {0, 0, 100, 50}, std::nullopt, c.flags);
        EXPECT_EQ(Drawn(), c.drawn) << test::Narrow(c.markup) << " flags " << c.flags;
    }
}

TEST_F(MarkupDrawTest, MarginsInsetTheRectangle) {
    TestDocument doc;
    doc.SetMargins(5, 3);
    Set(doc, u"abc");
    // Equal margins on both sides leave the centre where it was: 5 + (90 - 15) / 2 = 42 and 3 +
    // (44 - 10) / 2 = 20. The next drawing shows the inset itself, 10 + 5 and 10 + 3.
    doc.Draw(dc_, {0, 0, 100, 50}, std::nullopt, kDrawCenter | kDrawMiddle);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"\"abc\" at 42,20"}));
    dc_.ClearCalls();
    Set(doc, u"abc");
    doc.Draw(dc_, {10, 10, 100, 50});
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"\"abc\" at 15,13"}));
}

TEST_F(MarkupDrawTest, DrawsWithTheDefaultColourAndRestoresTheState) {
    TestDocument doc;
    doc.DefaultStyle().textColor = platform::Rgb(0, 0, 255);
    // A bold tag inside another switches bold off again, so "y" is plain. The bold "x" is 6 wide
    // and "y" 5, which puts "z" at 11.
    Set(doc, u"<b>x<b>y</b></b><font color=\"#0f0\">z</font>");
    doc.Draw(dc_, {0, 0, 100, 50});
    EXPECT_EQ(Drawn(true), (std::vector<std::string>{
                               "\"x\" at 0,0 font Arial 10px bold colour #0000ff back transparent",
                               "\"y\" at 6,0 font Arial 10px colour #0000ff back transparent",
                               "\"z\" at 11,0 font Arial 10px colour #00ff00 back transparent"}));
    EXPECT_EQ(dc_.Calls().front(), "save 1");
    EXPECT_EQ(dc_.Calls().back(), "restore 0 clip 0,0,400,300");
    EXPECT_EQ(dc_.TextColor(), 0u);
    EXPECT_EQ(dc_.Mode(), platform::BackgroundMode::Opaque);
    // Every text is drawn on its line's bottom, single line, unclipped, "&" as it is.
    for (const std::string& call : dc_.Calls()) {
        if (call.starts_with("text ")) {
            EXPECT_NE(call.find(" in 0,0,100,10 [bottom single-line no-clip no-prefix]"),
                      std::string::npos)
                << call;
            break;
        }
    }
}

TEST_F(MarkupDrawTest, ClipDrawsOnlyWhatItMeetsWithTheStateOfEarlierLines) {
    TestDocument doc;
    Set(doc,
        u"<font size=\"20pix\" color=\"#f00\">one<img src=\"img:5\"><br>two<img src=\"img:6\">"
        u"</font><br>three<img src=\"img:7\">");
    ASSERT_EQ(doc.Images().size(), 3u);
    // The clip covers just the second line. Its text still needs the size and colour from the tag
    // opened on the first line, so skipped lines must be walked for their style.
    doc.Draw(dc_, {0, 0, 400, 300}, Rect{0, 20, 400, 40});
    // At 20 pixels a character is 10 wide, so the 6 by 6 picture starts at 30 and stands on the
    // line's bottom, from 34 to 40.
    EXPECT_EQ(Drawn(true), (std::vector<std::string>{
                               "\"two\" at 0,20 font Arial 20px colour #ff0000 back transparent",
                               "fill 30,34,36,40 #00ff00"}));
    EXPECT_EQ(dc_.Calls()[1], "clip 0,20,400,40");
    EXPECT_EQ(doc.drawn, (std::vector<uint32_t>{doc.Images()[1].serial}));
    // Pictures on the lines outside the clip are reported as hidden.
    EXPECT_EQ(doc.hidden, (std::vector<uint32_t>{doc.Images()[0].serial, doc.Images()[2].serial}));
}

TEST_F(MarkupDrawTest, BackgroundColourPaintsTheTextsOwnCell) {
    TestDocument doc;
    Set(doc, u"a<font bgcolor=\"#ff0\">b</font>c");
    doc.Draw(dc_, {0, 0, 100, 50});
    EXPECT_EQ(Drawn(true), (std::vector<std::string>{
                               "\"a\" at 0,0 font Arial 10px colour #000000 back transparent",
                               "\"b\" at 5,0 font Arial 10px colour #000000 back #ffff00",
                               "\"c\" at 10,0 font Arial 10px colour #000000 back transparent"}));
    const platform::Color yellow = platform::Rgb(255, 255, 0);
    // The cell covers x 5 to 9 and y 0 to 9. Two opposite corners must be yellow, and the pixels
    // just left, right and below must not be.
    EXPECT_EQ(dc_.Pixel(5, 0), yellow);
    EXPECT_EQ(dc_.Pixel(9, 9), yellow);
    EXPECT_NE(dc_.Pixel(4, 5), yellow);
    EXPECT_NE(dc_.Pixel(10, 5), yellow);
    EXPECT_NE(dc_.Pixel(7, 10), yellow);
}

TEST_F(MarkupDrawTest, TextAndPicturesShareTheBottomEdge) {
    TestDocument doc;
    Set(doc, u"ab<img src=\"img:20\">cd<br>e");
    doc.Draw(dc_, {0, 0, 100, 50});
    EXPECT_EQ(Drawn(), (std::vector<std::string>{"\"ab\" at 0,10", "fill 10,0,30,20 #00ff00",
                                                 "\"cd\" at 30,10", "\"e\" at 0,20"}));
}

// Stands for the animation service.
class FakePlacements final : public ImagePlacements {
public:
    // Only records the request and never draws the image, so the test can tell the two routes
    // apart.
    void DrawImageAt(platform::DeviceContext&, const ImageRef&, platform::Point point,
                     uint16_t flags, uint32_t serial) override {
        drawn.push_back({point, flags, serial});
    }
    void Withdraw(const ImageRef&, uint32_t serial) override { withdrawn.push_back(serial); }

    struct Placement {
        platform::Point point;
        uint16_t flags;
        uint32_t serial;
        bool operator==(const Placement&) const = default;
    };
    std::vector<Placement> drawn;
    std::vector<uint32_t> withdrawn;
};

TEST_F(MarkupDrawTest, PicturesGoThroughTheAnimationServiceWhenThereIsOne) {
    const Ref<test::TestImage> image = MakeRef<test::TestImage>(platform::Size{8, 6});
    TestDocument doc;
    const Rect line{10, 0, 100, 20};
    for (const bool animate : {true, false}) {
        doc.SetAnimateB(animate);
        EXPECT_EQ(doc.BaseDrawImage(dc_, image, 5, line), (platform::Size{8, 6}));
    }
    doc.SetAnimateB(true);
    doc.SetAnimateA(false);
    doc.BaseDrawImage(dc_, image, 5, line);
    ASSERT_EQ(image->drawings.size(), 3u);
    // The picture stands on the bottom of the line at its left edge: 20 - 6 = 14.
    EXPECT_EQ(image->drawings[0].point, (platform::Point{10, 14}));
    EXPECT_EQ(image->drawings[0].flags, 0);
    // Either animation switch being off is enough to ask for a still picture.
    EXPECT_EQ(image->drawings[1].flags, kImageStill);
    EXPECT_EQ(image->drawings[2].flags, kImageStill);
    doc.BaseImageHidden(image, 5);

    FakePlacements service;
    SetImagePlacements(&service);
    doc.SetAnimateA(true);
    doc.BaseDrawImage(dc_, image, 6, line);
    doc.SetAnimateB(false);
    doc.BaseDrawImage(dc_, image, 7, line);
    doc.BaseImageHidden(image, 7);
    // The service is a local object, so the global pointer must be cleared before the test ends.
    SetImagePlacements(nullptr);
    // Still the three from before: with a service set, the document doesn't draw the image itself.
    EXPECT_EQ(image->drawings.size(), 3u);
    EXPECT_EQ(service.drawn, (std::vector<FakePlacements::Placement>{{{10, 14}, 0, 6},
                                                                     {{10, 14}, kImageStill, 7}}));
    EXPECT_EQ(service.withdrawn, (std::vector<uint32_t>{7}));
}

TEST_F(MarkupDrawTest, LongFormattedMessageIsDrawnWhole) {
    WString markup;
    WString shown;
    // Mixes Latin and Cyrillic words and formats every fifth one, so the text is split over many
    // nodes.
    for (int i = 0; shown.size() < 31000; ++i) {
        const WString word = i % 2 ? u"длинное" : u"word";
        markup += i % 5 == 0 ? u"<font bgcolor=\"#ff0\"><i>" + word + u"</i></font> " : word + u" ";
        shown += word + u" ";
    }
    TestDocument doc;
    Set(doc, markup);
    const platform::Size size = doc.Measure(dc_, {0, 0, 390, 0});
    // At 5 pixels a character a line holds at most 78, so 31000 characters take about 400 lines,
    // near 4000 pixels; the bound leaves room for spaces at the line ends.
    EXPECT_GT(size.cy, 3000);
    doc.Draw(dc_, {0, 0, 390, size.cy});
    std::string drawn;
    int lastY = 0;
    for (const std::string& call : dc_.Calls()) {
        if (call.starts_with("text \"")) {
            const size_t end = call.find("\" at ");
            drawn += call.substr(6, end - 6);
            // The first comma after the text parts x from y, so this reads y.
            lastY = std::stoi(call.substr(call.find(',', end) + 1));
        }
    }
    // The last line is 10 high and must end exactly at the measured height, so Measure and Draw
    // have to break the lines alike.
    EXPECT_EQ(lastY, size.cy - 10);
    // Spaces are removed from both sides, so the comparison doesn't depend on what happens to them
    // where a line wraps.
    std::erase(drawn, ' ');
    std::erase(shown, u' ');
    EXPECT_EQ(drawn, test::Narrow(shown));
}

}  // namespace
}  // namespace zavrik
