#pragma once
// A GIF picture: the size of its logical screen and the frames decoded so far, each a
// BitmapImage at its offset inside the screen. Frames are composed when they are drawn:
// a frame whose predecessor is kept (any disposal but "restore to background") is drawn
// over the chain of kept frames before it, so no full-screen buffer is kept per picture.
// The frame list, the current index and the decoding state are guarded by PictureLock();
// the decode worker appends frames while the user-interface thread draws.

#include <cstdint>
#include <vector>

#include "markup/Image.h"
#include "media/BitmapImage.h"
#include "media/DecodeWorker.h"
#include "media/ImageStream.h"

namespace zavrik {

class AnimatedImage final : public Image {
public:
    struct Frame {
        int x = 0;  // position inside the logical screen
        int y = 0;
        bool keep = true;  // stays visible under the next frame
        Ref<BitmapImage> picture;
    };

    // A picture of the logical screen's size whose frames `decode` brings from stream.
    AnimatedImage(int width, int height, Ref<ImageStream> stream, DecodeFunction decode);

    platform::Size GetSize(uint16_t flags) const override;
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) override;
    // Draws the current frame composed over its chain of kept frames, clipped to the
    // logical screen (a frame reaching out of it is cut there).
    void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                  platform::Point source, platform::Size size) override;
    uint16_t GetDelay() const override;
    Ref<Image> GetFrame(int index) override;
    int GetFrameIndex() const override;
    int GetFrameCount() const override;
    void NextFrame() override;
    // Drops the frames; the picture is incomplete until Reload has decoded it again.
    void ReleaseBitmaps() override;
    void ResetFrame() override;
    // Queues the decoding again after ReleaseBitmaps; nothing otherwise.
    void Reload() override;
    bool IsComplete() const override;

    // A copy of the frame entries, for tests and tools.
    std::vector<Frame> Frames() const;

    // The decoder's side. Each returns false (changing nothing) when the frames were
    // released after the job of that generation was queued.
    uint32_t Generation() const;
    // The frames already decoded and their pixels together, at the start of a pass.
    bool BeginPass(uint32_t generation, int& frames, uint64_t& pixels) const;
    bool AppendFrame(uint32_t generation, Frame frame);
    void MarkComplete(uint32_t generation);

private:
    const int width_;
    const int height_;
    const Ref<ImageStream> stream_;
    const DecodeFunction decode_;
    // Guarded by PictureLock().
    std::vector<Frame> frames_;
    int index_ = 0;
    uint64_t pixels_ = 0;  // width x height of every frame, together
    bool complete_ = false;
    bool released_ = false;
    uint32_t generation_ = 0;
};

}  // namespace zavrik
