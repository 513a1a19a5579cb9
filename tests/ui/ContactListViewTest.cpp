#include "ui/ContactListView.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Format.h"
#include "core/Settings.h"
#include "core/WorkerThread.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/support/TestImage.h"
#include "ui/Frame.h"
#include "ui/GestureTracker.h"

namespace zavrik::ui {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

constexpr platform::Color kText = 0x000001;
constexpr platform::Color kChat = 0x000002;
constexpr platform::Color kOffline = 0x000003;
constexpr platform::Color kSelected = 0x000004;
constexpr platform::Color kSelectedFill = 0x0000AA;

// The main window's part: the contact menu resource, and the pointer events both fed to
// the gesture producer and routed to the views.
class TestFrame : public Frame {
public:
    bool LoadMenu(uint16_t id, platform::Menu& menu) override {
        if (id != kContactMenu) {
            return false;
        }
        ContactMenuResource(menu);
        return true;
    }
    void OnPointer(int event, Point point) override {
        gestures.OnPointer(event, point);
        Frame::OnPointer(event, point);
    }
    GestureTracker gestures{[] { return 16; }};
};

// A skin with fixed metrics: the contacts font's cell is `fontHeight` pixels, the status
// strip has `iconSize`-pixel icons, the extended-status strip 12-pixel ones.
std::shared_ptr<Skin> MakeSkin(platform::FontCache& fonts, int fontHeight, int iconSize,
                               uint8_t heightPercent = 100) {
    auto skin = std::make_shared<Skin>(DefaultSkin(false));
    platform::FontSpec spec;
    spec.height = fontHeight;
    skin->contacts.font.present = true;
    skin->contacts.font.handle = fonts.GetFont(spec);
    skin->contacts.height = heightPercent;
    skin->contacts.text = kText;
    skin->contacts.chat = kChat;
    skin->contacts.offline = kOffline;
    skin->contacts.selected = kSelected;
    skin->contacts.selectedBackground = SkinFill::Solid(kSelectedFill);
    skin->icons.icqStatus.image =
        MakeRef<test::TestImage>(Size{iconSize * 20, iconSize}, 0x00FF00u);
    skin->icons.xstatus.image = MakeRef<test::TestImage>(Size{12 * 30, 12}, 0xFF0000u);
    return skin;
}

class ContactListViewTest : public ::testing::Test {
protected:
    ContactListViewTest() { GetSettings().Set(Setting::scroll2x, 0); }
    ~ContactListViewTest() override {
        frame_.reset();
        GetSettings().Set(Setting::columns, columns_);
        GetSettings().Set(Setting::scroll2x, scroll2x_);
    }

    // `count` online contacts "c00", "c01", ... (so row i is "c<i>") in a window of that
    // size; a 40-pixel font makes the rows 40 pixels high.
    void Show(int count, Size size = {240, 320}, int columns = 2, int fontHeight = 40,
              int iconSize = 16, uint8_t heightPercent = 100) {
        GetSettings().Set(Setting::columns, columns);
        account_.SetProfileName(u"ICQ://100");
        account_.setActive(true, false);
        for (int i = 0; i < count; ++i) {
            Contact templ(Utf8ToWide(Format("%d", 1000 + i)));
            templ.SetDisplayName(Utf8ToWide(Format("c%02d", i)));
            templ.SetStatus(kStatusOnline);
            contacts_.push_back(store_.Add(templ, &account_, false));
        }
        model_.Rebuild();
        window_ = std::make_unique<platform::RecordingWindow>(size);
        frame_ = std::make_unique<TestFrame>();
        window_->SetClient(frame_.get());
        frame_->Attach(window_.get());
        skin_ = MakeSkin(window_->Fonts(), fontHeight, iconSize, heightPercent);
        auto view =
            std::make_unique<ContactListView>(frame_.get(), model_, [this] { return skin_; });
        view_ = view.get();
        frame_->SetCurrentView(std::move(view), false);
        window_->PaintInvalid();
        window_->ClearCalls();
        window_->Screen().ClearCalls();
    }

    // Back to no window and no contacts, for the next case of a table.
    void Reset() {
        frame_.reset();
        for (const Ref<Contact>& contact : store_.Contacts()) {
            store_.Remove(contact);
        }
        contacts_.clear();
        model_.Rebuild();
    }
    // The text call that drew this name.
    std::string TextCall(const std::string& name) const {
        for (const std::string& call : painted_->Calls()) {
            if (call.rfind("text \"" + name + "\"", 0) == 0) {
                return call;
            }
        }
        return "";
    }

    int Selected() const { return model_.IndexOf(model_.Selected().get()); }
    void Select(int index) {
        ASSERT_TRUE(model_.Select(model_.RowAt(static_cast<size_t>(index))));
        window_->PaintInvalid();
    }
    void Key(uint32_t key) { frame_->OnKey(kKeyDown, key); }
    // Down, up and tap at the point, as the window makes a tap.
    void Tap(Point p) {
        frame_->OnPointer(kPointerDown, p);
        frame_->OnPointer(kPointerUp, p);
        frame_->OnPointer(kPointerTap, p);
    }
    // A drag by `steps` moves of (dx, dy) each, then the up; the snap is not run yet.
    void Drag(Point from, int steps, int dx, int dy) {
        frame_->OnPointer(kPointerDown, from);
        Point at = from;
        for (int i = 0; i < steps; ++i) {
            at = {at.x + dx, at.y + dy};
            frame_->OnPointer(kPointerMove, at);
        }
        frame_->OnPointer(kPointerUp, at);
    }
    // Runs the timers until the kinetic scroll is over.
    void FinishScrolling() {
        for (int i = 0; i < 1000 && view_->Scrolling(); ++i) {
            window_->FireTimers();
        }
        ASSERT_FALSE(view_->Scrolling());
    }
    // Paints the view as the frame does (inside `clip`, by default the whole window) into
    // a recording device context, whose calls TextCall and DrawnNames then read.
    void PaintView(std::optional<Rect> clip = std::nullopt) {
        const Rect client = window_->ClientRect();
        painted_ = std::make_unique<platform::RecordingDeviceContext>(
            Size{client.Width(), client.Height()}, window_->Fonts());
        painted_->SetClip(clip ? *clip : client);
        painted_->ClearCalls();
        view_->Paint(*painted_);
    }
    // The names drawn by the last PaintView, in drawing order.
    std::vector<std::string> DrawnNames() const {
        std::vector<std::string> names;
        for (const std::string& call : painted_->Calls()) {
            if (call.rfind("text \"", 0) == 0) {
                names.push_back(call.substr(6, call.find('"', 6) - 6));
            }
        }
        return names;
    }
    std::vector<std::string> WindowCalls(const std::string& prefix) const {
        std::vector<std::string> calls;
        for (const std::string& call : window_->Calls()) {
            if (call.rfind(prefix, 0) == 0) {
                calls.push_back(call);
            }
        }
        return calls;
    }
    // The sum of the horizontal window scrolls since the last clearing.
    int Scrolled() const {
        int sum = 0;
        for (const std::string& call : window_->Calls()) {
            const size_t by = call.find(" by ");
            if (call.rfind("scroll ", 0) == 0 && by != std::string::npos) {
                sum += std::stoi(call.substr(by + 4));
            }
        }
        return sum;
    }

    const int32_t columns_ = GetSettings().Get(Setting::columns);
    const int32_t scroll2x_ = GetSettings().Get(Setting::scroll2x);
    Account account_;
    ContactStore store_;
    Settings settings_;
    ContactListModel model_{store_, settings_};
    std::vector<Ref<Contact>> contacts_;
    std::shared_ptr<Skin> skin_;
    std::unique_ptr<platform::RecordingWindow> window_;
    std::unique_ptr<platform::RecordingDeviceContext> painted_;
    std::unique_ptr<TestFrame> frame_;
    ContactListView* view_ = nullptr;
};

TEST_F(ContactListViewTest, MetricsAndTheColumnRule) {
    struct Case {
        const char* name;
        Size window;
        int columns;  // the setting
        int count;
        int fontHeight;
        int iconSize;
        uint8_t heightPercent;
        ContactListView::Metrics expected;  // row height, rows, columns, width, count
    };
    const Case cases[] = {
        {"portrait, two columns needed", {240, 320}, 2, 20, 40, 16, 100, {40, 8, 2, 120, 20}},
        {"portrait, one column is enough", {240, 320}, 3, 5, 40, 16, 100, {40, 8, 1, 240, 5}},
        {"no rows still one column", {240, 320}, 2, 0, 40, 16, 100, {40, 8, 1, 240, 0}},
        {"the row height per cent", {240, 320}, 2, 20, 40, 16, 150, {60, 5, 2, 120, 20}},
        {"a status icon taller than the font",
         {240, 320},
         2,
         20,
         10,
         30,
         100,
         {32, 10, 2, 120, 20}},
        {"square counts as portrait", {300, 300}, 2, 40, 30, 16, 100, {30, 10, 2, 150, 40}},
        {"320 x 240 gains nothing", {320, 240}, 2, 40, 40, 16, 100, {40, 6, 2, 160, 40}},
        {"800 x 480 gains a column", {800, 480}, 2, 100, 40, 16, 100, {40, 12, 3, 266, 100}},
        {"800 x 480 but two are needed", {800, 480}, 2, 13, 40, 16, 100, {40, 12, 2, 400, 13}},
        {"a columns setting of 0 counts as 1", {240, 320}, 0, 20, 40, 16, 100, {40, 8, 1, 240, 20}},
        {"lower than a row draws nothing", {240, 30}, 2, 20, 40, 16, 100, {40, 0, 0, 0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Show(c.count, c.window, c.columns, c.fontHeight, c.iconSize, c.heightPercent);
        EXPECT_EQ(view_->GetMetrics(), c.expected);
    }
}

TEST_F(ContactListViewTest, CellsFillColumnsTopToBottomThenSideways) {
    Show(20);
    const std::vector<std::pair<int, Rect>> cells = {
        {0, {0, 0, 120, 40}},       {7, {0, 280, 120, 320}}, {8, {120, 0, 240, 40}},
        {15, {120, 280, 240, 320}}, {16, {240, 0, 360, 40}},  // beside the view
    };
    for (const auto& [index, rect] : cells) {
        EXPECT_EQ(view_->CellRect(*model_.RowAt(static_cast<size_t>(index))), rect) << index;
        EXPECT_EQ(view_->CellAt({rect.left + 5, rect.top + 5}), index < 16 ? index : -1) << index;
    }
    EXPECT_EQ(view_->CellAt({5, 330}), -1);  // outside the view

    PaintView();
    std::vector<std::string> expected;
    for (int i = 0; i < 16; ++i) {
        expected.push_back(Format("c%02d", i));
    }
    EXPECT_EQ(DrawnNames(), expected);
}

TEST_F(ContactListViewTest, CellShowsSelectionIconMarksXStatusAndNameColour) {
    Show(4);
    contacts_[1]->SetFlags(kContactChatOpen);
    contacts_[2]->SetStatus(kStatusOffline);
    contacts_[3]->SetXStatus(3);
    model_.Rebuild();  // the open chat moves to the top: c01, c00, c03, c02
    Select(1);         // c00
    auto* strip = static_cast<test::TestImage*>(skin_->icons.icqStatus.image.get());
    auto* xstrip = static_cast<test::TestImage*>(skin_->icons.xstatus.image.get());
    strip->drawings.clear();
    xstrip->drawings.clear();
    PaintView();
    const std::vector<std::string>& calls = painted_->Calls();
    // Only the selected cell (row 1 of the one column needed: 0,40 .. 240,80) is filled.
    const auto selectionFills = [&calls] {
        std::vector<std::string> fills;
        std::copy_if(
            calls.begin(), calls.end(), std::back_inserter(fills),
            [](const std::string& call) { return call.find("#aa0000") != std::string::npos; });
        return fills;
    };
    EXPECT_EQ(selectionFills(), std::vector<std::string>{"fill 0,40,240,80 #aa0000"});
    // The status icons sit centred at each cell's left; the names start after the
    // 17-pixel picture and one pixel, in the colour of their row.
    ASSERT_EQ(strip->drawings.size(), 4u);
    EXPECT_EQ(strip->drawings[1].point, (Point{0, 52}));
    const std::vector<std::pair<std::string, std::string>> names = {
        {"c01", "at 18,0 in 18,0,240,40 "},
        {"c00", "at 18,40 in 18,40,240,80 "},
        {"c03", "at 31,80 in 31,80,240,120 "},  // after the x-status icon
        {"c02", "at 18,120 in 18,120,240,160 "},
    };
    const std::vector<std::string> colours = {"colour #020000", "colour #040000", "colour #010000",
                                              "colour #030000"};
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string call = TextCall(names[i].first);
        EXPECT_NE(call.find(names[i].second), std::string::npos) << call;
        EXPECT_NE(call.find(colours[i]), std::string::npos) << call;
        EXPECT_NE(call.find("back transparent"), std::string::npos) << call;
    }
    // Icon 3 - 1 of the x-status strip, placed as the status icon is.
    ASSERT_EQ(xstrip->drawings.size(), 1u);
    EXPECT_EQ(xstrip->drawings[0].point, (Point{18, 92}));

    // Without showx there is no x-status icon.
    settings_.Set(Setting::showx, 0);
    xstrip->drawings.clear();
    PaintView();
    EXPECT_TRUE(xstrip->drawings.empty());
    EXPECT_NE(TextCall("c03").find("at 18,80"), std::string::npos);
}

TEST_F(ContactListViewTest, KeysMoveTheSelectionAndTheGrid) {
    struct Case {
        const char* name;
        int start;
        std::vector<uint32_t> keys;
        int selected;
        int firstVisible;
    };
    const Case cases[] = {
        {"Right stays in view", 3, {kKeyRightArrow}, 11, 0},
        {"Right past the edge moves a column", 11, {kKeyRightArrow}, 19, 8},
        {"Right clamps to the last row", 15, {kKeyRightArrow}, 19, 8},
        {"Down on the last row changes nothing", 19, {kKeyDownArrow}, 19, 4},
        {"Up on the first row changes nothing", 0, {kKeyUpArrow}, 0, 0},
        {"Down past the last cell moves one row", 15, {kKeyDownArrow}, 16, 1},
        {"Up inside the view", 16, {kKeyUpArrow}, 15, 1},
        {"Up before the first visible row", 16, std::vector<uint32_t>(16, kKeyUpArrow), 0, 0},
        {"Left inside the view", 11, {kKeyRightArrow, kKeyLeftArrow}, 11, 8},
        {"Left past the edge back to the start",
         11,
         {kKeyRightArrow, kKeyLeftArrow, kKeyLeftArrow},
         3,
         0},
        {"Left clamps to the first row", 3, {kKeyLeftArrow}, 0, 0},
    };
    Show(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Back to the start: the first row selected and shown.
        Select(0);
        UiEvents().Post(kUiFilterChanged);
        window_->PaintInvalid();
        Select(c.start);
        ASSERT_EQ(view_->FirstVisible(), c.start >= 16 ? c.start - 15 : 0);
        for (const uint32_t key : c.keys) {
            Key(key);
        }
        EXPECT_EQ(Selected(), c.selected);
        EXPECT_EQ(view_->FirstVisible(), c.firstVisible);
        EXPECT_EQ(store_.Current(), model_.RowAt(static_cast<size_t>(c.selected)));
    }
    window_->ClearCalls();
    Key(kKeyEnter);
    EXPECT_EQ(window_->Posted(), std::vector<uint16_t>{kCmdOpenChat});
}

TEST_F(ContactListViewTest, TapSelectsAndTapOnTheSelectionOpensTheChat) {
    Show(20);
    Tap({130, 90});  // row 10
    EXPECT_EQ(Selected(), 10);
    EXPECT_TRUE(window_->Posted().empty());
    Tap({130, 90});
    EXPECT_EQ(window_->Posted(), std::vector<uint16_t>{kCmdOpenChat});
    Tap({130, 310});  // row 15
    EXPECT_EQ(Selected(), 15);
    EXPECT_EQ(window_->Posted().size(), 1u);
}

TEST_F(ContactListViewTest, HoldSelectsAndOpensTheContactMenu) {
    Show(20);
    window_->SetPopupChoice(kCmdContactInfo);
    frame_->OnPointer(kPointerDown, {10, 170});  // row 4
    ASSERT_EQ(window_->TimerCount(), 1u);
    window_->FireTimers();
    EXPECT_EQ(Selected(), 4);
    std::vector<uint16_t> ids;
    for (const platform::MenuItem& item : window_->LastPopup().items) {
        ids.push_back(item.id);
    }
    EXPECT_EQ(ids,
              (std::vector<uint16_t>{
                  kCmdContactInfo, kCmdRequestAuthorization, kCmdGrantAuthorization, kCmdCloseChat,
                  0, kCmdContactOnlineSound, kCmdContactUnicode, 0, kCmdDeleteContact}));
    EXPECT_EQ(window_->LastPopup().items[0].text, u"Информация о контакте");
    EXPECT_EQ(WindowCalls("popup").size(), 1u);
    // The hold's own up and tap neither open the chat nor start anything else.
    frame_->OnPointer(kPointerUp, {10, 170});
    frame_->OnPointer(kPointerTap, {10, 170});
    EXPECT_TRUE(window_->Posted().empty());
    EXPECT_EQ(window_->TimerCount(), 0u);

    // A pointer that moves away is a drag, not a hold.
    frame_->OnPointer(kPointerDown, {10, 170});
    frame_->OnPointer(kPointerMove, {10, 180});
    EXPECT_EQ(window_->TimerCount(), 0u);
    frame_->OnPointer(kPointerUp, {10, 180});
}

TEST_F(ContactListViewTest, DragsMoveTheGridAndSnapToAColumn) {
    struct Case {
        const char* name;
        int count;
        bool scroll2x;
        int steps;
        Point step;
        int offsetBeforeSnap;
        int firstVisible;  // after the snap
        int scrolled;      // the window scrolls of the drag and the snap together
    };
    const Case cases[] = {
        {"a third of a column springs back", 40, false, 4, {-10, 0}, -40, 0, 0},
        {"more than a third goes on", 40, false, 5, {-10, 0}, -50, 8, -120},
        {"30 pixels spring back", 40, false, 3, {-10, 0}, -30, 0, 0},
        {"scroll2x doubles the move", 40, true, 3, {-10, 0}, -60, 8, -120},
        {"the steps before the class are not moved", 40, false, 10, {-3, 0}, -24, 0, 0},
        {"a vertical drag never moves", 40, false, 6, {-1, -10}, 0, 0, 0},
        {"not before the first column", 40, false, 5, {10, 0}, 0, 0, 0},
        {"not past the last row", 16, false, 5, {-10, 0}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reset();
        Show(c.count);
        GetSettings().Set(Setting::scroll2x, c.scroll2x ? 1 : 0);
        // The up is held back to look at the offset: the drag's moves first.
        frame_->OnPointer(kPointerDown, {200, 100});
        Point at{200, 100};
        for (int i = 0; i < c.steps; ++i) {
            at = {at.x + c.step.x, at.y + c.step.y};
            frame_->OnPointer(kPointerMove, at);
        }
        EXPECT_EQ(view_->DragOffset(), c.offsetBeforeSnap);
        frame_->OnPointer(kPointerUp, {at.x, 400});  // outside the view: still snaps
        FinishScrolling();
        EXPECT_EQ(view_->DragOffset(), 0);
        EXPECT_EQ(view_->FirstVisible(), c.firstVisible);
        EXPECT_EQ(Scrolled(), c.scrolled);
    }
}

TEST_F(ContactListViewTest, DraggingRightBackShowsTheEarlierColumnAndSnapsToIt) {
    Show(40);
    Drag({200, 100}, 6, -10, 0);  // -60: on to the next column
    FinishScrolling();
    ASSERT_EQ(view_->FirstVisible(), 8);
    window_->PaintInvalid();
    window_->Screen().ClearCalls();
    frame_->OnPointer(kPointerDown, {100, 100});
    frame_->OnPointer(kPointerMove, {110, 100});
    frame_->OnPointer(kPointerMove, {130, 100});
    EXPECT_EQ(view_->DragOffset(), 30);
    // Column -1 shows beside the grid while it is dragged.
    PaintView();
    const std::vector<std::string> names = DrawnNames();
    ASSERT_EQ(names.size(), 24u);
    EXPECT_EQ(names.front(), "c00");
    EXPECT_EQ(TextCall("c00").find("text \"c00\" at "), 0u);
    frame_->OnPointer(kPointerUp, {130, 100});
    FinishScrolling();
    EXPECT_EQ(view_->FirstVisible(), 8);  // 30 is not more than a third: back
}

TEST_F(ContactListViewTest, ColumnCommandsFollowTheSelection) {
    struct Case {
        int count;
        int selected;
        bool back;
        bool next;
    };
    const Case cases[] = {
        {20, 0, false, true}, {20, 10, true, true}, {20, 19, true, false}, {1, 0, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selected);
        Reset();
        Show(c.count);
        if (c.selected != 0) {
            Select(c.selected);
        }
        CommandItem back(kCmdColumnBack, false);
        CommandItem next(kCmdColumnNext, false);
        frame_->UpdateCommand(back);
        frame_->UpdateCommand(next);
        EXPECT_EQ(back.IsEnabled(), c.back);
        EXPECT_EQ(next.IsEnabled(), c.next);
        EXPECT_TRUE(back.IsChanged());
    }
    // Executing moves one column on, as Right does, and back, as Left does.
    Reset();
    Show(20);
    Select(3);
    frame_->OnCommand(kCmdColumnNext);
    EXPECT_EQ(Selected(), 11);
    frame_->OnCommand(kCmdColumnBack);
    EXPECT_EQ(Selected(), 3);
    CommandItem other(kCmdOpenChat, false);
    frame_->UpdateCommand(other);
    EXPECT_FALSE(other.IsChanged());
}

TEST_F(ContactListViewTest, ChangesInvalidateOnlyTheirCells) {
    Show(20);
    view_->RedrawCell(*model_.RowAt(9));
    EXPECT_EQ(WindowCalls("invalidate"), std::vector<std::string>{"invalidate 120,40,240,80"});
    window_->PaintInvalid();

    // A contact's change reaches the view through the model, once it is rebuilt.
    window_->ClearCalls();
    const Ref<Contact> changed = model_.RowAt(12);
    changed->SetXStatus(2);
    model_.MarkChanged(*changed);
    model_.RebuildIfDirty();
    EXPECT_EQ(WindowCalls("invalidate"), std::vector<std::string>{"invalidate 120,160,240,200"});
    PaintView(window_->InvalidArea());
    EXPECT_EQ(DrawnNames(), std::vector<std::string>{"c12"});
    window_->PaintInvalid();

    // A new selection: its cell and the old one's.
    window_->ClearCalls();
    ASSERT_TRUE(model_.Select(model_.RowAt(5)));
    EXPECT_EQ(WindowCalls("invalidate"),
              (std::vector<std::string>{"invalidate 0,0,120,40", "invalidate 0,200,120,240"}));

    // A selection out of view moves the grid: all of it is drawn again.
    window_->PaintInvalid();
    window_->ClearCalls();
    ASSERT_TRUE(model_.Select(model_.RowAt(18)));
    EXPECT_EQ(view_->FirstVisible(), 3);
    EXPECT_EQ(WindowCalls("invalidate"), std::vector<std::string>{"invalidate 0,0,240,320"});
}

TEST_F(ContactListViewTest, FilterChangeStartsTheNextPaintFromTheFirstRow) {
    Show(40);
    Drag({200, 100}, 6, -10, 0);
    FinishScrolling();
    Drag({200, 100}, 6, -10, 0);
    FinishScrolling();
    ASSERT_EQ(view_->FirstVisible(), 16);
    Select(20);
    ASSERT_EQ(view_->FirstVisible(), 16);
    window_->ClearCalls();
    UiEvents().Post(kUiFilterChanged);
    EXPECT_EQ(WindowCalls("invalidate"), std::vector<std::string>{"invalidate 0,0,240,320"});
    EXPECT_EQ(view_->FirstVisible(), 16);  // until the paint
    window_->PaintInvalid();
    EXPECT_EQ(view_->FirstVisible(), 5);  // from the start, then as far as the selection
}

TEST_F(ContactListViewTest, ListEventsFromAnotherThreadOnlyInvalidate) {
    Show(40);
    Drag({200, 100}, 6, -10, 0);
    FinishScrolling();
    ASSERT_EQ(view_->FirstVisible(), 8);
    window_->PaintInvalid();
    FunctionWorker poster;
    ASSERT_TRUE(poster.Start([] {
        for (int i = 0; i < 200; ++i) {
            UiEvents().Post(i % 2 == 0 ? kUiContactListChanged : kUiFilterChanged);
        }
    }));
    // Meanwhile the user-interface thread lays out and paints as the window asks.
    for (int i = 0; i < 200; ++i) {
        window_->InvalidateAll();
        window_->PaintInvalid();
    }
    poster.Join();
    // The last event was a filter change: whenever it came, a paint starts from the top.
    window_->InvalidateAll();
    window_->PaintInvalid();
    EXPECT_EQ(view_->FirstVisible(), 0);
}

}  // namespace
}  // namespace zavrik::ui
