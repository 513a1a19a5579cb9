/*
 * Checks how the message list shows, scrolls, selects and follows a contact's history, without a
 * real window. Messages go into the contact's store, the view is painted into a recording context,
 * and the logged calls are parsed into text runs whose words, positions and colours are compared.
 * Invalidations and scrolls are logged separately, by the recording window behind the frame. Much
 * of the view's state moves on only when it is painted, so many tests call Paint before they
 * scroll or read item counts and heights. The last tests add messages from a second thread while
 * the view paints.
 */
#include "ui/MessageListView.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "core/WorkerThread.h"
#include "history/HistoryStore.h"
#include "markup/ImageSources.h"
#include "media/Smileys.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/support/HomeFixture.h"
#include "tests/support/TestImage.h"
#include "ui/Frame.h"

namespace zavrik::ui {
namespace {

using platform::Point;
using platform::Rect;

// 9 December 2025, 12:00.
constexpr double kNow = 46000.5;
// Times are counted in days, so a minute is 1/1440 and the .5 in kNow is noon. Sixty minutes
// before kNow is therefore 11:00 on the same day.
constexpr double kMinute = 1.0 / 1440;

// Each role has its own value, so a recorded colour tells which one was used. The low byte is red,
// while the log writes red first: 0x000011 is logged as #110000 and 0x550000 as #000055.
constexpr platform::Color kText = 0x000011;
constexpr platform::Color kChat = 0x000022;
constexpr platform::Color kSelected = 0x000033;
constexpr platform::Color kSelectedFill = 0x004400;
constexpr platform::Color kLine = 0x550000;

// A skin whose history font is 10 pixels high (5-pixel characters, 6 when bold) and
// whose status icons are 16 pixels high: items are indented by 4 pixels (12 for outgoing
// messages) and end 4 pixels before the right edge.
std::shared_ptr<const Skin> TestSkin() {
    auto skin = std::make_shared<Skin>(DefaultSkin(false));
    // Both history styles get the same values, so the expected positions and colours hold
    // whichever of them a view mode uses. The casts give the list a single element type, which the
    // loop needs.
    for (Skin::History* history : {static_cast<Skin::History*>(&skin->history),
                                   static_cast<Skin::History*>(&skin->historyMini)}) {
        history->font = {true, 10, kSizePixels, 0, nullptr};
        history->text = kText;
        history->chat = kChat;
        history->selected = kSelected;
        history->selectedBackground = SkinFill::Solid(kSelectedFill);
        history->line = kLine;
    }
    skin->icons.icqStatus.image = MakeRef<test::TestImage>(platform::Size{17, 16});
    return skin;
}

// One run of drawn text.
struct TextRun {
    std::string text;
    int x = 0;
    int y = 0;
    std::string colour;
    bool operator==(const TextRun&) const = default;
};

// Lets a failed comparison print a run in readable form instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const TextRun& run) {
    return out << '"' << run.text << "\" at " << run.x << ',' << run.y << ' ' << run.colour;
}

class MessageListViewTest : public test::HomeFixture {
protected:
    // Builds the chain the tests rely on: window, frame, contact, then a view with skin, contact
    // and a 240 by 320 area. The history is marked as loaded, because an empty contact in another
    // state would show a different placeholder. Gradient, double scrolling and smileys start
    // switched off, and the tests that need them switch them on.
    void SetUp() override {
        HomeFixture::SetUp();
        InstallClock(&clock_);
        GetSettings().Set(Setting::savehistory, 0);
        GetSettings().Set(Setting::gradient, 0);
        GetSettings().Set(Setting::scroll2x, 0);
        GetSettings().Set(Setting::smiles, 0);
        window_.SetClient(&frame_);
        frame_.Attach(&window_);
        contact_ = MakeRef<Contact>(u"100");
        contact_->SetHistoryState(kHistoryLoaded);
        view_ = std::make_unique<MessageListView>(&frame_, MessageListView::kModeChat);
        view_->UseSkin(TestSkin());
        view_->SetContact(contact_);
        view_->Layout(window_.Measurer(), {0, 0, 240, 320});
    }
    // The view goes first, while the contact and frame it uses still exist. The clock is
    // uninstalled here because it was installed by address and clock_ dies with the fixture.
    void TearDown() override {
        view_.reset();
        contact_ = nullptr;
        InstallClock(nullptr);
        HomeFixture::TearDown();
    }

    HistoryStore& Store() { return HistoryOf(*contact_); }
    Ref<MessageRecord> Add(uint32_t type, AString text, double minutesAgo = 60,
                           bool delivered = true) {
        return Store().Add(type, kNow - minutesAgo * kMinute, std::move(text), delivered);
    }
    // n short incoming messages, "m0" the oldest; each item is one 10-pixel line.
    void AddMany(int n) {
        for (int i = 0; i < n; ++i) {
            Add(kMessageIncoming, "m" + std::to_string(i));
        }
    }

    // Paints the view alone into a fresh recording context and returns the text drawn.
    std::vector<TextRun> Paint(std::optional<Rect> clip = std::nullopt) {
        // The context is larger than the usual view, which leaves room for the layout 480 pixels
        // wide and for a clip that lies beside the view.
        dc_ = std::make_unique<platform::RecordingDeviceContext>(platform::Size{480, 400},
                                                                 window_.Fonts());
        if (clip) {
            dc_->SetClip(*clip);
        }
        dc_->ClearCalls();
        view_->Paint(*dc_);
        // Lines read: text "TEXT" at X,Y ... colour #RRGGBB... (parsed by hand: std::regex
        // draws a false warning from GCC in the lightly optimised sanitizer build).
        std::vector<TextRun> runs;
        for (const std::string& call : dc_->Calls()) {
            const std::string_view line(call);
            // The search runs from the end, so a message that itself contains quotes or the word
            // "at" is still cut at the real position. Calls that lack the text, position or colour
            // part are skipped.
            const size_t end = line.rfind("\" at ");
            const size_t colour = line.rfind(" colour #");
            if (!line.starts_with("text \"") || end == std::string_view::npos || end < 5 ||
                colour == std::string_view::npos || colour < end) {
                continue;
            }
            int x = 0;
            int y = 0;
            const std::string point(line.substr(end + 5));
            if (std::sscanf(point.c_str(), "%d,%d ", &x, &y) != 2) {
                continue;
            }
            size_t last = colour + 9;  // past the '#', which the colour keeps
            while (
                last < line.size() &&
                (std::isalnum(static_cast<unsigned char>(line[last])) != 0 || line[last] == '_')) {
                ++last;
            }
            // For example, a line starting with text "hi" at 4,0 and holding colour #110000 has
            // its closing quote at index 8. The text is then the 2 characters from index 6, and
            // the run is {"hi", 4, 0, "#110000"}.
            runs.push_back({std::string(line.substr(6, end - 6)), x, y,
                            std::string(line.substr(colour + 8, last - colour - 8))});
        }
        return runs;
    }
    // Searches the log of the latest Paint, since each Paint replaces dc_; at least one must have
    // run before. Window calls such as "invalidate" are not in it but in window_.Calls().
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& call : dc_->Calls()) {
            if (call.starts_with(prefix)) {
                found.push_back(call);
            }
        }
        return found;
    }
    // The message texts drawn, top to bottom.
    std::vector<std::string> Messages(const std::vector<TextRun>& runs) const {
        // An incoming or outgoing message is drawn as a time or mark and then a run that begins
        // with a space, which is how its text is recognised. A service message draws the space as
        // a run of its own, so it would give an empty string here. The order is that of drawing,
        // newest first, also when historyinv puts the newest at the bottom.
        std::vector<std::string> texts;
        for (const TextRun& run : runs) {
            if (run.text.starts_with(" ")) {
                texts.push_back(run.text.substr(1));
            }
        }
        return texts;
    }

    // Members are destroyed in reverse order, so the context made with the window's fonts and the
    // view that points to the frame go before the frame and window. Keep this order when adding
    // members.
    FakeClock clock_{kNow};
    platform::RecordingWindow window_{{240, 320}};
    Frame frame_;
    Ref<Contact> contact_;
    std::unique_ptr<MessageListView> view_;
    std::unique_ptr<platform::RecordingDeviceContext> dc_;
};

TEST_F(MessageListViewTest, ThePlaceholderSaysWhereTheHistoryStands) {
    struct Case {
        const char* name;
        int32_t state;
        bool record;
        uint16_t text;  // 0: the records are shown
    };
    const std::vector<Case> cases = {
        {"not loaded", kHistoryNotLoaded, false, 76},
        {"asked for", kHistoryRequested, false, 129},
        {"loading", kHistoryLoading, false, 129},
        {"loaded, empty", kHistoryLoaded, false, 130},
        {"not loaded, a new message", kHistoryNotLoaded, true, 0},
        {"loaded", kHistoryLoaded, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new contact for each case keeps a record added by one case out of the next. It must
        // replace contact_ before Add, which writes to the store of the current contact_.
        contact_ = MakeRef<Contact>(u"200");
        contact_->SetHistoryState(c.state);
        if (c.record) {
            Add(kMessageIncoming, "hi");
        }
        view_->SetContact(contact_);
        const std::vector<TextRun> runs = Paint();
        if (c.text != 0) {
            ASSERT_EQ(runs.size(), 1u);
            EXPECT_EQ(runs[0].text, WideToUtf8(GetString(c.text)));
            EXPECT_EQ(WideToUtf8(view_->Placeholder().Text()), WideToUtf8(GetString(c.text)));
            EXPECT_EQ(view_->ItemCount(), 0u);
            // Centred in the view.
            const int width = static_cast<int>(GetString(c.text).size()) * 5;
            // With 5-pixel characters a text of 20 characters is 100 pixels wide and starts at 70.
            // Its single line is 10 pixels high, so it starts at row 155.
            EXPECT_EQ(runs[0].x, (240 - width) / 2);
            EXPECT_EQ(runs[0].y, (320 - 10) / 2);
        } else {
            EXPECT_EQ(Messages(runs), std::vector<std::string>{"hi"});
            EXPECT_FALSE(view_->Placeholder().HasText());
        }
    }
    // No contact: nothing at all.
    view_->SetContact(nullptr);
    EXPECT_TRUE(Paint().empty());
}

TEST_F(MessageListViewTest, TheNewestComesFirstFromEitherEdge) {
    // Counted back from noon on 9 December, 25 hours give 11:00 on the 8th, so this item shows a
    // date with its time. The second message is not delivered and shows a mark in place of its
    // time.
    Add(kMessageIncoming, "old", 25 * 60);
    Add(kMessageOutgoing, "sent", 60, false);
    Add(kMessageService, "note", 30);
    struct Case {
        bool inverted;
        std::vector<TextRun> runs;
        std::vector<std::string> lines;
    };
    // The x positions follow from the skin. The bold "11:30" is 5 * 6 = 30 pixels wide and starts
    // at 4, so the next run is at 34; the mark takes 7 * 6 = 42 from 12, so " sent" is at 54.
    // Inverted, an item at y moves to 320 - 10 - y: 13 becomes 297.
    const std::vector<Case> cases = {
        // Items 10 pixels high, 3-pixel gaps with the line in their middle row.
        {false,
         {{"11:30", 4, 0, "#110000"},
          {" ", 34, 0, "#110000"},
          {"note", 39, 0, "#110000"},
          {"[.....]", 12, 13, "#220000"},
          {" sent", 54, 13, "#220000"},
          {"08.12 11:00", 4, 26, "#110000"},
          {" old", 70, 26, "#110000"}},
         {"polyline 0,11 240,11 pen #000055 1", "polyline 0,24 240,24 pen #000055 1"}},
        {true,
         {{"11:30", 4, 310, "#110000"},
          {" ", 34, 310, "#110000"},
          {"note", 39, 310, "#110000"},
          {"[.....]", 12, 297, "#220000"},
          {" sent", 54, 297, "#220000"},
          {"08.12 11:00", 4, 284, "#110000"},
          {" old", 70, 284, "#110000"}},
         {"polyline 0,308 240,308 pen #000055 1", "polyline 0,295 240,295 pen #000055 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inverted ? "historyinv" : "normal");
        GetSettings().Set(Setting::historyinv, c.inverted ? 1 : 0);
        EXPECT_EQ(Paint(), c.runs);
        EXPECT_EQ(Calls("polyline"), c.lines);
        // The height counts a gap after each item, the last included, although only the two gaps
        // between items have a line.
        EXPECT_EQ(view_->TotalHeight(), 3 * (10 + 3));
    }
}

TEST_F(MessageListViewTest, AnItemFollowsItsRecord) {
    const Ref<MessageRecord> sent = Add(kMessageOutgoing, "sent", 1, false);
    Add(kMessageIncoming, "reply", 0);
    EXPECT_EQ(Messages(Paint()), (std::vector<std::string>{"reply", "sent"}));
    // Runs 0 and 1 are the time and text of "reply", so run 2 is the mark or time of "sent".
    EXPECT_EQ(Paint()[2].text, "[.....]");

    // The delivery mark arrives: the item is built again with the time.
    sent->SetDelivered();
    EXPECT_EQ(Paint()[2].text, "11:59");

    // A record removed from the middle and one added: every item shows its own record.
    Add(kMessageIncoming, "third", 0);
    EXPECT_EQ(Messages(Paint()), (std::vector<std::string>{"third", "reply", "sent"}));
    // One record goes and another comes before the next paint, so the count stays at three. A view
    // that compared only counts would miss the change.
    ASSERT_TRUE(Store().RemoveRecord(sent.get()));
    Add(kMessageIncoming, "fourth", 0);
    EXPECT_EQ(Messages(Paint()), (std::vector<std::string>{"fourth", "third", "reply"}));
    EXPECT_EQ(view_->ItemCount(), 3u);

    // The store emptied.
    Store().Delete();
    // The result is not needed; the paint makes the view notice the empty store and set the
    // placeholder.
    Paint();
    EXPECT_EQ(WideToUtf8(view_->Placeholder().Text()), WideToUtf8(GetString(130)));
}

TEST_F(MessageListViewTest, ItemsAreLaidOutForTheViewsWidth) {
    // Twelve 4-letter words after the time: 330 pixels, two lines in 232.
    AString words = "abcd";
    for (int i = 1; i < 12; ++i) {
        words += " abcd";
    }
    // The time takes 5 * 6 = 30 pixels. The words have 48 letters and 11 spaces, with one more
    // space before them: 60 characters of 5 pixels, or 300. The width left is 240 - 4 - 4 = 232 in
    // the narrow view and 472 in the wide one, where one line is enough.
    Add(kMessageIncoming, words);
    Paint();
    EXPECT_EQ(view_->Item(0)->height, 20);
    view_->Layout(window_.Measurer(), {0, 0, 480, 320});
    Paint();
    EXPECT_EQ(view_->Item(0)->height, 10);
    view_->Layout(window_.Measurer(), {0, 0, 240, 320});
    Paint();
    EXPECT_EQ(view_->Item(0)->height, 20);
    // A new height keeps what is built.
    const MarkupDocument* built = view_->Item(0)->markup.get();
    view_->Layout(window_.Measurer(), {0, 0, 240, 200});
    Paint();
    // The same address means the markup was kept and not built again; the old pointer is only
    // compared.
    EXPECT_EQ(view_->Item(0)->markup.get(), built);
}

TEST_F(MessageListViewTest, ItemsAreBuiltWhenShownAndLetGoOutOfView) {
    AddMany(500);
    Paint();
    // 13 pixels an item: the items that meet 320 pixels.
    constexpr size_t kPerScreen = 320 / 13 + 1;
    // Opening copies the newest records, not the whole history.
    EXPECT_LT(view_->ItemCount(), 500u);
    // 320 / 13 is 24, and the 25th item starts at 24 * 13 = 312, still on the screen. The total
    // height counts only the items known so far, which at this point are the same 25.
    EXPECT_EQ(view_->BuiltItemCount(), kPerScreen);
    EXPECT_EQ(view_->TotalHeight(), static_cast<int>(kPerScreen) * 13);

    size_t peak = 0;
    // The paint after each step is needed because ScrollTo is limited by the items known so far,
    // and painting brings in older ones. Without it the scroll would stop long before 6000.
    for (int step = 0; step < 60; ++step) {
        view_->ScrollTo(view_->GetScroll() + 100);
        Paint();
        peak = std::max(peak, view_->BuiltItemCount());
    }
    EXPECT_EQ(view_->GetScroll(), 6000);
    // One more than on the first screen: scrolled by 100, the view covers pixels 100 to 419, which
    // meet the item at 91, the one at 416 and the 24 between them.
    EXPECT_LE(peak, kPerScreen + 1);
    // Scrolled back to the start, the far items are let go again.
    view_->ScrollTo(0);
    const std::vector<TextRun> runs = Paint();
    EXPECT_LE(view_->BuiltItemCount(), kPerScreen);
    EXPECT_EQ(Messages(runs).front(), "m499");
    EXPECT_GT(view_->ItemCount(), 460u);  // copied as far as painting went back
    // Index 0 is the oldest record, so this covers all but the newest 25, which may be on the
    // screen. Adding on the left avoids an unsigned subtraction that would wrap if there were
    // fewer items than a screen holds.
    for (size_t i = 0; i + kPerScreen < view_->ItemCount(); ++i) {
        EXPECT_EQ(view_->Item(i)->markup, nullptr) << i;
    }
}

TEST_F(MessageListViewTest, OnlyWhatMeetsTheClipIsDrawn) {
    // The newest, m29, is at 0, so the item at 7 * 13 = 91 is m22. It covers rows 91 to 100 and
    // just meets the clip; the item at 130 lies below it.
    AddMany(30);
    Paint();
    // Items at 91, 104 and 117 meet the rows 100 to 119.
    EXPECT_EQ(Messages(Paint(Rect{0, 100, 240, 120})),
              (std::vector<std::string>{"m22", "m21", "m20"}));
    EXPECT_TRUE(Paint(Rect{240, 0, 480, 320}).empty());  // beside the view
}

TEST_F(MessageListViewTest, ScrollingStopsWithHalfAViewOfTheListLeft) {
    AddMany(3);
    Paint();
    view_->ScrollTo(100);
    EXPECT_EQ(view_->GetScroll(), 0);  // 39 pixels of list: nothing to scroll

    AddMany(97);
    Paint();
    // The items known so far: the 25 on the screen and the first three, 364 pixels.
    view_->ScrollTo(100000);
    // The limit is the known height less half the view: 364 - 160 = 204. For the three items
    // above, 39 - 160 is negative and the limit is 0.
    EXPECT_EQ(view_->GetScroll(), 28 * 13 - 160);
    view_->ScrollTo(-5);
    EXPECT_EQ(view_->GetScroll(), 0);
    // Painted down to the end, the whole list is known.
    for (int i = 0; i < 20; ++i) {
        // Each paint makes more items known and so raises the limit for the next step. Twenty
        // steps of 150 are more than the 1140 pixels there are to scroll, so the end is reached.
        view_->ScrollTo(view_->GetScroll() + 150);
        Paint();
    }
    EXPECT_EQ(view_->TotalHeight(), 100 * 13);
    EXPECT_EQ(view_->GetScroll(), 1300 - 160);
    // The last item is shown in the upper half.
    const std::vector<TextRun> runs = Paint();
    EXPECT_EQ(Messages(runs).back(), "m0");
    // The last item starts at 99 * 13 = 1287 in the list, which is row 147 when scrolled by 1140.
    EXPECT_LT(runs.back().y, 160);
}

TEST_F(MessageListViewTest, ScrollingMovesThePlainScreenAndRepaintsTheBand) {
    AddMany(100);
    struct Case {
        bool gradient;
        bool inverted;
        int mode;
        std::string call;
    };
    // Going from 10 to 50 moves the content by 40 pixels: up when the newest is at the top, down
    // when it is at the bottom. With a gradient nothing is moved and the whole view is invalidated
    // instead.
    const std::vector<Case> cases = {
        {false, false, MessageListView::kModeChat, "scroll 0,0,240,320 by 0,-40"},
        {false, true, MessageListView::kModeChat, "scroll 0,0,240,320 by 0,40"},
        {true, false, MessageListView::kModeChat, "invalidate 0,0,240,320"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        GetSettings().Set(Setting::gradient, c.gradient ? 1 : 0);
        GetSettings().Set(Setting::historyinv, c.inverted ? 1 : 0);
        view_ = std::make_unique<MessageListView>(&frame_, static_cast<uint32_t>(c.mode));
        view_->UseSkin(TestSkin());
        view_->SetContact(contact_);
        view_->Layout(window_.Measurer(), {0, 0, 240, 320});
        // Painting makes enough items known for the scroll to 50; before it the limit could be
        // lower. The first scroll to 10 is then cleared from the log, so that just the step to 50
        // is compared.
        Paint();
        view_->ScrollTo(10);
        window_.ClearCalls();
        view_->ScrollTo(50);
        EXPECT_EQ(window_.Calls(), std::vector<std::string>{c.call});
        view_->ScrollTo(50);
        EXPECT_EQ(window_.Calls().size(), 1u);  // no change, nothing done
    }
}

TEST_F(MessageListViewTest, DraggingScrolls) {
    AddMany(100);
    Paint();
    struct Case {
        bool twice;
        bool inverted;
        int delta;
        int scroll;
    };
    // Each case starts at 50. The drag is added as it is, doubled with scroll2x, and taken with
    // the opposite sign with historyinv: with both, -20 becomes 40 and the result is 90.
    const std::vector<Case> cases = {
        {false, false, 20, 70},
        {true, false, 20, 90},
        {false, true, 20, 30},
        {true, true, -20, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.twice) + std::to_string(c.inverted));
        GetSettings().Set(Setting::scroll2x, c.twice ? 1 : 0);
        GetSettings().Set(Setting::historyinv, c.inverted ? 1 : 0);
        view_->ScrollTo(50);
        view_->OnDrag({0, c.delta});
        EXPECT_EQ(view_->GetScroll(), c.scroll);
    }
}

TEST_F(MessageListViewTest, RecordAtAndSelection) {
    AddMany(40);
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "historyinv" : "normal");
        GetSettings().Set(Setting::historyinv, inverted ? 1 : 0);
        // Undoes the selection and scroll of the first pass, so that both directions start from
        // the same state.
        view_->Select(nullptr, false);
        view_->ScrollTo(0);
        Paint();
        view_->ScrollTo(20);
        Paint();
        const auto at = [&](int distance) {
            // The distance is counted from the edge where the newest message is. Inverted,
            // distance 0 is the bottom row, 319, so the same expectations serve both directions.
            const int y = inverted ? 319 - distance : distance;
            const Ref<MessageRecord> record = view_->RecordAt({100, y});
            return record ? AString(record->Text()) : AString("none");
        };
        // Scrolled by 20: the newest is off the screen, the next spans [13, 23) of the
        // list, that is [−7, 3) on the screen, then a gap and the third at [6, 16).
        EXPECT_EQ(at(0), "m38");
        EXPECT_EQ(at(2), "m38");
        EXPECT_EQ(at(3), "none");  // the gap
        EXPECT_EQ(at(6), "m37");
        EXPECT_EQ(at(15), "m37");
        EXPECT_EQ(at(16), "none");
        EXPECT_EQ(at(19), "m36");

        const Ref<MessageRecord> picked = view_->RecordAt({100, inverted ? 319 - 6 : 6});
        window_.ClearCalls();
        view_->Select(picked, false);
        // The inverted band is the mirror of the normal one: rows 6 to 16 become 320 - 16 = 304 to
        // 320 - 6 = 314. Selecting invalidates this band alone, since nothing was selected before.
        const Rect band = inverted ? Rect{0, 304, 240, 314} : Rect{0, 6, 240, 16};
        EXPECT_EQ(window_.Calls(),
                  std::vector<std::string>{
                      "invalidate " + std::to_string(band.left) + "," + std::to_string(band.top) +
                      "," + std::to_string(band.right) + "," + std::to_string(band.bottom)});
        const std::vector<TextRun> runs = Paint();
        const std::string fill = "fill " + std::to_string(band.left) + "," +
                                 std::to_string(band.top) + "," + std::to_string(band.right) + "," +
                                 std::to_string(band.bottom) + " #004400";
        EXPECT_EQ(Calls("fill"), std::vector<std::string>{fill});
        for (const TextRun& run : runs) {
            // The time run of the picked item has the same text as the others, so it is told by
            // its row. The comparison and the "or" bind before the question mark, which then
            // chooses the colour.
            EXPECT_EQ(run.colour, run.text == " m37" || run.y == band.top ? "#330000" : "#110000")
                << run;
        }
    }
    EXPECT_EQ(view_->RecordAt({100, 400}), nullptr);  // outside the view
}

TEST_F(MessageListViewTest, EnsureVisibleScrollsJustEnough) {
    const Ref<MessageRecord> oldest = Add(kMessageIncoming, "oldest");
    AddMany(99);
    Paint();
    // Never painted: measured for its place. It ends the list of 100 items at 1297.
    view_->Select(oldest, false);
    view_->EnsureVisible();
    // The item starts at 99 * 13 = 1287 and is 10 pixels high; the gap after it is not brought
    // into view. At 1297 - 320 = 977 its last row is the view's last row, 319.
    EXPECT_EQ(view_->GetScroll(), 1297 - 320);
    EXPECT_EQ(Messages(Paint()).back(), "oldest");
    EXPECT_EQ(view_->RecordAt({100, 319}), oldest);
    // Already in view: no change; the newest brought back to the start edge.
    view_->EnsureVisible();
    EXPECT_EQ(view_->GetScroll(), 1297 - 320);
    // Row 0 is now pixel 977 of the list, inside the item at 75 * 13 = 975, so the condition holds
    // and the newest record is selected.
    view_->Select(view_->RecordAt({100, 0}) ? Store().Messages().back() : nullptr, false);
    view_->EnsureVisible();
    EXPECT_EQ(view_->GetScroll(), 0);
}

TEST_F(MessageListViewTest, FollowsTheContactsEvents) {
    AddMany(100);
    Paint();
    view_->ScrollTo(100);
    // A new message keeps the position; the contact removed leaves nothing.
    const size_t items = view_->ItemCount();
    Add(kMessageIncoming, "new", 0);
    // The event is handed to the view directly, and the new record is counted without a paint. The
    // scroll stays at 100 pixels, so the items on the screen shift by the height of the new one.
    view_->OnContactEvent(kContactMessagesChanged, contact_);
    EXPECT_EQ(view_->GetScroll(), 100);
    EXPECT_EQ(view_->ItemCount(), items + 1);
    view_->ScrollTo(0);
    EXPECT_EQ(Messages(Paint()).front(), "new");
    const Ref<Contact> other = MakeRef<Contact>(u"300");
    // The removal of another contact must leave the view as it is; the removal of its own makes it
    // drop the contact and go back to the start.
    view_->OnContactEvent(kContactRemoving, other);
    EXPECT_EQ(view_->GetContact(), contact_);
    view_->OnContactEvent(kContactRemoving, contact_);
    EXPECT_EQ(view_->GetContact(), nullptr);
    EXPECT_EQ(view_->GetScroll(), 0);
    EXPECT_TRUE(Paint().empty());
    // A store in use is not unloaded by the Watchdog; the view let go of it.
    EXPECT_FALSE(Store().InUse());
    view_->SetContact(contact_);
    Paint();
    EXPECT_TRUE(Store().InUse());
}

TEST_F(MessageListViewTest, TheCombinedScreenFollowsTheCurrentChat) {
    Account account;
    account.SetProfileName(u"ICQ://100");
    ContactStore& contacts = GetContactStore();
    const Ref<Contact> first = contacts.FindOrAdd(u"1", &account, false);
    const Ref<Contact> second = contacts.FindOrAdd(u"2", &account, false);
    for (const Ref<Contact>& contact : {first, second}) {
        contact->SetHistoryState(kHistoryLoaded);
        for (int i = 0; i < 40; ++i) {
            HistoryOf(*contact).Add(kMessageIncoming, kNow,
                                    WideToUtf8(contact->Identifier()) + "/" + std::to_string(i));
        }
    }
    contacts.SetCurrent(first);
    // No SetContact here: in this mode the view takes the current contact from the contact store,
    // so that was set beforehand.
    view_ = std::make_unique<MessageListView>(&frame_, MessageListView::kModeCombined);
    view_->UseSkin(TestSkin());
    view_->Layout(window_.Measurer(), {0, 0, 240, 320});
    EXPECT_EQ(Messages(Paint()).front(), "1/39");
    view_->ScrollTo(30);

    // The change is told on the changing thread: the view only asks for a repaint.
    window_.ClearCalls();
    // The view keeps its old contact until the next paint, which takes over the new one, goes back
    // from 30 to 0 and releases the first contact's store.
    contacts.SetCurrent(second);
    EXPECT_EQ(window_.Calls(), std::vector<std::string>{"invalidate 0,0,240,320"});
    EXPECT_EQ(view_->GetContact(), first);
    EXPECT_EQ(Messages(Paint()).front(), "2/39");
    EXPECT_EQ(view_->GetContact(), second);
    EXPECT_EQ(view_->GetScroll(), 0);
    EXPECT_TRUE(HistoryOf(*second).InUse());
    EXPECT_FALSE(HistoryOf(*first).InUse());

    contacts.SetCurrent(nullptr);
    EXPECT_TRUE(Paint().empty());
    view_.reset();
    // The contacts were made with the address of the local account, so they are removed before it
    // goes out of scope, and after the view that showed them.
    for (const Ref<Contact>& contact : {first, second}) {
        contacts.Remove(contact);
    }
}

TEST_F(MessageListViewTest, ARecordFromAnotherThreadOnlyInvalidates) {
    AddMany(5);
    view_.reset();
    // The frame's current view, painted through the window.
    auto owned = std::make_unique<MessageListView>(&frame_, MessageListView::kModeChat);
    MessageListView* view = owned.get();
    view->UseSkin(TestSkin());
    view->SetContact(contact_);
    // The frame now owns the view, and the raw pointer stays valid until SetCurrentView(nullptr)
    // at the end. From here painting goes through the window and the frame, not through the
    // fixture's Paint.
    frame_.SetCurrentView(std::move(owned), false);
    window_.PaintInvalid();
    ASSERT_EQ(view->ItemCount(), 5u);

    FunctionWorker sender;
    std::atomic<int> sent{0};
    constexpr int kCount = 300;
    sender.Start([&] {
        for (int i = 0; i < kCount; ++i) {
            HistoryOf(*contact_).Add(kMessageIncoming, kNow, "from afar " + std::to_string(i),
                                     true);
            // The order matters: the record is stored before the event asks for a repaint, so that
            // the paint finds it. The counter comes last, so when it reaches kCount every event
            // has been posted.
            ContactEvents().Post(kContactMessagesChanged, contact_);
            sent.fetch_add(1);
        }
    });
    while (sent.load() < kCount) {
        window_.PaintInvalid();
    }
    sender.Join();
    // The last paint in the loop may have begun before the last message arrived, so one more is
    // needed to show it and leave no invalid area.
    window_.PaintInvalid();
    EXPECT_EQ(view->ItemCount(), 5u + kCount);
    EXPECT_FALSE(window_.InvalidArea().has_value());
    EXPECT_EQ(AString(HistoryOf(*contact_).Messages().back()->Text()), "from afar 299");
    EXPECT_NE(view->Item(5 + kCount - 1)->markup, nullptr);  // the newest is built
    frame_.SetCurrentView(nullptr, false);
}

TEST_F(MessageListViewTest, PaintingDoesNotHoldTheStoreWhileItBuilds) {
    // A picture in the first line that is built: its resolver runs while the item is being
    // built, and has another thread add a message and wait for it.
    SmileyTable table;
    // The code in the message text becomes an image tag, whose source is then looked up by the
    // resolver below. This is how the test gets its own code to run in the middle of building an
    // item.
    table.InsertCode(u":wait:", u"<img src=\"test:wait\">");
    SetCurrentSmileys(std::make_shared<SmileyTable>(std::move(table)));
    GetSettings().Set(Setting::smiles, 1);
    std::atomic<bool> added{false};
    bool waited = false;
    const int resolver = RegisterImageResolver([&](WStringView src, ImageRef& out) {
        if (src != u"test:wait" || waited) {
            return;
        }
        // Set first, so the work is done once and later lookups return without an image. A plain
        // bool is enough because the worker does not touch it.
        waited = true;
        out = MakeRef<test::TestImage>(platform::Size{8, 8});
        FunctionWorker sender;
        sender.Start([&] {
            HistoryOf(*contact_).Add(kMessageIncoming, kNow, "meanwhile", true);
            ContactEvents().Post(kContactMessagesChanged, contact_);
            added.store(true);
        });
        // If painting held the store here, Add on the other thread could not finish, and the wait
        // of 2000 milliseconds would run out.
        EXPECT_TRUE(test::WaitUntil([&] { return added.load(); }, 2000));
        sender.Join();
    });
    Add(kMessageIncoming, "look :wait:");
    // Cleared after the message is added, so the one invalidation expected below comes from the
    // message that arrived during the paint.
    window_.ClearCalls();
    const std::vector<TextRun> first = Paint();
    EXPECT_TRUE(added.load());
    EXPECT_EQ(Messages(first), std::vector<std::string>{"look "});
    // The message added meanwhile asked for a repaint, which shows it.
    EXPECT_EQ(window_.Calls(), std::vector<std::string>{"invalidate 0,0,240,320"});
    EXPECT_EQ(Messages(Paint()), (std::vector<std::string>{"meanwhile", "look "}));
    // The resolver refers to local variables of this test, so it must be unregistered before they
    // go. The smileys are shared state as well and are reset for the tests that follow.
    UnregisterImageResolver(resolver);
    SetCurrentSmileys(nullptr);
}

}  // namespace
}  // namespace zavrik::ui
