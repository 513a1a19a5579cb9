// Markup and the skin fills drawn by the Qt backend into a QImage, checked at the pixels.

#include <gtest/gtest.h>

#include <QColor>
#include <algorithm>
#include <utility>
#include <vector>

#include "markup/ImageSources.h"
#include "markup/MarkupDocument.h"
#include "markup/MarkupPaint.h"
#include "media/SkinManager.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"
#include "platform/qt/QtDeviceContext.h"
#include "tests/support/TestImage.h"

namespace zavrik {
namespace {

using platform::Color;
using platform::Rect;
using platform::Rgb;

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(255, 0, 0);
constexpr Color kYellow = Rgb(255, 255, 0);
constexpr Color kGreen = Rgb(0, 255, 0);

class MarkupRenderingTest : public ::testing::Test {
protected:
    MarkupRenderingTest() {
        dc.FillSolid(dc.Bounds(), kWhite);
        resolver = RegisterImageResolver([this](WStringView src, ImageRef& out) {
            if (!out && src == u"test:20") {
                out = picture;
            }
        });
    }
    ~MarkupRenderingTest() override { UnregisterImageResolver(resolver); }

    // The smallest rectangle of `area` holding the pixels for which `match` holds.
    template <typename Match>
    Rect Box(const Rect& area, Match match) const {
        Rect box{area.right, area.bottom, area.left, area.top};
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                if (match(dc.Pixel(x, y))) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
                }
            }
        }
        return box.Empty() ? Rect{} : box;
    }
    static bool Reddish(Color c) {
        return platform::RedOf(c) > 128 && platform::GreenOf(c) < 128 && platform::BlueOf(c) < 128;
    }
    static bool Ink(Color c) { return c != kWhite && c != kGreen && c != kYellow; }

    platform::QtFontCache fonts;
    platform::QtDeviceContext dc{platform::Size{240, 120}, fonts};
    Ref<test::TestImage> picture = MakeRef<test::TestImage>(platform::Size{20, 20}, kGreen);
    int resolver = 0;
};

// The bands of a fill land on the same rows, in the same colours, as on the headless
// device context, whose rows are checked against the fill rules on their own.
TEST_F(MarkupRenderingTest, SkinFillBandsMatchTheHeadlessRowsRowByRow) {
    platform::FixedFontCache fixed;
    platform::RecordingDeviceContext reference({240, 120}, fixed);
    const SkinFill fills[] = {
        {Rgb(0, 0, 0), false, {{20, Rgb(0x40, 0x40, 0x40)}}},
        {Rgb(0xAA, 0xAA, 0xAA), false, {{0, Rgb(0xAA, 0xAA, 0xAA)}, {40, kWhite}, {60, kWhite}}},
        {Rgb(0, 0, 0x80), false, {{50, Rgb(0x80, 0, 0)}, {100, Rgb(0, 0x80, 0)}}},
    };
    for (const SkinFill& fill : fills) {
        for (const bool gradients : {true, false}) {
            const Rect area{10, 7, 200, 107};
            FillWithSkinFill(fill, dc, area, gradients);
            FillWithSkinFill(fill, reference, area, gradients);
            for (int y = area.top; y < area.bottom; ++y) {
                ASSERT_EQ(dc.Pixel(50, y), reference.Pixel(50, y)) << "row " << y;
                ASSERT_EQ(dc.Pixel(area.left, y), dc.Pixel(area.right - 1, y)) << "row " << y;
            }
        }
    }
    // The example fill: black at the top, #404040 at 20 per cent, black again at the bottom.
    FillWithSkinFill(fills[0], dc, {0, 0, 240, 100}, true);
    EXPECT_EQ(dc.Pixel(5, 0), Rgb(0, 0, 0));
    EXPECT_EQ(dc.Pixel(5, 20), Rgb(0x40, 0x40, 0x40));
    EXPECT_LE(platform::RedOf(dc.Pixel(5, 99)), 1);
}

// The built-in skin's window background ("#0" with the stop "#40:20") drawn offscreen.
TEST_F(MarkupRenderingTest, TheBuiltInSkinsWindowBackgroundShowsItsGradientBands) {
    ASSERT_TRUE(GetSkins().ApplySkin(u"", false));
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    ASSERT_TRUE(skin);
    ASSERT_FALSE(skin->background.stops.empty());
    DropWindowBackgroundCache();
    DrawWindowBackground(&dc, {0, 0, 240, 100}, skin->background, true);
    EXPECT_EQ(dc.Pixel(100, 0), Rgb(0, 0, 0));
    EXPECT_EQ(dc.Pixel(100, 20), Rgb(0x40, 0x40, 0x40));
    EXPECT_LT(platform::RedOf(dc.Pixel(100, 10)), 0x40);
    EXPECT_GT(platform::RedOf(dc.Pixel(100, 10)), 0);
    EXPECT_LE(platform::RedOf(dc.Pixel(100, 99)), 1);
    // Without gradients the same fill is its base colour throughout.
    DrawWindowBackground(&dc, {0, 0, 240, 100}, skin->background, false);
    EXPECT_EQ(dc.Pixel(100, 20), Rgb(0, 0, 0));
    DropWindowBackgroundCache();
}

// "HTC Blue" from the skin text to the image's own pixels (read with Qt, so a red/blue swap
// anywhere on the way shows): its compact chat panel, selected line and pages are blue, while
// its window background is the grey gradient the skin gives it.
TEST_F(MarkupRenderingTest, HtcBlueDrawsItsBlueFillsBlueAndItsWindowBackgroundGrey) {
    ASSERT_TRUE(GetSkins().ApplySkin(u"HTC Blue", false));
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    ASSERT_TRUE(skin);
    const QRgb blue = qRgb(0x4B, 0x9E, 0xBA);
    const QRgb sky = qRgb(0x62, 0xC9, 0xEC);
    const QRgb light = qRgb(0x98, 0xE6, 0xFF);
    const auto at = [this](int y) { return dc.Image().pixel(100, y) & 0xFFFFFFu; };
    const struct {
        const char* what;
        SkinFill fill;
        std::vector<std::pair<int, QRgb>> rows;  // on a 100-row rectangle
    } cases[] = {
        // sky at the top, blue at 10 per cent, back to sky at the bottom
        {"compact panel", skin->historyMini.background, {{0, sky}, {10, blue}, {99, sky}}},
        // the stop at 0 starts it blue; it ends in the base colour
        {"selected line", skin->historyMini.selectedBackground, {{0, blue}, {99, light}}},
        {"page", SkinFill::Solid(skin->screen.background), {{0, blue}, {50, blue}}},
        {"window",
         skin->background,
         {{0, qRgb(0x20, 0x20, 0x20)}, {20, qRgb(0x60, 0x60, 0x60)}, {99, qRgb(0x20, 0x20, 0x20)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dc.FillSolid(dc.Bounds(), kWhite);
        FillWithSkinFill(c.fill, dc, {0, 0, 240, 100}, true);
        for (const auto& [y, expected] : c.rows) {
            EXPECT_EQ(at(y), expected & 0xFFFFFFu) << "row " << y;
        }
    }
    ASSERT_TRUE(GetSkins().ApplySkin(u"", false));
}

TEST_F(MarkupRenderingTest, ABackgroundColourFillsTheCellOfItsCharactersOnly) {
    MarkupDocument doc;
    doc.SetText(u"ab<font bgcolor=\"#ff0\">cd</font>ef");
    doc.Draw(dc, {0, 0, 240, 40});

    const Rect yellow = Box(dc.Bounds(), [](Color c) { return c == kYellow; });
    platform::Size before;
    platform::Size cell;
    dc.SelectFont(GetFont(&dc, 0, 0, 0));
    ASSERT_TRUE(dc.TextExtent(u"ab", before));
    ASSERT_TRUE(dc.TextExtent(u"cd", cell));
    EXPECT_EQ(yellow, (Rect{before.cx, 0, before.cx + cell.cx, cell.cy}));
    // Left and right of the cell the line stays as it was.
    EXPECT_EQ(dc.Pixel(before.cx - 1, cell.cy - 1) == kYellow, false);
    EXPECT_EQ(dc.Pixel(before.cx + cell.cx, 1) == kYellow, false);
}

TEST_F(MarkupRenderingTest, TextAndATallerPictureShareTheLineBottom) {
    MarkupDocument doc;
    doc.SetText(u"xnu<img src=\"test:20\"/>");
    const platform::Size size = doc.Measure(dc, {0, 0, 240, 120});
    ASSERT_EQ(size.cy, 20);
    doc.Draw(dc, {0, 30, 240, 120});

    const Rect green = Box(dc.Bounds(), [](Color c) { return c == kGreen; });
    EXPECT_EQ(green.bottom, 50);
    EXPECT_EQ(green.Height(), 20);
    const Rect ink = Box({0, 0, green.left, 120}, &MarkupRenderingTest::Ink);
    ASSERT_FALSE(ink.Empty());
    // Letters without descenders end on the baseline, one descent above the line bottom.
    const platform::FontMetrics metrics = GetFont(&dc, 0, 0, 0)->Metrics();
    EXPECT_GE(ink.bottom, 50 - metrics.descent - 1);
    EXPECT_LE(ink.bottom, 50 - metrics.descent + 1);
    EXPECT_GE(ink.top, 50 - metrics.height);
}

TEST_F(MarkupRenderingTest, AClipOnTheSecondLineDrawsOnlyItWithTheFirstLinesColour) {
    MarkupDocument doc;
    doc.SetText(u"<font color=\"#f00\">first<br>second</font>");
    const platform::Size size = doc.Measure(dc, {0, 0, 240, 120});
    const int lineHeight = size.cy / 2;
    ASSERT_GT(lineHeight, 0);
    doc.Draw(dc, {0, 0, 240, 120}, Rect{0, lineHeight, 240, 2 * lineHeight});

    EXPECT_TRUE(Box({0, 0, 240, lineHeight}, &MarkupRenderingTest::Ink).Empty());
    const Rect second = Box({0, lineHeight, 240, 2 * lineHeight}, &MarkupRenderingTest::Ink);
    ASSERT_FALSE(second.Empty());
    EXPECT_FALSE(Box(second, &MarkupRenderingTest::Reddish).Empty());
    EXPECT_TRUE(Box(second,
                    [](Color c) {
                        return Ink(c) && !(platform::RedOf(c) >= platform::GreenOf(c) &&
                                           platform::GreenOf(c) == platform::BlueOf(c));
                    })
                    .Empty())
        << "only the text colour and its blends over white";
}

}  // namespace
}  // namespace zavrik
