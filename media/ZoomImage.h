#pragma once
// A smiley that doubles while the setting "zoomsmiles" is on: every operation goes to the
// source picture, with kImageDoubleSize added to the size and drawing flags when the
// setting is on at that moment. One wrapper exists per source picture (the zoom cache).

#include <cstdint>

#include "markup/Image.h"

namespace zavrik {

class ZoomImage final : public Image {
public:
    explicit ZoomImage(ImageRef source);

    platform::Size GetSize(uint16_t flags) const override;
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) override;
    void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                  platform::Point source, platform::Size size) override;
    uint16_t GetDelay() const override { return source_->GetDelay(); }
    Ref<Image> GetFrame(int index) override { return source_->GetFrame(index); }
    int GetFrameIndex() const override { return source_->GetFrameIndex(); }
    int GetFrameCount() const override { return source_->GetFrameCount(); }
    void NextFrame() override { source_->NextFrame(); }
    void ReleaseBitmaps() override { source_->ReleaseBitmaps(); }
    void ResetFrame() override { source_->ResetFrame(); }
    void Reload() override { source_->Reload(); }
    bool IsComplete() const override { return source_->IsComplete(); }

    const ImageRef& Source() const { return source_; }

private:
    const ImageRef source_;
};

}  // namespace zavrik
