/*
 * Shrinks a slide's offset to zero and gives each step's move as the difference of two truncated
 * offsets, so the moves add up exactly to the starting offset.
 */
#include "ui/ScreenTransition.h"

namespace zavrik::ui {

ScreenTransition::ScreenTransition(const platform::Rect& area, bool fromRight)
    : area_(area), fromRight_(fromRight) {}

int ScreenTransition::Offset() const {
    return value_ * area_.Width() / kStart;
}

int ScreenTransition::Step() {
    if (value_ == 0) {
        return 0;
    }
    const int before = Offset();
    // With width 240, 100 becomes 83, the offset 240 becomes 199 and the move is 41; 1 becomes 0
    // and ends the slide.
    value_ = value_ * 5 / 6;
    const int moved = before - Offset();
    return fromRight_ ? -moved : moved;
}

platform::Rect ScreenTransition::Visible() const {
    platform::Rect visible = area_;
    if (fromRight_) {
        visible.left += Offset();
    } else {
        visible.right -= Offset();
    }
    return visible;
}

}  // namespace zavrik::ui
