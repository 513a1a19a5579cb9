/*
 * Builds BMP files in memory from a BmpSpec, decodes them and checks the pixels against that same
 * spec, so the encoded file and the expected colours have one source. Valid files go through
 * Decode, which returns a finished picture; the files to refuse are mostly a valid one with a
 * single field changed. The last test takes the two steps apart: RecognizeBmp gives a picture that
 * knows its size but has no frame, and DecodeBmpPass then fills it.
 */
#include "media/BmpDecoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "media/ImageLoader.h"
#include "tests/media/MediaTestSupport.h"

namespace zavrik {
namespace {

using test::BmpSpec;

// Five columns (so every row needs padding) and three rows.
BmpSpec Sample(int bits, bool topDown) {
    BmpSpec spec;
    spec.width = 5;
    spec.height = 3;
    spec.bits = bits;
    spec.topDown = topDown;
    // A 24-bit picture has no palette, so this is 0 there; the modulo below runs only for the
    // indexed depths, where it is 2, 16 or 256.
    const int colours = bits == 24 ? 0 : 1 << bits;
    for (int i = 0; i < colours; ++i) {
        spec.palette.push_back(platform::Rgb(static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                             static_cast<uint8_t>(i * 7)));
    }
    // Pixels are listed top row first, whichever way the file stores its rows. With 16 colours the
    // first row is 1, 6, 11, 0, 5, so neighbours differ and a shifted pixel shows.
    for (int i = 0; i < spec.width * spec.height; ++i) {
        if (bits == 24) {
            spec.pixels.push_back(
                platform::Rgb(static_cast<uint8_t>(i * 10), static_cast<uint8_t>(i * 3), 200));
        } else {
            spec.indices.push_back(static_cast<uint8_t>((i * 5 + 1) % colours));
        }
    }
    return spec;
}

platform::Color Expected(const BmpSpec& spec, int x, int y) {
    const auto at = static_cast<size_t>(y * spec.width + x);
    return spec.bits == 24 ? spec.pixels[at] : spec.palette[spec.indices[at]];
}

Ref<BitmapImage> Decode(const std::vector<uint8_t>& bytes) {
    // The cast gives null for a refused file and for a picture of another type alike, so one
    // ASSERT_TRUE in the caller covers both.
    const ImageRef picture = DecodeImageNow(test::StreamOf(bytes));
    return Ref<BitmapImage>(dynamic_cast<BitmapImage*>(picture.get()));
}

TEST(BmpDecoderTest, DecodesEveryDepthBothWaysUp) {
    for (const int bits : {1, 4, 8, 24}) {
        for (const bool topDown : {false, true}) {
            SCOPED_TRACE(testing::Message() << bits << " bits" << (topDown ? ", top-down" : ""));
            const BmpSpec spec = Sample(bits, topDown);
            const Ref<BitmapImage> picture = Decode(test::EncodeBmp(spec));
            ASSERT_TRUE(picture);
            EXPECT_TRUE(picture->IsComplete());
            EXPECT_EQ(picture->GetSize(0), (platform::Size{5, 3}));
            const auto pixels = picture->Pixels();
            ASSERT_TRUE(pixels);
            EXPECT_FALSE(pixels->HasMask());
            for (int y = 0; y < spec.height; ++y) {
                for (int x = 0; x < spec.width; ++x) {
                    EXPECT_EQ(pixels->At(x, y), Expected(spec, x, y)) << x << "," << y;
                }
            }
        }
    }
}

TEST(BmpDecoderTest, OneBitPictureHasTwoColours) {
    BmpSpec spec;
    // The ninth pixel takes one bit of a second byte: the two rows pack, highest bit first, to A0
    // 80 and 7F 00 before padding.
    spec.width = 9;
    spec.height = 2;
    spec.bits = 1;
    // Neither entry is black or white, so ignoring the table would give wrong colours.
    spec.palette = {test::kBlue, test::kYellow};
    spec.indices = {1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1, 1, 0};
    const Ref<BitmapImage> picture = Decode(test::EncodeBmp(spec));
    ASSERT_TRUE(picture);
    test::Canvas canvas(9, 2);
    picture->Draw(canvas.dc(), {0, 0}, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 9; ++x) {
            EXPECT_EQ(canvas.At(x, y), spec.palette[spec.indices[static_cast<size_t>(y * 9 + x)]])
                << x << "," << y;
        }
    }
}

TEST(BmpDecoderTest, ShortColourTable) {
    // A file that stores only the two colours it uses, as its colour count says.
    BmpSpec spec;
    spec.width = 2;
    spec.height = 1;
    spec.bits = 8;
    spec.palette = {test::kGreen, test::kRed};
    spec.indices = {1, 0};
    // Without a stored count an 8-bit file means 256 table entries, and the pixels would be looked
    // for too far on.
    spec.writeColorsUsed = true;
    const Ref<BitmapImage> picture = Decode(test::EncodeBmp(spec));
    ASSERT_TRUE(picture && picture->Pixels());
    EXPECT_EQ(picture->Pixels()->At(0, 0), test::kRed);
    EXPECT_EQ(picture->Pixels()->At(1, 0), test::kGreen);
}

// Writes the lowest byte first, as BMP fields are stored: 0x80000000 becomes 00 00 00 80. The
// caller must leave four bytes from the offset on.
void PatchU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

TEST(BmpDecoderTest, FilesItDoesNotReadAreNotPictures) {
    struct Case {
        const char* name;
        size_t offset;  // of the 32-bit field to change
        uint32_t value;
    };
    // Heights are signed, negative meaning top-down. 0x80000000 has no positive 32-bit
    // counterpart, so it cannot simply be negated to get a row count.
    const std::vector<Case> cases = {
        {"run-length compressed", 30, 1},
        {"zero width", 18, 0},
        {"negative width", 18, 0xFFFFFFFF},
        {"zero height", 22, 0},
        {"the most negative height", 22, 0x80000000},
        {"wider than the limit", 18, static_cast<uint32_t>(kMaxPictureSide + 1)},
        {"taller than the limit", 22, static_cast<uint32_t>(kMaxPictureSide + 1)},
        {"top-down, taller than the limit", 22, static_cast<uint32_t>(-(kMaxPictureSide + 1))},
        {"an older, shorter header", 14, 12},
        {"16 bits a pixel", 28, 16},
        {"32 bits a pixel", 28, 32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec spec = Sample(24, false);
        std::vector<uint8_t> bytes = test::EncodeBmp(spec);
        // The bit count is a 16-bit field with the compression field right behind it at 30, so
        // only its low byte is changed; 16 and 32 both fit there.
        if (c.offset == 28) {
            bytes[28] = static_cast<uint8_t>(c.value);
        } else {
            PatchU32(bytes, c.offset, c.value);
        }
        EXPECT_FALSE(DecodeImageNow(test::StreamOf(bytes)));
    }
    std::vector<uint8_t> notBmp = test::EncodeBmp(Sample(24, false));
    notBmp[1] = 'X';
    EXPECT_FALSE(DecodeImageNow(test::StreamOf(notBmp)));
    // The signature is right, but the data ends inside the file header.
    EXPECT_FALSE(DecodeImageNow(test::StreamOf({'B', 'M', 0, 0})));
}

TEST(BmpDecoderTest, DataCutShortLeavesAnEmptyCompletePicture) {
    const std::vector<uint8_t> whole = test::EncodeBmp(Sample(8, false));
    // The cuts lose the last byte, which is only row padding, then all but 25 entries of the
    // 256-colour table, then everything after the two headers.
    for (const size_t keep : {whole.size() - 1, size_t{14 + 40 + 100}, size_t{14 + 40}}) {
        SCOPED_TRACE(keep);
        const Ref<BitmapImage> picture = Decode(
            std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(keep)));
        ASSERT_TRUE(picture);  // the size was known
        EXPECT_TRUE(picture->IsComplete());
        EXPECT_EQ(picture->GetFrameCount(), 0);
        EXPECT_EQ(picture->GetDelay(), kNoFrameDelay);
        test::Canvas canvas(5, 3);
        picture->Draw(canvas.dc(), {0, 0}, 0);
        EXPECT_TRUE(canvas.dc().Calls().empty());
    }
}

TEST(BmpDecoderTest, WaitsForItsPixelsAsAnIncompletePicture) {
    const Ref<ImageStream> stream = test::StreamOf(test::EncodeBmp(Sample(4, true)));
    const Ref<BitmapImage> picture = RecognizeBmp(stream);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetSize(kImageDoubleSize), (platform::Size{10, 6}));
    EXPECT_FALSE(picture->IsComplete());
    EXPECT_EQ(picture->GetFrameCount(), 0);
    DecodePass pass;
    // The pass is run by hand here, so it has to be given the picture's current generation.
    pass.generation = picture->Generation();
    EXPECT_EQ(DecodeBmpPass(*stream, *picture, pass), DecodeResult::Done);
    EXPECT_TRUE(picture->IsComplete());
    EXPECT_EQ(picture->GetFrameCount(), 1);
    EXPECT_EQ(picture->GetDelay(), 0);
}

}  // namespace
}  // namespace zavrik
