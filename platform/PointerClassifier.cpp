/*
 * Passes each pointer call straight to the sink, keeping just the press point and a moved flag
 * between calls.
 */
#include "platform/PointerClassifier.h"

#include <cstdlib>
#include <utility>

namespace zavrik::platform {

namespace {
// The window client's pointer events (platform/Window.h).
constexpr int kPointerDown = 0;
constexpr int kPointerUp = 1;
constexpr int kPointerMove = 2;
constexpr int kPointerTap = 6;
}  // namespace

PointerClassifier::PointerClassifier(Sink sink) : sink_(std::move(sink)) {}

void PointerClassifier::Press(platform::Point point) {
    down_ = point;
    moved_ = false;
    sink_(kPointerDown, point);
}

void PointerClassifier::Move(platform::Point point) {
    // Each axis is tested alone: after a press at (10, 10), (18, 18) still counts as unmoved,
    // while (19, 10) sets the flag. Coming back does not clear it; the next Press does.
    if (std::abs(point.x - down_.x) >= kMoveThreshold ||
        std::abs(point.y - down_.y) >= kMoveThreshold) {
        moved_ = true;
    }
    sink_(kPointerMove, point);
}

void PointerClassifier::Release(platform::Point point) {
    sink_(kPointerUp, point);
    if (!moved_) {
        sink_(kPointerTap, point);
    }
}

void PointerClassifier::DoubleClick(platform::Point point) {
    sink_(kPointerTap, point);
}

}  // namespace zavrik::platform
