// Our GIF and BMP decoding against other readers: giflib for GIF (its raw frames composed
// the way this program composes them) and ImageMagick for BMP, on pictures ImageMagick
// makes at run time. Skipped when ImageMagick is not installed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "media/AnimatedImage.h"
#include "media/BitmapImage.h"
#include "media/ImageLoader.h"
#include "media/Resources.h"
#include "tests/media/GifOracle.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/media/ToolGifs.h"
#include "tests/support/ChildProcess.h"

namespace zavrik {
namespace {

using test::CorpusGif;

// Each test gets its own scratch folder, while the corpus is shared. Without ImageMagick the tests
// against giflib are skipped too, since their corpus comes from the same tool.
class PictureOracleTest : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = test::ImageMagickTool();
        if (tool_.empty()) {
            GTEST_SKIP() << "ImageMagick is not installed";
        }
        ASSERT_FALSE(folder_.path().empty());
    }

    // Made once for the whole suite: ImageMagick takes seconds over it.
    std::vector<CorpusGif> Corpus() {
        // Filled by the first test that asks, with that test's tool_. The files can go with their
        // folder because a CorpusGif holds its bytes. An empty result is kept as well, so each
        // later caller fails the check below. Callers get a copy and may add to it.
        static const std::vector<CorpusGif> corpus = [this] {
            const test::TempFolder folder;
            return test::MakeGifCorpus(tool_, folder.path());
        }();
        EXPECT_FALSE(corpus.empty()) << "ImageMagick could not make the pictures";
        return corpus;
    }

    std::string tool_;
    test::TempFolder folder_;
};

// The corpus and the pictures of other encoders: the program's own GIFs and the GIFs made
// with giflib's and gifsicle's tools.
std::vector<CorpusGif> OtherGifs() {
    // The corpus is not in this list; a test that wants both takes Corpus() as well.
    std::vector<CorpusGif> gifs = {{"tool-plain", test::kPlainAnimation},
                                   {"tool-optimized", test::kOptimizedAnimation},
                                   {"tool-interlaced", test::kInterlacedAnimation},
                                   {"tool-big", test::kBigPicture}};
    for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& r = kEmbeddedResources[i];
        if (r.type == ResourceType::Gif) {
            gifs.push_back({"resource-" + std::to_string(r.id),
                            std::vector<uint8_t>(r.data, r.data + r.size)});
        }
    }
    return gifs;
}

Ref<AnimatedImage> DecodeGifNow(const std::vector<uint8_t>& bytes) {
    const ImageRef picture = DecodeImageNow(test::StreamOf(bytes));
    // Null when nothing was decoded or the picture is not an animation, so callers must check. The
    // new Ref keeps the object alive once picture goes out of scope.
    return Ref<AnimatedImage>(dynamic_cast<AnimatedImage*>(picture.get()));
}

// Draws every frame as the program draws it and compares it with giflib's composition.
void ExpectSameAsGiflib(const CorpusGif& gif) {
    SCOPED_TRACE(gif.name);
    // giflib's frames are composed over kPaper because a Canvas starts in that colour; otherwise
    // transparent places would count as differences.
    const test::OracleGif oracle = test::GiflibCompose(gif.bytes, test::kPaper);
    ASSERT_TRUE(oracle.ok) << "giflib cannot read it";
    const Ref<AnimatedImage> ours = DecodeGifNow(gif.bytes);
    ASSERT_TRUE(ours);
    EXPECT_TRUE(ours->IsComplete());
    ASSERT_EQ(ours->GetSize(0), (platform::Size{oracle.width, oracle.height}));
    ASSERT_EQ(ours->GetFrameCount(), static_cast<int>(oracle.frames.size()));
    const std::vector<AnimatedImage::Frame> frames = ours->Frames();
    ours->ResetFrame();
    for (size_t i = 0; i < oracle.frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const test::OracleFrame& expected = oracle.frames[i];
        EXPECT_EQ(ours->GetDelay(), expected.delay);
        EXPECT_EQ(frames[i].keep, expected.keep);
        // A new canvas for each frame: Draw has to build the frame with whatever earlier ones left
        // standing, with no help from pixels drawn before.
        test::Canvas canvas(oracle.width, oracle.height);
        ours->Draw(canvas.dc(), {0, 0}, 0);
        const std::vector<platform::Color>& drawn = canvas.dc().Surface().pixels;
        ASSERT_EQ(drawn.size(), expected.screen.size());
        size_t differing = 0;
        // Starts past the end, so the first difference lowers it. The message turns it into a
        // place: with width 40, index 85 is x 5, y 2.
        size_t first = drawn.size();
        for (size_t p = 0; p < drawn.size(); ++p) {
            if (drawn[p] != expected.screen[p]) {
                first = std::min(first, p);
                ++differing;
            }
        }
        EXPECT_EQ(differing, 0u) << "first at x " << first % static_cast<size_t>(oracle.width)
                                 << " y " << first / static_cast<size_t>(oracle.width);
        ours->NextFrame();
    }
}

// Tests the pictures, not the decoder: if the tool stopped producing one of these kinds, the
// comparisons could pass without covering it.
TEST_F(PictureOracleTest, TheCorpusHasWhatItIsMadeFor) {
    const std::vector<CorpusGif> corpus = Corpus();
    std::set<int> codeSizes, disposals;
    bool interlaced = false, local = false, gif87a = false, delayZero = false, offset = false,
         transparent = false;
    for (const CorpusGif& gif : corpus) {
        const test::GifLayout layout = test::WalkGif(gif.bytes);
        codeSizes.insert(layout.codeSizes.begin(), layout.codeSizes.end());
        for (size_t i = 0; i < layout.frameEnds.size(); ++i) {
            interlaced |= layout.interlaced[i];
            local |= i > 0 && layout.localPalettes[i];
        }
        gif87a |= std::memcmp(gif.bytes.data(), "GIF87a", 6) == 0;
        int error = 0;
        // giflib keeps the address of source for the read function, so source has to live for as
        // long as the file is being read.
        std::pair<const uint8_t*, size_t> source{gif.bytes.data(), gif.bytes.size()};
        GifFileType* g = DGifOpen(&source, &test::ReadFromMemory, &error);
        ASSERT_TRUE(g);
        ASSERT_EQ(DGifSlurp(g), GIF_OK);
        for (int i = 0; i < g->ImageCount; ++i) {
            GraphicsControlBlock control{};
            // Fails for a frame without a control block, which then adds nothing here. A zero
            // delay counts just in pictures of several frames, where it matters for the timing.
            if (DGifSavedExtensionToGCB(g, i, &control) == GIF_OK) {
                disposals.insert(control.DisposalMode);
                delayZero |= g->ImageCount > 1 && control.DelayTime == 0;
                transparent |= control.TransparentColor != NO_TRANSPARENT_COLOR;
            }
            const GifImageDesc& d = g->SavedImages[i].ImageDesc;
            offset |= (d.Left > 0 || d.Top > 0) && d.Width < g->SWidth;
        }
        DGifCloseFile(g, &error);
    }
    EXPECT_EQ(codeSizes, (std::set<int>{2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(disposals, (std::set<int>{0, 1, 2, 3}));
    EXPECT_TRUE(interlaced);
    EXPECT_TRUE(local);
    EXPECT_TRUE(gif87a);
    EXPECT_TRUE(delayZero);
    EXPECT_TRUE(offset);
    EXPECT_TRUE(transparent);
}

TEST_F(PictureOracleTest, EveryFrameIsComposedAsGiflibReadsIt) {
    for (const CorpusGif& gif : Corpus()) {
        ExpectSameAsGiflib(gif);
    }
    for (const CorpusGif& gif : OtherGifs()) {
        ExpectSameAsGiflib(gif);
    }
}

void ExpectSameFrame(const AnimatedImage::Frame& got, const AnimatedImage::Frame& want) {
    EXPECT_EQ(got.x, want.x);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.keep, want.keep);
    EXPECT_EQ(got.picture->Delay(), want.picture->Delay());
    const auto a = got.picture->Pixels();
    const auto b = want.picture->Pixels();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, b->width);
    EXPECT_EQ(a->height, b->height);
    EXPECT_TRUE(a->pixels == b->pixels);
    EXPECT_TRUE(a->mask == b->mask);
}

// A GIF cut short anywhere keeps every frame that lies wholly before the cut, as the
// whole file gives it. Large files are cut at every byte near a frame's end and at a
// stride elsewhere, to keep the test short.
TEST_F(PictureOracleTest, AGifCutShortKeepsTheFramesBeforeTheCut) {
    std::vector<CorpusGif> gifs = Corpus();
    for (const CorpusGif& gif : OtherGifs()) {
        gifs.push_back(gif);
    }
    for (const CorpusGif& gif : gifs) {
        SCOPED_TRACE(gif.name);
        const test::GifLayout layout = test::WalkGif(gif.bytes);
        const Ref<AnimatedImage> full = DecodeGifNow(gif.bytes);
        ASSERT_TRUE(full);
        const std::vector<AnimatedImage::Frame> want = full->Frames();
        ASSERT_EQ(want.size(), layout.frameEnds.size());
        // Within 8 bytes of a frame's end, on either side. Both comparisons add instead of
        // subtracting, because in size_t a value below 8 minus 8 would wrap round to a huge one.
        const auto nearEnd = [&](size_t cut) {
            for (size_t end : layout.frameEnds) {
                if (cut + 8 >= end && cut <= end + 8) {
                    return true;
                }
            }
            return false;
        };
        // A file of 5000 bytes is cut at 0, 37, 74 and so on, and at the 17 places around each
        // frame's end; one of 4096 bytes or fewer at each byte.
        const size_t stride = gif.bytes.size() > 4096 ? 37 : 1;
        for (size_t cut = 0; cut < gif.bytes.size(); ++cut) {
            if (cut % stride != 0 && !nearEnd(cut)) {
                continue;
            }
            SCOPED_TRACE("cut at " + std::to_string(cut));
            const std::vector<uint8_t> prefix(gif.bytes.begin(),
                                              gif.bytes.begin() + static_cast<ptrdiff_t>(cut));
            const ImageRef picture = DecodeImageNow(test::StreamOf(prefix));
            // The signature takes 6 bytes and the logical screen 7. From 13 bytes on there must be
            // a picture, even with no whole frame in it yet.
            if (cut < 13) {
                EXPECT_FALSE(picture);  // no logical screen yet
                continue;
            }
            const auto* ours = dynamic_cast<AnimatedImage*>(picture.get());
            ASSERT_TRUE(ours);
            EXPECT_TRUE(ours->IsComplete());
            const std::vector<AnimatedImage::Frame> got = ours->Frames();
            // cut is the number of bytes kept, and a frame counts when its end is not beyond that.
            // With ends at 100, 180 and 260, a cut at 180 holds two whole frames and a cut at 179
            // one.
            const auto whole =
                static_cast<size_t>(std::count_if(layout.frameEnds.begin(), layout.frameEnds.end(),
                                                  [&](size_t end) { return end <= cut; }));
            // The decoder may also hand out a frame that the cut goes through; its pixels are not
            // compared.
            ASSERT_GE(got.size(), whole);
            ASSERT_LE(got.size(), want.size());
            for (size_t i = 0; i < whole; ++i) {
                ExpectSameFrame(got[i], want[i]);
            }
            // A failed ASSERT in ExpectSameFrame ends just that call, so the test has to stop
            // itself here.
            if (HasFatalFailure() || HasFailure()) {
                return;  // one cut tells enough
            }
        }
    }
}

// A bottom-up BMP turned top-down: negative height, rows in the other order.
std::vector<uint8_t> TopDown(std::vector<uint8_t> bmp) {
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 |
                                     bmp[at + 3] << 24);
    };
    const uint32_t offset = u32(10);
    const auto width = static_cast<int32_t>(u32(18));
    const auto height = static_cast<int32_t>(u32(22));
    const uint32_t bits = bmp[28];
    // Rows are padded to groups of four bytes. Width 37 at 24 bits gives (888 + 31) / 32 * 4 = 112
    // bytes, one more than the 111 the pixels need; the division must round down before the
    // multiplication.
    const size_t stride = (static_cast<size_t>(width) * bits + 31) / 32 * 4;
    // Copied first, because the loop writes over rows it still has to read: row 0 is replaced at
    // once, yet is the source of the last row. The height has to be positive here.
    std::vector<uint8_t> rows(
        bmp.begin() + offset,
        bmp.begin() + offset + static_cast<ptrdiff_t>(stride * static_cast<size_t>(height)));
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(bmp.data() + offset + stride * static_cast<size_t>(y),
                    rows.data() + stride * static_cast<size_t>(height - 1 - y), stride);
    }
    // In two's complement -23 is 0xFFFFFFE9, stored lowest byte first as E9 FF FF FF.
    const auto negative = static_cast<uint32_t>(-height);
    for (size_t i = 0; i < 4; ++i) {
        bmp[22 + i] = static_cast<uint8_t>(negative >> (8 * i));
    }
    return bmp;
}

TEST_F(PictureOracleTest, BmpsOfEveryDepthReadAsImageMagickReadsThem) {
    struct Case {
        int bits;
        const char* arguments;
    };
    const Case cases[] = {
        {1, "gradient:black-white -monochrome"},
        {4, "plasma: +dither -colors 16 -type Palette"},
        {8, "plasma: +dither -colors 200 -type Palette"},
        {24, "plasma: -type TrueColor"},
    };
    int made = 0;
    // Widths 37 and 17 leave padding at the end of a row at each of the four depths, 64 at none.
    for (const char* size : {"37x23", "17x16", "64x5"}) {
        for (const Case& c : cases) {
            const std::string name = std::string(size) + "-" + std::to_string(c.bits) + ".bmp";
            // The fixed seed keeps the random plasma the same from run to run, and BMP3 asks for
            // the 40-byte header that, after the 14-byte file header, gives the 54 checked below.
            ASSERT_TRUE(test::RunImageMagick(tool_, folder_.path(),
                                             std::string("-seed 3 -size ") + size + " " +
                                                 c.arguments + " -compress None 'BMP3:" + name +
                                                 "'"));
            const std::vector<uint8_t> bottomUp = test::ReadBytes(folder_.path() + "/" + name);
            ASSERT_GT(bottomUp.size(), 54u);
            // The depth written depends on the colours the tool ends up with, so this makes sure
            // the case covers the depth it names.
            ASSERT_EQ(bottomUp[28], c.bits) << name;
            test::WriteBytes(folder_.path() + "/top-" + name, TopDown(bottomUp));
            for (const std::string& file : {name, "top-" + name}) {
                SCOPED_TRACE(file);
                // Gives three bytes a pixel, top row first, whichever way the rows lie in the
                // file. Both readers get the same file, the turned one included.
                ASSERT_TRUE(test::RunImageMagick(tool_, folder_.path(),
                                                 "'" + file + "' -depth 8 'rgb:" + file + ".rgb'"));
                const std::vector<uint8_t> rgb =
                    test::ReadBytes(folder_.path() + "/" + file + ".rgb");
                const ImageRef picture =
                    DecodeImageNow(test::StreamOf(test::ReadBytes(folder_.path() + "/" + file)));
                const auto* bitmap = dynamic_cast<BitmapImage*>(picture.get());
                ASSERT_TRUE(bitmap);
                const auto pixels = bitmap->Pixels();
                ASSERT_TRUE(pixels);
                ASSERT_EQ(rgb.size(), pixels->pixels.size() * 3);
                for (size_t p = 0; p < pixels->pixels.size(); ++p) {
                    ASSERT_EQ(pixels->pixels[p],
                              platform::Rgb(rgb[3 * p], rgb[3 * p + 1], rgb[3 * p + 2]))
                        << "pixel " << p;
                }
                ++made;
            }
        }
    }
    // Three sizes, four depths and two row orders.
    EXPECT_EQ(made, 24);
}

}  // namespace
}  // namespace zavrik
