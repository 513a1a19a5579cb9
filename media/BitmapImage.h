#pragma once
// One still picture: a BMP file, or one frame of an animation. Its pixels are a
// platform::Bitmap (with a mask when the picture has transparent pixels), shared by
// reference so that a drawing in progress keeps them while ReleaseBitmaps lets them go.
// A BMP picture starts without pixels and is filled by the decode worker.

#include <cstdint>
#include <memory>
#include <mutex>

#include "markup/Image.h"
#include "media/DecodeWorker.h"
#include "media/ImageStream.h"
#include "platform/Bitmap.h"

namespace zavrik {

// The one lock of every picture's frames, current frame and decoding state, shared by all
// pictures. Held only to copy or change that state, never while drawing or calling out.
std::mutex& PictureLock();

// The colour blended pictures (kImageBlended) are mixed toward, 25 %. The window sets the
// platform's selection colour; until then a blue.
inline constexpr platform::Color kDefaultHighlightColor = 0x00D77800;
void SetHighlightColor(platform::Color color);
platform::Color HighlightColor();

// Draws the part of bitmap that starts at source, of size (both in the drawn size: doubled
// with kImageDoubleSize), with its top-left at point. Masked pixels are left out; a masked
// picture with kImageBlended is mixed 25 % toward the highlight colour.
void DrawBitmapPart(platform::DeviceContext& dc, const platform::Bitmap& bitmap,
                    platform::Point point, uint16_t flags, platform::Point source,
                    platform::Size size);

class BitmapImage final : public Image {
public:
    // Decoded pixels shown for delay milliseconds.
    BitmapImage(platform::Bitmap bitmap, uint16_t delay);
    // A picture of that size whose pixels `decode` brings from stream later.
    BitmapImage(int width, int height, Ref<ImageStream> stream, DecodeFunction decode);

    platform::Size GetSize(uint16_t flags) const override;
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) override;
    void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                  platform::Point source, platform::Size size) override;
    // The delay; kNoFrameDelay while there are no pixels.
    uint16_t GetDelay() const override;
    // Itself for index 0.
    Ref<Image> GetFrame(int index) override;
    int GetFrameIndex() const override { return 0; }
    // 1 with pixels, else 0.
    int GetFrameCount() const override;
    void NextFrame() override {}
    void ReleaseBitmaps() override;
    void ResetFrame() override {}
    // Queues the decoding again when the pixels were released and the picture came from a
    // stream; nothing otherwise.
    void Reload() override;
    // False only while the decoding of its pixels is still to come.
    bool IsComplete() const override;

    std::shared_ptr<const platform::Bitmap> Pixels() const;
    // The delay it was made with, pixels or not (no lock: it never changes).
    uint16_t Delay() const { return delay_; }

    // The decoder's side: false (and nothing changes) when the pixels were released after
    // the job of that generation was queued.
    uint32_t Generation() const;
    bool SetDecoded(uint32_t generation, platform::Bitmap bitmap);
    // Decoding ended without pixels (damaged data): the picture stays empty.
    void EndDecoding(uint32_t generation);

private:
    const int width_;
    const int height_;
    const uint16_t delay_;
    const Ref<ImageStream> stream_;
    const DecodeFunction decode_ = nullptr;
    // Guarded by PictureLock().
    std::shared_ptr<const platform::Bitmap> pixels_;
    bool pending_ = false;   // a decode job will bring the pixels
    bool released_ = false;  // ReleaseBitmaps dropped them; Reload may bring them back
    uint32_t generation_ = 0;
};

}  // namespace zavrik
