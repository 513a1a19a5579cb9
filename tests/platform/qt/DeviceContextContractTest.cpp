// The behaviour both device contexts define, run against each: the recording double (which
// the layout and view tests trust) and the Qt backend (which the window draws with).

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"
#include "platform/qt/QtDeviceContext.h"

namespace zavrik::platform {
namespace {

// Runs one set of drawing tests against two DeviceContext implementations, then has both draw one
// scene and compares the pixels. Each backend struct owns the font cache its contexts use, makes a
// context of a given size and reads pixels back through the concrete type, since the tests
// otherwise work through the shared interface. The typed fixture holds a backend and a 100 by 60
// surface made from it, and each typed test runs once per backend. Rectangles are left, top,
// right, bottom, with the right column and bottom row outside.
struct RecordingBackend {
    FixedFontCache fonts;
    std::unique_ptr<DeviceContext> Make(Size size) {
        return std::make_unique<RecordingDeviceContext>(size, fonts);
    }
    static Color Pixel(const DeviceContext& dc, int x, int y) {
        return static_cast<const RecordingDeviceContext&>(dc).Pixel(x, y);
    }
};

// Has the same members as RecordingBackend, because the fixture reaches Make and Pixel by name; a
// change to one struct's interface is needed in the other too.
struct QtBackend {
    QtFontCache fonts;
    std::unique_ptr<DeviceContext> Make(Size size) {
        return std::make_unique<QtDeviceContext>(size, fonts);
    }
    static Color Pixel(const DeviceContext& dc, int x, int y) {
        // The cast is unchecked: the context must come from this backend's Make, or from
        // CreateCompatible on such a context.
        return static_cast<const QtDeviceContext&>(dc).Pixel(x, y);
    }
};

constexpr Color kBlack = Rgb(0, 0, 0);
constexpr Color kWhite = Rgb(255, 255, 255);

template <typename Backend>
class DeviceContextContractTest : public ::testing::Test {
protected:
    // Test bodies call this through this->, because the fixture is a template and its members are
    // not found by plain name.
    Color Pixel(int x, int y) const { return Backend::Pixel(*surface, x, y); }
    Color PixelOf(const DeviceContext& other, int x, int y) const {
        return Backend::Pixel(other, x, y);
    }

    Backend backend;
    // Built from backend, which therefore has to stay declared above it: the font cache must exist
    // before the surface and outlive it.
    std::unique_ptr<DeviceContext> surface = backend.Make({100, 60});
};

using Backends = ::testing::Types<RecordingBackend, QtBackend>;
TYPED_TEST_SUITE(DeviceContextContractTest, Backends);

TYPED_TEST(DeviceContextContractTest, SaveAndRestoreKeepClipAndState) {
    DeviceContext& dc = *this->surface;
    dc.FillSolid(dc.Bounds(), kBlack);
    EXPECT_EQ(dc.ClipBox(), dc.Bounds());
    // With nothing saved, Restore reports false; the Save after it returns 1, the first level.
    EXPECT_FALSE(dc.Restore());
    EXPECT_EQ(dc.Save(), 1);
    dc.SetClip({0, 20, 50, 40});
    dc.SetTextColor(Rgb(1, 2, 3));
    dc.SetBackgroundMode(BackgroundMode::Transparent);
    const Font* before = dc.SelectFont(dc.Fonts().GetFont({20}));
    {
        // Saves the state here and restores it at the closing brace, so the narrower clip lasts
        // only for this block.
        DeviceContextState inner(dc);
        dc.IntersectClip({25, 0, 100, 30});
        // Intersecting {0, 20, 50, 40} with {25, 0, 100, 30} keeps the larger left and top and the
        // smaller right and bottom.
        EXPECT_EQ(dc.ClipBox(), (Rect{25, 20, 50, 30}));
        dc.FillSolid(dc.Bounds(), kWhite);
        EXPECT_EQ(this->Pixel(25, 20), kWhite);
        EXPECT_EQ(this->Pixel(49, 29), kWhite);
        EXPECT_EQ(this->Pixel(24, 20), kBlack);
        EXPECT_EQ(this->Pixel(25, 30), kBlack);
        EXPECT_EQ(this->Pixel(50, 25), kBlack);
    }
    EXPECT_EQ(dc.ClipBox(), (Rect{0, 20, 50, 40}));
    // Comparing pointers works only because the font cache returns the same font for the same
    // request.
    EXPECT_EQ(dc.SelectedFont(), dc.Fonts().GetFont({20}));
    EXPECT_TRUE(dc.Restore());
    EXPECT_EQ(dc.ClipBox(), dc.Bounds());
    // Setters return the value they replace, which is how the restored state is read: black text
    // and an opaque background, not the values set after Save.
    EXPECT_EQ(dc.SetTextColor(0), kBlack);
    EXPECT_EQ(dc.SetBackgroundMode(BackgroundMode::Opaque), BackgroundMode::Opaque);
    EXPECT_EQ(dc.SelectedFont(), before);
    // A clip outside the surface draws nothing; SetClip stays within the surface.
    dc.SetClip({200, 200, 300, 300});
    EXPECT_TRUE(dc.ClipBox().Empty());
    dc.FillSolid(dc.Bounds(), Rgb(9, 9, 9));
    EXPECT_EQ(this->Pixel(0, 0), kBlack);
    // SetClip replaces the clip instead of narrowing it, or the empty clip set above would leave
    // this one empty too.
    dc.SetClip({-10, -10, 5, 500});
    EXPECT_EQ(dc.ClipBox(), (Rect{0, 0, 5, 60}));
}

TYPED_TEST(DeviceContextContractTest, FillSolidLeavesTheStateAsItWas) {
    DeviceContext& dc = *this->surface;
    dc.SetBackgroundColor(Rgb(0, 0, 200));
    dc.SetBackgroundMode(BackgroundMode::Opaque);
    // Text and background share one blue, so the pixel read at the end is blue whether a glyph
    // covers it or not. A fill that left its own colour behind as the background would show there.
    dc.SetTextColor(Rgb(0, 0, 200));
    dc.FillSolid({0, 0, 100, 60}, Rgb(10, 20, 30));
    EXPECT_EQ(this->Pixel(99, 59), Rgb(10, 20, 30));
    EXPECT_EQ(dc.SetBackgroundColor(Rgb(0, 0, 200)), Rgb(0, 0, 200));
    EXPECT_EQ(dc.SetBackgroundMode(BackgroundMode::Opaque), BackgroundMode::Opaque);
    EXPECT_EQ(dc.SetTextColor(Rgb(0, 0, 200)), Rgb(0, 0, 200));
    // Text drawn after the fill still has the background chosen before it.
    Rect rect{0, 0, 100, 60};
    ASSERT_GT(dc.DrawText(u"HH", rect, kTextSingleLine), 0);
    EXPECT_EQ(this->Pixel(0, 0), Rgb(0, 0, 200));
}

TYPED_TEST(DeviceContextContractTest,
           GradientsRunFromTheFirstColourOnTheFirstRowToTheSecondOnTheLast) {
    DeviceContext& dc = *this->surface;
    const Color from = Rgb(0, 100, 255);
    const Color to = Rgb(200, 0, 55);
    // 41 rows make 40 steps, so row 20 is exactly halfway: red 0 to 200 gives 100, green 100 to 0
    // gives 50, blue 255 to 55 gives 155.
    dc.FillGradient({0, 0, 10, 41}, from, to, GradientDirection::Vertical);
    for (int x : {0, 9}) {
        EXPECT_EQ(this->Pixel(x, 0), from);
        EXPECT_EQ(this->Pixel(x, 20), Rgb(100, 50, 155));
        EXPECT_EQ(this->Pixel(x, 40), to);
    }
    // Each row is one colour, and the rows step evenly.
    for (int y = 1; y < 41; ++y) {
        EXPECT_EQ(this->Pixel(0, y), this->Pixel(9, y)) << y;
        // Red rises by exactly 5 a row, so the check does not depend on how a backend rounds.
        EXPECT_EQ(RedOf(this->Pixel(0, y)), 200 * y / 40) << y;
    }
    // Eleven columns make ten steps; column 25 is the middle one, with red halfway from 255 to 55
    // at 155.
    dc.FillGradient({20, 0, 31, 5}, kWhite, Rgb(55, 155, 255), GradientDirection::Horizontal);
    EXPECT_EQ(this->Pixel(20, 4), kWhite);
    EXPECT_EQ(this->Pixel(25, 0), Rgb(155, 205, 255));
    EXPECT_EQ(this->Pixel(30, 4), Rgb(55, 155, 255));
    EXPECT_EQ(this->Pixel(31, 4), kBlack);
    // Clipped, the band keeps the steps of its whole rectangle.
    dc.SetClip({40, 30, 100, 60});
    // The rectangle starts at row 10, so the first row inside the clip, 30, is its row 20 and has
    // the halfway colour. Steps counted from the clip's edge would give the first colour there.
    dc.FillGradient({40, 10, 50, 51}, from, to, GradientDirection::Vertical);
    EXPECT_EQ(this->Pixel(40, 29), kBlack);
    EXPECT_EQ(this->Pixel(40, 30), Rgb(100, 50, 155));
    EXPECT_EQ(this->Pixel(49, 50), to);
    // One row high: the first colour.
    dc.FillGradient({60, 40, 70, 41}, from, to, GradientDirection::Vertical);
    EXPECT_EQ(this->Pixel(60, 40), from);
}

TYPED_TEST(DeviceContextContractTest, PolylineLeavesOutItsLastPoint) {
    DeviceContext& dc = *this->surface;
    dc.FillSolid(dc.Bounds(), kBlack);
    dc.SetPen({kWhite, 1});
    // Each side leaves out its end point, which the next side draws as its start; the last side
    // ends on the first point, already drawn. That makes four sides of 9 pixels, 36 in all.
    const Point face[] = {{0, 9}, {0, 0}, {9, 0}, {9, 9}, {0, 9}};
    const Point diagonal[] = {{20, 20}, {24, 24}};
    dc.Polyline(face);
    dc.Polyline(diagonal);
    int lit = 0;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            lit += this->Pixel(x, y) == kWhite;
        }
    }
    EXPECT_EQ(lit, 36);  // the closed square's edge, each corner once
    EXPECT_EQ(this->Pixel(5, 5), kBlack);
    EXPECT_EQ(this->Pixel(20, 20), kWhite);
    EXPECT_EQ(this->Pixel(23, 23), kWhite);
    EXPECT_EQ(this->Pixel(24, 24), kBlack);
    const Point open[] = {{30, 5}, {35, 5}};
    dc.Polyline(open);
    EXPECT_EQ(this->Pixel(34, 5), kWhite);
    EXPECT_EQ(this->Pixel(35, 5), kBlack);
}

TYPED_TEST(DeviceContextContractTest, TransfersCopyStretchKeyAndBlend) {
    DeviceContext& dc = *this->surface;
    std::unique_ptr<DeviceContext> buffer = dc.CreateCompatible({4, 4});
    ASSERT_TRUE(buffer);
    EXPECT_EQ(buffer->Bounds(), (Rect{0, 0, 4, 4}));
    EXPECT_EQ(&buffer->Fonts(), &dc.Fonts());
    EXPECT_EQ(this->PixelOf(*buffer, 3, 3), kBlack);  // a new buffer is black
    buffer->FillSolid({0, 0, 4, 4}, Rgb(200, 0, 0));
    buffer->FillSolid({2, 0, 4, 4}, Rgb(255, 0, 255));  // the right half is the key colour
    dc.FillSolid(dc.Bounds(), Rgb(0, 0, 100));

    dc.BitBlt({10, 10}, {4, 4}, *buffer, {0, 0});
    EXPECT_EQ(this->Pixel(10, 10), Rgb(200, 0, 0));
    EXPECT_EQ(this->Pixel(13, 13), Rgb(255, 0, 255));
    EXPECT_EQ(this->Pixel(14, 13), Rgb(0, 0, 100));
    // Columns 90 and 91 would read source columns -2 and -1 and stay untouched, 92 to 95 take
    // columns 0 to 3, and from 96 on the source has run out.
    dc.BitBlt({90, 50}, {20, 20}, *buffer, {-2, 0});  // only what the source has
    EXPECT_EQ(this->Pixel(91, 50), Rgb(0, 0, 100));
    EXPECT_EQ(this->Pixel(92, 50), Rgb(200, 0, 0));
    EXPECT_EQ(this->Pixel(96, 50), Rgb(0, 0, 100));

    // Every source pixel becomes two by two, so columns 20 to 23 are red and the key colour starts
    // at 24. A plain stretch copies the key colour like any other.
    dc.StretchBlt({20, 10, 28, 18}, *buffer, {0, 0, 4, 4});
    EXPECT_EQ(this->Pixel(23, 17), Rgb(200, 0, 0));
    EXPECT_EQ(this->Pixel(24, 10), Rgb(255, 0, 255));
    dc.TransparentBlt({30, 10, 34, 14}, *buffer, {0, 0, 4, 4}, Rgb(255, 0, 255));
    EXPECT_EQ(this->Pixel(31, 10), Rgb(200, 0, 0));
    EXPECT_EQ(this->Pixel(32, 10), Rgb(0, 0, 100));

    // (buffer × (255 − t) + screen × t) / 256 per channel.
    struct Blend {
        uint8_t translucency;
        Color result;
    };
    // Dividing by 256 means neither end is exact: at 0 the buffer's 200 becomes 199, and at 255
    // the screen's 100 becomes 99. At 128 the result is 99 red and 50 blue.
    const Blend blends[] = {
        {0, Rgb(200 * 255 / 256, 0, 0)},
        {128, Rgb(200 * 127 / 256, 0, 100 * 128 / 256)},
        {255, Rgb(0, 0, 100 * 255 / 256)},
    };
    int x = 40;
    for (const Blend& b : blends) {
        dc.BlendBlt({x, 10}, {2, 2}, *buffer, {0, 0}, b.translucency);
        EXPECT_EQ(this->Pixel(x, 10), b.result) << int{b.translucency};
        EXPECT_EQ(this->Pixel(x + 1, 11), b.result) << int{b.translucency};
        EXPECT_EQ(this->Pixel(x + 2, 10), Rgb(0, 0, 100));
        x += 5;
    }
    // Within one surface the copy reads the pixels as they were before it.
    dc.FillGradient({0, 30, 10, 31}, kBlack, Rgb(90, 0, 0), GradientDirection::Horizontal);
    // The gradient's columns hold red 0, 10, 20 up to 90, so column 9 must receive column 7's 70.
    // Copying left to right in place would read pixels already overwritten and repeat the first
    // two columns, giving 10.
    dc.BitBlt({2, 30}, {8, 1}, dc, {0, 30});
    EXPECT_EQ(this->Pixel(2, 30), kBlack);
    EXPECT_EQ(this->Pixel(9, 30), Rgb(70, 0, 0));
}

TYPED_TEST(DeviceContextContractTest, PicturesLeaveOutMaskedPixelsAndBlendByOpacity) {
    DeviceContext& dc = *this->surface;
    Bitmap picture(2, 2, Rgb(0, 200, 0));
    picture.Set(0, 1, Rgb(0, 0, 250));
    // One entry per pixel, row by row; a nonzero entry leaves its pixel out.
    picture.mask = {0, 1, 0, 0};  // the top-right pixel is transparent
    dc.FillSolid(dc.Bounds(), Rgb(100, 0, 0));
    dc.DrawBitmap({0, 0, 2, 2}, picture, {0, 0, 2, 2}, 255);
    EXPECT_EQ(this->Pixel(0, 0), Rgb(0, 200, 0));
    EXPECT_EQ(this->Pixel(1, 0), Rgb(100, 0, 0));
    EXPECT_EQ(this->Pixel(0, 1), Rgb(0, 0, 250));
    // The mask is stretched with the picture: (13, 1) falls on the masked source pixel (1, 0) and
    // keeps the red below.
    dc.DrawBitmap({10, 0, 14, 4}, picture, {0, 0, 2, 2}, 255);  // doubled
    EXPECT_EQ(this->Pixel(11, 1), Rgb(0, 200, 0));
    EXPECT_EQ(this->Pixel(13, 1), Rgb(100, 0, 0));
    EXPECT_EQ(this->Pixel(11, 3), Rgb(0, 0, 250));
    // Opacity runs the other way from BlendBlt's translucency: 255 is the picture alone. At 51 of
    // 255, red is 100 × 4/5 = 80 and green is 200 / 5 = 40.
    dc.DrawBitmap({20, 0, 22, 2}, picture, {0, 0, 2, 2}, 51);  // a fifth of the picture
    EXPECT_EQ(this->Pixel(20, 0), Rgb(80, 40, 0));
    EXPECT_EQ(this->Pixel(21, 0), Rgb(100, 0, 0));
    dc.DrawBitmap({30, 0, 31, 1}, picture, {1, 1, 2, 2}, 255);  // a part of it
    EXPECT_EQ(this->Pixel(30, 0), Rgb(0, 200, 0));
}

TYPED_TEST(DeviceContextContractTest, ScrollMovesTheAreaAndReturnsWhatItUncovered) {
    struct Case {
        Rect area;
        int dx, dy;
        Rect uncovered;
    };
    // A straight move uncovers a strip as wide as the move. A diagonal one uncovers an L shape,
    // for which the answer is the whole area, since one rectangle has to cover it. No movement, or
    // an area off the surface, uncovers nothing.
    const Case cases[] = {
        {{0, 10, 50, 50}, 0, -10, {0, 40, 50, 50}},
        {{0, 10, 50, 50}, 0, 5, {0, 10, 50, 15}},
        {{0, 10, 50, 50}, 0, 40, {0, 10, 50, 50}},  // the whole area moved out
        {{0, 10, 50, 50}, 5, 5, {0, 10, 50, 50}},
        {{50, 0, 90, 20}, -5, 0, {85, 0, 90, 20}},
        {{50, 0, 150, 20}, 3, 0, {50, 0, 53, 20}},  // cut to the surface first
        {{0, 0, 10, 10}, 0, 0, {}},
        {{200, 0, 300, 10}, 0, 1, {}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<DeviceContext> fresh = this->backend.Make({100, 60});
        EXPECT_EQ(fresh->Scroll(c.area, c.dx, c.dy), c.uncovered)
            << c.area.left << "," << c.area.top << " by " << c.dx << "," << c.dy;
    }
    DeviceContext& dc = *this->surface;
    for (int y = 0; y < 60; ++y) {
        for (int x = 0; x < 100; ++x) {
            // Each pixel records where it started, row in red and column in green, so a colour
            // read later tells which pixel was moved there.
            dc.FillSolid({x, y, x + 1, y + 1},
                         Rgb(static_cast<uint8_t>(y), static_cast<uint8_t>(x), 0));
        }
    }
    // The pixel at (x, y) now comes from (x - 3, y + 10): (3, 10) shows row 20, column 0, and (49,
    // 39) shows row 49, column 46.
    dc.Scroll({0, 10, 50, 50}, 3, -10);
    EXPECT_EQ(this->Pixel(3, 10), Rgb(20, 0, 0));
    EXPECT_EQ(this->Pixel(49, 39), Rgb(49, 46, 0));
    EXPECT_EQ(this->Pixel(50, 10), Rgb(10, 50, 0));  // outside the area nothing moved
    EXPECT_EQ(this->Pixel(0, 9), Rgb(9, 0, 0));
    EXPECT_EQ(this->Pixel(0, 10), Rgb(10, 0, 0));  // uncovered: left as it was
    // Moved pixels land only inside the clip.
    dc.SetClip({0, 0, 100, 30});
    // Row 29, the last inside the clip, receives row 19, while row 30 keeps its own colour
    // although it lies in the scrolled area.
    dc.Scroll({60, 0, 100, 60}, 0, 10);
    EXPECT_EQ(this->Pixel(60, 29), Rgb(19, 60, 0));
    EXPECT_EQ(this->Pixel(60, 30), Rgb(30, 60, 0));
}

TYPED_TEST(DeviceContextContractTest, CalcRectMeasuresAsTextExtentDoes) {
    DeviceContext& dc = *this->surface;
    dc.SelectFont(dc.Fonts().GetFont({14}));
    const int height = dc.Metrics().height;
    EXPECT_EQ(height, 14);
    Size hello, world, line;
    ASSERT_TRUE(dc.TextExtent(u"hello", hello));
    ASSERT_TRUE(dc.TextExtent(u"world!", world));
    ASSERT_TRUE(dc.TextExtent(u"hello world!", line));
    EXPECT_EQ(hello.cy, height);
    struct Case {
        const char16_t* text;
        uint32_t flags;
        int width;    // of the rectangle given
        Size result;  // a width of -1: at least both words
    };
    // A line exactly as wide as the rectangle stays whole; one pixel less breaks it at the space,
    // and the result is as wide as the wider word. A word is not split even at width 1, so the
    // rectangle grows. In a single line the newline does not break, and the ampersand of a prefix
    // takes no width.
    const Case cases[] = {
        {u"hello", kTextSingleLine, 300, {hello.cx, height}},
        {u"hello\nworld!", 0, 300, {std::max(hello.cx, world.cx), 2 * height}},
        {u"hello\nworld!", kTextSingleLine | kTextNoPrefix, 300, {-1, height}},
        {u"hello world!", kTextWordBreak, line.cx, {line.cx, height}},
        {u"hello world!", kTextWordBreak, line.cx - 1, {std::max(hello.cx, world.cx), 2 * height}},
        {u"hello world!", kTextWordBreak, 1, {std::max(hello.cx, world.cx), 2 * height}},
        {u"&hello", kTextSingleLine, 300, {hello.cx, height}},
        {u"", kTextWordBreak, 300, {0, 0}},
    };
    for (const Case& c : cases) {
        // Starting away from the origin shows that the left and top edges stay put while right and
        // bottom are set from the measured text.
        Rect rect{10, 5, 10 + c.width, 25};
        const int drawn = dc.DrawText(c.text, rect, c.flags | kTextCalcRect);
        EXPECT_EQ(drawn, c.result.cy) << WideToUtf8(c.text);
        EXPECT_EQ(rect.top, 5);
        EXPECT_EQ(rect.bottom, 5 + c.result.cy) << WideToUtf8(c.text);
        if (c.result.cx >= 0) {
            EXPECT_EQ(rect.right, 10 + c.result.cx) << WideToUtf8(c.text);
        } else {
            // How wide the newline itself measures is left open, so only the two words' widths are
            // required.
            EXPECT_GE(rect.right, 10 + hello.cx + world.cx) << WideToUtf8(c.text);
        }
    }
}

TYPED_TEST(DeviceContextContractTest, OpaqueTextFillsItsOwnCellWhereTheFlagsPutIt) {
    DeviceContext& dc = *this->surface;
    const Color yellow = Rgb(255, 255, 0);
    // Glyphs in the background's colour leave the cell one colour.
    dc.SetTextColor(yellow);
    dc.SetBackgroundColor(yellow);
    Size extent;
    ASSERT_TRUE(dc.TextExtent(u"HH", extent));
    const int h = dc.Metrics().height;
    struct Case {
        uint32_t flags;
        Rect rect;
        Point cell;  // where the cell's top-left lands
    };
    // Bottom and right flags put the cell against those edges; centring halves the space left
    // over, with 80 and 50 being the rectangle's width and height.
    const Case cases[] = {
        {kTextSingleLine, {10, 5, 90, 55}, {10, 5}},
        {kTextSingleLine | kTextBottom | kTextRight, {10, 5, 90, 55}, {90 - extent.cx, 55 - h}},
        {kTextSingleLine | kTextVCenter | kTextCenter,
         {10, 5, 90, 55},
         {10 + (80 - extent.cx) / 2, 5 + (50 - h) / 2}},
    };
    for (const Case& c : cases) {
        dc.FillSolid(dc.Bounds(), kBlack);
        // DrawText takes the rectangle by reference and may change it, so it gets a copy and the
        // table stays constant.
        Rect rect = c.rect;
        EXPECT_EQ(dc.DrawText(u"HH", rect, c.flags), h);
        const Rect cell = Rect::At(c.cell, {extent.cx, h});
        // Two opposite corners inside the cell and one neighbour beyond each of its four sides pin
        // down both its place and its size.
        EXPECT_EQ(this->Pixel(cell.left, cell.top), yellow) << c.flags;
        EXPECT_EQ(this->Pixel(cell.right - 1, cell.bottom - 1), yellow) << c.flags;
        EXPECT_EQ(this->Pixel(cell.left - 1, cell.top), kBlack) << c.flags;
        EXPECT_EQ(this->Pixel(cell.right, cell.bottom - 1), kBlack) << c.flags;
        EXPECT_EQ(this->Pixel(cell.left, cell.top - 1), kBlack) << c.flags;
        EXPECT_EQ(this->Pixel(cell.left, cell.bottom), kBlack) << c.flags;
    }
    // Cut at the rectangle, unless kTextNoClip; the clip holds either way.
    dc.FillSolid(dc.Bounds(), kBlack);
    dc.SetClip({0, 0, 100, 50});
    Rect narrow{0, 40, 5, 60};
    dc.DrawText(u"HHH", narrow, kTextSingleLine);
    EXPECT_EQ(this->Pixel(4, 40), yellow);
    EXPECT_EQ(this->Pixel(5, 40), kBlack);
    // The same text now runs past the rectangle's right edge at column 5, but still stops above
    // row 50, where the clip ends.
    dc.DrawText(u"HHH", narrow, kTextSingleLine | kTextNoClip);
    EXPECT_EQ(this->Pixel(10, 40), yellow);
    EXPECT_EQ(this->Pixel(10, 49), yellow);
    EXPECT_EQ(this->Pixel(10, 50), kBlack);
    // A transparent background leaves the cell alone.
    dc.SetBackgroundMode(BackgroundMode::Transparent);
    // White ink would now stand out from the yellow cell and the black surface; the cell's corner
    // is read because the letter should leave it bare.
    dc.SetTextColor(kWhite);
    Rect lower{50, 0, 100, 30};
    dc.DrawText(u"HH", lower, kTextSingleLine);
    EXPECT_EQ(this->Pixel(50, 0), kBlack);
}

// Beyond the cases: one scene of everything but glyphs, drawn by both, pixel for pixel.
TEST(DeviceContextContractTest, BothBackendsDrawTheSameScene) {
    RecordingBackend recording;
    QtBackend qt;
    std::unique_ptr<DeviceContext> a = recording.Make({64, 48});
    std::unique_ptr<DeviceContext> b = qt.Make({64, 48});
    Bitmap picture(5, 3, Rgb(10, 200, 30));
    for (int i = 0; i < 15; ++i) {
        // The red values run from 0 to 238 in steps of 17, all different, so a backend that
        // samples the wrong source pixel shows up.
        picture.pixels[static_cast<size_t>(i)] = Rgb(static_cast<uint8_t>(i * 17), 40, 90);
    }
    picture.mask = {0, 0, 1, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0};
    for (DeviceContext* dc : {a.get(), b.get()}) {
        dc->FillGradient({0, 0, 64, 48}, Rgb(3, 70, 250), Rgb(250, 7, 9),
                         GradientDirection::Vertical);
        dc->FillGradient({5, 5, 60, 20}, Rgb(0, 0, 0), Rgb(13, 255, 100),
                         GradientDirection::Horizontal);
        // Each context makes its own buffer, so a transfer always has a source of the same kind as
        // its target.
        std::unique_ptr<DeviceContext> buffer = dc->CreateCompatible({16, 16});
        buffer->FillGradient({0, 0, 16, 16}, Rgb(255, 0, 0), Rgb(0, 0, 255),
                             GradientDirection::Vertical);
        // This square is the key colour of the TransparentBlt below. The gradient around it has no
        // green, so nothing else in the buffer matches the key.
        buffer->FillSolid({4, 4, 8, 8}, Rgb(1, 1, 1));
        dc->Save();
        dc->SetClip({2, 2, 50, 40});
        // Stretching 14 columns over 37 is not a whole factor, so both backends must also round to
        // the same source column.
        dc->StretchBlt({0, 20, 37, 31}, *buffer, {1, 2, 15, 13});
        dc->TransparentBlt({40, 0, 56, 16}, *buffer, {0, 0, 16, 16}, Rgb(1, 1, 1));
        dc->BlendBlt({20, 25}, {16, 16}, *buffer, {0, 0}, 77);
        dc->DrawBitmap({30, 30, 47, 39}, picture, {0, 0, 5, 3}, 180);
        dc->SetPen({Rgb(0, 255, 0), 1});
        // Several points lie outside the clip, so both backends must clip the slanted lines
        // without shifting the pixels that remain.
        const Point lines[] = {{1, 47}, {33, 3}, {63, 40}, {10, 41}};
        dc->Polyline(lines);
        dc->Restore();
        // Comes after Restore so that the scroll works under the full clip; it moves pixels
        // diagonally over themselves.
        dc->Scroll({8, 8, 60, 44}, -3, 7);
    }
    // Counting gives one failure with a total instead of up to 3072 separate messages.
    int differing = 0;
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            differing += RecordingBackend::Pixel(*a, x, y) != QtBackend::Pixel(*b, x, y);
        }
    }
    EXPECT_EQ(differing, 0);
}

}  // namespace
}  // namespace zavrik::platform
