#pragma once
// Turns the window's raw mouse or touch input into the frame's pointer events: a press
// sends down, a move sends move (and counts as moved once the pointer is 9 pixels or more
// away from the press in x or in y), a release sends up and then, when it had not moved,
// tap; a double-click sends tap. The backend feeds it; it holds no platform types.

#include <functional>

#include "platform/Geometry.h"

namespace zavrik::platform {

class PointerClassifier {
public:
    static constexpr int kMoveThreshold = 9;

    using Sink = std::function<void(int event, platform::Point point)>;
    explicit PointerClassifier(Sink sink);

    void Press(platform::Point point);
    void Move(platform::Point point);
    void Release(platform::Point point);
    void DoubleClick(platform::Point point);

    bool Moved() const { return moved_; }

private:
    Sink sink_;
    platform::Point down_;
    bool moved_ = false;
};

}  // namespace zavrik::platform
