// Drawing a laid-out document.
#include <algorithm>
#include <limits>

#include "markup/MarkupDocument.h"

namespace zavrik {
namespace {

// Positions are summed in 64 bits. A value outside the int range becomes the nearest limit, so a
// line far below the box cannot wrap round to a visible place.
int ClampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

}  // namespace

// Replays the line stream that Layout wrote: Font, Color and Back items change the device context,
// Text and Image items are placed from the running x and y. Widths and heights come from the
// stream, so text is not measured again here.
void MarkupDocument::Draw(platform::DeviceContext& dc, const platform::Rect& rect,
                          std::optional<platform::Rect> clip, uint32_t flags) {
    platform::Rect box{rect.left + horizontalMargin_, rect.top + verticalMargin_,
                       rect.right - horizontalMargin_, rect.bottom - verticalMargin_};
    // Placement needs the content size, which exists only after layout, so the lines are made here
    // for the full box width. The Layout call further down then finds them and keeps them,
    // although the box may have changed width by then.
    if (flags & (kDrawCenter | kDrawRight | kDrawMiddle | kDrawBottom)) {
        Layout(dc, box.Width());
        const platform::Size content = ContentSize();
        const int freeWidth = box.Width() - content.cx;
        const int freeHeight = box.Height() - content.cy;
        if (flags & kDrawCenter) {
            box.left += freeWidth / 2;
        } else if (flags & kDrawRight) {
            // The box shrinks to the content, so that centred and right-aligned lines
            // align within it.
            box.right -= freeWidth;
        }
        if (flags & kDrawMiddle) {
            // Half the spare height goes above the content: 100 high with 40 of lines starts 30
            // lower. Content taller than the box makes this negative and starts above it.
            box.top += freeHeight / 2;
        } else if (flags & kDrawBottom) {
            box.bottom -= freeHeight;
        }
    }

    platform::Rect area = box;
    // Constructed before the first clip, font or colour change of the drawing and alive until the
    // method returns, so it spans them all.
    platform::DeviceContextState keep(dc);
    if (clip) {
        dc.SetClip(*clip);
        // The clip replaces the box as the visibility test; the two are not intersected.
        area = *clip;
    }
    Layout(dc, box.Width());
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    dc.SetTextColor(defaultStyle_.textColor);

    // Every line is walked, visible or not, so that the style items carry their state.
    int64_t y = box.top;
    MarkupLineReader lines(lines_);
    MarkupLine line;
    while (lines.Next(line)) {
        const int top = ClampToInt(y);
        const int bottom = ClampToInt(y + line.height);
        const platform::Rect lineRect{box.left, top, box.right, bottom};
        const bool visible = lineRect.Intersects(area);
        // In a box 200 wide, a line of 150 leaves 50: centred it starts at 25, right-aligned at
        // 50. A line wider than the box gives a negative value and starts at the left edge.
        const int64_t free = static_cast<int64_t>(box.Width()) - line.width;
        int64_t x = 0;
        if (line.align == kAlignCenter && free / 2 > 0) {
            x = free / 2;
        } else if (line.align == kAlignRight && free > 0) {
            x = free;
        }
        MarkupItemReader items(line.items);
        MarkupItem item;
        while (items.Next(item)) {
            switch (item.kind) {
                case MarkupItemKind::Font:
                    // A handle the cache does not know leaves the previous font selected.
                    if (const platform::Font* font = dc.Fonts().FromHandle(item.value)) {
                        dc.SelectFont(font);
                    }
                    break;
                case MarkupItemKind::Color:
                    dc.SetTextColor(item.value);
                    break;
                case MarkupItemKind::Back:
                    if (item.value == kMarkupNoColor) {
                        dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
                    } else {
                        dc.SetBackgroundMode(platform::BackgroundMode::Opaque);
                        dc.SetBackgroundColor(item.value);
                    }
                    break;
                case MarkupItemKind::Text:
                    if (visible && item.value + item.count <= text_.size()) {
                        platform::Rect cell{ClampToInt(box.left + x), top, box.right, bottom};
                        dc.DrawText(WStringView(text_).substr(item.value, item.count), cell,
                                    platform::kTextBottom | platform::kTextSingleLine |
                                        platform::kTextNoClip | platform::kTextNoPrefix);
                    }
                    x += item.width;
                    break;
                case MarkupItemKind::Image:
                    if (item.value < images_.size()) {
                        const MarkupImage& entry = images_[item.value];
                        if (visible) {
                            const platform::Rect cell{ClampToInt(box.left + x), top, box.right,
                                                      bottom};
                            // An image item carries only its index, so the advance is the size
                            // DrawImage returns. An override must agree with MeasureImage, or what
                            // follows the picture shifts from where layout counted it.
                            x += DrawImage(dc, entry.image, entry.serial, cell).cx;
                        } else {
                            ImageHidden(entry.image, entry.serial);
                        }
                    }
                    break;
                case MarkupItemKind::Link:
                    break;
            }
        }
        y += line.height;
    }
}

}  // namespace zavrik
