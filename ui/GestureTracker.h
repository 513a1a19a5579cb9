#pragma once
// The main window's gesture producer: it posts every pointer event the window receives on
// GestureEvents, and while a gesture runs (from a down until the up) every move to a new
// point as a step (previous point − new point) with kGestureStep, plus, once the gesture
// is classified, the same step with its class. A gesture starts undecided at the down
// point; it becomes horizontal when, for the whole displacement (dx, dy) from there,
// ||dx| − |dy|| exceeds s ÷ 2 rounded down to an even number and |dx| > |dy|, vertical when
// it exceeds it and |dx| ≤ |dy| (s: the status icon size); it keeps its class until the up.
// Views that scroll sideways (the contact list) follow only the horizontal steps, so a
// drag that starts vertically never moves them.
//
// User-interface thread only, like the pointer events it is fed.

#include <functional>

#include "platform/Geometry.h"

namespace zavrik::ui {

class GestureTracker {
public:
    // The status icon size at the moment of classifying; by default the current skin's.
    using IconSize = std::function<int()>;
    explicit GestureTracker(IconSize iconSize = {});

    // Called by the main window for every pointer event, before the frame routes it.
    void OnPointer(int event, platform::Point point);

    // kGestureStep while undecided or outside a gesture, else the class code.
    int Class() const { return class_; }
    bool Tracking() const { return tracking_; }

    // The classification threshold for a status icon size s: twice s ÷ 4.
    static int Threshold(int iconSize);

private:
    IconSize iconSize_;
    bool tracking_ = false;
    int class_;
    platform::Point down_;
    platform::Point last_;
};

}  // namespace zavrik::ui
