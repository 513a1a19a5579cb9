#pragma once
// A one-frame picture for tests of layout and drawing: it has a fixed size, draws itself as a
// solid fill of its colour (so the recording device context shows where, and the pixels
// show it too), and remembers how it was last drawn.

#include <vector>

#include "markup/Image.h"

namespace zavrik::test {

class TestImage final : public Image {
public:
    struct Drawing {
        platform::Point point;
        uint16_t flags = 0;
    };

    explicit TestImage(platform::Size size, platform::Color color = 0x00FF00)
        : size_(size), color_(color) {}

    platform::Size GetSize(uint16_t flags) const override {
        return (flags & kImageDoubleSize) ? platform::Size{size_.cx * 2, size_.cy * 2} : size_;
    }
    void Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) override {
        drawings.push_back({point, flags});
        dc.FillSolid(platform::Rect::At(point, GetSize(flags)), color_);
    }
    void DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                  platform::Point, platform::Size size) override {
        drawings.push_back({point, flags});
        dc.FillSolid(platform::Rect::At(point, size), color_);
    }
    uint16_t GetDelay() const override { return 0; }
    Ref<Image> GetFrame(int index) override { return index == 0 ? Ref<Image>(this) : nullptr; }
    int GetFrameIndex() const override { return 0; }
    int GetFrameCount() const override { return 1; }
    void NextFrame() override {}
    void ReleaseBitmaps() override {}
    void ResetFrame() override {}
    void Reload() override {}
    bool IsComplete() const override { return true; }

    std::vector<Drawing> drawings;

private:
    platform::Size size_;
    platform::Color color_;
};

}  // namespace zavrik::test
