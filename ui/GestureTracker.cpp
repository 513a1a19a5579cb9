/*
 * Turns raw pointer events into posted gesture events: each event is passed on, each real move
 * while the pointer is down adds a step measured from new to last position, and once a direction
 * is settled it stays until the next down or up.
 */
#include "ui/GestureTracker.h"

#include <cstdlib>
#include <utility>

#include "core/Events.h"
#include "media/ContactStatusPicture.h"
#include "media/SkinManager.h"
#include "ui/View.h"

namespace zavrik::ui {

GestureTracker::GestureTracker(IconSize iconSize)
    : iconSize_(std::move(iconSize)), class_(kGestureStep) {
    if (!iconSize_) {
        iconSize_ = [] { return StatusIconSize(*CurrentSkin()); };
    }
}

int GestureTracker::Threshold(int iconSize) {
    // Divides first, so the result is always even: 18 gives 4 * 2 = 8, not 9.
    return iconSize / 4 * 2;
}

void GestureTracker::OnPointer(int event, platform::Point point) {
    GestureEvents().Post(event, point.x, point.y);
    switch (event) {
        case kPointerDown:
            tracking_ = true;
            class_ = kGestureStep;
            down_ = point;
            last_ = point;
            break;
        case kPointerUp:
            tracking_ = false;
            class_ = kGestureStep;
            break;
        case kPointerMove: {
            if (!tracking_ || point == last_) {
                break;
            }
            const platform::Point step{last_.x - point.x, last_.y - point.y};
            GestureEvents().Post(kGestureStep, step.x, step.y);
            if (class_ == kGestureStep) {
                const int dx = std::abs(point.x - down_.x);
                const int dy = std::abs(point.y - down_.y);
                // Compares the lead of one axis over the other, measured from the down point. With
                // a threshold of 8, a move of 12 by 3 is horizontal, while 20 by 15 stays
                // undecided.
                if (std::abs(dx - dy) > Threshold(iconSize_())) {
                    class_ = dx > dy ? kGestureHorizontal : kGestureVertical;
                }
            }
            if (class_ != kGestureStep) {
                GestureEvents().Post(class_, step.x, step.y);
            }
            last_ = point;
            break;
        }
        default:
            break;
    }
}

}  // namespace zavrik::ui
