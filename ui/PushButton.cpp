/*
 * Turns clicks and Enter into a command posted to the frame, and draws the button from state
 * cached at the last refresh. Refresh queries the frame with a CommandItem that is not an
 * execution and repaints only when the enabled or checked flag changed. Input and painting read
 * those cached flags, so a changed command state shows up here only after the next Refresh. The
 * picture, when there is one, takes the place of the label.
 */
#include "ui/PushButton.h"

#include <array>
#include <utility>

#include "core/Settings.h"
#include "core/Strings.h"
#include "markup/MarkupPaint.h"
#include "media/SkinManager.h"
#include "ui/Frame.h"

namespace zavrik::ui {

using platform::Point;
using platform::Rect;

PushButton::PushButton(Frame* frame) : View(frame) {}

// The frame is told while picture_ still holds its reference: members are released only after this
// body ends.
PushButton::~PushButton() {
    if (picture_ != nullptr && GetFrame() != nullptr && GetFrame()->withdrawPicture) {
        GetFrame()->withdrawPicture(picture_.get());
    }
}

void PushButton::SetCommand(uint16_t command, uint16_t labelId, ImageRef picture) {
    command_ = command;
    // Setting the same picture again withdraws nothing. A different one must be withdrawn before
    // the move below drops the button's reference to the old picture.
    if (picture_ != nullptr && picture_ != picture && GetFrame() != nullptr &&
        GetFrame()->withdrawPicture) {
        GetFrame()->withdrawPicture(picture_.get());
    }
    picture_ = std::move(picture);
    if (picture_ == nullptr) {
        label_ = GetString(labelId);
    }
    if (GetFrame() != nullptr) {
        GetFrame()->RegisterView(this);
    }
}

void PushButton::Post() {
    if (GetFrame() != nullptr) {
        GetFrame()->PostCommand(command_, false);
    }
}

bool PushButton::OnPointer(int event, Point point) {
    if (event == kPointerClick && enabled_) {
        Post();
    }
    return View::OnPointer(event, point);
}

bool PushButton::OnKey(int event, uint32_t key) {
    if (key != kKeyEnter || !enabled_) {
        return false;
    }
    // Key down only shows the press. An event that is neither down nor up, such as kKeyChar, ends
    // the look and posts, so one keystroke posts once; key up is left unhandled.
    if (event == kKeyDown) {
        OnPressChanged(true);
        return true;
    }
    if (event == kKeyUp) {
        return false;
    }
    OnPressChanged(false);
    Post();
    return true;
}

void PushButton::SetFocused(bool on) {
    if (std::exchange(focused_, on) != on) {
        Invalidate();
    }
}

void PushButton::Refresh() {
    if (GetFrame() == nullptr) {
        return;
    }
    CommandItem item(command_, false);
    GetFrame()->UpdateCommand(item);
    const bool enabled = item.IsEnabled();
    const bool checked = item.IsChecked();
    if (enabled != enabled_ || checked != checked_) {
        enabled_ = enabled;
        checked_ = checked;
        Invalidate();
    }
}

void PushButton::OnPressChanged(bool pressed) {
    pressedLook_ = pressed;
    Invalidate();
}

void PushButton::Paint(platform::DeviceContext& dc) {
    if (!dc.ClipBox().Intersects(rect_) || rect_.Height() <= 0) {
        return;
    }
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    const bool gradients = GetSettings().IsOn(Setting::gradient);
    const bool down = pressedLook_ || checked_;
    DrawButtonFace(dc, rect_, down && enabled_, skin->button.background,
                   skin->button.selectedBackground, gradients);

    if (picture_ != nullptr) {
        const uint16_t flags = enabled_ ? 0 : kImageBlended;
        const platform::Size size = picture_->GetSize(flags);
        const Point at{rect_.left + (rect_.Width() - size.cx) / 2,
                       rect_.top + (rect_.Height() - size.cy) / 2};
        Frame* frame = GetFrame();
        if (frame != nullptr && frame->drawImage) {
            frame->drawImage(dc, *picture_, at, flags);
        } else {
            picture_->Draw(dc, at, flags);
        }
    } else if (!label_.empty()) {
        platform::DeviceContextState keep(dc);
        const platform::Font* font = font_ != nullptr ? font_ : skin->button.font.Resolve();
        if (font != nullptr) {
            dc.SelectFont(font);
        }
        dc.SetTextColor(down ? skin->button.selected : skin->button.text);
        dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
        constexpr uint32_t kFlags =
            platform::kTextCenter | platform::kTextWordBreak | platform::kTextNoPrefix;
        // The measuring call gets its own copy, as it may change the rectangle. A 16-pixel text in
        // a 40-pixel button then starts (40 - 16) / 2 = 12 pixels down.
        Rect measured = rect_;
        const int height = dc.DrawText(label_, measured, kFlags | platform::kTextCalcRect);
        Rect text = rect_;
        text.top += (rect_.Height() - height) / 2;
        dc.DrawText(label_, text, kFlags);
    }

    if (focused_) {
        platform::DeviceContextState keep(dc);
        dc.SetPen({down ? skin->button.selected : skin->button.text, 1});
        // Right and bottom are exclusive, hence 3 there against 2: for a width of 20 the outline
        // runs from x 2 to 17, two pixels in on both sides. The last point lies one above the
        // start, so a line drawn without its end pixel still closes the corner.
        const Rect f{rect_.left + 2, rect_.top + 2, rect_.right - 3, rect_.bottom - 3};
        const std::array<Point, 5> outline{Point{f.left, f.top}, Point{f.right, f.top},
                                           Point{f.right, f.bottom}, Point{f.left, f.bottom},
                                           Point{f.left, f.top - 1}};
        dc.Polyline(outline);
    }
}

}  // namespace zavrik::ui
