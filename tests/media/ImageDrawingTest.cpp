/*
 * Draws small pictures onto canvases and compares single pixels with the colours they must have.
 * Still bitmaps, decoded GIF animations and icons cut from a strip go through the same Draw and
 * DrawPart calls, whose flags ask for doubling or blending. A canvas starts out in kPaper, so
 * finding that colour means nothing was painted there. The highlight colour lives outside the
 * pictures, so the blending test has to put the default back.
 */
#include <gtest/gtest.h>

#include <vector>

#include "media/AnimatedImage.h"
#include "media/BitmapImage.h"
#include "media/ImageLoader.h"
#include "media/StripIcon.h"
#include "tests/media/MediaTestSupport.h"

namespace zavrik {
namespace {

// Columns red, green; rows: the second row's first pixel is transparent when masked.
platform::Bitmap TwoByTwo(bool masked) {
    platform::Bitmap bitmap(2, 2);
    bitmap.pixels = {test::kRed, test::kGreen, test::kBlue, test::kYellow};
    if (masked) {
        // One entry for each pixel, in the same row order; nonzero means transparent. The 1 at
        // position 2 is x 0, y 1, so the blue pixel goes missing.
        bitmap.mask = {0, 0, 1, 0};
    }
    return bitmap;
}

TEST(ImageDrawingTest, BitmapDrawsAtItsPointAndDoubles) {
    const Ref<BitmapImage> picture = MakeRef<BitmapImage>(TwoByTwo(false), uint16_t{40});
    EXPECT_EQ(picture->GetSize(0), (platform::Size{2, 2}));
    EXPECT_EQ(picture->GetSize(kImageDoubleSize), (platform::Size{4, 4}));
    EXPECT_EQ(picture->GetDelay(), 40);
    EXPECT_EQ(picture->GetFrameCount(), 1);
    EXPECT_TRUE(picture->IsComplete());
    EXPECT_EQ(picture->GetFrame(0), Ref<Image>(picture));

    test::Canvas plain(8, 8);
    picture->Draw(plain.dc(), {3, 1}, 0);
    EXPECT_EQ(plain.At(3, 1), test::kRed);
    EXPECT_EQ(plain.At(4, 2), test::kYellow);
    EXPECT_EQ(plain.At(5, 1), test::kPaper);

    test::Canvas doubled(8, 8);
    picture->Draw(doubled.dc(), {1, 1}, kImageDoubleSize);
    // Indexed [y][x]. Each source pixel fills a 2 x 2 block, so the picture drawn at (1, 1) covers
    // 1 to 4 both ways and (5, 5) lies just beyond its corner.
    const platform::Color expected[4][4] = {
        {test::kRed, test::kRed, test::kGreen, test::kGreen},
        {test::kRed, test::kRed, test::kGreen, test::kGreen},
        {test::kBlue, test::kBlue, test::kYellow, test::kYellow},
        {test::kBlue, test::kBlue, test::kYellow, test::kYellow}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(doubled.At(1 + x, 1 + y), expected[y][x]) << x << "," << y;
        }
    }
    EXPECT_EQ(doubled.At(5, 5), test::kPaper);

    // A part, in the drawn size: the doubled picture's right half, odd offsets included.
    test::Canvas part(8, 8);
    // Column 1 of row 3 is the right half of the blue pixel and column 2 the left half of the
    // yellow one, so the part cuts through source pixels.
    picture->DrawPart(part.dc(), {0, 0}, kImageDoubleSize, {1, 3}, {2, 1});
    EXPECT_EQ(part.At(0, 0), test::kBlue);
    EXPECT_EQ(part.At(1, 0), test::kYellow);
    EXPECT_EQ(part.At(2, 0), test::kPaper);
    EXPECT_EQ(part.At(0, 1), test::kPaper);
}

TEST(ImageDrawingTest, BlendedMaskedPicturesMixTowardTheHighlight) {
    SetHighlightColor(platform::Rgb(0, 0, 200));
    for (const bool masked : {false, true}) {
        SCOPED_TRACE(masked);
        const Ref<BitmapImage> picture = MakeRef<BitmapImage>(TwoByTwo(masked), uint16_t{0});
        test::Canvas canvas(2, 2);
        picture->Draw(canvas.dc(), {0, 0}, kImageBlended);
        if (masked) {
            // Three parts picture to one part highlight: 255 * 3 / 4 is 191 for red, and 200 / 4
            // is 50 for blue.
            EXPECT_EQ(canvas.At(0, 0), platform::Rgb(191, 0, 50));
            EXPECT_EQ(canvas.At(0, 1), test::kPaper);  // still transparent
        } else {
            EXPECT_EQ(canvas.At(0, 0), test::kRed);  // an opaque picture is copied as it is
        }
        // Drawn into a clip box of one pixel, only that pixel changes.
        test::Canvas clipped(2, 2);
        // The right and bottom edges are outside the box, so it holds just (1, 0). Doubled, the
        // red pixel covers that place too, hence red below and not green.
        clipped.dc().SetClip({1, 0, 2, 1});
        picture->Draw(clipped.dc(), {0, 0}, kImageBlended | kImageDoubleSize);
        EXPECT_EQ(clipped.At(0, 0), test::kPaper);
        EXPECT_EQ(clipped.At(1, 0), masked ? platform::Rgb(191, 0, 50) : test::kRed);
        EXPECT_EQ(clipped.At(1, 1), test::kPaper);
    }
    // The checks above are EXPECTs, which do not leave the test, so this line is reached even
    // after a failure.
    SetHighlightColor(kDefaultHighlightColor);
    EXPECT_EQ(HighlightColor(), platform::Color{0x00D77800});
}

TEST(ImageDrawingTest, AnimationSteppingAndDelays) {
    test::GifSpec spec{2, 1, test::FourColours(), {}};
    for (int i = 0; i < 3; ++i) {
        spec.frames.push_back(test::SolidFrame(0, 0, 2, 1, static_cast<uint8_t>(i + 1)));
        // A GIF counts delays in hundredths of a second and GetDelay in milliseconds: 10 here
        // comes back as 100.
        spec.frames.back().delay = 10 * (i + 1);
    }
    const ImageRef picture = DecodeImageNow(test::StreamOf(test::EncodeGif(spec)));
    ASSERT_EQ(picture->GetFrameCount(), 3);
    const platform::Color colours[] = {test::kRed, test::kGreen, test::kBlue};
    // Seven steps go 0, 1, 2, 0, 1, 2, 0, so the wrap to the first frame happens twice. The last
    // NextFrame leaves the picture at frame 1, which gives ResetFrame something to undo.
    for (int step = 0; step < 7; ++step) {
        const int index = step % 3;
        EXPECT_EQ(picture->GetFrameIndex(), index);
        EXPECT_EQ(picture->GetDelay(), 100 * (index + 1));
        test::Canvas canvas(2, 1);
        picture->Draw(canvas.dc(), {0, 0}, 0);
        EXPECT_EQ(canvas.At(1, 0), colours[index]);
        picture->NextFrame();
    }
    picture->ResetFrame();
    EXPECT_EQ(picture->GetFrameIndex(), 0);
    EXPECT_FALSE(picture->GetFrame(3));
    EXPECT_EQ(picture->GetFrame(1)->GetDelay(), 200);
}

TEST(ImageDrawingTest, LongRunsOfKeptFramesCompose) {
    // Every frame adds one pixel and keeps the earlier ones; the last shows them all.
    constexpr int kFrames = 3000;
    test::GifSpec spec{kFrames, 1, test::FourColours(), {}};
    spec.otherExtensions = false;
    for (int i = 0; i < kFrames; ++i) {
        spec.frames.push_back(test::SolidFrame(i, 0, 1, 1, 2));
        spec.frames.back().control = i == 0;
    }
    const ImageRef picture = DecodeImageNow(test::StreamOf(test::EncodeGif(spec)));
    ASSERT_EQ(picture->GetFrameCount(), kFrames);
    // Starts at 1 because the picture already stands at frame 0; 2999 steps end on the last frame.
    // Nothing is drawn on the way, so the single Draw below has to bring in the pixels of the
    // earlier frames by itself.
    for (int i = 1; i < kFrames; ++i) {
        picture->NextFrame();
    }
    test::Canvas canvas(kFrames, 1);
    picture->Draw(canvas.dc(), {0, 0}, 0);
    EXPECT_EQ(canvas.At(0, 0), test::kGreen);
    EXPECT_EQ(canvas.At(kFrames / 2, 0), test::kGreen);
    EXPECT_EQ(canvas.At(kFrames - 1, 0), test::kGreen);
}

TEST(ImageDrawingTest, StripIconIsOneSquareOfTheStrip) {
    // Four 3 x 3 icons: red, green, blue, yellow.
    platform::Bitmap strip(12, 3);
    const platform::Color colours[] = {test::kRed, test::kGreen, test::kBlue, test::kYellow};
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 12; ++x) {
            strip.Set(x, y, colours[x / 3]);
        }
    }
    const ImageRef picture = MakeRef<BitmapImage>(strip, uint16_t{0});
    struct Case {
        uint16_t index;
        uint16_t flags;
        int side;
        platform::Color colour;  // kPaper: nothing drawn
    };
    // The strip holds 12 / 3 = 4 icons, so index 4 is the first past its end and 65535 the highest
    // a uint16_t can hold. Such an icon still reports its square size but leaves the canvas alone.
    for (const Case& c : {Case{3, 0, 3, test::kYellow}, Case{0, 0, 3, test::kRed},
                          Case{1, kImageDoubleSize, 6, test::kGreen}, Case{4, 0, 3, test::kPaper},
                          Case{65535, kImageDoubleSize, 6, test::kPaper}}) {
        SCOPED_TRACE(c.index);
        StripIcon icon(picture, c.index);
        EXPECT_EQ(icon.GetSize(c.flags), (platform::Size{c.side, c.side}));
        test::Canvas canvas(20, 10);
        icon.Draw(canvas.dc(), {2, 2}, c.flags);
        for (int y = 0; y < 10; ++y) {
            for (int x = 0; x < 20; ++x) {
                const bool inside = x >= 2 && y >= 2 && x < 2 + c.side && y < 2 + c.side;
                ASSERT_EQ(canvas.At(x, y), inside ? c.colour : test::kPaper) << x << "," << y;
            }
        }
    }
    // A part of an icon never reaches into the next one.
    StripIcon icon(picture, 1);
    test::Canvas canvas(20, 10);
    // Icon 1 is three pixels wide, so from column 2 just one is left of the five asked for. The
    // next pixel in the strip is the blue of icon 2.
    icon.DrawPart(canvas.dc(), {0, 0}, 0, {2, 0}, {5, 1});
    EXPECT_EQ(canvas.At(0, 0), test::kGreen);
    EXPECT_EQ(canvas.At(1, 0), test::kPaper);
    EXPECT_EQ(icon.GetFrameCount(), 1);
    EXPECT_TRUE(icon.IsComplete());
}

TEST(ImageDrawingTest, NothingIsDrawnWithoutFrames) {
    const Ref<AnimatedImage> picture = MakeRef<AnimatedImage>(4, 4, nullptr, nullptr);
    test::Canvas canvas(4, 4);
    picture->Draw(canvas.dc(), {0, 0}, 0);
    // With no frames the index has to stay 0; stepping must not divide by the frame count.
    picture->NextFrame();
    EXPECT_EQ(picture->GetFrameIndex(), 0);
    EXPECT_EQ(picture->GetDelay(), kNoFrameDelay);
    EXPECT_TRUE(canvas.dc().Calls().empty());
}

}  // namespace
}  // namespace zavrik
