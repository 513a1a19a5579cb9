/*
 * Gives views their default behaviour: a rectangle set by Layout, hit testing against it, and
 * pointer and key events turned into OnDrag, OnPressChanged and click calls that derived views can
 * override. The base itself draws nothing and scrolls nothing.
 */
#include "ui/View.h"

#include "ui/Frame.h"

namespace zavrik::ui {

View::View(Frame* frame) : frame_(frame) {}

View::~View() {
    if (frame_ != nullptr) {
        frame_->UnregisterView(this);
    }
}

void View::SetTag(uint32_t tag) {
    tag_ = tag;
}

int View::Query() {
    return 0;
}

bool View::OnPointer(int event, platform::Point point) {
    switch (event) {
        case kPointerDown:
            last_ = point;
            pressed_ = true;
            OnPressChanged(true);
            return true;
        case kPointerMove:
            if (pressed_ && point != last_) {
                // The difference is old minus new, a scroll distance: a pointer moving up from y
                // 100 to 90 gives +10. last_ then moves on, so the next call carries only the new
                // part.
                OnDrag({last_.x - point.x, last_.y - point.y});
                last_ = point;
            }
            return true;
        case kPointerUp:
            if (pressed_) {
                // The click goes through the virtual OnPointer while pressed_ is still set; the
                // base itself answers it with false.
                OnPointer(kPointerClick, point);
                pressed_ = false;
                OnPressChanged(false);
            }
            return true;
        case kPointerLeave:
            // A later kPointerUp then finds nothing pressed and sends no click.
            pressed_ = false;
            OnPressChanged(false);
            return true;
        default:
            return false;
    }
}

bool View::OnKey(int event, uint32_t key) {
    if (event == kKeyChar && (key == kKeyVolumeUp || key == kKeyVolumeDown)) {
        // A quarter of the height: 200 pixels give 50, negative for volume up.
        const int step = rect_.Height() * 25 / 100;
        OnDrag({0, key == kKeyVolumeUp ? -step : step});
        return true;
    }
    return false;
}

void View::UpdateCommand(CommandItem&) {}
void View::OnShown() {}
void View::SetFocused(bool) {}
void View::Refresh() {}
void View::OnPressChanged(bool) {}
void View::OnDrag(platform::Point) {}

void View::Invalidate() {
    if (frame_ != nullptr) {
        frame_->InvalidateView(this);
    }
}

void View::OnResize() {}
void View::Activate(bool) {}

platform::Rect View::GetRect() const {
    return rect_;
}

void View::Layout(platform::TextMeasurer&, const platform::Rect& rect) {
    rect_ = rect;
}

void View::Paint(platform::DeviceContext&) {}

View* View::HitTest(platform::Point point) {
    return rect_.Contains(point) ? this : nullptr;
}

uint32_t View::GetTag() const {
    return tag_;
}

const char* View::ViewName() const {
    return "view";
}

}  // namespace zavrik::ui
