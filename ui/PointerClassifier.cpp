/*
 * Turns presses, moves and releases into events for one sink; a move of kMoveThreshold or more on
 * either axis marks the press as moved, so its release sends no tap even if the pointer has come
 * back.
 */
#include "ui/PointerClassifier.h"

#include <cstdlib>
#include <utility>

#include "ui/View.h"

namespace zavrik::ui {

PointerClassifier::PointerClassifier(Sink sink) : sink_(std::move(sink)) {}

void PointerClassifier::Press(platform::Point point) {
    down_ = point;
    moved_ = false;
    sink_(kPointerDown, point);
}

void PointerClassifier::Move(platform::Point point) {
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

}  // namespace zavrik::ui
