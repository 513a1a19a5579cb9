#pragma once
// A one-frame picture for tests of layout and drawing: it has a fixed size, draws itself as a
// solid fill of its colour (so the recording device context shows where, and the pixels
// show it too), and remembers how it was last drawn.

#include <vector>

#include "markup/StillImage.h"

namespace zavrik::test {

class TestImage final : public StillImage {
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

    std::vector<Drawing> drawings;

private:
    platform::Size size_;
    platform::Color color_;
};

}  // namespace zavrik::test
