#pragma once
// One square icon of a horizontal strip of them (status icons, the built-in smileys):
// icon `index` is the h x h part that starts at x = index x h, where h is the strip's
// height. Everything but the size and the drawing is the strip's own (an animated strip
// animates all its icons together).

#include <cstdint>

#include "markup/Image.h"

namespace zavrik {

class StripIcon final : public Image {
public:
    StripIcon(ImageRef strip, uint16_t index);

    // h x h, h being the strip's height (doubled with kImageDoubleSize).
    platform::Size GetSize(uint16_t flags) const override;
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) override;
    // A part of the icon (never of its neighbours); an icon past the strip's end draws
    // nothing.
    void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                  platform::Point source, platform::Size size) override;
    uint16_t GetDelay() const override { return strip_->GetDelay(); }
    Ref<Image> GetFrame(int index) override { return strip_->GetFrame(index); }
    int GetFrameIndex() const override { return strip_->GetFrameIndex(); }
    int GetFrameCount() const override { return strip_->GetFrameCount(); }
    void NextFrame() override { strip_->NextFrame(); }
    void ReleaseBitmaps() override { strip_->ReleaseBitmaps(); }
    void ResetFrame() override { strip_->ResetFrame(); }
    void Reload() override { strip_->Reload(); }
    bool IsComplete() const override { return strip_->IsComplete(); }

    const ImageRef& Strip() const { return strip_; }
    uint16_t Index() const { return index_; }

private:
    const ImageRef strip_;
    const uint16_t index_;
};

}  // namespace zavrik
