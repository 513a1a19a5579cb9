/*
 * Holds the pixels of one still picture and draws them, doubled or blended on request. Drawing
 * takes a shared reference to the pixels under PictureLock and then works without the lock. A
 * picture made from a stream moves between pending, filled and released: ReleaseBitmaps drops its
 * pixels, Reload queues decoding again, and the decoder reports through SetDecoded or EndDecoding.
 * The generation number ties each report to the request it belongs to, so late results are
 * ignored.
 */
#include "media/BitmapImage.h"

#include <algorithm>
#include <atomic>

namespace zavrik {
namespace {

std::mutex pictureLock;
std::atomic<platform::Color> highlightColor{kDefaultHighlightColor};

// Rounds toward minus infinity for a positive divisor, where plain division rounds toward zero: -3
// by 2 gives -2, not -1. Source offsets can be negative, and rounding them toward zero would lose
// a pixel at the edge.
int FloorDiv(int value, int by) {
    return value >= 0 ? value / by : -((-value + by - 1) / by);
}

int CeilDiv(int value, int by) {
    return -FloorDiv(-value, by);
}

// Three parts of the picture to one of the highlight colour, channel by channel.
platform::Color Blend25(platform::Color pixel, platform::Color highlight) {
    // The uint8_t values are promoted to int, so the sum cannot overflow: 200 mixed with 100 gives
    // (600 + 100) / 4 = 175.
    const auto mix = [](uint8_t a, uint8_t b) { return static_cast<uint8_t>((3 * a + b) / 4); };
    return platform::Rgb(mix(platform::RedOf(pixel), platform::RedOf(highlight)),
                         mix(platform::GreenOf(pixel), platform::GreenOf(highlight)),
                         mix(platform::BlueOf(pixel), platform::BlueOf(highlight)));
}

// The part must lie within the bitmap and the bitmap must have a mask, since both arrays are read
// at the same index. DrawBitmapPart ensures both. The mask is copied unchanged, so transparent
// pixels stay transparent.
platform::Bitmap BlendedCopy(const platform::Bitmap& bitmap, const platform::Rect& part) {
    platform::Bitmap copy(part.Width(), part.Height());
    copy.mask.resize(copy.pixels.size());
    const platform::Color highlight = HighlightColor();
    for (int y = 0; y < copy.height; ++y) {
        for (int x = 0; x < copy.width; ++x) {
            const size_t from = bitmap.Index(part.left + x, part.top + y);
            copy.Set(x, y, Blend25(bitmap.pixels[from], highlight));
            copy.mask[copy.Index(x, y)] = bitmap.mask[from];
        }
    }
    return copy;
}

}  // namespace

std::mutex& PictureLock() {
    // A std::mutex is not recursive, so code holding it must not call methods that take it
    // themselves, such as Pixels, GetDelay or IsComplete.
    return pictureLock;
}

void SetHighlightColor(platform::Color color) {
    // Relaxed order is enough because the colour is a single value and no other data is published
    // with it.
    highlightColor.store(color, std::memory_order_relaxed);
}

platform::Color HighlightColor() {
    return highlightColor.load(std::memory_order_relaxed);
}

void DrawBitmapPart(platform::DeviceContext& dc, const platform::Bitmap& bitmap,
                    platform::Point point, uint16_t flags, platform::Point source,
                    platform::Size size) {
    // The pixel count has to match the dimensions, because pixels are later addressed by row and
    // column.
    if (size.cx <= 0 || size.cy <= 0 || bitmap.width <= 0 || bitmap.height <= 0 ||
        bitmap.pixels.size() !=
            static_cast<size_t>(bitmap.width) * static_cast<size_t>(bitmap.height)) {
        return;
    }
    const int s = (flags & kImageDoubleSize) ? 2 : 1;
    // The bitmap's pixels that cover the part, rounded outward (an odd offset or size of a
    // doubled picture covers half a pixel), within the bitmap.
    const platform::Rect wanted = platform::Rect::At(point, size);
    // Only the pixels that reach the clip box are drawn (and, for a blended picture, copied).
    const platform::Rect visible = wanted.Intersect(dc.ClipBox());
    if (visible.Empty()) {
        return;
    }
    // The bitmap's pixels that cover the visible part, rounded outward (an odd offset or
    // size of a doubled picture covers half a pixel), within the bitmap.
    const int dx = source.x - point.x;
    const int dy = source.y - point.y;
    // Maps visible back to bitmap pixels. For a doubled picture with point.x 10, source.x 1 and
    // width 5, dx is -9 and the visible 10 to 15 becomes 1 to 6, which rounds outward to bitmap
    // columns 0 to 3.
    const platform::Rect sourceRect =
        platform::Rect{FloorDiv(visible.left + dx, s), FloorDiv(visible.top + dy, s),
                       CeilDiv(visible.right + dx, s), CeilDiv(visible.bottom + dy, s)}
            .Intersect({0, 0, bitmap.width, bitmap.height});
    if (sourceRect.Empty()) {
        return;
    }
    // Back in drawing coordinates the rounding shows: columns 0 to 3 doubled and moved by 9 cover
    // 9 to 15, one more than the wanted 10 to 15.
    const platform::Rect dest{sourceRect.left * s - dx, sourceRect.top * s - dy,
                              sourceRect.right * s - dx, sourceRect.bottom * s - dy};
    // A picture without a mask is drawn plain even with kImageBlended, and BlendedCopy relies on
    // the mask being there.
    const bool blended = (flags & kImageBlended) && bitmap.HasMask();
    const auto draw = [&] {
        if (blended) {
            const platform::Bitmap copy = BlendedCopy(bitmap, sourceRect);
            dc.DrawBitmap(dest, copy, {0, 0, copy.width, copy.height}, 255);
        } else {
            dc.DrawBitmap(dest, bitmap, sourceRect, 255);
        }
    };
    // The clip is narrowed only when rounding made dest stick out of the wanted rectangle, as 9 to
    // 15 does against 10 to 15.
    if (dest.Intersect(wanted) == dest) {
        draw();
    } else {
        platform::DeviceContextState keep(dc);
        dc.IntersectClip(wanted);
        draw();
    }
}

// The sizes are read from bitmap before it is moved from, which holds because width_ and height_
// are declared before pixels_. With no stream, pixels dropped by ReleaseBitmaps cannot be brought
// back by Reload.
BitmapImage::BitmapImage(platform::Bitmap bitmap, uint16_t delay)
    : width_(std::max(bitmap.width, 0)),
      height_(std::max(bitmap.height, 0)),
      delay_(delay),
      pixels_(std::make_shared<const platform::Bitmap>(std::move(bitmap))) {}

// The size is known before decoding, so GetSize gives the final size at once. The delay of 0 makes
// AnimationService redraw the picture once after decoding and then drop its record. Decoding is
// not queued here; the picture is only marked as waiting for it.
BitmapImage::BitmapImage(int width, int height, Ref<ImageStream> stream, DecodeFunction decode)
    : width_(std::max(width, 0)),
      height_(std::max(height, 0)),
      delay_(0),
      stream_(std::move(stream)),
      decode_(decode),
      pending_(true) {}

platform::Size BitmapImage::GetSize(uint16_t flags) const {
    const int s = (flags & kImageDoubleSize) ? 2 : 1;
    return {width_ * s, height_ * s};
}

void BitmapImage::Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) {
    DrawPart(dc, point, flags, {0, 0}, GetSize(flags));
}

void BitmapImage::DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                           platform::Point source, platform::Size size) {
    // The local shared pointer keeps the pixels alive until drawing ends, and without pixels
    // nothing is drawn.
    if (const auto pixels = Pixels()) {
        DrawBitmapPart(dc, *pixels, point, flags, source, size);
    }
}

uint16_t BitmapImage::GetDelay() const {
    std::lock_guard lock(PictureLock());
    return pixels_ ? delay_ : kNoFrameDelay;
}

Ref<Image> BitmapImage::GetFrame(int index) {
    return index == 0 ? Ref<Image>(this) : Ref<Image>();
}

int BitmapImage::GetFrameCount() const {
    std::lock_guard lock(PictureLock());
    return pixels_ ? 1 : 0;
}

void BitmapImage::ReleaseBitmaps() {
    // Declared before the lock, so it is destroyed after the lock is released, and freeing a large
    // bitmap does not hold up other pictures.
    std::shared_ptr<const platform::Bitmap> dropped;
    std::lock_guard lock(PictureLock());
    dropped = std::move(pixels_);
    // Does nothing when there is nothing to lose. A second call leaves the generation alone, and a
    // picture whose decoding failed is not marked released, so Reload does not try the same data
    // again.
    if (stream_ && (dropped || pending_)) {
        // A job still under way belongs to the old generation and is dropped.
        released_ = true;
        pending_ = false;
        // A job queued with generation 0 finds 1 here afterwards, and its SetDecoded returns
        // false.
        ++generation_;
    }
}

void BitmapImage::Reload() {
    uint32_t generation = 0;
    {
        std::lock_guard lock(PictureLock());
        // Check and change happen under one lock, so of two simultaneous calls only one queues a
        // job. QueueDecode is called after the lock is released.
        if (!released_ || !stream_ || !decode_) {
            return;
        }
        released_ = false;
        pending_ = true;
        generation = generation_;
    }
    QueueDecode(stream_, Ref<Image>(this), decode_, generation);
}

bool BitmapImage::IsComplete() const {
    std::lock_guard lock(PictureLock());
    // A released picture counts as incomplete too, which is what leads DrawImageAt in
    // AnimationService to call Reload on it.
    return !pending_ && !released_;
}

std::shared_ptr<const platform::Bitmap> BitmapImage::Pixels() const {
    std::lock_guard lock(PictureLock());
    return pixels_;
}

uint32_t BitmapImage::Generation() const {
    std::lock_guard lock(PictureLock());
    return generation_;
}

bool BitmapImage::SetDecoded(uint32_t generation, platform::Bitmap bitmap) {
    // Built before the lock is taken, to keep the locked part short; a rejected bitmap is also
    // freed after unlocking.
    auto pixels = std::make_shared<const platform::Bitmap>(std::move(bitmap));
    std::lock_guard lock(PictureLock());
    if (generation != generation_ || released_) {
        return false;
    }
    pixels_ = std::move(pixels);
    pending_ = false;
    return true;
}

void BitmapImage::EndDecoding(uint32_t generation) {
    std::lock_guard lock(PictureLock());
    // The generation check keeps an outdated job from ending the wait for a newer one. After a
    // successful SetDecoded the call changes nothing, as pending_ is already false.
    if (generation == generation_ && !released_) {
        pending_ = false;
    }
}

}  // namespace zavrik
