#pragma once
// The slide of a new screen over the old one, as a value the user-interface thread steps on
// a timer: it starts at 100 and becomes five sixths of itself (truncated) at every step
// until 0; the new screen stands `Offset` pixels away from its place, coming in from the
// right or from the left. The frame scrolls the window by the change of the offset at each
// step and copies the uncovered strip from the new screen's buffer.

#include "platform/Geometry.h"

namespace zavrik::ui {

class ScreenTransition {
public:
    static constexpr int kStart = 100;
    static constexpr unsigned kStepMs = 10;

    ScreenTransition(const platform::Rect& area, bool fromRight);

    // One step; the pixels the old content moves by (negative: to the left), 0 once done.
    int Step();
    bool Done() const { return value_ == 0; }
    int Value() const { return value_; }
    // value × width ÷ 100, truncated toward zero.
    int Offset() const;
    const platform::Rect& Area() const { return area_; }
    bool FromRight() const { return fromRight_; }
    // Where the new screen's visible part stands now.
    platform::Rect Visible() const;
    // How far the new screen is displaced from its place (negative: to the left).
    int Shift() const { return fromRight_ ? Offset() : -Offset(); }

private:
    platform::Rect area_;
    bool fromRight_;
    int value_ = kStart;
};

}  // namespace zavrik::ui
