/*
 * Draws into a small in-memory surface and checks two results: the pixels read back with Pixel and
 * the text lines that Calls keeps of the drawing. The font cache supplies fixed character widths,
 * so expected positions can be worked out by hand, and the context measures with the font selected
 * into it. Calls keeps growing until ClearCalls, so checks by index rely on the order of the
 * drawing before them. Selecting fonts, setting colours and measuring leave no line there.
 */
#include "platform/headless/RecordingDeviceContext.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/headless/FixedFontCache.h"

namespace zavrik::platform {
namespace {

// A 12-pixel cell: every character 6 pixels wide.
const FontSpec kTwelve{12};

class RecordingDeviceContextTest : public ::testing::Test {
protected:
    // The body runs once both members exist, so the font comes from the same cache that the
    // context was given.
    RecordingDeviceContextTest() : dc(Size{100, 60}, fonts) { dc.SelectFont(Twelve()); }
    // The cache hands back one pointer per spec, so tests can compare this result with
    // SelectedFont() by address.
    const Font* Twelve() { return fonts.GetFont(kTwelve); }

    // Declared before dc on purpose: members are built in this order and destroyed in reverse, and
    // dc is constructed with a reference to this cache.
    FixedFontCache fonts;
    RecordingDeviceContext dc;
};

TEST(FixedFontCacheTest, MetricsFollowTheRequestedFont) {
    struct Case {
        FontSpec spec;
        FontMetrics metrics;  // height, ascent, descent, leading, char width
    };
    // Ascent and descent add up to the height in each row. A character height of 10 leaves out the
    // leading, so 10 + 2 gives the same 12-pixel cell as the first row. Bold adds one pixel to the
    // width, 6 to 7. At height 1 half the height would round to 0, so the width is held at 1.
    const Case cases[] = {
        {{12}, {12, 10, 2, 0, 6}},
        {{10, FontHeight::Character}, {12, 10, 2, 2, 6}},
        {{12, FontHeight::Cell, true}, {12, 10, 2, 0, 7}},
        {{1}, {1, 1, 0, 0, 1}},
        {{0}, {1, 1, 0, 0, 1}},  // no font is less than a pixel high
        {{-7}, {1, 1, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FixedFontCache::MetricsFor(c.spec), c.metrics) << c.spec.height;
    }
}

TEST(FixedFontCacheTest, OneFontPerSpecWithStableHandles) {
    FixedFontCache fonts;
    const Font* plain = fonts.GetFont({12});
    const Font* bold = fonts.GetFont({12, FontHeight::Cell, true});
    const Font* face = fonts.GetFont({12, FontHeight::Cell, false, false, false, u"Tahoma"});
    // Asked again after two more fonts were added, so this also shows that a growing cache does
    // not move the fonts it has handed out.
    EXPECT_EQ(fonts.GetFont({12}), plain);
    EXPECT_NE(bold, plain);
    EXPECT_NE(face, plain);
    EXPECT_EQ(fonts.FontCount(), 3u);
    for (const Font* font : {plain, bold, face}) {
        EXPECT_EQ(fonts.FromHandle(font->Handle()), font);
    }
    // Handles start at 1, which leaves 0 free to mean no font. With three fonts in the cache, 4 is
    // the first handle past the end.
    EXPECT_EQ(plain->Handle(), 1u);
    EXPECT_EQ(fonts.FromHandle(0), nullptr);
    EXPECT_EQ(fonts.FromHandle(4), nullptr);
    EXPECT_TRUE(bold->Spec().bold);
}

TEST(FixedFontCacheTest, ThreadsAskingAtOnceShareTheirFonts) {
    FixedFontCache fonts;
    // Sized before the threads start, because each thread keeps a reference to its own element and
    // a later growth of the outer vector would move them.
    std::vector<std::vector<const Font*>> seen(4);
    std::vector<std::thread> threads;
    for (auto& mine : seen) {
        threads.emplace_back([&fonts, &mine] {
            for (int round = 0; round < 200; ++round) {
                // The heights run from 8 to 17 and repeat every ten rounds, so all four threads
                // keep asking for the same ten fonts while these are still being created.
                mine.push_back(fonts.GetFont({8 + round % 10}));
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    // Ten, not forty: two threads that ask for the same new spec must not both add it. The joins
    // above make it valid to read the vectors here.
    EXPECT_EQ(fonts.FontCount(), 10u);
    for (const auto& mine : seen) {
        EXPECT_EQ(mine, seen[0]);
    }
}

TEST_F(RecordingDeviceContextTest, FitCountAndExtentUseTheSelectedFont) {
    const WString text = u"hello world";
    struct Case {
        int maxExtent;
        int count;
    };
    // The count is the width divided by 6, rounded down and kept between 0 and the 11 characters
    // of the text. 47 / 6 gives 7, while 48 is exactly 8 characters and takes the eighth.
    const Case cases[] = {{-5, 0}, {0, 0}, {5, 0}, {6, 1}, {47, 7}, {48, 8}, {66, 11}, {1000, 11}};
    for (const Case& c : cases) {
        TextFit fit;
        ASSERT_TRUE(dc.FitText(text, c.maxExtent, fit));
        EXPECT_EQ(fit.count, c.count) << c.maxExtent;
        // The extent covers the characters that fit, not the whole text: for a limit of 47 it is 7
        // * 6 = 42 wide.
        EXPECT_EQ(fit.extent, (Size{c.count * 6, 12})) << c.maxExtent;
    }
    Size extent;
    ASSERT_TRUE(dc.TextExtent(text, extent));
    EXPECT_EQ(extent, (Size{66, 12}));
    ASSERT_TRUE(dc.TextExtent(u"", extent));
    EXPECT_EQ(extent, (Size{0, 12}));  // an empty run still has the font's height

    // Another font measures with its own width; the previous one comes back.
    EXPECT_EQ(dc.SelectFont(fonts.GetFont({20})), Twelve());
    ASSERT_TRUE(dc.TextExtent(u"ab", extent));
    EXPECT_EQ(extent, (Size{20, 20}));
    // A null font is refused: the call returns null and the 20-pixel font stays selected.
    EXPECT_EQ(dc.SelectFont(nullptr), nullptr);
    EXPECT_EQ(dc.SelectedFont(), fonts.GetFont({20}));

    // From here measuring reports failure, and DrawText, which depends on it, must return 0 and
    // record nothing. The empty call list also covers the successful measuring and font changes
    // above.
    dc.SetMeasuringFails(true);
    TextFit fit;
    Rect rect{0, 0, 100, 20};
    EXPECT_FALSE(dc.TextExtent(text, extent));
    EXPECT_FALSE(dc.FitText(text, 100, fit));
    EXPECT_EQ(dc.DrawText(text, rect, kTextSingleLine), 0);
    EXPECT_TRUE(dc.Calls().empty());
}

TEST_F(RecordingDeviceContextTest, DrawTextPlacesEachLineAsItsFlagsSay) {
    struct Case {
        const char16_t* text;
        uint32_t flags;
        std::vector<std::string> origins;  // "x,y" of each drawn line
        int height;
    };
    // "hello" is 30 pixels wide in a 100 x 20 rectangle at 0,0.
    const Case cases[] = {
        {u"hello", kTextSingleLine, {"0,0"}, 12},
        {u"hello", kTextSingleLine | kTextBottom, {"0,8"}, 12},
        {u"hello", kTextSingleLine | kTextVCenter | kTextCenter, {"35,4"}, 12},
        {u"hello", kTextSingleLine | kTextRight | kTextBottom, {"70,8"}, 12},
        {u"one\r\ntwo", 0, {"0,0", "0,12"}, 24},
        {u"one\ntwo", kTextCenter, {"41,0", "41,12"}, 24},
        // Breaks between words; the blank at the break is not drawn.
        {u"hello world and more", kTextWordBreak, {"0,0", "0,12"}, 24},
        // A word wider than the line stands alone and overflows.
        {u"abcdefghijklmnopqrstu xy", kTextWordBreak, {"0,0", "0,12"}, 24},
        // Bottom applies to one line only.
        {u"a\nb", kTextBottom, {"0,0", "0,12"}, 24},
    };
    for (const Case& c : cases) {
        dc.ClearCalls();
        Rect rect{0, 0, 100, 20};
        // The returned height is that of the whole laid-out text, so two lines give 24 although
        // the rectangle is only 20 high.
        EXPECT_EQ(dc.DrawText(c.text, rect, c.flags), c.height) << WideToUtf8(c.text);
        // Must stop the test on a mismatch, since the loop below indexes Calls by the expected
        // number of lines.
        ASSERT_EQ(dc.Calls().size(), c.origins.size()) << WideToUtf8(c.text);
        for (size_t i = 0; i < c.origins.size(); ++i) {
            // The words on both sides of the origin pin the complete numbers; a bare "0,1" would
            // also be found inside "0,12".
            EXPECT_NE(dc.Calls()[i].find(" at " + c.origins[i] + " in 0,0,100,20 "),
                      std::string::npos)
                << dc.Calls()[i];
        }
        EXPECT_EQ(rect, (Rect{0, 0, 100, 20}));  // drawing leaves the rectangle alone
    }
    dc.ClearCalls();
    Rect rect{0, 0, 100, 20};
    dc.DrawText(u"hello world and more", rect, kTextWordBreak);
    // The closing quote straight after "and" is what proves that the blank at the break was
    // dropped.
    EXPECT_EQ(dc.Calls()[0].substr(0, 23), "text \"hello world and\" ");
    EXPECT_EQ(dc.Calls()[1].substr(0, 12), "text \"more\" ");
}

TEST_F(RecordingDeviceContextTest, CalcRectMeasuresWithoutDrawing) {
    struct Case {
        const char16_t* text;
        uint32_t flags;
        Rect result;
        int height;
    };
    // The top left corner stays and the right and bottom edges move to fit the text. "hello" ends
    // at 10 + 30 = 40 and 5 + 12 = 17. The wrapped text takes its longest line, 15 * 6 = 90, so
    // right is 100. The single long word needs 21 * 6 = 126 and pushes right past the original 110
    // to 136. Empty text collapses the rectangle to no size, although TextExtent gives an empty
    // run the font's height.
    const Case cases[] = {
        {u"hello", kTextSingleLine, {10, 5, 40, 17}, 12},
        {u"hello world and more", kTextWordBreak, {10, 5, 100, 29}, 24},
        {u"abcdefghijklmnopqrstu", kTextWordBreak, {10, 5, 136, 17}, 12},  // widened
        {u"", kTextWordBreak, {10, 5, 10, 5}, 0},
    };
    for (const Case& c : cases) {
        // Made anew for each case because DrawText writes its result into it.
        Rect rect{10, 5, 110, 25};
        EXPECT_EQ(dc.DrawText(c.text, rect, c.flags | kTextCalcRect), c.height);
        EXPECT_EQ(rect, c.result) << WideToUtf8(c.text);
    }
    EXPECT_TRUE(dc.Calls().empty());
}

TEST_F(RecordingDeviceContextTest, AmpersandMarksAMnemonicUnlessNoPrefix) {
    // By default a single ampersand is dropped and a doubled one becomes one literal ampersand.
    // With kTextNoPrefix the characters are recorded as given.
    const std::pair<uint32_t, std::string> cases[] = {
        {kTextSingleLine, "text \"File a&b\" at 0,0"},
        {kTextSingleLine | kTextNoPrefix, "text \"&File a&&b\" at 0,0"},
    };
    for (const auto& [flags, expected] : cases) {
        dc.ClearCalls();
        Rect rect{0, 0, 100, 20};
        dc.DrawText(u"&File a&&b", rect, flags);
        ASSERT_EQ(dc.Calls().size(), 1u);
        EXPECT_EQ(dc.Calls()[0].substr(0, expected.size()), expected);
    }
}

TEST_F(RecordingDeviceContextTest, TextRecordsItsStateAndFillsOnlyItsOpaqueCell) {
    // A known black background, so that a pixel still black later was not painted by the text.
    dc.FillSolid(dc.Bounds(), Rgb(0, 0, 0));
    dc.SetTextColor(Rgb(255, 0, 0));
    dc.SetBackgroundColor(Rgb(255, 255, 0));
    dc.SelectFont(fonts.GetFont({12, FontHeight::Cell, true}));  // 7 pixels per character
    Rect rect{10, 0, 90, 20};
    dc.DrawText(u"ab", rect, kTextSingleLine | kTextBottom);
    EXPECT_EQ(dc.Calls().back(),
              "text \"ab\" at 10,8 in 10,0,90,20 [bottom single-line] font Arial 12px bold colour "
              "#ff0000 back #ffff00");
    // The cell is 2 * 7 = 14 wide and starts at 10,8, so it covers x 10 to 23 and y 8 to 19. Right
    // and bottom edges are exclusive, which is why 23,19 is painted and 24,19 is not.
    EXPECT_EQ(dc.Pixel(10, 8), Rgb(255, 255, 0));
    EXPECT_EQ(dc.Pixel(23, 19), Rgb(255, 255, 0));
    EXPECT_EQ(dc.Pixel(24, 19), Rgb(0, 0, 0));  // past the cell
    EXPECT_EQ(dc.Pixel(10, 7), Rgb(0, 0, 0));   // above it

    dc.SetBackgroundMode(BackgroundMode::Transparent);
    // Blue is set although the mode is transparent: if the cell were filled anyway, the pixel
    // below would turn blue instead of staying black.
    dc.SetBackgroundColor(Rgb(0, 0, 255));
    Rect lower{10, 30, 90, 50};
    dc.DrawText(u"ab", lower, kTextSingleLine);
    EXPECT_NE(dc.Calls().back().find("back transparent"), std::string::npos);
    EXPECT_EQ(dc.Pixel(10, 30), Rgb(0, 0, 0));

    // Without kTextNoClip the cell is cut at the rectangle; with it only the clip counts.
    dc.SetBackgroundMode(BackgroundMode::Opaque);
    // "abc" in bold is 21 pixels wide, so its cell would cover x 0 to 20. The rectangle ends at 5,
    // making 4 the last painted column, while the unclipped draw reaches column 20.
    Rect narrow{0, 40, 5, 60};
    dc.DrawText(u"abc", narrow, kTextSingleLine);
    EXPECT_EQ(dc.Pixel(4, 40), Rgb(0, 0, 255));
    EXPECT_EQ(dc.Pixel(5, 40), Rgb(0, 0, 0));
    dc.DrawText(u"abc", narrow, kTextSingleLine | kTextNoClip);
    EXPECT_EQ(dc.Pixel(20, 40), Rgb(0, 0, 255));
}

TEST_F(RecordingDeviceContextTest, SaveAndRestoreKeepClipAndState) {
    dc.FillSolid(dc.Bounds(), Rgb(0, 0, 0));
    EXPECT_EQ(dc.ClipBox(), dc.Bounds());
    EXPECT_FALSE(dc.Restore());  // nothing saved yet
    // Save returns the new depth, and the failed Restore before it must not have lowered that
    // count below zero.
    EXPECT_EQ(dc.Save(), 1);
    dc.SetClip({0, 20, 50, 40});
    dc.SetTextColor(Rgb(1, 2, 3));
    dc.SetBackgroundMode(BackgroundMode::Transparent);
    dc.SelectFont(fonts.GetFont({20}));
    {
        // Saves on construction and restores at the end of the block, so the clip set inside is
        // gone afterwards without a call to Restore.
        DeviceContextState inner(dc);
        EXPECT_EQ(dc.Depth(), 2);
        // The clip can only shrink here: 0,20,50,40 and 25,0,100,30 overlap in 25,20,50,30.
        dc.IntersectClip({25, 0, 100, 30});
        EXPECT_EQ(dc.ClipBox(), (Rect{25, 20, 50, 30}));
        dc.FillSolid(dc.Bounds(), Rgb(255, 255, 255));
        EXPECT_EQ(dc.Pixel(25, 20), Rgb(255, 255, 255));
        EXPECT_EQ(dc.Pixel(24, 20), Rgb(0, 0, 0));
        EXPECT_EQ(dc.Pixel(25, 30), Rgb(0, 0, 0));
    }
    EXPECT_EQ(dc.ClipBox(), (Rect{0, 20, 50, 40}));
    dc.FillSolid(dc.Bounds(), Rgb(0, 255, 0));
    EXPECT_EQ(dc.Pixel(0, 39), Rgb(0, 255, 0));
    EXPECT_EQ(dc.Pixel(0, 40), Rgb(0, 0, 0));
    EXPECT_EQ(dc.Pixel(50, 20), Rgb(0, 0, 0));
    // One Restore has to undo the clip, text colour, background mode and font together, all of
    // which were changed after the first Save.
    EXPECT_TRUE(dc.Restore());
    EXPECT_EQ(dc.Depth(), 0);
    EXPECT_EQ(dc.ClipBox(), dc.Bounds());
    EXPECT_EQ(dc.TextColor(), Rgb(0, 0, 0));
    EXPECT_EQ(dc.Mode(), BackgroundMode::Opaque);
    EXPECT_EQ(dc.SelectedFont(), Twelve());
    // A clip outside the surface draws nothing.
    dc.SetClip({200, 200, 300, 300});
    EXPECT_TRUE(dc.ClipBox().Empty());
    dc.FillSolid(dc.Bounds(), Rgb(9, 9, 9));
    EXPECT_EQ(dc.Pixel(0, 0), Rgb(0, 0, 0));
    // Fills are logged with the rectangle asked for, even where the clip cut them. Clips are
    // logged as they end up, so the one outside the surface reads 0,0,0,0. The number after
    // restore is the depth that remains.
    const std::vector<std::string> expected = {
        "fill 0,0,100,60 #000000",   "save 1",
        "clip 0,20,50,40",           "save 2",
        "clip 25,20,50,30",          "fill 0,0,100,60 #ffffff",
        "restore 1 clip 0,20,50,40", "fill 0,0,100,60 #00ff00",
        "restore 0 clip 0,0,100,60", "clip 0,0,0,0",
        "fill 0,0,100,60 #090909",
    };
    std::vector<std::string> calls = dc.Calls();
    calls.erase(calls.begin() + 1);  // the failed restore
    EXPECT_EQ(dc.Calls()[1], "restore nothing");
    EXPECT_EQ(calls, expected);
}

TEST_F(RecordingDeviceContextTest, GradientsRunFromTheFirstColourToTheSecond) {
    // The last row gets exactly the second colour, so 11 rows make 10 steps. Row 5 is halfway: 200
    // * 5 / 10 = 100 and 100 * 5 / 10 = 50.
    dc.FillGradient({0, 0, 10, 11}, Rgb(0, 0, 0), Rgb(200, 100, 0), GradientDirection::Vertical);
    EXPECT_EQ(dc.Pixel(9, 0), Rgb(0, 0, 0));
    EXPECT_EQ(dc.Pixel(9, 5), Rgb(100, 50, 0));
    EXPECT_EQ(dc.Pixel(0, 10), Rgb(200, 100, 0));
    // Here the channels fall instead of rising. Column 25 is the fifth of ten steps, so red is 255
    // - 200 / 2 = 155 and green 255 - 100 / 2 = 205.
    dc.FillGradient({20, 0, 31, 5}, Rgb(255, 255, 255), Rgb(55, 155, 255),
                    GradientDirection::Horizontal);
    EXPECT_EQ(dc.Pixel(20, 4), Rgb(255, 255, 255));
    EXPECT_EQ(dc.Pixel(25, 0), Rgb(155, 205, 255));
    EXPECT_EQ(dc.Pixel(30, 0), Rgb(55, 155, 255));
    EXPECT_EQ(dc.Calls().front(), "gradient 0,0,10,11 #000000 to #c86400 vertical");
}

TEST_F(RecordingDeviceContextTest, PolylineLeavesOutItsLastPoint) {
    dc.FillSolid(dc.Bounds(), 0);
    dc.SetPen({Rgb(255, 255, 255), 1});
    // A button face's light edge: up the left side, across the top.
    const Point light[] = {{0, 9}, {0, 0}, {9, 0}};
    dc.Polyline(light);
    EXPECT_EQ(dc.Calls().back(), "polyline 0,9 0,0 9,0 pen #ffffff 1");
    EXPECT_EQ(dc.Pixel(0, 9), Rgb(255, 255, 255));
    EXPECT_EQ(dc.Pixel(0, 0), Rgb(255, 255, 255));
    EXPECT_EQ(dc.Pixel(8, 0), Rgb(255, 255, 255));
    // The end point stays black, while the corner at 0,0 is drawn because the second segment
    // starts there.
    EXPECT_EQ(dc.Pixel(9, 0), 0u);
    const Point diagonal[] = {{20, 20}, {24, 24}};
    dc.Polyline(diagonal);
    EXPECT_EQ(dc.Pixel(22, 22), Rgb(255, 255, 255));
    EXPECT_EQ(dc.Pixel(24, 24), 0u);
}

TEST_F(RecordingDeviceContextTest, BuffersCopyStretchKeyAndBlend) {
    std::unique_ptr<DeviceContext> buffer = dc.CreateCompatible({4, 4});
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->Bounds(), (Rect{0, 0, 4, 4}));
    // Compared by address: the buffer measures with the same cache, so fonts and their handles are
    // valid in both contexts.
    EXPECT_EQ(&buffer->Fonts(), &fonts);
    buffer->FillSolid({0, 0, 4, 4}, Rgb(200, 0, 0));
    buffer->FillSolid({2, 0, 4, 4}, Rgb(255, 0, 255));  // the right half is the key colour
    dc.FillSolid(dc.Bounds(), Rgb(0, 0, 100));

    dc.BitBlt({10, 10}, {4, 4}, *buffer, {0, 0});
    EXPECT_EQ(dc.Pixel(10, 10), Rgb(200, 0, 0));
    EXPECT_EQ(dc.Pixel(13, 13), Rgb(255, 0, 255));
    EXPECT_EQ(dc.Pixel(14, 13), Rgb(0, 0, 100));

    dc.StretchBlt({20, 10, 28, 18}, *buffer, {0, 0, 4, 4});  // twice the size
    // Each source pixel becomes a 2 x 2 block. Source column 1, the last red one, fills 22 and 23,
    // and the key colour starts at 24.
    EXPECT_EQ(dc.Pixel(23, 17), Rgb(200, 0, 0));
    EXPECT_EQ(dc.Pixel(24, 10), Rgb(255, 0, 255));

    dc.TransparentBlt({30, 10, 34, 14}, *buffer, {0, 0, 4, 4}, Rgb(255, 0, 255));
    EXPECT_EQ(dc.Pixel(31, 10), Rgb(200, 0, 0));
    EXPECT_EQ(dc.Pixel(32, 10), Rgb(0, 0, 100));  // keyed out

    // Translucency 128: (buffer × 127 + screen × 128) / 256 per channel.
    dc.BlendBlt({40, 10}, {2, 2}, *buffer, {0, 0}, 128);
    // Integer division rounds down: 200 * 127 / 256 is 99 and 100 * 128 / 256 is 50.
    EXPECT_EQ(dc.Pixel(40, 10), Rgb(200 * 127 / 256, 0, 100 * 128 / 256));
    dc.BlendBlt({50, 10}, {2, 2}, *buffer, {0, 0}, 0);  // opaque buffer: nearly a copy
    // The weight is 255 out of 256 even at translucency 0, so red arrives as 199 and not 200.
    EXPECT_EQ(dc.Pixel(50, 10), Rgb(200 * 255 / 256, 0, 0));

    // Index 0 is the fill of the screen. The two fills of the buffer are absent, because a buffer
    // keeps its own list of calls.
    EXPECT_EQ(dc.Calls()[1], "bitblt 10,10 4x4 from 0,0");
    EXPECT_EQ(dc.Calls()[4], "blendblt 40,10 2x2 from 0,0 translucency 128");
}

TEST_F(RecordingDeviceContextTest, PicturesLeaveOutMaskedPixelsAndBlendByOpacity) {
    Bitmap picture(2, 2, Rgb(0, 200, 0));
    // The mask goes row by row with one entry per pixel, so index 1 is x 1, y 0, and a non-zero
    // entry leaves the pixel out.
    picture.mask = {0, 1, 0, 0};  // the top-right pixel is transparent
    dc.FillSolid(dc.Bounds(), Rgb(100, 0, 0));
    dc.DrawBitmap({0, 0, 2, 2}, picture, {0, 0, 2, 2}, 255);
    EXPECT_EQ(dc.Pixel(0, 0), Rgb(0, 200, 0));
    EXPECT_EQ(dc.Pixel(1, 0), Rgb(100, 0, 0));
    dc.DrawBitmap({10, 0, 14, 4}, picture, {0, 0, 2, 2}, 255);  // doubled
    EXPECT_EQ(dc.Pixel(11, 1), Rgb(0, 200, 0));
    EXPECT_EQ(dc.Pixel(13, 1), Rgb(100, 0, 0));
    EXPECT_EQ(dc.Pixel(13, 3), Rgb(0, 200, 0));
    // Opacity runs the other way from BlendBlt's translucency: 255 is solid here. 51 / 255 is one
    // fifth, so red keeps 100 * 4 / 5 = 80 and green gets 200 / 5 = 40.
    dc.DrawBitmap({20, 0, 22, 2}, picture, {0, 0, 2, 2}, 51);  // a fifth of the picture
    EXPECT_EQ(dc.Pixel(20, 0), Rgb(80, 40, 0));
    EXPECT_EQ(dc.Calls().back(), "bitmap 20,0,22,2 from 0,0,2,2 of 2x2 masked opacity 51");
}

TEST_F(RecordingDeviceContextTest, ScrollMovesTheAreaAndReturnsWhatItUncovered) {
    // Row y gets red value y, so a pixel's colour tells which row it came from.
    for (int y = 0; y < 60; ++y) {
        dc.FillSolid({0, y, 100, y + 1}, Rgb(static_cast<uint8_t>(y), 0, 0));
    }
    struct Case {
        Rect area;
        int dx, dy;
        Rect uncovered;
    };
    // The result is one rectangle, the strip on the side the content moved away from. A diagonal
    // move uncovers an L shape, whose bounding rectangle is the whole area. An area outside the
    // surface gives an empty one.
    const Case cases[] = {
        {{0, 10, 50, 50}, 0, -10, {0, 40, 50, 50}},
        {{0, 10, 50, 50}, 0, 5, {0, 10, 50, 15}},
        {{0, 10, 50, 50}, 0, 40, {0, 10, 50, 50}},  // the whole area moved out
        {{0, 10, 50, 50}, 5, 5, {0, 10, 50, 50}},
        {{50, 0, 90, 20}, -5, 0, {85, 0, 90, 20}},
        {{200, 0, 300, 10}, 0, 1, {}},
    };
    for (const Case& c : cases) {
        // Scrolling changes the pixels, so each case starts from a newly striped surface.
        RecordingDeviceContext fresh({100, 60}, fonts);
        for (int y = 0; y < 60; ++y) {
            fresh.FillSolid({0, y, 100, y + 1}, Rgb(static_cast<uint8_t>(y), 0, 0));
        }
        EXPECT_EQ(fresh.Scroll(c.area, c.dx, c.dy), c.uncovered)
            << c.area.left << "," << c.area.top << " by " << c.dx << "," << c.dy;
    }
    // Scrolled up by 10: row 10 shows what row 20 showed; outside the area nothing moved.
    dc.Scroll({0, 10, 50, 50}, 0, -10);
    EXPECT_EQ(dc.Pixel(0, 10), Rgb(20, 0, 0));
    // Row 39 is the last one that receives moved content, taken from row 49, the bottom row of the
    // area.
    EXPECT_EQ(dc.Pixel(49, 39), Rgb(49, 0, 0));
    EXPECT_EQ(dc.Pixel(50, 10), Rgb(10, 0, 0));
    EXPECT_EQ(dc.Pixel(0, 9), Rgb(9, 0, 0));
    EXPECT_EQ(dc.Calls().back(), "scroll 0,10,50,50 by 0,-10");
}

}  // namespace
}  // namespace zavrik::platform
