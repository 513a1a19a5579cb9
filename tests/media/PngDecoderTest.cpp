/*
 * Checks PNG decoding on files made in memory: a PngSpec is encoded by a test helper, decoded
 * through DecodeImageNow and compared pixel by pixel in colour and mask. Failure has two forms,
 * which the tests keep apart: bytes refused by their signature or header give no picture, while
 * damage behind a good header gives a complete picture without pixels. FormatCases feeds several
 * tests, which pick cases by index, so its order matters. The last test decodes what the encoder
 * wrote.
 */
#include "media/PngDecoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "media/ImageLoader.h"
#include "media/PngEncoder.h"
#include "tests/media/MediaTestSupport.h"

namespace zavrik {
namespace {

using test::PngSpec;

// Null means that the bytes were not recognized. Damage found later shows only in Pixels(), so
// callers test the two separately.
Ref<BitmapImage> Decode(const std::vector<uint8_t>& bytes, const DecodeLimits& limits = {}) {
    const ImageRef picture = DecodeImageNow(test::StreamOf(bytes), limits);
    return Ref<BitmapImage>(dynamic_cast<BitmapImage*>(picture.get()));
}

// What a decoded pixel should be: its colour, and whether it is masked.
struct Expected {
    platform::Color color;
    bool masked;
};

struct FormatCase {
    const char* what;
    PngSpec spec;
    std::vector<Expected> pixels;  // 3 x 2, top row first
};

// Samples run left to right, top row first, with the channels of a pixel side by side: the 3 x 2
// picture takes 24 values for RGBA, 18 for RGB, 12 for grey with alpha, and 6 for grey or palette
// indices.
PngSpec Spec(int colorType, int depth, std::vector<uint16_t> samples) {
    PngSpec spec;
    spec.width = 3;
    spec.height = 2;
    spec.colorType = colorType;
    spec.depth = depth;
    spec.samples = std::move(samples);
    return spec;
}

std::vector<FormatCase> FormatCases() {
    using test::kBlack;
    using test::kBlue;
    using test::kGreen;
    using test::kRed;
    using test::kWhite;
    // A 2-bit grey of 1 is a third of the range, 255 / 3 = 85 = 0x55. The 16-bit 0x5555 and the
    // 8-bit 0x55 give the same grey.
    const platform::Color grey = platform::Rgb(0x55, 0x55, 0x55);
    // Other tests take [0], [1] and [6] from this list, the RGBA, RGB and palette cases, so new
    // cases belong behind them.
    std::vector<FormatCase> cases;
    cases.push_back({"RGBA: alpha below 128 is masked, 128 and above opaque",
                     Spec(6, 8, {255, 0,   0,   0,   0, 255, 0, 127, 0,   0,   255, 128,  //
                                 255, 255, 255, 255, 0, 0,   0, 1,   255, 255, 0,   200}),
                     {{kRed, true},
                      {kGreen, true},
                      {kBlue, false},
                      {kWhite, false},
                      {kBlack, true},
                      {platform::Rgb(255, 255, 0), false}}});
    cases.push_back({"RGB has no mask",
                     Spec(2, 8, {255, 0, 0, 0, 255, 0, 0, 0, 255, 1, 2, 3, 0, 0, 0, 9, 8, 7}),
                     {{kRed, false},
                      {kGreen, false},
                      {kBlue, false},
                      {platform::Rgb(1, 2, 3), false},
                      {kBlack, false},
                      {platform::Rgb(9, 8, 7), false}}});
    // Alpha is cut to its high byte before it is compared with 128: 0x7FFF becomes 127 and is
    // masked, 0x8000 becomes 128 and is opaque. Likewise the blue 0x1234 becomes 0x12.
    cases.push_back(
        {"16-bit RGBA keeps the high bytes",
         Spec(6, 16, {0xFFFF, 0,      0x1234, 0xFFFF, 0, 0, 0, 0x7FFF, 0, 0, 0, 0x8000,
                      0xFF00, 0xFF00, 0xFF00, 0xFFFF, 0, 0, 0, 0,      0, 0, 0, 0xFFFF}),
         {{platform::Rgb(255, 0, 0x12), false},
          {kBlack, true},
          {kBlack, false},
          {kWhite, false},
          {kBlack, true},
          {kBlack, false}}});
    cases.push_back({"grey of 2 bits expands",
                     Spec(0, 2, {0, 1, 3, 3, 2, 0}),
                     {{kBlack, false},
                      {grey, false},
                      {kWhite, false},
                      {kWhite, false},
                      {platform::Rgb(0xAA, 0xAA, 0xAA), false},
                      {kBlack, false}}});
    cases.push_back({"grey with alpha",
                     Spec(4, 8, {0, 255, 255, 0, 0x55, 128, 255, 127, 0, 0, 9, 255}),
                     {{kBlack, false},
                      {kWhite, true},
                      {grey, false},
                      {kWhite, true},
                      {kBlack, true},
                      {platform::Rgb(9, 9, 9), false}}});
    FormatCase grey16{"16-bit grey with a tRNS colour",
                      Spec(0, 16, {0, 0x5555, 0xFFFF, 0, 0, 0}),
                      {{kBlack, true},
                       {grey, false},
                       {kWhite, false},
                       {kBlack, true},
                       {kBlack, true},
                       {kBlack, true}}};
    // For a grey picture tRNS holds one 16-bit grey, here 0, and the four samples equal to it are
    // masked.
    grey16.spec.transparency = {0, 0};
    cases.push_back(grey16);
    FormatCase palette{"palette of 4 bits with tRNS alphas (entries past it are opaque)",
                       Spec(3, 4, {0, 1, 2, 3, 3, 0}),
                       {{kRed, true},
                        {kGreen, false},
                        {kBlue, true},
                        {kWhite, false},
                        {kWhite, false},
                        {kRed, true}}};
    palette.spec.palette = {kRed, kGreen, kBlue, kWhite};
    // Three alphas for four entries: 0 masks red, 200 leaves green opaque, 100 masks blue, and
    // white has none.
    palette.spec.transparency = {0, 200, 100};
    cases.push_back(palette);
    // Samples and expected pixels stay those of the RGB case. Only the way they are stored
    // changes, and that must not show in the result.
    FormatCase interlaced = cases[1];
    interlaced.what = "interlaced RGB, split data, chunks it does not read";
    interlaced.spec.interlaced = true;
    interlaced.spec.splitData = true;
    const std::vector<uint8_t> text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    const std::vector<uint8_t> unknown = {1, 2, 3};
    // A small first letter marks a PNG chunk as ancillary, so a decoder may pass over both.
    interlaced.spec.extra = {test::PngChunk("tEXt", text), test::PngChunk("zaVr", unknown)};
    cases.push_back(interlaced);
    return cases;
}

TEST(PngDecoderTest, DecodesEveryColourTypeToPixelsAndAMask) {
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.what);
        const Ref<BitmapImage> picture = Decode(test::EncodePngSpec(c.spec));
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->IsComplete());
        EXPECT_EQ(picture->GetSize(0), (platform::Size{3, 2}));
        EXPECT_EQ(picture->GetFrameCount(), 1);
        const auto pixels = picture->Pixels();
        ASSERT_TRUE(pixels);
        bool anyMasked = false;
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                const Expected& want = c.pixels[static_cast<size_t>(y * 3 + x)];
                EXPECT_EQ(pixels->Transparent(x, y), want.masked) << x << "," << y;
                if (!want.masked) {
                    EXPECT_EQ(pixels->At(x, y), want.color) << x << "," << y;
                }
                anyMasked = anyMasked || want.masked;
            }
        }
        // A picture without transparent pixels is an opaque one.
        EXPECT_EQ(pixels->HasMask(), anyMasked);
    }
}

TEST(PngDecoderTest, LoadImageKnowsTheSizeAtOnceAndDrawsTheMaskedPicture) {
    const std::vector<uint8_t> bytes = test::EncodePngSpec(FormatCases()[0].spec);
    // Recognition alone gives the size from the header; there are no pixels until the picture is
    // decoded.
    const Ref<BitmapImage> recognized = RecognizePng(test::StreamOf(bytes));
    ASSERT_TRUE(recognized);
    EXPECT_EQ(recognized->GetSize(0), (platform::Size{3, 2}));
    EXPECT_FALSE(recognized->Pixels());

    const Ref<BitmapImage> picture = Decode(bytes);
    ASSERT_TRUE(picture);
    test::Canvas canvas(5, 4);
    // Drawn at (1, 1), so picture pixel (x, y) lands on canvas (x + 1, y + 1): the blue at (2, 0)
    // is found at (3, 1), and the masked pixels (0, 0) and (1, 1) leave the paper as it was.
    picture->Draw(canvas.dc(), {1, 1}, 0);
    EXPECT_EQ(canvas.At(1, 1), test::kPaper);
    EXPECT_EQ(canvas.At(3, 1), test::kBlue);
    EXPECT_EQ(canvas.At(1, 2), test::kWhite);
    EXPECT_EQ(canvas.At(2, 2), test::kPaper);
    EXPECT_EQ(canvas.At(0, 0), test::kPaper);
}

// The file with another size in its header chunk (the image data stays as it is).
std::vector<uint8_t> WithSize(const std::vector<uint8_t>& png, uint32_t width, uint32_t height) {
    // The signature takes 8 bytes and the chunk's length and type 8 more, so the 13 header bytes
    // lie at 16 to 28. A CRC of 4 bytes follows, and the next chunk starts at 33. The file must be
    // at least that long.
    std::vector<uint8_t> header(png.begin() + 16, png.begin() + 29);
    for (int i = 0; i < 4; ++i) {
        // PNG numbers have their high byte first: 16385 is written as 00 00 40 01.
        header[static_cast<size_t>(i)] = static_cast<uint8_t>(width >> (24 - 8 * i));
        header[static_cast<size_t>(4 + i)] = static_cast<uint8_t>(height >> (24 - 8 * i));
    }
    std::vector<uint8_t> out(png.begin(), png.begin() + 8);
    // Built as a new chunk so that its CRC fits the changed size. With the old CRC the file could
    // be refused for the wrong reason.
    const std::vector<uint8_t> chunk = test::PngChunk("IHDR", header);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

TEST(PngDecoderTest, DamagedOrOversizedFilesLeaveTheirPictureEmptyAndComplete) {
    const PngSpec good = FormatCases()[1].spec;
    const std::vector<uint8_t> bytes = test::EncodePngSpec(good);
    // Cut anywhere after the header chunk: recognized, nothing decoded (the end chunk is
    // not needed, only the image data).
    const size_t ending = test::PngChunk("IEND", {}).size();
    // Starts right behind the header chunk and stops while at least one byte before the end chunk
    // is missing, so the image data is incomplete in each cut.
    for (size_t length = 33; length + ending < bytes.size(); length += 3) {
        SCOPED_TRACE(length);
        const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(length));
        const Ref<BitmapImage> picture = Decode(cut);
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->IsComplete());
        EXPECT_FALSE(picture->Pixels());
    }

    PngSpec badCrc = good;
    badCrc.badDataCrc = true;
    PngSpec wrongPalette = FormatCases()[6].spec;
    wrongPalette.palette.clear();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // False where Decode is to return null, true where it returns a picture without pixels.
        bool recognized;
    };
    // Ends after the width and three of the four bytes of the height.
    std::vector<uint8_t> headerCut(bytes.begin(), bytes.begin() + 23);
    std::vector<uint8_t> badSignature = bytes;
    badSignature[1] = 'Q';
    // 5000 x 5000 keeps both sides under 16384, so only the count of 25 million refuses it. With a
    // height of 3 the header asks for 3 rows of 10 bytes (a filter byte and 9 of colour), but the
    // data holds 2.
    const Case cases[] = {
        {"image data with a wrong CRC", test::EncodePngSpec(badCrc), true},
        {"a palette picture without its palette", test::EncodePngSpec(wrongPalette), true},
        {"a side beyond 16384", WithSize(bytes, 16385, 2), false},
        {"more than 16M pixels", WithSize(bytes, 5000, 5000), false},
        {"no pixels", WithSize(bytes, 0, 2), false},
        {"a header chunk whose size does not match the data", WithSize(bytes, 3, 3), true},
        {"the header chunk cut", headerCut, false},
        {"another signature", badSignature, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Ref<BitmapImage> picture = Decode(c.bytes);
        ASSERT_EQ(static_cast<bool>(picture), c.recognized);
        if (picture) {
            EXPECT_TRUE(picture->IsComplete());
            EXPECT_FALSE(picture->Pixels());
        }
    }

    // Within the side limits but beyond the decode limits: recognized, not decoded.
    DecodeLimits small;
    // One less than the 3 x 2 = 6 pixels of the picture. The same bytes decode under the default
    // limits, so the limit alone is the cause.
    small.maxFramePixels = 5;
    EXPECT_FALSE(Decode(bytes, small)->Pixels());
    EXPECT_TRUE(Decode(bytes)->Pixels());
}

TEST(PngDecoderTest, TheEncoderWritesWhatTheDecoderReadsBack) {
    platform::Bitmap bitmap(4, 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            // All twelve colours differ, so a swapped row or column would show.
            bitmap.Set(
                x, y, platform::Rgb(static_cast<uint8_t>(x * 60), static_cast<uint8_t>(y * 90), 7));
        }
    }
    bitmap.mask.assign(12, 0);
    // Index 5 is y * 4 + x for the pixel at (1, 1).
    bitmap.mask[5] = 1;
    std::vector<uint8_t> png;
    ASSERT_TRUE(EncodePng(bitmap, png));
    const Ref<BitmapImage> picture = Decode(png);
    ASSERT_TRUE(picture && picture->Pixels());
    const platform::Bitmap& back = *picture->Pixels();
    EXPECT_EQ(back.mask, bitmap.mask);
    for (size_t i = 0; i < 12; ++i) {
        if (bitmap.mask[i] == 0) {
            EXPECT_EQ(back.pixels[i], bitmap.pixels[i]) << i;
        }
    }
    // An empty bitmap is refused, and the output, which still held the earlier file, is cleared.
    EXPECT_FALSE(EncodePng(platform::Bitmap(), png));
    EXPECT_TRUE(png.empty());
}

}  // namespace
}  // namespace zavrik
