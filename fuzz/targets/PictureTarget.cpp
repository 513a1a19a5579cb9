/*
 * Runs raw bytes through the GIF, BMP and PNG recognizers and decoders, then checks and draws the
 * picture that comes out. Each target wraps the input in a stream, returns early when the format
 * is not recognized, and decodes under the limits from FuzzLimits. CheckPicture then inspects the
 * frames with CheckBitmap and steps through the animation, drawing chosen frames with
 * DrawEveryWay. GIF decoding may take several passes, while BMP and PNG must finish in one.
 */
#include <algorithm>
#include <vector>

#include "fuzz/targets/FuzzTargets.h"
#include "media/AnimatedImage.h"
#include "media/BitmapImage.h"
#include "media/BmpDecoder.h"
#include "media/GifDecoder.h"
#include "media/PngDecoder.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace zavrik::fuzz {
namespace {

// Smaller than the program's own limits, so that a run stays fast; the checks below hold
// for any limits.
DecodeLimits FuzzLimits() {
    // A frame may hold 65,536 pixels, such as 256 by 256, and a whole picture 262,144, which is
    // four such frames. With large frames the pixel total is therefore reached long before the
    // frame count.
    DecodeLimits limits;
    limits.maxFramePixels = uint64_t{1} << 16;
    limits.maxPicturePixels = uint64_t{1} << 18;
    limits.maxFrames = 256;
    return limits;
}

// The signs are checked before the casts because a negative side would become a huge size_t. The
// mask is either absent or has one entry per pixel.
void CheckBitmap(const platform::Bitmap& bitmap) {
    ZAVRIK_FUZZ_CHECK(bitmap.width >= 0 && bitmap.height >= 0);
    const size_t area = static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height);
    ZAVRIK_FUZZ_CHECK(bitmap.pixels.size() == area);
    ZAVRIK_FUZZ_CHECK(bitmap.mask.empty() || bitmap.mask.size() == area);
}

// Draws a picture the ways the views do: whole, doubled, blended, in parts, and off the
// surface's edges. Nothing may land outside the rectangle the picture claims.
void DrawEveryWay(Image& picture) {
    // Small: the drawing code runs instrumented and dominates a run's time.
    constexpr int kSide = 20;
    platform::FixedFontCache fonts;
    platform::RecordingDeviceContext dc({kSide, kSide}, fonts);
    const platform::Color paper = platform::Rgb(1, 2, 3);
    for (const uint16_t flags :
         {uint16_t{0}, uint16_t{kImageDoubleSize}, uint16_t{kImageBlended | kImageDoubleSize}}) {
        // Repainted for each set of flags: the draws at the end of the previous round leave pixels
        // outside the claimed rectangle, which the scan below would take for stray ones.
        dc.FillSolid({0, 0, kSide, kSide}, paper);
        const platform::Size size = picture.GetSize(flags);
        const platform::Point at{3, 5};
        picture.Draw(dc, at, flags);
        const platform::Rect claimed = platform::Rect::At(at, size);
        for (int y = 0; y < kSide; ++y) {
            for (int x = 0; x < kSide; ++x) {
                if (!claimed.Contains({x, y})) {
                    ZAVRIK_FUZZ_CHECK(dc.Pixel(x, y) == paper);
                }
            }
        }
        // These two draws follow the pixel scan and exercise clipping only. The part starts at row
        // 1 but asks for the full height, so it reaches one row past the picture; a width of 10
        // gives a start at column 3 and a width of 6. The last draw puts the corner at (17, 18),
        // leaving three columns and two rows on the surface.
        picture.DrawPart(dc, {-7, 1}, flags, {size.cx / 3, 1}, {size.cx / 2 + 1, size.cy});
        picture.Draw(dc, {kSide - 3, kSide - 2}, flags);
        dc.ClearCalls();
    }
}

void CheckPicture(Image& picture, const DecodeLimits& limits) {
    ZAVRIK_FUZZ_CHECK(picture.IsComplete());
    const platform::Size size = picture.GetSize(0);
    ZAVRIK_FUZZ_CHECK(size.cx >= 0 && size.cy >= 0);
    ZAVRIK_FUZZ_CHECK(size.cx <= kMaxPictureSide && size.cy <= kMaxPictureSide);
    const int frames = picture.GetFrameCount();
    ZAVRIK_FUZZ_CHECK(frames >= 0 && static_cast<uint32_t>(frames) <= limits.maxFrames);
    uint64_t pixels = 0;
    for (int i = 0; i < frames; ++i) {
        const Ref<Image> frame = picture.GetFrame(i);
        ZAVRIK_FUZZ_CHECK(frame);
        // The cast gives null for any other kind of image, so each frame must be a bitmap that
        // already has its pixels.
        const auto* still = dynamic_cast<BitmapImage*>(frame.get());
        ZAVRIK_FUZZ_CHECK(still && still->Pixels());
        CheckBitmap(*still->Pixels());
        pixels += static_cast<uint64_t>(still->Pixels()->width) *
                  static_cast<uint64_t>(still->Pixels()->height);
        ZAVRIK_FUZZ_CHECK(still->GetDelay() != kNoFrameDelay);
    }
    // The limit covers all frames together: five frames of 256 by 256 each fit the frame limit,
    // but their 327,680 pixels exceed the total.
    ZAVRIK_FUZZ_CHECK(pixels <= limits.maxPicturePixels);
    // The first two frames, and the last one with its whole chain of kept frames.
    for (int i = 0; i < frames; ++i) {
        if (i < 2 || i == frames - 1) {
            DrawEveryWay(picture);
        }
        // Called for undrawn frames too, so that the number of steps equals the number of frames.
        // With three frames the index goes 0, 1, 2 and back to 0, as checked below.
        picture.NextFrame();
    }
    ZAVRIK_FUZZ_CHECK(picture.GetFrameIndex() == 0);
    // The loop above does not run for a picture without frames, yet drawing one must still work.
    if (frames == 0) {
        DrawEveryWay(picture);
    }
}

}  // namespace

// A null pointer counts as empty input whatever the size says, so the vector is built from an
// empty range.
int GifTarget(const uint8_t* data, size_t size) {
    const Ref<ImageStream> stream =
        ImageStream::FromBytes(std::vector<uint8_t>(data, data + (data ? size : 0)));
    const Ref<AnimatedImage> picture = RecognizeGif(stream);
    if (!picture) {
        return 0;
    }
    DecodePass pass;
    pass.limits = FuzzLimits();
    DecodeResult result = DecodeGifPass(*stream, *picture, pass);
    // A first pass stops after the first frame; the continuation brings the rest.
    ZAVRIK_FUZZ_CHECK(result == DecodeResult::Done || picture->GetFrameCount() == 1);
    // The same pass object is reused, now marked as a continuation. The loop relies on the decoder
    // to report something other than Continue in the end.
    pass.continuation = true;
    while (result == DecodeResult::Continue) {
        result = DecodeGifPass(*stream, *picture, pass);
    }
    CheckPicture(*picture, pass.limits);
    return 0;
}

int BmpTarget(const uint8_t* data, size_t size) {
    const Ref<ImageStream> stream =
        ImageStream::FromBytes(std::vector<uint8_t>(data, data + (data ? size : 0)));
    const Ref<BitmapImage> picture = RecognizeBmp(stream);
    if (!picture) {
        return 0;
    }
    DecodePass pass;
    pass.limits = FuzzLimits();
    // Once the header is recognized, the single pass must report Done even if the rest is damaged
    // or cut short.
    ZAVRIK_FUZZ_CHECK(DecodeBmpPass(*stream, *picture, pass) == DecodeResult::Done);
    // Done does not promise pixels, so the bitmap is compared only when there is one. Its sides
    // must equal the size reported without flags, that is, not doubled.
    if (const auto pixels = picture->Pixels()) {
        CheckBitmap(*pixels);
        ZAVRIK_FUZZ_CHECK(pixels->width == picture->GetSize(0).cx);
        ZAVRIK_FUZZ_CHECK(pixels->height == picture->GetSize(0).cy);
        ZAVRIK_FUZZ_CHECK(!pixels->HasMask());
    }
    CheckPicture(*picture, pass.limits);
    return 0;
}

int PngTarget(const uint8_t* data, size_t size) {
    const Ref<ImageStream> stream =
        ImageStream::FromBytes(std::vector<uint8_t>(data, data + (data ? size : 0)));
    const Ref<BitmapImage> picture = RecognizePng(stream);
    if (!picture) {
        return 0;
    }
    DecodePass pass;
    pass.limits = FuzzLimits();
    ZAVRIK_FUZZ_CHECK(DecodePngPass(*stream, *picture, pass) == DecodeResult::Done);
    // The same comparison as for BMP, except that a mask is allowed here.
    if (const auto pixels = picture->Pixels()) {
        CheckBitmap(*pixels);
        ZAVRIK_FUZZ_CHECK(pixels->width == picture->GetSize(0).cx);
        ZAVRIK_FUZZ_CHECK(pixels->height == picture->GetSize(0).cy);
        // A mask only when some pixel is masked.
        ZAVRIK_FUZZ_CHECK(!pixels->HasMask() ||
                          std::any_of(pixels->mask.begin(), pixels->mask.end(),
                                      [](uint8_t masked) { return masked != 0; }));
    }
    CheckPicture(*picture, pass.limits);
    return 0;
}

}  // namespace zavrik::fuzz
