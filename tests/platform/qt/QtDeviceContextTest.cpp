/*
 * Checks the Qt drawing context by what it leaves in pixels and what it returns as sizes: fitted,
 * clipped and wrapped text, font heights, wrapped images and copies between contexts. The fixture
 * gives each test a fresh 200 by 100 context together with the font cache it draws from. Expected
 * widths come from the context's own TextExtent, so the tests do not rest on exact glyph widths.
 * Font, colour, background mode and clip stay selected from one call to the next, so the order of
 * calls within a test matters.
 */
#include "platform/qt/QtDeviceContext.h"

#include <gtest/gtest.h>

#include <QTextBoundaryFinder>
#include <algorithm>
#include <vector>

#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace zavrik::platform {
namespace {

constexpr Color kWhite = Rgb(255, 255, 255);
constexpr Color kRed = Rgb(220, 0, 0);

class QtDeviceContextTest : public ::testing::Test {
protected:
    // How many pixels of `area` have exactly this colour.
    int Count(const Rect& area, Color color) const {
        // Right and bottom are exclusive, so {0, 0, 20, 20} covers 400 pixels. The comparison adds
        // 0 or 1 per pixel; a near colour, such as the smoothed edge of a glyph, does not count.
        int count = 0;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                count += dc.Pixel(x, y) == color;
            }
        }
        return count;
    }
    // The smallest rectangle holding every pixel that is not `background`.
    Rect InkBox(Color background) const {
        // The box starts inside out so that the first differing pixel sets all four sides: one at
        // (5, 7) gives {5, 7, 6, 8}. With no such pixel it stays {200, 100, 0, 0} for the
        // fixture's context.
        Rect box{dc.Bounds().right, dc.Bounds().bottom, 0, 0};
        for (int y = 0; y < dc.Bounds().bottom; ++y) {
            for (int x = 0; x < dc.Bounds().right; ++x) {
                if (dc.Pixel(x, y) != background) {
                    box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x + 1),
                           std::max(box.bottom, y + 1)};
                }
            }
        }
        return box;
    }

    // Declared before dc, which keeps a reference to it: members are built in this order and
    // destroyed in reverse.
    QtFontCache fonts;
    QtDeviceContext dc{Size{200, 100}, fonts};
};

// Lists the places where the text may be cut, as UTF-16 offsets starting with 0: two letters that
// each carry a combining accent give {0, 2, 4}. The finder returns -1 after the last boundary,
// which ends the loop.
std::vector<int> GraphemeBoundaries(const WString& text) {
    const QString run = QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, run);
    std::vector<int> bounds{0};
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        bounds.push_back(static_cast<int>(at));
    }
    return bounds;
}

TEST_F(QtDeviceContextTest, FitTextTakesWholeGraphemesUpToTheWidth) {
    const WString texts[] = {
        u"hello world and more",
        u"e\u0301e\u0301e\u0301 caf\u00e9",                        // combining accents
        u"a\U0001F600b\U0001F600\U0001F600 x",                     // surrogate pairs
        u"\U0001F468\u200D\U0001F469\u200D\U0001F467 ok",          // one joined emoji
        u"\u05E9\u05DC\u05D5\u05DD abc \u05E2\u05D5\u05DC\u05DD",  // right to left and back
        u"ffiffl fit Wolf",
        WString(90, u'i') + u" W",  // far narrower than the average character
    };
    for (bool italic : {false, true}) {
        dc.SelectFont(fonts.GetFont({15, FontHeight::Cell, false, italic}));
        for (const WString& text : texts) {
            const std::vector<int> bounds = GraphemeBoundaries(text);
            Size whole;
            ASSERT_TRUE(dc.TextExtent(text, whole));
            // The range runs past both ends: a negative width must give an extent no wider than 0,
            // and a width beyond the whole text must still give a valid count.
            for (int max = -2; max <= whole.cx + 2; ++max) {
                TextFit fit;
                ASSERT_TRUE(dc.FitText(text, max, fit));
                // A count that split a surrogate pair or a joined emoji would not be among the
                // boundaries. The assertion also protects at[1] below, which needs a valid
                // position.
                const auto at = std::find(bounds.begin(), bounds.end(), fit.count);
                ASSERT_NE(at, bounds.end()) << WideToUtf8(text) << " max " << max;
                Size prefix;
                dc.TextExtent(WStringView(text).substr(0, static_cast<size_t>(fit.count)), prefix);
                EXPECT_EQ(fit.extent, prefix) << WideToUtf8(text) << " max " << max;
                EXPECT_LE(fit.extent.cx, std::max(max, 0)) << WideToUtf8(text) << " max " << max;
                if (at + 1 != bounds.end()) {
                    // The next grapheme would not have fitted.
                    Size more;
                    dc.TextExtent(WStringView(text).substr(0, static_cast<size_t>(at[1])), more);
                    EXPECT_GT(more.cx, max) << WideToUtf8(text) << " max " << max;
                }
            }
            TextFit all;
            // A width exactly equal to the text's own must take the whole text, so the limit is
            // inclusive.
            dc.FitText(text, whole.cx, all);
            EXPECT_EQ(all.count, static_cast<int>(text.size())) << WideToUtf8(text);
        }
    }
    TextFit none;
    ASSERT_TRUE(dc.FitText(u"", 50, none));
    EXPECT_EQ(none.count, 0);
    // An empty text has no width but keeps the height of the selected font.
    EXPECT_EQ(none.extent, (Size{0, dc.Metrics().height}));
}

TEST_F(QtDeviceContextTest, TextLeavesItsColourInsideItsRectangleAndNothingPastTheClip) {
    dc.FillSolid(dc.Bounds(), kWhite);
    dc.SelectFont(fonts.GetFont({40, FontHeight::Cell, true}));
    dc.SetTextColor(kRed);
    dc.SetBackgroundMode(BackgroundMode::Transparent);
    Rect rect{10, 10, 190, 60};
    Size extent;
    dc.TextExtent(u"HIH", extent);
    EXPECT_EQ(dc.DrawText(u"HIH", rect, kTextSingleLine | kTextCenter), 40);
    // The centred text's own cell: the rectangle is 180 wide from x = 10, so a text 80 wide would
    // start at 10 + 50 = 60 and end at 140. The 40 pixel font fills y from 10 to 50.
    const Rect cell{10 + (180 - extent.cx) / 2, 10, 10 + (180 - extent.cx) / 2 + extent.cx, 50};
    EXPECT_GT(Count(cell, kRed), 100);  // the stems are several pixels wide
    // The background mode is transparent and the context was filled white, so what differs from
    // white is the glyphs themselves. The intersection equals the ink box exactly when the cell
    // contains it.
    const Rect ink = InkBox(kWhite);
    EXPECT_EQ(ink.Intersect(cell), ink);  // nothing drawn outside the cell
    EXPECT_GT(ink.Height(), 20);

    // Clipped to the left half of the text: the right half stays white.
    dc.FillSolid(dc.Bounds(), kWhite);
    const int middle = cell.left + extent.cx / 2;
    dc.SetClip({0, 0, middle, 100});
    // DrawText takes the rectangle by reference and can change it, so it is set afresh before each
    // call.
    rect = {10, 10, 190, 60};
    dc.DrawText(u"HIH", rect, kTextSingleLine | kTextCenter);
    EXPECT_GT(Count({cell.left, 10, middle, 50}, kRed), 40);
    EXPECT_EQ(Count({middle, 0, 200, 100}, kWhite), (200 - middle) * 100);
    // And without kTextNoClip the rectangle cuts as the clip does.
    dc.SetClip(dc.Bounds());
    // The clip covers the whole context again, so here the rectangle alone has to stop the text at
    // x = 20.
    dc.FillSolid(dc.Bounds(), kWhite);
    rect = {0, 60, 20, 100};
    dc.DrawText(u"HIH", rect, kTextSingleLine);
    EXPECT_GT(Count({0, 60, 20, 100}, kRed), 20);
    EXPECT_EQ(Count({20, 0, 200, 100}, kWhite), 180 * 100);
}

TEST_F(QtDeviceContextTest, ACharacterHeightFontIsTallerThanTheSameCellHeight) {
    const Font* cell = fonts.GetFont({13});
    const Font* character = fonts.GetFont({13, FontHeight::Character});
    std::vector<Rect> inks;
    for (const Font* font : {cell, character}) {
        dc.FillSolid(dc.Bounds(), kWhite);
        dc.SelectFont(font);
        Rect rect{5, 20, 195, 80};
        dc.DrawText(u"Hg", rect, kTextSingleLine | kTextNoPrefix);
        // Ascender to descender within the font's own cell.
        const Rect ink = InkBox(kWhite);
        // The text is drawn from y = 20, so ink above that, or below 20 plus the font's height,
        // would have left the cell.
        EXPECT_GE(ink.top, 20);
        EXPECT_LE(ink.bottom, 20 + font->Metrics().height);
        inks.push_back(ink);
    }
    // The inks are in loop order, cell font first. A cell height of 13 has to hold ascent and
    // descent together, while a character height of 13 sizes the em alone, so its cell comes out
    // taller.
    EXPECT_GT(inks[1].Height(), inks[0].Height());
    EXPECT_EQ(cell->Metrics().height, 13);
    EXPECT_GT(character->Metrics().height, 13);
    Size small, large;
    dc.SelectFont(cell);
    dc.TextExtent(u"Hello", small);
    dc.SelectFont(character);
    dc.TextExtent(u"Hello", large);
    EXPECT_GT(large.cx, small.cx);
    EXPECT_EQ(small.cy, 13);
    EXPECT_EQ(large.cy, character->Metrics().height);
}

TEST_F(QtDeviceContextTest, WordBreakKeepsEveryLineWithinTheWidth) {
    dc.SelectFont(fonts.GetFont({16}));
    const WString text = u"the quick brown fox jumps over the lazy dog";
    for (int width = 60; width <= 200; width += 7) {
        Rect rect{0, 0, width, 100};
        // Measuring writes the size it found back into rect, which is why its right edge can be
        // compared with the width. The font's cell is 16 high, so three lines give 48 and a
        // remainder would mean a partial line.
        const int height = dc.DrawText(text, rect, kTextWordBreak | kTextCalcRect);
        EXPECT_LE(rect.right, width) << width;  // no word here is wider than 60 pixels
        EXPECT_EQ(height % 16, 0);
        // Drawing gives the same height the measuring gave.
        Rect drawn{0, 0, width, 100};
        EXPECT_EQ(dc.DrawText(text, drawn, kTextWordBreak), height) << width;
    }
}

TEST_F(QtDeviceContextTest, WrapsAnImageAndMakesCompatibleBuffers) {
    QImage image(30, 20, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The wrapped context draws into the caller's image. The block destroys it first, so the
        // reads below see what remains in the image itself.
        QtDeviceContext wrapped(image, fonts);
        EXPECT_EQ(&wrapped.Image(), &image);
        EXPECT_EQ(wrapped.Bounds(), (Rect{0, 0, 30, 20}));
        wrapped.FillSolid({0, 0, 10, 10}, Rgb(10, 20, 30));
        std::unique_ptr<DeviceContext> buffer = wrapped.CreateCompatible({5, 6});
        ASSERT_TRUE(buffer);
        auto& qtBuffer = static_cast<QtDeviceContext&>(*buffer);
        EXPECT_EQ(qtBuffer.Image().format(), QImage::Format_ARGB32_Premultiplied);
        // A new buffer starts black, here checked at the last pixel of its 5 by 6.
        EXPECT_EQ(qtBuffer.Image().pixel(4, 5), qRgb(0, 0, 0));
        EXPECT_EQ(&buffer->Fonts(), &fonts);
        EXPECT_EQ(buffer->PixelsPerInch(), fonts.ScreenPixelsPerInch());
        qtBuffer.FillSolid(buffer->Bounds(), Rgb(200, 100, 50));
        wrapped.BitBlt({20, 10}, {5, 6}, *buffer, {0, 0});
    }
    // These are the last pixels of each area: the fill covers 0 to 9 both ways, and the copy at
    // (20, 10) covers x 20 to 24 and y 10 to 15. Neither reaches (10, 10).
    EXPECT_EQ(image.pixel(9, 9), qRgb(10, 20, 30));
    EXPECT_EQ(image.pixel(24, 15), qRgb(200, 100, 50));
    EXPECT_EQ(qAlpha(image.pixel(10, 10)), 0);  // untouched

    QImage indexed(8, 8, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(1, 2, 3)});
    indexed.fill(0);
    QtDeviceContext converted(indexed, fonts);
    // Wrapping an indexed image changes the caller's own image to RGB32, with the table's colour
    // kept in the pixels.
    EXPECT_EQ(indexed.format(), QImage::Format_RGB32);
    EXPECT_EQ(converted.Pixel(7, 7), Rgb(1, 2, 3));

    QtDeviceContext empty(Size{0, 0}, fonts);
    EXPECT_TRUE(empty.Bounds().Empty());
    Rect rect{0, 0, 10, 10};
    empty.FillSolid(rect, kRed);
    // Even with no pixels to draw on, the text is measured and the line height returned.
    EXPECT_EQ(empty.DrawText(u"x", rect, 0), empty.Metrics().height);
}

TEST_F(QtDeviceContextTest, ForeignSourcesFontsAndBrokenPicturesAreHandled) {
    FixedFontCache otherFonts;
    RecordingDeviceContext other({10, 10}, otherFonts);
    other.FillSolid(other.Bounds(), kRed);
    dc.FillSolid(dc.Bounds(), kWhite);
    dc.BitBlt({0, 0}, {10, 10}, other, {0, 0});
    dc.StretchBlt({0, 0, 20, 20}, other, {0, 0, 10, 10});
    dc.BlendBlt({0, 0}, {10, 10}, other, {0, 0}, 0);
    // The source is red, so a copied pixel would show. The 20 by 20 target of StretchBlt contains
    // the targets of the other two calls.
    EXPECT_EQ(Count({0, 0, 20, 20}, kWhite), 400);  // another backend's pixels are not read

    // Another cache's font draws as this cache's font of the same spec.
    const Font* foreign = otherFonts.GetFont({20, FontHeight::Cell, true});
    dc.SelectFont(foreign);
    // The context reports the font it was handed, although the metrics come from its own cache's
    // match.
    EXPECT_EQ(dc.SelectedFont(), foreign);
    EXPECT_EQ(dc.Metrics(), fonts.GetFont({20, FontHeight::Cell, true})->Metrics());

    Bitmap broken(4, 4, kRed);
    // A 4 by 4 picture needs 16 pixels and has 3 left; drawing it must change nothing.
    broken.pixels.resize(3);
    dc.DrawBitmap({0, 0, 4, 4}, broken, {0, 0, 4, 4}, 255);
    Bitmap badMask(2, 2, kRed);
    badMask.mask = {0};
    dc.DrawBitmap({0, 0, 2, 2}, badMask, {0, 0, 2, 2}, 255);
    EXPECT_EQ(Count({0, 0, 4, 4}, kWhite), 16);
}

}  // namespace
}  // namespace zavrik::platform
