/*
 * Drives a Frame against a headless recording window and checks what comes out in three ways: the
 * order of calls its views receive, the calls made on the window, and the pixels left on the
 * screen. Views that append their name and each noted event to one shared log stand in for real
 * screens, so the order across several views can be compared as plain text. A test usually shows a
 * two-row list, which also empties the log and the window's record, then acts and compares. Slides
 * advance when a test fires the window's timers, so no real time is involved. Settings and the
 * menu painter are process-wide and have to be put back or cleared around the tests that use them.
 */
#include "ui/Frame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/Settings.h"
#include "core/WorkerThread.h"
#include "media/SkinManager.h"
#include "platform/PointerClassifier.h"
#include "platform/headless/RecordingWindow.h"
#include "ui/MenuPainter.h"
#include "ui/PagedView.h"

namespace zavrik::ui {
namespace {

using platform::Color;
using platform::Point;
using platform::Rect;

using Log = std::vector<std::string>;

// Gives the same left,top,right,bottom form that the recorded drawing calls use, so expected
// strings can be built from a Rect: {0, 0, 240, 40} becomes "0,0,240,40".
std::string RectText(const Rect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
           "," + std::to_string(r.bottom);
}

// A view that writes what happens to it into a shared log and fills its rectangle with its
// colour when painted.
class LoggingView : public View {
public:
    // The log is kept by reference and written to even from the destructor, so it must outlive the
    // view and whatever owns the view.
    LoggingView(Frame* frame, std::string name, Log& log, Color color = 0)
        : View(frame), color_(color), name_(std::move(name)), log_(log) {}
    // Records the moment an owner lets go of the view, which is how the tests place destruction
    // among the other steps of a view change.
    ~LoggingView() override { Note("destroyed"); }

    // The note comes before the base call, so an event's line stands ahead of whatever the base
    // does in answer to it, as in "pointer 2" followed by "drag -8,-8".
    bool OnPointer(int event, Point point) override {
        Note("pointer " + std::to_string(event));
        return View::OnPointer(event, point);
    }
    // Keys are passed on without a note; the tests look at their effects, a focus change or a
    // drag, instead.
    bool OnKey(int event, uint32_t key) override { return View::OnKey(event, key); }
    // Without a handler the item is left untouched, which is how a command that no view knows is
    // represented. The handler receives both state queries and real executions and has to tell
    // them apart with IsExecute().
    void UpdateCommand(CommandItem& item) override {
        if (onCommand) {
            onCommand(item);
        }
    }
    void SetTag(uint32_t tag) override {
        Note("SetTag");
        View::SetTag(tag);
    }
    // This hook and the ones for focus, refresh, drag and activation only write a line and do not
    // call the base, so a drag scrolls nothing and is not passed on to a parent.
    void OnShown() override { Note("OnShown"); }
    void SetFocused(bool on) override { Note(on ? "focus" : "unfocus"); }
    void Refresh() override { Note("Refresh"); }
    void OnDrag(Point delta) override {
        Note("drag " + std::to_string(delta.x) + "," + std::to_string(delta.y));
    }
    void Activate(bool on) override { Note(on ? "Activate 1" : "Activate 0"); }
    // Rows of a ListView are placed with SetRect instead, so a layout of the list leaves one line
    // in the log and not three.
    void Layout(platform::TextMeasurer& measurer, const Rect& rect) override {
        Note("Layout " + RectText(rect));
        View::Layout(measurer, rect);
    }
    // The clip is read before filling, so a test can tell how much of the view it was asked to
    // draw. Painting itself leaves no line in the log; its result is checked through pixels.
    void Paint(platform::DeviceContext& dc) override {
        paintedClip = dc.ClipBox();
        dc.FillSolid(rect_, color_);
    }
    void SetRect(const Rect& rect) { rect_ = rect; }

    std::function<void(CommandItem&)> onCommand;
    Color color_;
    Rect paintedClip;

private:
    void Note(const std::string& what) { log_.push_back(name_ + " " + what); }

    std::string name_;
    Log& log_;
};

// A list of rows: the rows are children laid out one under another, 40 pixels each.
class ListView : public LoggingView {
public:
    // The rows share the list's log under the names row0 and row1, and have colours of their own
    // so that a pixel tells which view painted it.
    ListView(Frame* frame, Log& log) : LoggingView(frame, "list", log, 0x111111) {
        for (int i = 0; i < 2; ++i) {
            rows.push_back(std::make_unique<LoggingView>(frame, "row" + std::to_string(i), log,
                                                         i == 0 ? 0x0000FF : 0x00FF00));
        }
    }
    // With the list at the top of a 320-pixel window the rows cover 0 to 40 and 40 to 80, and
    // everything from 80 down belongs to the list alone. The tests pick their points by these
    // numbers.
    void Layout(platform::TextMeasurer& measurer, const Rect& rect) override {
        LoggingView::Layout(measurer, rect);
        for (size_t i = 0; i < rows.size(); ++i) {
            const int top = rect.top + static_cast<int>(i) * 40;
            rows[i]->SetRect({rect.left, top, rect.right, top + 40});
        }
    }
    // The list fills its whole rectangle, so it has to go first; painted last it would cover the
    // rows.
    void Paint(platform::DeviceContext& dc) override {
        LoggingView::Paint(dc);
        for (auto& row : rows) {
            row->Paint(dc);
        }
    }
    // Rows are asked before the list, because the list's own rectangle contains them and would
    // otherwise take each hit. {5, 50} finds row1, {5, 200} falls through to the list.
    View* HitTest(Point point) override {
        for (auto& row : rows) {
            if (View* hit = row->HitTest(point)) {
                return hit;
            }
        }
        return View::HitTest(point);
    }
    // Members of a derived class are destroyed before the base destructor runs, so the rows'
    // "destroyed" lines come before the list's.
    std::vector<std::unique_ptr<LoggingView>> rows;
};

// The other fields keep their defaults, so comparing a whole item with the result also compares
// its flags with those defaults.
platform::MenuItem Item(uint16_t id, const char16_t* text) {
    platform::MenuItem item;
    item.id = id;
    item.text = text;
    return item;
}

class FrameTest : public ::testing::Test {
protected:
    // The link is made in both directions: the window delivers its events to the frame, and the
    // frame sends its requests to the window.
    FrameTest() {
        window.SetClient(&frame);
        frame.Attach(&window);
    }
    // A setting changed by one test would otherwise carry over into the next, since the settings
    // outlive the fixture.
    ~FrameTest() override {
        GetSettings().Set(Setting::newMenu, 0);
        GetSettings().Set(Setting::animation, 0);
    }
    // The frame owns the list; the returned pointer is good only until the next view change. The
    // log and the window's calls are emptied at the end, so a test's expectations begin with its
    // own first action.
    ListView* ShowList() {
        auto list = std::make_unique<ListView>(&frame, log);
        ListView* raw = list.get();
        frame.SetCurrentView(std::move(list), false);
        log.clear();
        window.ClearCalls();
        return raw;
    }
    // Callers put the space after the name into the prefix, which keeps "row1 " from matching a
    // longer name. The result keeps the order within one view but says nothing about how its lines
    // interleave with those of others.
    Log Only(const std::string& prefix) const {
        Log out;
        for (const std::string& line : log) {
            // Searching backwards from position 0 can only match at the very start, so this is a
            // starts-with test.
            if (line.rfind(prefix, 0) == 0) {
                out.push_back(line.substr(prefix.size()));
            }
        }
        return out;
    }

    // The order of these members matters: they are destroyed in reverse, so the frame goes first,
    // while the window it is attached to and the log its current view writes to still exist.
    Log log;
    platform::RecordingWindow window;
    Frame frame;
};

TEST_F(FrameTest, PointerGesturesReachTheRowUnderThePointer) {
    struct Case {
        const char* name;
        std::vector<Point> path;  // press at the first point, move through the rest, release
        Log row;                  // what the pressed row sees (it leaves the tap unhandled)
        Log list;                 // what reaches the list (events the row leaves unhandled)
    };
    // Going by the logs, 3 is the enter event, 0 the press, 2 a move and 6 the tap. A drag is the
    // previous point minus the new one, so moving from {5, 20} to {13, 28} gives -8,-8. Eight
    // pixels each way still end in a tap and nine do not, so the cases sit on both sides of the
    // limit.
    const std::vector<Case> cases = {
        {"tap",
         {{5, 5}},
         {"pointer 3", "pointer 0", "pointer 1", "pointer 5", "pointer 6"},
         {"pointer 6"}},
        {"small wobble is still a tap",
         {{5, 20}, {13, 28}, {5, 20}},
         {"pointer 3", "pointer 0", "pointer 2", "drag -8,-8", "pointer 2", "drag 8,8", "pointer 1",
          "pointer 5", "pointer 6"},
         {"pointer 6"}},
        // Dragging up by 9 scrolls down by 9, and the gesture is no tap any more.
        {"drag up",
         {{5, 30}, {5, 21}},
         {"pointer 3", "pointer 0", "pointer 2", "drag 0,9", "pointer 1", "pointer 5"},
         {}},
        {"sideways drag",
         {{20, 5}, {11, 5}},
         {"pointer 3", "pointer 0", "pointer 2", "drag 9,0", "pointer 1", "pointer 5"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShowList();
        // A new classifier for each case keeps one gesture's state from leaking into the next;
        // whatever it recognises goes straight to the frame.
        platform::PointerClassifier classifier(
            [&](int event, Point p) { frame.OnPointer(event, p); });
        classifier.Press(c.path.front());
        // The first point was the press, so moves begin at index 1. A path of one point has no
        // moves and is released where it was pressed.
        for (size_t i = 1; i < c.path.size(); ++i) {
            classifier.Move(c.path[i]);
        }
        classifier.Release(c.path.back());
        EXPECT_EQ(Only("row0 "), c.row);
        EXPECT_EQ(Only("list "), c.list);
        // All paths stay above y = 40, so the second row must not hear of any of them.
        EXPECT_EQ(Only("row1 "), Log{});
    }
}

TEST_F(FrameTest, PointerTargetChangesSendLeaveThenEnter) {
    ListView* list = ShowList();
    // The press has no target yet, so the row gets an enter event before the press itself.
    frame.OnPointer(kPointerDown, {5, 5});
    frame.OnPointer(kPointerMove, {5, 50});   // onto the second row
    frame.OnPointer(kPointerMove, {5, 200});  // below the rows: the list itself
    EXPECT_EQ(log, (Log{"row0 pointer 3", "row0 pointer 0", "row0 pointer 4", "row1 pointer 3",
                        "row1 pointer 2", "row1 pointer 4", "list pointer 3", "list pointer 2"}));
    EXPECT_EQ(frame.GetPointerTarget(), list);
    // A row that goes away is no target any more.
    log.clear();
    frame.OnPointer(kPointerMove, {5, 10});
    EXPECT_EQ(frame.GetPointerTarget(), list->rows[0].get());
    // The emptied slot stays in the vector, and ListView's Paint, Layout and HitTest dereference
    // every slot, so nothing after this may lay out, hit or paint the list.
    list->rows[0].reset();
    EXPECT_EQ(frame.GetPointerTarget(), nullptr);
}

TEST_F(FrameTest, VolumeKeysScrollByAQuarterOfTheView) {
    ShowList();  // 320 pixels high
    // A quarter of 320 is 80. Volume up gives a negative drag and volume down a positive one, and
    // it is the current view that receives them, not a row.
    EXPECT_TRUE(frame.OnKey(kKeyChar, kKeyVolumeUp));
    EXPECT_TRUE(frame.OnKey(kKeyChar, kKeyVolumeDown));
    // A key the frame has no use for must be reported as unhandled.
    EXPECT_FALSE(frame.OnKey(kKeyDown, 'A'));
    EXPECT_EQ(Only("list "), (Log{"drag 0,-80", "drag 0,80"}));
}

TEST_F(FrameTest, FocusMovesThroughViewsAndNativeControls) {
    ShowList();
    // These two views belong to the test, not to the frame. As locals they are destroyed before
    // the fixture's frame and log.
    LoggingView a(&frame, "a", log);
    LoggingView b(&frame, "b", log);
    frame.RegisterView(&a);
    frame.RegisterView(&b);
    // After the id come visible, enabled and tab stop. A control needs all three to take part,
    // which leaves 1 and 5.
    window.SetNativeControls({{1, true, true, true},
                              {2, true, true, false},  // no tab stop
                              {3, false, true, true},  // hidden
                              {4, true, false, true},  // disabled
                              {5, true, true, true}});
    // The frame knows about view focus and the window about control focus, so both are asked. A
    // negative id from the window means that no control has it.
    auto focus = [&]() -> std::string {
        if (frame.GetFocusedView() == &a) {
            return "a";
        }
        if (frame.GetFocusedView() == &b) {
            return "b";
        }
        const int id = window.FocusedNativeControl();
        return id < 0 ? "none" : "control " + std::to_string(id);
    };
    struct Step {
        uint32_t key;
        std::string focus;
    };
    // The ring is a, b, control 1, control 5 and back to a. Tab and the down arrow go forward, the
    // up arrow goes back. View a is entered at steps 0, 4 and 8 and left at steps 1, 5 and 9,
    // which gives the three focus and unfocus pairs checked below.
    const std::vector<Step> steps = {
        {kKeyTab, "a"},
        {kKeyDownArrow, "b"},
        {kKeyTab, "control 1"},
        {kKeyTab, "control 5"},
        {kKeyTab, "a"},
        {kKeyUpArrow, "control 5"},
        {kKeyUpArrow, "control 1"},
        {kKeyUpArrow, "b"},
        {kKeyUpArrow, "a"},
        {kKeyUpArrow, "control 5"},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        EXPECT_TRUE(frame.OnKey(kKeyDown, steps[i].key));
        EXPECT_EQ(focus(), steps[i].focus);
    }
    // A view keeps at most one focus at a time: each one lost its focus before the next got it.
    EXPECT_EQ(Only("a "), (Log{"focus", "unfocus", "focus", "unfocus", "focus", "unfocus"}));

    // Losing the window's focus drops the view focus.
    frame.OnKey(kKeyDown, kKeyTab);
    // Without this the check after the deactivation could pass simply because no view had the
    // focus to begin with.
    ASSERT_EQ(focus(), "a");
    frame.OnActivate(false);
    EXPECT_EQ(frame.GetFocusedView(), nullptr);
}

TEST_F(FrameTest, FocusGoesRoundTheViewsWithoutNativeControls) {
    ShowList();
    LoggingView a(&frame, "a", log);
    LoggingView b(&frame, "b", log);
    frame.RegisterView(&a);
    frame.RegisterView(&b);
    // With nothing focused, going back starts from the end and picks the last view; going forward
    // from there wraps round to the first.
    EXPECT_TRUE(frame.FocusPrevious());
    EXPECT_EQ(frame.GetFocusedView(), &b);
    EXPECT_TRUE(frame.FocusNext());
    EXPECT_EQ(frame.GetFocusedView(), &a);
}

TEST_F(FrameTest, FreezeCountsButEnablesTheWindowOnEveryRelease) {
    ShowList();
    // Two freezes need two releases. The first release already enables the window, yet the frame
    // stays frozen and goes on ignoring invalidations.
    frame.Freeze(true);
    frame.Freeze(true);
    frame.Invalidate();
    frame.Invalidate({0, 0, 10, 10});
    frame.Freeze(false);
    EXPECT_TRUE(window.Enabled());
    EXPECT_TRUE(frame.IsFrozen());
    frame.Invalidate();
    // Requests made while frozen are dropped, not saved up: the final release adds no repaint of
    // its own, and only the rectangle invalidated after it appears among the calls.
    EXPECT_FALSE(window.InvalidArea().has_value());
    frame.Freeze(false);
    frame.Invalidate({0, 0, 10, 10});
    EXPECT_EQ(window.Calls(), (std::vector<std::string>{"disable", "disable", "enable", "enable",
                                                        "invalidate 0,0,10,10"}));
}

TEST_F(FrameTest, RepaintingASmallAreaBuffersOnlyThatArea) {
    ListView* list = ShowList();  // painted in full by SetCurrentView's update
    EXPECT_EQ(window.Screen().Pixel(100, 60), 0x00FF00u);

    // All three colours change but only the first row is invalidated, so an old colour found
    // elsewhere proves that the repaint stayed inside the row.
    list->rows[0]->color_ = 0x123456;
    list->rows[1]->color_ = 0x654321;
    list->color_ = 0x777777;
    list->rows[0]->Invalidate();
    ASSERT_EQ(window.InvalidArea(), (Rect{0, 0, 240, 40}));
    // Drops what the full paint in ShowList recorded, so the counts below cover this one repaint.
    window.Screen().ClearCalls();
    ASSERT_TRUE(window.PaintInvalid());

    // The views drew into a buffer clipped to the row, and only the row reached the screen.
    EXPECT_EQ(list->paintedClip, (Rect{0, 0, 240, 40}));
    // The point at y = 20 lies in the first row and has changed. Those at 60, in the second row,
    // and 200, in the list, still show the earlier colours.
    EXPECT_EQ(window.Screen().Pixel(100, 20), 0x123456u);
    EXPECT_EQ(window.Screen().Pixel(100, 60), 0x00FF00u);
    EXPECT_EQ(window.Screen().Pixel(100, 200), 0x111111u);
    // The screen itself only received the buffer.
    const auto& calls = window.Screen().Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string& c) { return c.rfind("bitblt", 0) == 0; }),
              1);
    EXPECT_EQ(
        std::count_if(calls.begin(), calls.end(),
                      [](const std::string& c) { return c.find("fill") != std::string::npos; }),
        0);
}

TEST_F(FrameTest, PlainViewChangeOrder) {
    ShowList();
    // The old view is deactivated and destroyed before the new one hears anything, and the new one
    // is told it is shown before its first layout. The animated change below uses a different
    // order.
    frame.SetCurrentView(std::make_unique<LoggingView>(&frame, "next", log, 0x00AA00), false);
    // The update at the end paints, laying the view out once more for the painting.
    EXPECT_EQ(log, (Log{"list Activate 0", "row0 destroyed", "row1 destroyed", "list destroyed",
                        "next SetTag", "next OnShown", "next Layout 0,0,240,320", "next Refresh",
                        "next Activate 1", "next Layout 0,0,240,320"}));
    EXPECT_EQ(window.Calls(),
              (std::vector<std::string>{"disable", "enable", "invalidate all", "update"}));
    // The update painted the new view at once.
    EXPECT_EQ(window.Screen().Pixel(5, 5), 0x00AA00u);
    // The plain form is taken when the frame's animation flag is off.
    frame.SetCurrentView(std::make_unique<LoggingView>(&frame, "third", log), true);
    // Animation was asked for in the call, but SetAnimation was never turned on in this test, so
    // no timer may be running.
    EXPECT_EQ(window.TimerCount(), 0u);
}

TEST_F(FrameTest, AnimatedViewChangeSlidesTheNewScreenInOnTheTimer) {
    ShowList();
    frame.SetAnimation(true);
    int pauses = 0;
    int resumes = 0;
    // The callback gets the area that is about to move, here the whole client area.
    frame.pauseAnimations = [&](const Rect& area) {
        EXPECT_EQ(area, (Rect{0, 0, 240, 320}));
        ++pauses;
    };
    frame.resumeAnimations = [&] { ++resumes; };

    // Both passes make the same kind of call; the frame itself brings the second screen in from
    // the other side.
    for (const bool fromRight : {true, false}) {
        SCOPED_TRACE(fromRight ? "from the right" : "from the left");
        const std::string name = fromRight ? "first" : "second";
        log.clear();
        window.ClearCalls();
        const Color color = fromRight ? 0x00AA00 : 0xAA0000;
        // Read before the change, at a height below the rows, so it is the plain colour of
        // whatever is leaving: the list in the first pass, the "first" view in the second.
        const Color oldColor = window.Screen().Pixel(120, 300);
        frame.SetCurrentView(std::make_unique<LoggingView>(&frame, name, log, color), true);
        // The incoming view is laid out and refreshed but kept inactive, and OnShown is held back
        // until the slide has ended.
        EXPECT_EQ(Only(name + " "), (Log{"SetTag", "Layout 0,0,240,320", "Activate 0", "Refresh"}));
        ASSERT_TRUE(frame.InTransition());
        EXPECT_TRUE(window.Enabled());

        // First step: 100 becomes 83, so the new screen stands 199 pixels off its place.
        log.clear();
        window.ClearCalls();
        window.FireTimers();
        // 83 hundredths of 240 is 199, rounded down, so the picture moves by 240 - 199 = 41 pixels
        // in this step.
        EXPECT_EQ(window.Calls().front(),
                  fromRight ? "scroll 0,0,240,320 by -41,0" : "scroll 0,0,240,320 by 41,0");
        // The edge is the side where the new screen enters, and far is the side it reaches last.
        const int edge = fromRight ? 239 : 0;
        const int far = fromRight ? 0 : 239;
        EXPECT_EQ(window.Screen().Pixel(edge, 300), color);
        EXPECT_EQ(window.Screen().Pixel(far, 300), oldColor);
        // The seam after one step: coming from the right, the new screen holds columns 199 to 239;
        // from the left, it holds columns 0 to 40. The columns on either side of the seam are
        // checked to catch a shift by one.
        EXPECT_EQ(window.Screen().Pixel(fromRight ? 198 : 41, 300), oldColor);
        EXPECT_EQ(window.Screen().Pixel(fromRight ? 199 : 40, 300), color);

        // One step has been taken already, hence the 1. The limit of 100 keeps a slide that never
        // ends from hanging the test.
        int steps = 1;
        while (frame.InTransition() && steps < 100) {
            window.FireTimers();
            ++steps;
        }
        // The count agrees with keeping five sixths each time, rounded down: 100, 83, 69, 57, 47,
        // 39, 32, 26, 21, 17, 14, 11, 9, 7, 5, 4, 3, 2, 1, 0.
        EXPECT_EQ(steps, 19);  // 100, 83, 69, ... 2, 1, 0
        EXPECT_EQ(window.TimerCount(), 0u);
        EXPECT_EQ(Only(name + " "), (Log{"Activate 1", "OnShown", "Layout 0,0,240,320"}));
        EXPECT_EQ(window.Screen().Pixel(far, 300), color);
        EXPECT_EQ(window.Screen().Pixel(120, 10), color);
    }
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(resumes, 2);
    EXPECT_FALSE(frame.IsFrozen());
}

TEST_F(FrameTest, ANewViewDuringASlideFinishesItFirst) {
    ShowList();
    frame.SetAnimation(true);
    frame.SetCurrentView(std::make_unique<LoggingView>(&frame, "sliding", log), true);
    // One step makes sure the slide is under way and not merely scheduled when the next view
    // arrives.
    window.FireTimers();
    log.clear();
    // The half-arrived view first gets the calls of a normal arrival and only then those of a
    // departure, so a view never sees a deactivation without the matching activation.
    frame.SetCurrentView(std::make_unique<LoggingView>(&frame, "last", log), false);
    EXPECT_EQ(Only("sliding "),
              (Log{"Activate 1", "OnShown", "Layout 0,0,240,320", "Activate 0", "destroyed"}));
    EXPECT_FALSE(frame.InTransition());
    EXPECT_FALSE(frame.IsFrozen());
    EXPECT_EQ(window.TimerCount(), 0u);
}

// The window leaves the soft-key bar to the frame: one face per key side by side over a
// solid ground, the labels centred in their halves, a greyed one in the disabled colour.
TEST_F(FrameTest, SoftKeyBarIsPaintedKeyByKey) {
    const int height = frame.SoftKeyBarHeight(window.Measurer());
    EXPECT_GT(height, window.Measurer().Metrics().height);
    const Rect bar{0, 320 - height, 240, 320};
    std::vector<platform::SoftKey> keys(2);
    keys[0].text = u"Меню";
    keys[1].text = u"Назад";
    keys[1].enabled = false;
    platform::RecordingDeviceContext dc({240, 320}, window.Fonts());
    frame.PaintSoftKeyBar(dc, bar, keys, 1);

    const std::vector<std::string>& calls = dc.Calls();
    // The first fill has to be the ground, as one drawn after the faces would cover them.
    const auto ground = std::find_if(calls.begin(), calls.end(),
                                     [](const std::string& c) { return c.rfind("fill ", 0) == 0; });
    ASSERT_NE(ground, calls.end());
    EXPECT_EQ(ground->rfind("fill " + RectText(bar), 0), 0u) << *ground;
    // An undrawn label gives an empty string. The position checks below fail on that, while the
    // check that the left label is not grey would pass, so the position checks are what prove a
    // label was drawn.
    auto textCall = [&](const std::string& label) {
        const auto found = std::find_if(calls.begin(), calls.end(), [&](const std::string& c) {
            return c.rfind("text \"" + label + "\"", 0) == 0;
        });
        return found == calls.end() ? std::string() : *found;
    };
    const std::string left = textCall("Меню");
    const std::string right = textCall("Назад");
    // The 240-pixel bar is split into halves at 120, and each label must be given its own half as
    // its rectangle.
    EXPECT_NE(left.find(" in " + RectText({0, bar.top, 120, 320})), std::string::npos) << left;
    EXPECT_NE(right.find(" in " + RectText({120, bar.top, 240, 320})), std::string::npos) << right;
    // Room for a hash, six hex digits and the terminating zero. The colour is taken from the
    // current skin, so the test holds whatever grey that skin uses.
    char disabled[8];
    const platform::Color grey = CurrentSkin()->menu.disabled;
    std::snprintf(disabled, sizeof disabled, "#%02x%02x%02x", platform::RedOf(grey),
                  platform::GreenOf(grey), platform::BlueOf(grey));
    EXPECT_NE(right.find(std::string("colour ") + disabled), std::string::npos) << right;
    EXPECT_EQ(left.find(std::string("colour ") + disabled), std::string::npos) << left;
}

TEST_F(FrameTest, SoftKeysFollowTheCurrentView) {
    ListView* list = ShowList();
    platform::SoftKey menu;
    menu.text = u"Меню";
    menu.popup = true;
    window.SetSoftKeys(
        {{40229, u"Написать", true, false, {}}, menu, {32780, u"Закрыть", true, false, {}}});
    // Answers for 40229 alone and leaves other ids untouched. Refreshing the keys may only ask for
    // states, never carry a command out.
    list->onCommand = [](CommandItem& item) {
        if (item.GetId() == 40229) {
            item.SetText(u"Свернуть");
            item.SetEnabled(true);
        }
        EXPECT_FALSE(item.IsExecute());
    };
    window.ClearCalls();
    frame.UpdateSoftKeys();
    EXPECT_EQ(Only("list "), (Log{"Refresh"}));
    EXPECT_EQ(window.GetSoftKey(0).text, u"Свернуть");
    EXPECT_TRUE(window.GetSoftKey(0).enabled);
    // A popup key carries no command of its own, so it has to come through unchanged.
    EXPECT_EQ(window.GetSoftKey(1), menu);
    // Nobody knows 32780: its text stays, greyed.
    EXPECT_EQ(window.GetSoftKey(2).text, u"Закрыть");
    EXPECT_FALSE(window.GetSoftKey(2).enabled);
    // Nothing changes the second time, so nothing is set again.
    window.ClearCalls();
    frame.UpdateSoftKeys();
    // An update that finds nothing to change must not touch the window.
    EXPECT_EQ(window.Calls(), std::vector<std::string>{});
}

// A frame with one menu resource: a context menu with a popup.
class MenuFrame : public Frame {
public:
    // Any other id is refused, which lets a test ask for a menu that does not exist.
    bool LoadMenu(uint16_t id, platform::Menu& menu) override {
        if (id != 199) {
            return false;
        }
        platform::MenuItem popup;
        popup.popup = true;
        popup.text = u"popup";
        popup.submenu = Items();
        // The items sit inside one top-level popup. As a menu bar that popup becomes a single soft
        // key; as a context menu its contents are what is shown.
        menu.items = {popup};
        return true;
    }
    // The tests rely on these positions: 0 and 1 are commands, 2 the separator, 3 the nested
    // filter menu and 4 the command that no handler knows.
    static std::vector<platform::MenuItem> Items() {
        platform::MenuItem sub;
        sub.popup = true;
        sub.text = u"Фильтр группы";
        sub.submenu = {Item(11, u"Все группы")};
        platform::MenuItem separator;
        separator.separator = true;
        return {Item(1, u"one"), Item(2, u"two"), separator, sub, Item(3, u"three")};
    }
};

TEST(FrameMenuTest, PopupItemsTakeTheirStatesFromTheView) {
    Log log;  // outlives the frame, whose current view writes to it when destroyed
    platform::RecordingWindow window;
    MenuFrame frame;
    window.SetClient(&frame);
    frame.Attach(&window);
    auto view = std::make_unique<LoggingView>(&frame, "v", log);
    std::vector<std::string> executed;
    // Used for state queries and for execution alike; an id is noted in executed only when the
    // command is really carried out.
    view->onCommand = [&](CommandItem& item) {
        switch (item.GetId()) {
            case 1:
                item.SetEnabled(true);
                item.SetChecked(true);
                // This bit ends up as the last field of the painter's record for the item, which
                // is checked after the loop.
                item.SetStateBit(true);
                break;
            case 2:
                item.SetEnabled(true);
                item.SetText(u"другой");
                break;
            case 11:  // the group filter adds the groups after its marker
                item.SetEnabled(true);
                // Only an untouched submenu, holding nothing but its marker, is extended, so
                // asking again does not add the group twice. The marker is at position 0, so the
                // new item goes in at 1.
                if (!item.IsExecute() && item.Count() == 1) {
                    item.Insert(item.FindPosition(11) + 1, 12, u"Друзья");
                }
                break;
            case 12:
                item.SetEnabled(true);
                break;
            default:
                break;  // 3 is not known: disabled
        }
        if (item.IsExecute()) {
            executed.push_back(std::to_string(item.GetId()));
        }
    };
    frame.SetCurrentView(std::move(view), false);
    // Records left by an earlier menu could otherwise satisfy the Find checks below.
    GetMenuPainter().Clear();

    for (const bool newMenu : {false, true}) {
        SCOPED_TRACE(newMenu ? "newMenu" : "native menu");
        GetSettings().Set(Setting::newMenu, newMenu ? 1 : 0);
        // The update edits the menu in place, so each pass starts from fresh items.
        platform::Menu menu;
        menu.items = MenuFrame::Items();
        frame.UpdatePopupMenu(menu);
        EXPECT_TRUE(menu.items[0].enabled && menu.items[0].checked);
        EXPECT_EQ(menu.items[1].text, u"другой");
        EXPECT_TRUE(menu.items[1].enabled && !menu.items[1].checked);
        EXPECT_FALSE(menu.items[4].enabled);
        ASSERT_EQ(menu.items[3].submenu.size(), 2u);
        EXPECT_EQ(menu.items[3].submenu[1], Item(12, u"Друзья"));
        EXPECT_EQ(menu.ownerDrawn, newMenu);
    }
    // This test does not use the FrameTest fixture, whose destructor resets the setting, so it
    // does so itself. The context menus below then run with the native kind.
    GetSettings().Set(Setting::newMenu, 0);
    EXPECT_EQ(GetMenuPainter().Find(1), (MenuRecord{1, u"one", nullptr, true}));
    EXPECT_EQ(GetMenuPainter().Find(2), (MenuRecord{2, u"другой", nullptr, false}));
    EXPECT_EQ(GetMenuPainter().Find(12), (MenuRecord{12, u"Друзья", nullptr, false}));

    // A context menu carries the chosen command out; nothing chosen, nothing done.
    EXPECT_TRUE(executed.empty());
    // The choice stands for what the user picks in the popup. A command id is returned and
    // executed; 0 means the menu was closed without a choice, and nothing is executed.
    window.SetPopupChoice(2);
    EXPECT_EQ(frame.ShowContextMenu({30, 40}, 199), 2);
    EXPECT_EQ(window.LastPopup().items.size(), 5u);
    EXPECT_EQ(window.LastPopup().items[1].text, u"другой");
    window.SetPopupChoice(0);
    EXPECT_EQ(frame.ShowContextMenu({30, 40}, 199), 0);
    EXPECT_EQ(frame.ShowContextMenu({30, 40}, 100), 0);  // no such resource
    EXPECT_EQ(executed, (std::vector<std::string>{"2"}));
}

TEST(FrameMenuTest, MenuBarBecomesTheSoftKeys) {
    platform::RecordingWindow window;
    MenuFrame frame;
    // Only the frame's requests to the window matter here, so the window is given no client.
    frame.Attach(&window);
    frame.SetMenuBar(199);
    ASSERT_EQ(window.SoftKeyCount(), 1);
    EXPECT_TRUE(window.GetSoftKey(0).popup);
    EXPECT_EQ(window.GetSoftKey(0).text, u"popup");
    // The items arrive exactly as loaded; setting the bar does not ask the view for their states.
    EXPECT_EQ(window.GetSoftKey(0).menu.items, MenuFrame::Items());
}

TEST_F(FrameTest, PagedViewSwitchesPagesInOrder) {
    auto paged = std::make_unique<PagedView>(&frame);
    paged->AddPage(std::make_unique<LoggingView>(&frame, "p0", log, 0x000011));
    paged->AddPage(std::make_unique<LoggingView>(&frame, "p1", log, 0x000022));
    PagedView* raw = paged.get();
    frame.SetCurrentView(std::move(paged), false);
    window.PaintInvalid();
    log.clear();

    EXPECT_TRUE(raw->ShowPage(1));
    // Asking for the page already shown, or for index 2 when there are only 0 and 1, is refused.
    // The log below holds only the first switch, so a refusal also sends nothing to the pages.
    EXPECT_FALSE(raw->ShowPage(1));
    EXPECT_FALSE(raw->ShowPage(2));
    // The new page is made ready before the old one is deactivated, and becomes active last.
    EXPECT_EQ(log, (Log{"p1 SetTag", "p1 Layout 0,0,240,320", "p1 Activate 0", "p1 Refresh",
                        "p0 Activate 0", "p1 OnShown", "p1 Activate 1"}));
    window.PaintInvalid();
    EXPECT_EQ(window.Screen().Pixel(10, 10), 0x000022u);

    // With "animation" on the page slides in, and is shown once it has arrived.
    GetSettings().Set(Setting::animation, 1);
    log.clear();
    EXPECT_TRUE(raw->ShowPage(0));
    EXPECT_TRUE(frame.InTransition());
    EXPECT_EQ(Only("p0 "), (Log{"SetTag", "Layout 0,0,240,320", "Activate 0", "Refresh"}));
    while (frame.InTransition()) {
        window.FireTimers();
    }
    EXPECT_EQ(Only("p0 "), (Log{"SetTag", "Layout 0,0,240,320", "Activate 0", "Refresh", "OnShown",
                                "Activate 1"}));
    window.PaintInvalid();
    EXPECT_EQ(window.Screen().Pixel(230, 300), 0x000011u);
}

TEST_F(FrameTest, APageGoneDuringItsSlideIsNeitherPaintedNorShown) {
    ShowList();
    GetSettings().Set(Setting::animation, 1);
    auto paged = std::make_unique<PagedView>(&frame);
    paged->AddPage(std::make_unique<LoggingView>(&frame, "p0", log));
    paged->AddPage(std::make_unique<LoggingView>(&frame, "p1", log));
    // The overlay stays owned by the test, which is what lets it be destroyed in the middle of the
    // slide.
    frame.SetOverlay(paged.get(), true);
    ASSERT_TRUE(paged->ShowPage(1));
    // Takes both pages with it. Their "destroyed" lines are cleared next, so a line found later
    // would mean the rest of the slide had called into a page that no longer exists.
    paged.reset();
    log.clear();
    // The slide must still run to its end without its page, or this loop would not finish.
    while (frame.InTransition()) {
        window.FireTimers();
    }
    EXPECT_EQ(log, Log{});
    EXPECT_EQ(frame.GetOverlay(), nullptr);
}

// Views' owners on other threads ask for repainting while the user-interface thread
// freezes, paints and changes views; the sanitizer builds check that this stays clean.
TEST_F(FrameTest, InvalidateFromAnotherThread) {
    ShowList();
    FunctionWorker worker;
    std::atomic<bool> stop{false};
    // The worker calls nothing but Invalidate. The log is a plain vector without a lock, so only
    // the test's own thread may reach the methods that write to it.
    ASSERT_TRUE(worker.Start([&] {
        for (int i = 0; i < 20000 && !stop.load(); ++i) {
            frame.Invalidate({0, 0, 10, 10});
            frame.Invalidate();
        }
    }));
    for (int i = 0; i < 200; ++i) {
        frame.Freeze(true);
        frame.Freeze(false);
        window.PaintInvalid();
        // Changes the view at steps 0, 50, 100 and 150, so views are destroyed and created while
        // the other thread keeps asking for repaints.
        if (i % 50 == 0) {
            frame.SetCurrentView(std::make_unique<LoggingView>(&frame, "v", log), false);
        }
    }
    // Set before joining, so the wait does not last for the rest of the 20000 rounds. The join has
    // to come before the end of the test, because the worker uses the frame and the flag by
    // reference.
    stop.store(true);
    worker.Join();
    EXPECT_FALSE(frame.IsFrozen());
}

}  // namespace
}  // namespace zavrik::ui
