/*
 * Encodes GIFs from a GifSpec, decodes them and checks frames, delays, colours, masks and drawing.
 * Most tests use Decode, which returns a finished picture; the first one runs RecognizeGif and the
 * two decoding passes by hand. The damage tests replace a frame's LZW data with rawData or cut the
 * file, and share one expectation: once the screen size has been read and accepted there is a
 * picture, it ends up complete, and it keeps the frames decoded before the trouble.
 */
#include "media/GifDecoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "media/ImageLoader.h"
#include "tests/media/MediaTestSupport.h"

namespace zavrik {
namespace {

using test::GifFrameSpec;
using test::GifSpec;

Ref<AnimatedImage> Decode(const GifSpec& spec, const DecodeLimits& limits = {}) {
    // Null stands for a file that was not recognised or a picture that is not an AnimatedImage.
    // Damage after the header does not give null but a picture with fewer frames.
    ImageRef picture = DecodeImageNow(test::StreamOf(test::EncodeGif(spec)), limits);
    return Ref<AnimatedImage>(dynamic_cast<AnimatedImage*>(picture.get()));
}

// Frame i is a 2 x 2 square of colour index 1 + i % 3 at (i, i) of a 4 x 4 screen.
GifSpec Frames(int count) {
    // The squares leave the screen as count grows: frame 3 has one pixel inside and frames from 4
    // on have none, yet they still count as frames.
    GifSpec spec{4, 4, test::FourColours(), {}};
    for (int i = 0; i < count; ++i) {
        spec.frames.push_back(test::SolidFrame(i, i, 2, 2, static_cast<uint8_t>(1 + i % 3)));
    }
    return spec;
}

// x and y are relative to the frame's own top left corner, not to the screen.
platform::Color PixelOf(const AnimatedImage::Frame& frame, int x, int y) {
    return frame.picture->Pixels()->At(x, y);
}

TEST(GifDecoderTest, FirstPassDecodesTheFirstFrameOnly) {
    struct Case {
        int frames;
        DecodeResult firstPass;
        int afterFirstPass;
        bool completeAfterFirstPass;
    };
    // With a single frame the first pass already reports Done, so it has to look past that frame
    // to learn that no other follows. With three it stops after one and asks to be continued.
    for (const Case& c :
         {Case{1, DecodeResult::Done, 1, true}, Case{3, DecodeResult::Continue, 1, false}}) {
        SCOPED_TRACE(c.frames);
        const Ref<ImageStream> stream = test::StreamOf(test::EncodeGif(Frames(c.frames)));
        const Ref<AnimatedImage> picture = RecognizeGif(stream);
        ASSERT_TRUE(picture);
        // The size is known before anything is decoded.
        EXPECT_EQ(picture->GetSize(0), (platform::Size{4, 4}));
        EXPECT_EQ(picture->GetFrameCount(), 0);
        EXPECT_EQ(picture->GetDelay(), kNoFrameDelay);

        DecodePass pass;
        EXPECT_EQ(DecodeGifPass(*stream, *picture, pass), c.firstPass);
        EXPECT_EQ(picture->GetFrameCount(), c.afterFirstPass);
        EXPECT_EQ(picture->IsComplete(), c.completeAfterFirstPass);
        if (c.firstPass == DecodeResult::Continue) {
            // Holding a reference lets the check below compare identity: the continuation must add
            // to the frame list and not build it anew.
            const Ref<Image> first = picture->GetFrame(0);
            pass.continuation = true;
            EXPECT_EQ(DecodeGifPass(*stream, *picture, pass), DecodeResult::Done);
            EXPECT_TRUE(picture->IsComplete());
            ASSERT_EQ(picture->GetFrameCount(), c.frames);
            // The frame of the first pass is kept, the others follow it in order.
            EXPECT_EQ(picture->GetFrame(0), first);
            const std::vector<AnimatedImage::Frame> frames = picture->Frames();
            for (int i = 0; i < c.frames; ++i) {
                EXPECT_EQ(frames[static_cast<size_t>(i)].x, i);
                EXPECT_EQ(PixelOf(frames[static_cast<size_t>(i)], 0, 0),
                          test::FourColours()[static_cast<size_t>(1 + i % 3)]);
            }
        }
    }
}

TEST(GifDecoderTest, DelaysAndDisposals) {
    struct FrameCase {
        bool control;
        int delay;
        int disposal;
        uint16_t expectedDelay;
        bool expectedKeep;
    };
    struct Case {
        const char* name;
        std::vector<FrameCase> frames;
    };
    // Delays are stored in hundredths of a second and reported in milliseconds, so 7 becomes 70.
    // The longest, 65535, would be 655350 ms; it is cut to 65534 because the result has 16 bits
    // and the top value is left out.
    const std::vector<Case> cases = {
        {"delay 0 shows a second", {{true, 0, 0, 1000, true}, {true, 0, 1, 1000, true}}},
        {"hundredths become milliseconds", {{true, 7, 0, 70, true}, {true, 150, 0, 1500, true}}},
        {"the longest delay stays below 'no frame'", {{true, 65535, 0, 65534, true}}},
        {"only restore-to-background is not kept",
         {{true, 1, 0, 10, true},
          {true, 1, 1, 10, true},
          {true, 1, 2, 10, false},
          {true, 1, 3, 10, true},
          {true, 1, 4, 10, true},
          {true, 1, 7, 10, true}}},
        {"no extension at all", {{false, 0, 0, 1000, true}, {false, 0, 0, 1000, true}}},
        {"a frame without its own extension takes the last one's",
         {{true, 5, 2, 50, false}, {false, 0, 0, 50, false}, {true, 9, 1, 90, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The six-frame case puts its last two squares wholly outside the 4 x 4 screen; their
        // delay and keep flag must still be read.
        GifSpec spec = Frames(static_cast<int>(c.frames.size()));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            spec.frames[i].control = c.frames[i].control;
            spec.frames[i].delay = c.frames[i].delay;
            spec.frames[i].disposal = c.frames[i].disposal;
        }
        const Ref<AnimatedImage> picture = Decode(spec);
        ASSERT_TRUE(picture);
        const std::vector<AnimatedImage::Frame> frames = picture->Frames();
        ASSERT_EQ(frames.size(), c.frames.size());
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].picture->GetDelay(), c.frames[i].expectedDelay) << i;
            EXPECT_EQ(frames[i].keep, c.frames[i].expectedKeep) << i;
        }
        // The picture reports the delay of its current frame.
        EXPECT_EQ(picture->GetDelay(), c.frames[0].expectedDelay);
    }
}

TEST(GifDecoderTest, KeptFramesAreDrawnUnderTheNext) {
    // A red screen, then a green square at (1,1), then a blue square at (2,2).
    struct Case {
        int firstDisposal;
        int secondDisposal;
        platform::Color corner;  // (0,0): only the red frame covers it
        platform::Color middle;  // (1,1): only the green frame covers it
    };
    // Disposals 0, 1 and 3 all count as kept. In the case 1, 2 the corner is paper although the
    // red frame is kept: a later frame that is not kept clears away what lies under it as well.
    for (const Case& c :
         {Case{1, 1, test::kRed, test::kGreen}, Case{3, 0, test::kRed, test::kGreen},
          Case{2, 1, test::kPaper, test::kGreen}, Case{1, 2, test::kPaper, test::kPaper},
          Case{2, 2, test::kPaper, test::kPaper}}) {
        SCOPED_TRACE(testing::Message() << c.firstDisposal << "," << c.secondDisposal);
        GifSpec spec{4, 4, test::FourColours(), {}};
        spec.frames.push_back(test::SolidFrame(0, 0, 4, 4, 1));
        spec.frames.push_back(test::SolidFrame(1, 1, 2, 2, 2));
        spec.frames.push_back(test::SolidFrame(2, 2, 2, 2, 3));
        spec.frames[0].disposal = c.firstDisposal;
        spec.frames[1].disposal = c.secondDisposal;
        const Ref<AnimatedImage> picture = Decode(spec);
        ASSERT_EQ(picture->GetFrameCount(), 3);
        // Two steps make the blue frame the current one, so what shows of red and green comes from
        // the frames kept before it.
        picture->NextFrame();
        picture->NextFrame();
        test::Canvas canvas(10, 10);
        // Drawing at (5,5) puts picture pixel (1,1) at canvas (6,6) and the blue square at (7,7).
        // Canvas (4,4) lies just outside and has to stay paper.
        picture->Draw(canvas.dc(), {5, 5}, 0);
        EXPECT_EQ(canvas.At(5, 5), c.corner);
        EXPECT_EQ(canvas.At(6, 6), c.middle);
        EXPECT_EQ(canvas.At(7, 7), test::kBlue);
        EXPECT_EQ(canvas.At(4, 4), test::kPaper);
    }
}

TEST(GifDecoderTest, ColourTables) {
    struct Case {
        const char* name;
        std::vector<platform::Color> global;
        std::vector<platform::Color> local;
        uint8_t index;
        platform::Color expected;
    };
    // Index 1 is red in the global table and white in the local one, so the third case shows which
    // of them was used.
    const std::vector<Case> cases = {
        {"no table at all: a grey ramp", {}, {}, 77, platform::Rgb(77, 77, 77)},
        {"the global table", test::FourColours(), {}, 2, test::kGreen},
        {"a local table wins", test::FourColours(), {test::kYellow, test::kWhite}, 1, test::kWhite},
        {"a local table without a global one", {}, {test::kYellow, test::kWhite}, 0, test::kYellow},
        {"an index beyond the table is black", {test::kRed, test::kWhite}, {}, 3, test::kBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GifSpec spec{2, 1, c.global, {}};
        GifFrameSpec frame = test::SolidFrame(0, 0, 2, 1, c.index);
        frame.localTable = c.local;
        // The code size limits which indices the data can carry: 8 bits are needed for 77, and 2
        // bits for index 3, even where the table has only two entries.
        if (c.global.empty() && c.local.empty()) {
            frame.minCodeSize = 8;
        } else if (c.index >= 2) {
            frame.minCodeSize = 2;
        }
        spec.frames.push_back(frame);
        const Ref<AnimatedImage> picture = Decode(spec);
        ASSERT_EQ(picture->GetFrameCount(), 1);
        EXPECT_EQ(PixelOf(picture->Frames()[0], 1, 0), c.expected);
    }
}

TEST(GifDecoderTest, InterlacedRowsComeBackInPictureOrder) {
    // Eleven rows reach every one of the four interlace passes; row y has colour index y.
    std::vector<platform::Color> table;
    for (int i = 0; i < 16; ++i) {
        table.push_back(platform::Rgb(static_cast<uint8_t>(i * 16), 0, 0));
    }
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced);
        GifFrameSpec frame;
        frame.width = 3;
        frame.height = 11;
        frame.interlaced = interlaced;
        // The indices are given in picture order for both runs; with the flag set the encoder
        // stores them in interlaced order, and the decoder has to undo that.
        for (int y = 0; y < frame.height; ++y) {
            frame.indices.insert(frame.indices.end(), 3, static_cast<uint8_t>(y));
        }
        const Ref<AnimatedImage> picture = Decode({3, 11, table, {frame}});
        ASSERT_EQ(picture->GetFrameCount(), 1);
        const auto pixels = picture->Frames()[0].picture->Pixels();
        for (int y = 0; y < frame.height; ++y) {
            EXPECT_EQ(pixels->At(2, y), table[static_cast<size_t>(y)]) << y;
        }
    }
}

TEST(GifDecoderTest, TransparentIndexIsMasked) {
    GifSpec spec{3, 1, test::FourColours(), {}};
    GifFrameSpec frame;
    frame.width = 3;
    frame.height = 1;
    frame.indices = {1, 0, 2};
    frame.transparent = 0;  // black, which the table also uses
    spec.frames.push_back(frame);
    // It uses index 0 throughout, so a transparent index carried over from the first frame would
    // give it a mask.
    spec.frames.push_back(test::SolidFrame(0, 0, 3, 1, 0));  // no transparency of its own
    const Ref<AnimatedImage> picture = Decode(spec);
    ASSERT_EQ(picture->GetFrameCount(), 2);
    const auto first = picture->Frames()[0].picture->Pixels();
    ASSERT_TRUE(first->HasMask());
    EXPECT_FALSE(first->Transparent(0, 0));
    EXPECT_TRUE(first->Transparent(1, 0));
    EXPECT_FALSE(first->Transparent(2, 0));
    EXPECT_FALSE(picture->Frames()[1].picture->Pixels()->HasMask());

    test::Canvas canvas(3, 1);
    picture->Draw(canvas.dc(), {0, 0}, 0);
    EXPECT_EQ(canvas.At(0, 0), test::kRed);
    // The masked pixel lets the canvas through; without the mask it would be black.
    EXPECT_EQ(canvas.At(1, 0), test::kPaper);
    EXPECT_EQ(canvas.At(2, 0), test::kGreen);
}

TEST(GifDecoderTest, DamagedFrameEndsDecodingAndKeepsEarlierFrames) {
    // Minimum code size 2: a clear code (4) and then code 7, which nothing has defined.
    const std::vector<uint8_t> undefinedCode = {0x3C};
    // A code past the next free entry: clear, 1, then 7 while 6 is the next to come.
    const std::vector<uint8_t> aheadOfTable = {0xCC, 0x01};
    // The fourth frame is intact but is not reached: the count stays at the two frames before the
    // damaged one.
    for (const auto& damaged : {undefinedCode, aheadOfTable}) {
        GifSpec spec = Frames(4);
        spec.frames[2].rawData = damaged;
        const Ref<AnimatedImage> picture = Decode(spec);
        EXPECT_TRUE(picture->IsComplete());
        EXPECT_EQ(picture->GetFrameCount(), 2);
    }
    // A first frame that fails leaves the picture empty, and complete.
    GifSpec spec = Frames(2);
    spec.frames[0].rawData = undefinedCode;
    const Ref<AnimatedImage> empty = Decode(spec);
    EXPECT_TRUE(empty->IsComplete());
    EXPECT_EQ(empty->GetFrameCount(), 0);
    test::Canvas canvas(4, 4);
    empty->Draw(canvas.dc(), {0, 0}, 0);
    EXPECT_TRUE(canvas.dc().Calls().empty());
}

TEST(GifDecoderTest, ShortImageDataLeavesTheRestAtIndexZero) {
    // One byte of 3-bit codes, no end code: clear (4), a pixel of index 1, two bits.
    GifSpec spec{4, 1, {test::kYellow, test::kRed, test::kGreen, test::kBlue}, {}};
    GifFrameSpec frame = test::SolidFrame(0, 0, 4, 1, 1);
    frame.rawData = std::vector<uint8_t>{0x0C};
    spec.frames.push_back(frame);
    const Ref<AnimatedImage> picture = Decode(spec);
    // Data that merely runs out is not treated as damage: the frame counts, unlike one with an
    // undefined code.
    ASSERT_EQ(picture->GetFrameCount(), 1);
    const auto pixels = picture->Frames()[0].picture->Pixels();
    EXPECT_EQ(pixels->At(0, 0), test::kRed);
    for (int x = 1; x < 4; ++x) {
        EXPECT_EQ(pixels->At(x, 0), test::kYellow) << x;
    }
}

TEST(GifDecoderTest, LzwRoundTrips) {
    // The fixed seed gives the same pixels on each run, so a failure can be repeated.
    std::mt19937 random(7);
    struct Case {
        const char* name;
        int minCodeSize;
        int colours;
        bool runs;  // long runs make long strings and the "not yet defined" code
    };
    // In a run of index 5 at code size 3 the free codes begin at 10. The data is 5, then 10, while
    // the decoder has yet to add 10; it must read it as the last string plus its own first index,
    // which is 5, 5.
    for (const Case& c : {Case{"noise fills the table", 8, 256, false},
                          Case{"few colours", 2, 4, false}, Case{"long runs", 3, 8, true}}) {
        // Without the clear the table stays full at 4096 codes, and the decoder must go on with
        // 12-bit codes and add no more entries.
        for (const bool clearWhenFull : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (clearWhenFull ? "" : ", no clear"));
            GifFrameSpec frame;
            frame.width = 160;
            frame.height = 120;
            frame.minCodeSize = c.minCodeSize;
            uint8_t value = 0;
            for (int i = 0; i < frame.width * frame.height; ++i) {
                // With runs, a new value is drawn about once in 97 pixels and repeated until then;
                // without them each pixel gets its own.
                if (!c.runs || random() % 97 == 0) {
                    value = static_cast<uint8_t>(random() % static_cast<unsigned>(c.colours));
                }
                frame.indices.push_back(value);
            }
            // No colour table is given, so index n decodes to the grey (n, n, n) and the pixels
            // show the indices directly.
            GifSpec spec{frame.width, frame.height, {}, {frame}};
            spec.clearWhenFull = clearWhenFull;
            const Ref<AnimatedImage> picture = Decode(spec);
            ASSERT_EQ(picture->GetFrameCount(), 1);
            const auto pixels = picture->Frames()[0].picture->Pixels();
            // Mismatches are counted, since one slip early in the codes could otherwise report
            // thousands of the 19200 pixels.
            int wrong = 0;
            for (int y = 0; y < frame.height; ++y) {
                for (int x = 0; x < frame.width; ++x) {
                    const uint8_t index = frame.indices[static_cast<size_t>(y * frame.width + x)];
                    wrong += pixels->At(x, y) != platform::Rgb(index, index, index);
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

TEST(GifDecoderTest, BothVersionsAndStrayBytes) {
    GifSpec spec = Frames(2);
    // GIF87a has no extension blocks, so the control blocks are switched off too.
    spec.gif87a = true;
    spec.otherExtensions = false;
    for (auto& frame : spec.frames) {
        frame.control = false;
    }
    EXPECT_EQ(Decode(spec)->GetFrameCount(), 2);

    // Bytes that start no block are passed over; the trailer ends the data.
    std::vector<uint8_t> bytes = test::EncodeGif(Frames(1));
    // The last byte is the trailer, so these go in just before it. None of them is 0x21, 0x2C or
    // 0x3B, the bytes that start a block or end the file.
    bytes.insert(bytes.end() - 1, {0x00, 0x55, 0xAA});
    const ImageRef picture = DecodeImageNow(test::StreamOf(bytes));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetFrameCount(), 1);
    EXPECT_TRUE(picture->IsComplete());
}

TEST(GifDecoderTest, HostileSizesAreBounded) {
    struct Case {
        const char* name;
        GifSpec spec;
        bool picture;
        int frames;
    };
    // 60000 x 60000 is 3.6 billion, more than a signed 32-bit product can hold, so the pixel check
    // needs a wider type or a test of the sides first.
    GifFrameSpec huge;  // declares 60000 x 60000 pixels, carries almost nothing
    huge.width = 60000;
    huge.height = 60000;
    huge.rawData = std::vector<uint8_t>{0x4C, 0x00};
    GifFrameSpec wide;  // one row longer than any side may be
    wide.width = kMaxPictureSide + 1;
    wide.height = 1;
    wide.rawData = std::vector<uint8_t>{0x4C, 0x00};
    GifFrameSpec zero;
    zero.rawData = std::vector<uint8_t>{0x2C};  // clear, end
    // A screen side over the limit means no picture at all, while a frame over it only ends the
    // decoding. A screen of 0 x 0 is accepted, and so is a frame without pixels, which counts
    // towards the total.
    const std::vector<Case> cases = {
        {"a screen wider than the limit", {kMaxPictureSide + 1, 4, {}, {}}, false, 0},
        {"a screen at the limit", {kMaxPictureSide, kMaxPictureSide, {}, {}}, true, 0},
        {"a zero screen", {0, 0, test::FourColours(), {test::SolidFrame(0, 0, 2, 2, 1)}}, true, 1},
        {"a frame beyond the pixel limit", {4, 4, test::FourColours(), {huge}}, true, 0},
        {"a frame side beyond the limit",
         {4, 4, test::FourColours(), {test::SolidFrame(0, 0, 2, 2, 1), wide}},
         true,
         1},
        {"an empty frame, then a real one",
         {4, 4, test::FourColours(), {zero, test::SolidFrame(0, 0, 2, 2, 1)}},
         true,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ImageRef picture = DecodeImageNow(test::StreamOf(test::EncodeGif(c.spec)));
        ASSERT_EQ(static_cast<bool>(picture), c.picture);
        if (picture) {
            EXPECT_TRUE(picture->IsComplete());
            EXPECT_EQ(picture->GetFrameCount(), c.frames);
        }
    }

    // The limits of a picture: its frame count and all its pixels together.
    DecodeLimits limits;
    // Each limit is tried alone, with the others set back to their defaults in between.
    limits.maxFrames = 3;
    EXPECT_EQ(Decode(Frames(5), limits)->GetFrameCount(), 3);
    limits = {};
    // The bound is inclusive: 4 + 4 + 4 reaches 12 and is allowed, and the fourth frame would go
    // over it.
    limits.maxPicturePixels = 4 * 3;  // three 2 x 2 frames
    EXPECT_EQ(Decode(Frames(5), limits)->GetFrameCount(), 3);
    limits = {};
    // One frame has 4 pixels, so already the first is refused and nothing is kept.
    limits.maxFramePixels = 3;
    EXPECT_EQ(Decode(Frames(5), limits)->GetFrameCount(), 0);
}

TEST(GifDecoderTest, BadCodeSizesAreDamage) {
    // Indices have 8 bits at most, so sizes above 8 make no sense; with 12 the clear code alone
    // would be 4096, which does not fit in GIF's 12-bit codes.
    for (const int minCodeSize : {0, 9, 12, 255}) {
        SCOPED_TRACE(minCodeSize);
        GifSpec spec = Frames(1);
        spec.frames[0].minCodeSize = minCodeSize;
        // Raw bytes are given so that the encoder does not have to produce codes of such a size.
        spec.frames[0].rawData = std::vector<uint8_t>{0x00, 0x00, 0x00};
        const Ref<AnimatedImage> picture = Decode(spec);
        EXPECT_TRUE(picture->IsComplete());
        EXPECT_EQ(picture->GetFrameCount(), 0);
    }
}

TEST(GifDecoderTest, FramesReachingOutOfTheScreenAreCutThere) {
    GifSpec spec{4, 4, test::FourColours(), {}};
    spec.frames.push_back(test::SolidFrame(0, 0, 4, 4, 1));
    spec.frames.push_back(test::SolidFrame(2, 2, 5, 5, 2));    // over the edge
    spec.frames.push_back(test::SolidFrame(10, 10, 2, 2, 3));  // entirely outside
    const Ref<AnimatedImage> picture = Decode(spec);
    ASSERT_EQ(picture->GetFrameCount(), 3);
    // Only the part inside the screen is kept in memory.
    EXPECT_EQ(picture->GetFrame(1)->GetSize(0), (platform::Size{2, 2}));
    // A frame with nothing inside the screen stays in the list with an empty size, so the frame
    // numbers do not shift.
    EXPECT_EQ(picture->GetFrame(2)->GetSize(0), (platform::Size{0, 0}));
    for (const uint16_t flags : {uint16_t{0}, uint16_t{kImageDoubleSize}}) {
        SCOPED_TRACE(flags);
        const int s = flags ? 2 : 1;
        for (int i = 0; i < 3; ++i) {
            // The canvas is large enough to catch a stray frame: doubled, the one at (10,10) would
            // land at 21 to 24.
            test::Canvas canvas(30, 30);
            picture->Draw(canvas.dc(), {1, 1}, flags);
            // Nothing lands outside the picture's own 4 x 4 (or 8 x 8) square.
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 30; ++x) {
                    const bool inside = x >= 1 && y >= 1 && x < 1 + 4 * s && y < 1 + 4 * s;
                    if (!inside) {
                        ASSERT_EQ(canvas.At(x, y), test::kPaper) << i << ": " << x << "," << y;
                    }
                }
            }
            // This is picture pixel (3,3). The third frame has nothing to draw, so the green of
            // the kept second frame shows through.
            EXPECT_EQ(canvas.At(1 + 3 * s, 1 + 3 * s), i == 0 ? test::kRed : test::kGreen);
            // The third step wraps round to the first frame, which the doubled run relies on to
            // begin with red.
            picture->NextFrame();
        }
    }
}

TEST(GifDecoderTest, EveryCutOfTheDataDecodesWhatIsThere) {
    GifSpec spec = Frames(3);
    // A local table, interlacing and a transparent index are mixed in so that some cuts fall
    // inside those parts as well.
    spec.frames[1].localTable = {test::kYellow, test::kWhite, test::kRed, test::kBlue};
    spec.frames[2].interlaced = true;
    spec.frames[2].transparent = 1;
    const std::vector<uint8_t> whole = test::EncodeGif(spec);
    int lastFrames = 0;
    // The loop includes the full length, so its last round decodes the whole file and must find
    // all three frames.
    for (size_t cut = 0; cut <= whole.size(); ++cut) {
        const ImageRef picture = DecodeImageNow(test::StreamOf(
            std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(cut))));
        // The signature takes 6 bytes and the screen description 7; with fewer than 13 the size is
        // not known and there is no picture.
        if (cut < 13) {
            EXPECT_FALSE(picture) << cut;
            continue;
        }
        ASSERT_TRUE(picture) << cut;
        EXPECT_TRUE(picture->IsComplete()) << cut;
        const int frames = picture->GetFrameCount();
        // One byte more may add a frame but must not lose one.
        EXPECT_GE(frames, lastFrames) << cut;
        EXPECT_LE(frames, 3) << cut;
        lastFrames = frames;
        test::Canvas canvas(4, 4);
        // Each frame is drawn as well, since one whose data was cut short has to be usable and not
        // just counted.
        for (int i = 0; i < frames; ++i) {
            picture->Draw(canvas.dc(), {0, 0}, 0);
            picture->NextFrame();
        }
    }
    EXPECT_EQ(lastFrames, 3);
}

}  // namespace
}  // namespace zavrik
