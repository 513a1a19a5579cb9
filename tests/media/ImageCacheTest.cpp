/*
 * Checks the picture cache by loading small pictures through it and comparing both the references
 * it returns and the pixels they draw. The fixture writes GIF and BMP files into a temporary
 * folder and serves resources from strips generated here, then puts the process-wide settings,
 * caches and lookup back. Decoding runs on a worker, so frame counts and pixels are checked only
 * after a wait, while sizes are checked straight after loading. Further tests go without the
 * fixture: they cover the embedded GIFs, the built-in smiley strip and the byte stream that
 * pictures are read from.
 */
#include "media/ImageCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "media/DecodeWorker.h"
#include "media/ImageLoader.h"
#include "media/Resources.h"
#include "media/StripIcon.h"
#include "media/ZoomImage.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HomeFixture.h"

namespace zavrik {
namespace {

// A strip of four 2 x 2 icons (red, green, blue, yellow), and a wider one of 4 x 4 icons
// for the high resolution.
std::vector<uint8_t> Strip(int side) {
    test::GifSpec spec{4 * side, side, {test::kRed, test::kGreen, test::kBlue, test::kYellow}, {}};
    test::GifFrameSpec frame;
    frame.width = 4 * side;
    frame.height = side;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < 4 * side; ++x) {
            // The column alone picks the palette index: with side 2, x from 0 to 7 gives 0 0 1 1 2
            // 2 3 3, so each icon is a solid square.
            frame.indices.push_back(static_cast<uint8_t>(x / side));
        }
    }
    spec.frames.push_back(frame);
    return test::EncodeGif(spec);
}

// The strips are static because the resource lookup returns a span, which does not own its bytes.
// Any side other than 2 gets the large strip.
const std::vector<uint8_t>& StripBytes(int side) {
    static const std::vector<uint8_t> small = Strip(2);
    static const std::vector<uint8_t> large = Strip(4);
    return side == 2 ? small : large;
}

class ImageCacheTest : public testing::Test {
protected:
    void SetUp() override {
        // Id 9001 yields the same bytes as the small smiley strip, so a plain resource can be
        // tested apart from smileys. An empty span means there is no such resource, which the test
        // with id 424242 relies on.
        SetResourceLookup([](uint32_t id) -> std::span<const uint8_t> {
            if (id == kSmileyStripResource || id == 9001) {
                return StripBytes(2);
            }
            if (id == kSmileyStripHighResource) {
                return StripBytes(4);
            }
            return {};
        });
    }
    void TearDown() override {
        SetHighResolution(false);
        GetSettings().Set(Setting::zoomsmiles, 0);
        // The purge waits for the worker to go idle and comes before the lookup is reset, so
        // pictures made from the test strips do not carry over into a later test. By now the test
        // body has released its own references.
        test::WaitUntil([] { return !DecodeWorkerRunning(); });
        PurgeCaches();
        SetResourceLookup(nullptr);
    }

    // The name may contain folders, as in "pack/smile.gif", so the parent is created first. The
    // stream is a temporary that closes at the end of its statement, so the bytes are on disk
    // before the path is returned.
    WString Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = folder_.path() + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return Utf8ToWide(path);
    }

    static bool Decoded(const ImageRef& picture) {
        return test::WaitUntil([&] { return picture->IsComplete(); });
    }

    test::TempFolder folder_;
};

TEST_F(ImageCacheTest, SamePathSamePicture) {
    const WString gif = Write(
        "a.gif", test::EncodeGif({3, 2, test::FourColours(), {test::SolidFrame(0, 0, 3, 2, 1)}}));
    const WString bmp = Write("b.bmp", test::EncodeBmp({1, 1, 24, false, {}, {}, {test::kRed}}));
    const ImageRef first = LoadFileImage(gif);
    ASSERT_TRUE(first);
    // The size must be known as soon as the load returns, before the wait for decoding below.
    EXPECT_EQ(first->GetSize(0), (platform::Size{3, 2}));
    EXPECT_EQ(LoadFileImage(gif), first);
    const ImageRef other = LoadFileImage(bmp);
    ASSERT_TRUE(other);
    EXPECT_NE(other, first);
    EXPECT_EQ(LoadFileImage(bmp), other);
    EXPECT_TRUE(Decoded(first));
    EXPECT_EQ(first->GetFrameCount(), 1);
    EXPECT_TRUE(Decoded(other));
    EXPECT_EQ(other->GetFrameCount(), 1);
}

TEST_F(ImageCacheTest, BackslashesStandForSlashes) {
    const WString path =
        Write("pack/smile.gif",
              test::EncodeGif({2, 2, test::FourColours(), {test::SolidFrame(0, 0, 2, 2, 2)}}));
    WString markup = path;
    // The file is stored under forward slashes and every one in the path is replaced, so the load
    // succeeds only if the cache turns them back.
    std::replace(markup.begin(), markup.end(), u'/', u'\\');
    const ImageRef picture = LoadFileImage(markup);
    ASSERT_TRUE(picture);
    EXPECT_EQ(LoadFileImage(markup), picture);
    EXPECT_TRUE(Decoded(picture));
}

TEST_F(ImageCacheTest, WhatIsNotAPictureIsNotKept) {
    // The cache is shared by the whole process, so the counts are compared with a baseline and not
    // with zero.
    const CachedImageCounts before = CountCachedImages();
    EXPECT_FALSE(LoadFileImage(Write("notes.txt", {'h', 'e', 'l', 'l', 'o'})));
    EXPECT_FALSE(LoadFileImage(Write("empty.gif", {})));
    EXPECT_FALSE(LoadFileImage(Utf8ToWide(folder_.path() + "/missing.gif")));
    EXPECT_FALSE(LoadFileImage(u""));
    EXPECT_FALSE(LoadFileImage(u"smile:"));  // nothing after the colon: a file name
    EXPECT_FALSE(LoadResourceImage(424242));
    EXPECT_EQ(CountCachedImages().files, before.files);
    EXPECT_EQ(CountCachedImages().resources, before.resources);
}

TEST_F(ImageCacheTest, ResourcesAreLoadedOnce) {
    const ImageRef strip = LoadResourceImage(9001);
    ASSERT_TRUE(strip);
    EXPECT_EQ(LoadResourceImage(9001), strip);
    EXPECT_EQ(strip->GetSize(0), (platform::Size{8, 2}));
    EXPECT_TRUE(Decoded(strip));
}

TEST_F(ImageCacheTest, SmileNamesAnIconOfTheBuiltInStrip) {
    struct Case {
        bool highResolution;
        const char16_t* key;
        uint16_t index;
        int side;
        platform::Color colour;
    };
    // The key "smile:3" appears at both resolutions, so the high one must not be answered with the
    // icon cached for the low one.
    for (const Case& c :
         {Case{false, u"smile:3", 3, 2, test::kYellow}, Case{false, u"smile:0", 0, 2, test::kRed},
          Case{true, u"smile:1", 1, 4, test::kGreen},
          Case{true, u"smile:3", 3, 4, test::kYellow}}) {
        SCOPED_TRACE(testing::Message() << c.highResolution << " " << c.index);
        SetHighResolution(c.highResolution);
        const ImageRef picture = LoadFileImage(c.key);
        ASSERT_TRUE(picture);
        const auto* icon = dynamic_cast<const StripIcon*>(picture.get());
        ASSERT_NE(icon, nullptr);
        EXPECT_EQ(icon->Index(), c.index);
        // The icon must refer to the cached strip itself, not to a second copy of it.
        EXPECT_EQ(icon->Strip(), LoadResourceImage(c.highResolution ? kSmileyStripHighResource
                                                                    : kSmileyStripResource));
        EXPECT_EQ(LoadFileImage(c.key), picture);
        EXPECT_EQ(picture->GetSize(0), (platform::Size{c.side, c.side}));
        ASSERT_TRUE(Decoded(picture));
        // Drawn at (1,1), an icon of side 2 covers 1 to 2 on both axes. So (2,2) is its last
        // pixel, and (3,1) must stay paper, or part of the next icon has been drawn too.
        test::Canvas canvas(8, 8);
        picture->Draw(canvas.dc(), {1, 1}, 0);
        EXPECT_EQ(canvas.At(1, 1), c.colour);
        EXPECT_EQ(canvas.At(c.side, c.side), c.colour);
        EXPECT_EQ(canvas.At(1 + c.side, 1), test::kPaper);
    }
}

TEST_F(ImageCacheTest, ZoomWrapperDoublesWhileZoomSmilesIsOn) {
    const WString path = Write(
        "z.gif", test::EncodeGif({3, 2, test::FourColours(), {test::SolidFrame(0, 0, 3, 2, 3)}}));
    const ImageRef plain = LoadZoomImage(path, false);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain, LoadFileImage(path));
    const ImageRef zoomed = LoadZoomImage(path, true);
    ASSERT_TRUE(zoomed);
    EXPECT_NE(zoomed, plain);
    EXPECT_EQ(LoadZoomImage(path, true), zoomed);
    EXPECT_EQ(dynamic_cast<const ZoomImage*>(zoomed.get())->Source(), plain);
    EXPECT_FALSE(LoadZoomImage(Utf8ToWide(folder_.path() + "/none.gif"), true));
    ASSERT_TRUE(Decoded(zoomed));

    // The same wrapper is asked under both settings, so it has to consult the setting on each
    // call: it reports 3 x 2, then 6 x 4. The plain picture never changes size.
    for (const bool on : {false, true}) {
        SCOPED_TRACE(on);
        GetSettings().Set(Setting::zoomsmiles, on ? 1 : 0);
        const int s = on ? 2 : 1;
        EXPECT_EQ(zoomed->GetSize(0), (platform::Size{3 * s, 2 * s}));
        EXPECT_EQ(plain->GetSize(0), (platform::Size{3, 2}));
        test::Canvas canvas(8, 8);
        zoomed->Draw(canvas.dc(), {0, 0}, 0);
        // With doubling on, the last pixel is (5,3) and the first column outside is 6; with it
        // off, they are (2,1) and 3.
        EXPECT_EQ(canvas.At(3 * s - 1, 2 * s - 1), test::kBlue);
        EXPECT_EQ(canvas.At(3 * s, 0), test::kPaper);
    }
}

TEST_F(ImageCacheTest, PurgeDropsOnlyPicturesNobodyHolds) {
    const WString a = Write(
        "p/a.gif", test::EncodeGif({1, 1, test::FourColours(), {test::SolidFrame(0, 0, 1, 1, 1)}}));
    const WString b = Write(
        "p/b.gif", test::EncodeGif({1, 1, test::FourColours(), {test::SolidFrame(0, 0, 1, 1, 2)}}));
    // Leftovers from earlier tests are cleared before the baseline is taken, once the worker is
    // idle, so the differences below come from this test alone.
    ASSERT_TRUE(test::WaitUntil([] { return !DecodeWorkerRunning(); }));
    PurgeCaches();
    const CachedImageCounts empty = CountCachedImages();

    ImageRef held = LoadFileImage(a);
    ImageRef heldZoom = LoadZoomImage(b, true);
    LoadZoomImage(a, true);  // a wrapper nobody holds, over a held picture
    LoadFileImage(u"smile:2");
    ASSERT_TRUE(test::WaitUntil([] { return !DecodeWorkerRunning(); }));
    CachedImageCounts counts = CountCachedImages();
    // The three files are a, b (loaded through its zoom wrapper) and the smiley icon, which is
    // counted as a file. The two zooms wrap a and b, and the one resource is the strip under the
    // icon.
    EXPECT_EQ(counts.files, empty.files + 3);
    EXPECT_EQ(counts.zooms, empty.zooms + 2);
    EXPECT_EQ(counts.resources, empty.resources + 1);

    PurgeCaches();
    counts = CountCachedImages();
    EXPECT_EQ(counts.zooms, empty.zooms + 1);  // heldZoom
    EXPECT_EQ(counts.files, empty.files + 2);  // a (held), b (under heldZoom)
    // Only the icon held the strip, so a single purge must drop the icon first and then the strip
    // it frees.
    EXPECT_EQ(counts.resources, empty.resources);
    EXPECT_EQ(LoadFileImage(a), held);
    EXPECT_EQ(LoadZoomImage(b, true), heldZoom);

    held = nullptr;
    heldZoom = nullptr;
    // Again one call has to be enough: b becomes free only once its wrapper has gone.
    PurgeCaches();
    counts = CountCachedImages();
    EXPECT_EQ(counts.zooms, empty.zooms);
    EXPECT_EQ(counts.files, empty.files);
}

TEST(BuiltInPicturesTest, EveryGifResourceDecodesCompletely) {
    for (size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& resource = kEmbeddedResources[i];
        if (resource.type != ResourceType::Gif) {
            continue;
        }
        SCOPED_TRACE(resource.id);
        // Decoding happens within this call, so completeness is checked without waiting for the
        // worker.
        const ImageRef picture =
            DecodeImageNow(ImageStream::FromResource({resource.data, resource.size}));
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->IsComplete());
        EXPECT_GE(picture->GetFrameCount(), 1);
        // A GIF header stores its screen width in bytes 6 and 7 and its height in bytes 8 and 9,
        // low byte first: 0x40 0x01 gives 0x40 | 0x01 << 8 = 320.
        EXPECT_EQ(picture->GetSize(0).cx, resource.data[6] | resource.data[7] << 8);
        EXPECT_EQ(picture->GetSize(0).cy, resource.data[8] | resource.data[9] << 8);
    }
}

TEST(BuiltInPicturesTest, SmileThreeIsTheFourthIconOfTheBuiltInStrip) {
    for (const bool high : {false, true}) {
        SCOPED_TRACE(high);
        SetHighResolution(high);
        const ImageRef strip =
            LoadResourceImage(high ? kSmileyStripHighResource : kSmileyStripResource);
        const ImageRef icon = LoadFileImage(u"smile:3");
        ASSERT_TRUE(strip && icon);
        ASSERT_TRUE(test::WaitUntil([&] { return strip->IsComplete(); }));
        // Icons are square, so the strip's height is also the width of one icon.
        const int side = strip->GetSize(0).cy;
        EXPECT_EQ(icon->GetSize(0), (platform::Size{side, side}));
        // The icon drawn on its own equals the strip drawn three icons to the left.
        test::Canvas alone(side, side);
        icon->Draw(alone.dc(), {0, 0}, 0);
        test::Canvas shifted(side, side);
        // Starting at minus three sides moves columns 3 * side to 4 * side - 1 onto the canvas,
        // which is one icon wide and cuts off the rest.
        strip->Draw(shifted.dc(), {-3 * side, 0}, 0);
        EXPECT_EQ(alone.dc().Surface().pixels, shifted.dc().Surface().pixels);
        // The third icon must differ, otherwise the match above would also hold for two blank
        // canvases.
        test::Canvas other(side, side);
        strip->Draw(other.dc(), {-2 * side, 0}, 0);
        EXPECT_NE(alone.dc().Surface().pixels, other.dc().Surface().pixels);
    }
    SetHighResolution(false);
}

TEST(ImageStreamTest, ReadsStopAtTheEnd) {
    const Ref<ImageStream> stream = test::StreamOf({1, 2, 3, 4, 5});
    uint8_t two[2];
    ASSERT_TRUE(stream->Read(two, 2));
    EXPECT_EQ(two[1], 2);
    uint8_t four[4] = {};
    EXPECT_FALSE(stream->Read(four, 4));  // fails without moving
    EXPECT_EQ(stream->Tell(), 2u);
    uint16_t value = 0;
    // The failed read left the position at 2, so this takes the bytes 3 and 4, low byte first.
    EXPECT_TRUE(stream->ReadU16(value));
    EXPECT_EQ(value, 0x0403);
    EXPECT_EQ(stream->Remaining(), 1u);
    EXPECT_EQ(stream->ReadByte(), 5);
    EXPECT_TRUE(stream->AtEnd());
    // Reading a byte past the end gives 0, so only AtEnd tells it from a real zero.
    EXPECT_EQ(stream->ReadByte(), 0);
    // Seek and Skip stop at the size, here 5, when asked to go beyond it.
    stream->Seek(100);
    EXPECT_EQ(stream->Tell(), 5u);
    stream->Seek(1);
    stream->Skip(100);
    EXPECT_TRUE(stream->AtEnd());

    test::TempFolder folder;
    const std::string path = folder.path() + "/f.bin";
    std::ofstream(path, std::ios::binary) << "abc";
    EXPECT_EQ(ImageStream::FromFile(path)->Size(), 3u);
    // A missing file or a folder gives an empty stream, not a null one.
    EXPECT_EQ(ImageStream::FromFile(folder.path() + "/none")->Size(), 0u);
    EXPECT_EQ(ImageStream::FromFile(folder.path())->Size(), 0u);
}

}  // namespace
}  // namespace zavrik
