/*
 * Shows one square cell of a horizontal strip as an image of its own. The strip's height gives the
 * cell's side, and drawing clips the request to the cell before handing it to the strip in strip
 * coordinates.
 */
#include "media/StripIcon.h"

namespace zavrik {

StripIcon::StripIcon(ImageRef strip, uint16_t index) : strip_(std::move(strip)), index_(index) {}

platform::Size StripIcon::GetSize(uint16_t flags) const {
    const int side = strip_->GetSize(flags).cy;
    return {side, side};
}

void StripIcon::Draw(platform::DeviceContext& dc, platform::Point point, uint16_t flags) {
    DrawPart(dc, point, flags, {0, 0}, GetSize(flags));
}

void StripIcon::DrawPart(platform::DeviceContext& dc, platform::Point point, uint16_t flags,
                         platform::Point source, platform::Size size) {
    const platform::Size strip = strip_->GetSize(flags);
    const int side = strip.cy;
    // In 64 bits, since index times side can exceed an int; the check below makes the later cast
    // fit.
    const int64_t left = int64_t{index_} * side;
    if (side <= 0 || left >= strip.cx) {
        return;
    }
    // With side 16 and index 3, source x 4 and width 20 are cut to 4..16, drawn from strip x 52,
    // 12 wide.
    const platform::Rect part = platform::Rect::At(source, size).Intersect({0, 0, side, side});
    if (part.Empty()) {
        return;
    }
    strip_->DrawPart(dc, {point.x + part.left - source.x, point.y + part.top - source.y}, flags,
                     {static_cast<int>(left) + part.left, part.top}, {part.Width(), part.Height()});
}

}  // namespace zavrik
