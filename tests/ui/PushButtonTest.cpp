/*
 * Checks a push button inside a minimal view, using a window and a device context that record
 * calls instead of showing anything. The view answers the button's questions about its command,
 * and the button posts that command to the window when it is tapped or receives Enter. Tests
 * change the view's flags, call Refresh so that the button picks them up, and compare the recorded
 * calls with exact text. Those comparisons depend on the button's fixed rectangle and on clearing
 * the record first.
 */
#include "ui/PushButton.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/headless/RecordingWindow.h"
#include "ui/Frame.h"

namespace zavrik::ui {
namespace {

using platform::Point;
using platform::Rect;

constexpr uint16_t kCommand = 40229;

// The current view: it holds the button and answers for its command.
class Screen : public View {
public:
    explicit Screen(Frame* frame) : View(frame), button(frame) {}
    // The button has no state of its own to set: Refresh shows what is answered here. Items with
    // another id are left untouched.
    void UpdateCommand(CommandItem& item) override {
        if (item.GetId() == kCommand) {
            item.SetEnabled(enabled);
            item.SetChecked(checked);
        }
    }
    // The button is asked first, since the view covers the same point; without this a pointer
    // event would end at the view and never press the button.
    View* HitTest(Point point) override {
        View* hit = button.HitTest(point);
        return hit != nullptr ? hit : View::HitTest(point);
    }
    void Layout(platform::TextMeasurer& measurer, const Rect& rect) override {
        View::Layout(measurer, rect);
        // A fixed place of 100 by 60, whatever rectangle the view gets. The tap at 50,120, the
        // invalidated areas and the text positions in the tests all follow from it.
        button.Layout(measurer, {10, 100, 110, 160});
    }
    void Paint(platform::DeviceContext& dc) override { button.Paint(dc); }

    bool enabled = true;
    bool checked = false;
    PushButton button;
};

class PushButtonTest : public ::testing::Test {
protected:
    // The frame is joined to the window before the view is installed, and the button gets its
    // command before the view is shown. Clearing the calls last lets every test start from an
    // empty record.
    PushButtonTest() {
        window.SetClient(&frame);
        frame.Attach(&window);
        auto view = std::make_unique<Screen>(&frame);
        screen = view.get();
        screen->button.SetCommand(kCommand, 27);
        frame.SetCurrentView(std::move(view), false);
        window.ClearCalls();
    }
    PushButton& Button() { return screen->button; }

    // Declared before the frame, so it is destroyed after it and the frame never outlives the
    // window it is attached to.
    platform::RecordingWindow window;
    Frame frame;
    // Not owned: the frame holds the view.
    Screen* screen = nullptr;
};

TEST_F(PushButtonTest, TapsAndEnterPostTheCommandWhileEnabled) {
    struct Input {
        bool pointer;  // a pointer event at the button, or a key event with Enter
        int event;
        bool handled;  // keys only
        bool pressedAfter;
    };
    struct Case {
        const char* name;
        bool enabled;
        std::vector<Input> inputs;
        std::vector<uint16_t> posted;
    };
    // A disabled button still goes down and up under the pointer but posts nothing, whereas Enter
    // on a disabled button is not even handled and leaves its look unchanged.
    const std::vector<Case> cases = {
        {"tap",
         true,
         {{true, kPointerDown, true, true}, {true, kPointerUp, true, false}},
         {kCommand}},
        {"tap while disabled",
         false,
         {{true, kPointerDown, true, true}, {true, kPointerUp, true, false}},
         {}},
        // Enter presses the button down; its character releases it and posts the command.
        {"enter",
         true,
         {{false, kKeyDown, true, true},
          {false, kKeyUp, false, true},
          {false, kKeyChar, true, false}},
         {kCommand}},
        {"enter while disabled",
         false,
         {{false, kKeyDown, false, false}, {false, kKeyChar, false, false}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        screen->enabled = c.enabled;
        Button().Refresh();
        ASSERT_EQ(Button().IsEnabled(), c.enabled);
        for (const Input& input : c.inputs) {
            // Pointer events enter through the frame and so test the hit test as well; keys are
            // given to the button directly, because their return value is what the case checks.
            if (input.pointer) {
                frame.OnPointer(input.event, {50, 120});
            } else {
                EXPECT_EQ(Button().OnKey(input.event, kKeyEnter), input.handled);
            }
            EXPECT_EQ(Button().LooksPressed(), input.pressedAfter);
        }
        EXPECT_EQ(window.Posted(), c.posted);
        // Empties the queue, since the next case compares the whole of Posted() with its own list:
        // "tap while disabled" would otherwise find the command of "tap".
        window.DeliverPosted();
    }
    EXPECT_FALSE(Button().OnKey(kKeyDown, 'A'));
}

TEST_F(PushButtonTest, RefreshAndFocusRepaintOnlyOnChange) {
    Button().Refresh();
    // Nothing in the view's answer has changed, so the refresh must not cause a repaint.
    EXPECT_TRUE(window.Calls().empty());
    screen->checked = true;
    Button().Refresh();
    EXPECT_TRUE(Button().IsChecked());
    EXPECT_EQ(window.Calls(), std::vector<std::string>{"invalidate 10,100,110,160"});

    // SetCommand registered the button for focus navigation.
    window.ClearCalls();
    EXPECT_TRUE(frame.FocusNext());
    EXPECT_TRUE(Button().IsFocused());
    EXPECT_EQ(window.Calls(),
              (std::vector<std::string>{"focus window", "invalidate 10,100,110,160"}));
    window.ClearCalls();
    // The button already has the focus from FocusNext, so setting it again leaves no call behind.
    Button().SetFocused(true);
    EXPECT_TRUE(window.Calls().empty());
}

TEST_F(PushButtonTest, LabelIsCentredAndFocusDrawnInside) {
    EXPECT_EQ(Button().Label(), u"Авторизация подтверждена");
    Button().SetFocused(true);
    platform::RecordingDeviceContext& dc = window.Screen();
    const platform::FontMetrics metrics = dc.Metrics();
    const int width = metrics.averageCharWidth;

    dc.ClearCalls();
    Button().Paint(dc);
    std::vector<std::string> texts;
    std::vector<std::string> lines;
    for (const std::string& call : dc.Calls()) {
        // Each call is cut off before its font, colour or pen part, so that only the text with its
        // position, or the points of the line, are compared.
        if (call.rfind("text ", 0) == 0) {
            texts.push_back(call.substr(0, call.find(" in ")));
        } else if (call.rfind("polyline", 0) == 0) {
            lines.push_back(call.substr(0, call.find(" pen")));
        }
    }
    // Two lines of the label's height, centred in the 100 × 60 button.
    const int top = 100 + (60 - 2 * metrics.height) / 2;
    // The words have 11 and 12 letters, and the centring counts each at the average width. With a
    // width of 6 and a height of 12 they would start at x = 10 + (100 - 66) / 2 = 27 and x = 24,
    // at y = 118 and y = 130.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "text \"Авторизация\" at " + std::to_string(10 + (100 - 11 * width) / 2) +
                             "," + std::to_string(top),
                         "text \"подтверждена\" at " + std::to_string(10 + (100 - 12 * width) / 2) +
                             "," + std::to_string(top + metrics.height)}));
    // The face's bevel first, the focus rectangle last.
    ASSERT_FALSE(lines.empty());
    // The rectangle lies inside the button's 10,100 to 110,160: left and top are moved in by 2,
    // right and bottom by 3. The last point goes one past the starting corner.
    EXPECT_EQ(lines.back(), "polyline 12,102 107,102 107,157 12,157 12,101");

    // Nothing at all when the clip box misses the button.
    dc.ClearCalls();
    dc.Save();
    // The clip ends at y = 50 and the button begins at y = 100, so they have no common area.
    dc.SetClip({0, 0, 240, 50});
    Button().Paint(dc);
    dc.Restore();
    EXPECT_EQ(dc.Calls().size(), 3u);  // the save, the clip and the restore
}

}  // namespace
}  // namespace zavrik::ui
