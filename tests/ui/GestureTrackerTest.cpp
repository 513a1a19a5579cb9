/*
 * Checks how GestureTracker turns pointer events into posts on GestureEvents and how it classifies
 * a gesture. The first test keeps a recorder subscribed to that channel while it feeds one whole
 * gesture, then compares the ordered list of posts. The second leaves the channel aside and asks
 * the tracker itself for its class after a single move.
 */
#include "ui/GestureTracker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Events.h"
#include "ui/View.h"

namespace zavrik::ui {
namespace {

using platform::Point;

// What GestureEvents carried while alive, one "code x,y" each.
class GestureRecorder {
public:
    // The handler is static, so the recorder travels as the context pointer. The destructor has to
    // pass the same pair, or the channel would keep calling into a dead object.
    GestureRecorder() { GestureEvents().Subscribe(&OnEvent, this); }
    ~GestureRecorder() { GestureEvents().Unsubscribe(&OnEvent, this); }
    std::vector<std::string> posts;

private:
    static void OnEvent(int code, int x, int y, void* context) {
        static_cast<GestureRecorder*>(context)->posts.push_back(
            std::to_string(code) + " " + std::to_string(x) + "," + std::to_string(y));
    }
};

TEST(GestureTrackerTest, PostsEveryEventAndTheStepsOfAGesture) {
    GestureRecorder recorder;
    GestureTracker tracker([] { return 16; });  // the threshold is 8
    tracker.OnPointer(kPointerMove, {1, 1});    // no gesture yet: the event alone
    tracker.OnPointer(kPointerDown, {100, 50});
    tracker.OnPointer(kPointerMove, {96, 51});  // undecided: |4 - 1| = 3
    tracker.OnPointer(kPointerMove, {96, 51});  // the same point: no step
    tracker.OnPointer(kPointerMove, {90, 52});  // |10 - 2| = 8 does not exceed 8
    tracker.OnPointer(kPointerMove, {89, 52});  // |11 - 2| = 9: horizontal from here
    tracker.OnPointer(kPointerMove, {89, 80});  // still horizontal, though it goes down now
    tracker.OnPointer(kPointerUp, {89, 80});
    tracker.OnPointer(kPointerTap, {89, 80});
    tracker.OnPointer(kPointerMove, {70, 80});  // after the up: the event alone
    // Code 7 carries the previous point minus the new one, so moving down gives a negative y: from
    // 100,50 to 96,51 is 4,-1. Once the gesture is horizontal, the same difference follows under
    // code 8.
    EXPECT_EQ(recorder.posts, (std::vector<std::string>{
                                  "2 1,1",
                                  "0 100,50",
                                  "2 96,51",
                                  "7 4,-1",
                                  "2 96,51",
                                  "2 90,52",
                                  "7 6,-1",
                                  "2 89,52",
                                  "7 1,0",
                                  "8 1,0",
                                  "2 89,80",
                                  "7 0,-28",
                                  "8 0,-28",
                                  "1 89,80",
                                  "6 89,80",
                                  "2 70,80",
                              }));
}

TEST(GestureTrackerTest, ClassifiesByTheWholeDisplacementAgainstTheIconSize) {
    struct Case {
        int iconSize;
        Point to;  // one move from the down point (0, 0)
        int expected;
    };
    // The expected classes fit a threshold of half the icon size rounded down to an even number:
    // 16, 18 and 19 give 8, 20 and 22 give 10, 3 gives 0. The difference of the two distances must
    // exceed it, so {5, 14} with 9 is vertical, while the diagonal {20, 20} with 0 remains a step.
    const Case cases[] = {
        {16, {9, 0}, kGestureHorizontal},  {16, {8, 0}, kGestureStep},
        {16, {-9, 0}, kGestureHorizontal}, {16, {0, -9}, kGestureVertical},
        {16, {20, 20}, kGestureStep},      {16, {5, 14}, kGestureVertical},
        {18, {9, 0}, kGestureHorizontal},  {19, {9, 0}, kGestureHorizontal},
        {20, {10, 0}, kGestureStep},       {20, {11, 0}, kGestureHorizontal},
        {22, {11, 0}, kGestureHorizontal}, {3, {1, 0}, kGestureHorizontal},
        {0, {1, 1}, kGestureStep},         {0, {0, 1}, kGestureVertical},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.iconSize) + ": " + std::to_string(c.to.x) + "," +
                     std::to_string(c.to.y));
        GestureTracker tracker([&c] { return c.iconSize; });
        tracker.OnPointer(kPointerDown, {0, 0});
        tracker.OnPointer(kPointerMove, c.to);
        EXPECT_EQ(tracker.Class(), c.expected);
        tracker.OnPointer(kPointerUp, c.to);
        // The up ends the gesture, and the class falls back to the undecided one.
        EXPECT_EQ(tracker.Class(), kGestureStep);
        EXPECT_FALSE(tracker.Tracking());
    }
}

}  // namespace
}  // namespace zavrik::ui
