/*
 * Drives a MainScreen inside a real frame on a recording window and checks what comes out: part
 * rectangles, texts, drawn calls, posted commands and the requests made to the account. The
 * fixture fills the contact store and list model, then opens window, frame and screen in that
 * order and paints once, so a layout exists before a test reads it. Tests act through keys,
 * pointer events, settings and posted events, and must let paints, timers or posted commands run
 * before they look at deferred results. Settings, contacts, the list filter and the skin are
 * shared by the whole process, so the teardown puts them back. The tests at the end call the
 * functions that build page markup directly, without a window.
 */
#include "ui/MainScreen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/MarkupText.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "markup/MarkupPaint.h"
#include "media/DecodeWorker.h"
#include "media/SkinManager.h"
#include "net/StatusBoard.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/support/HomeFixture.h"
#include "ui/Frame.h"
#include "ui/GestureTracker.h"
#include "ui/MainMenus.h"
#include "ui/TextFieldCommands.h"

namespace zavrik::ui {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;

// An Account that records what the pages ask the server for.
class RecordingAccount : public Account {
public:
    int requestDetails(const WString& contact) override {
        requests.push_back(u"details " + contact);
        return 1;
    }
    void requestStatusMessage(const WString& contact) override {
        requests.push_back(u"status " + contact);
    }
    void requestXStatusDetails(const WString& contact) override {
        requests.push_back(u"xstatus " + contact);
    }
    // One entry per request in call order, the kind and then the contact id, as in "details 1".
    // Tests compare the whole vector, so an extra or reordered request fails them too.
    std::vector<WString> requests;
};

// The main window's part: the info box's menu, and the pointer events fed to the gesture
// producer before the frame routes them.
class TestFrame : public Frame {
public:
    // Just two ids are answered. The text field's menu comes from the program's own resource, so
    // the search field test sees the real items, while the info box gets a menu built here.
    bool LoadMenu(uint16_t id, platform::Menu& menu) override {
        if (id == kMenuTextField) {
            return MainMenuResource(id, menu);
        }
        if (id != kInfoBoxMenu) {
            return false;
        }
        // The single top item is a popup because its submenu is what gets opened: the holding test
        // finds kCmdConnect as the first item of the menu on the screen, not this wrapper.
        platform::MenuItem popup;
        popup.popup = true;
        platform::MenuItem connect;
        connect.id = kCmdConnect;
        connect.text = u"Подключить";
        popup.submenu = {connect};
        menu.items = {popup};
        return true;
    }
    void OnPointer(int event, Point point) override {
        gestures.OnPointer(event, point);
        Frame::OnPointer(event, point);
    }
    // The callback supplies an icon size of 16 pixels, with which a drag gets its direction once
    // |dx - dy| exceeds 8. The vertical drag test moves in steps of 10, so its first step, |0 -
    // 10| = 10, is already enough.
    GestureTracker gestures{[] { return 16; }};
};

// Keeps one window and frame at a time, both replaced by Open, next to an account, a status board
// and two switches that outlive them. The screen holds callbacks into this object, so the frame
// has to be gone before the fixture is.
class MainScreenTest : public test::HomeFixture {
protected:
    void SetUp() override {
        test::HomeFixture::SetUp();
        account.SetProfileName(u"ICQ://100");
        account.setActive(true, false);
        // The starting point for the tests: panel shown, buttons hidden, no automatic chat. A test
        // that needs another arrangement changes the settings before it calls Open.
        GetSettings().Set(Setting::showhistory, 1);
        GetSettings().Set(Setting::showkeys, 0);
        GetSettings().Set(Setting::automessage, 0);
        GetSettings().Set(Setting::animation, 0);
    }
    void TearDown() override {
        // The frame is attached to the window and owns the screen, so it goes first. The contacts
        // follow once no view is left to show them, and the current contact is released before the
        // store is emptied.
        frame.reset();
        window.reset();
        ContactStore& store = GetContactStore();
        store.SetCurrent(nullptr);
        for (const Ref<Contact>& contact : store.Contacts()) {
            store.Remove(contact);
        }
        // The list model is global. A filter left by a search would hide contacts from the next
        // test, and without the rebuild the rows would still hold the contacts just removed.
        GetContactListModel().SetFilter(u"");
        GetContactListModel().Rebuild();
        StopDecodeWorker();
        DropWindowBackgroundCache();
        GetSkins().ApplySkin(u"", false);
        test::HomeFixture::TearDown();
    }

    // Puts a contact into the global store under the recording account, so whatever the pages
    // request for it lands in account.requests. The store builds its own contact from the
    // template; use the returned reference, not the template, to change it later.
    Ref<Contact> Add(const char16_t* id, const char16_t* name, int32_t status = kStatusOnline) {
        Contact templ(id);
        templ.SetDisplayName(name);
        templ.SetStatus(status);
        Ref<Contact> contact = GetContactStore().Add(templ, &account, false);
        // Rebuilding here makes the new row available at once, so tests can select by row number
        // straight after adding.
        GetContactListModel().Rebuild();
        return contact;
    }

    void Open(Size size = {240, 320}) {
        // A second Open in the same test replaces the window, and the old frame is still attached
        // to it. Dropping the frame first keeps it from outliving its window.
        frame.reset();
        window = std::make_unique<platform::RecordingWindow>(size);
        frame = std::make_unique<TestFrame>();
        window->SetClient(frame.get());
        frame->Attach(window.get());
        auto view =
            std::make_unique<MainScreen>(frame.get(), GetContactListModel(), GetContactStore(),
                                         board, [this] { return connectWanted; });
        view->SetInputPanelQuery([this] { return inputPanel; });
        // Taken before the move hands the view to the frame. The pointer is borrowed and holds
        // until the frame changes its view or the next Open.
        screen = view.get();
        frame->SetCurrentView(std::move(view), false);
        // The first paint does the layout, so LaidOut can be read as soon as Open returns.
        window->PaintInvalid();
    }
    // The frame lays out again at its next paint after an invalidation.
    void Relayout() {
        frame->Invalidate();
        window->PaintInvalid();
    }
    // Characters enter at the frame, so the routing to the search field or the panel is tested
    // along with the handler that finally gets them.
    void Char(uint32_t key) { frame->OnKey(kKeyChar, key); }
    // A tap is three events, with the tap itself after the up. Its effect on the info box is
    // posted, so the caller still has to run DeliverPosted before checking the page.
    void Tap(Point p) {
        frame->OnPointer(kPointerDown, p);
        frame->OnPointer(kPointerUp, p);
        frame->OnPointer(kPointerTap, p);
    }
    // Returns the display names in row order, after filtering. Changing the filter only marks the
    // model dirty, so call RebuildIfDirty first or the old rows are returned.
    std::vector<std::u16string> Names() const {
        std::vector<std::u16string> names;
        for (const Ref<Contact>& row : GetContactListModel().Rows()) {
            names.push_back(row->DisplayName());
        }
        return names;
    }
    Point Centre(const Rect& r) const { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    StatusBoard board;
    // The screen reads this through the callback passed in Open, so a test may change it while the
    // screen is open. With no note on the board, 0 gives "Отключен" and 1 gives an empty status
    // line.
    int connectWanted = 0;
    bool inputPanel = false;
    RecordingAccount account;
    std::unique_ptr<platform::RecordingWindow> window;
    std::unique_ptr<TestFrame> frame;
    MainScreen* screen = nullptr;
};

TEST_F(MainScreenTest, LayoutStacksStatusPanelButtonsAndList) {
    struct Case {
        const char* name;
        bool history;
        bool keys;
        bool inputPanel;
        int panelTop;   // of 320
        int buttonTop;  // -1: no buttons
    };
    // 25 % of 320 is 80: the panel starts one pixel higher, 81 pixels high. Buttons are 10 %
    // (32) above the panel, 15 % (48) while the input panel is up, which hides the panel.
    const Case cases[] = {
        {"panel only", true, false, false, 239, -1},
        {"panel and buttons", true, true, false, 239, 239 - 32},
        {"buttons only", false, true, false, 320, 320 - 32},
        {"input panel", true, true, true, 320, 320 - 48},
        {"neither", false, false, false, 320, -1},
    };
    // The settings and the input panel switch are set before Open, so each case is laid out from
    // nothing and cannot inherit rectangles from the case before it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetSettings().Set(Setting::showhistory, c.history ? 1 : 0);
        GetSettings().Set(Setting::showkeys, c.keys ? 1 : 0);
        inputPanel = c.inputPanel;
        Open();
        const MainScreen::Parts& parts = screen->LaidOut();
        // A hidden panel is a rectangle of no height at the bottom edge, {0, 320, 240, 320}, so
        // one comparison serves the cases with and without a panel.
        EXPECT_EQ(parts.panel, (Rect{0, c.panelTop, 240, 320}));
        // The status line ("Отключен") lies along the bottom, over the panel.
        EXPECT_EQ(parts.status.bottom, 320);
        EXPECT_GT(parts.status.Height(), 0);
        int above = c.panelTop;
        if (c.buttonTop >= 0) {
            // The three buttons split the width of 240 into thirds of 80 and end where the panel
            // starts. With the panel up they span 207 to 239; with the input panel up they span
            // 272 to 320.
            EXPECT_EQ(parts.buttons[0], (Rect{0, c.buttonTop, 80, c.panelTop}));
            EXPECT_EQ(parts.buttons[1], (Rect{80, c.buttonTop, 160, c.panelTop}));
            EXPECT_EQ(parts.buttons[2], (Rect{160, c.buttonTop, 240, c.panelTop}));
            above = c.buttonTop;
        } else {
            EXPECT_TRUE(parts.buttons[0].Empty());
        }
        // The list ends at whichever is higher, the parts stacked below it or the status line. In
        // the "neither" case nothing is stacked, above is 320, and the status line alone shortens
        // the list.
        EXPECT_EQ(parts.list, (Rect{0, 0, 240, std::min(above, parts.status.top)}));
        EXPECT_EQ(screen->List().GetRect(), parts.list);
    }
}

TEST_F(MainScreenTest, ThePanelGrowsToTheInfoBoxOnALowScreen) {
    Open({240, 100});
    const MainScreen::Parts& parts = screen->LaidOut();
    // The rectangle is the slot the usual rule would give: 25 % of 100 plus 1 is 26 pixels, so it
    // starts at 100 - 26 = 74.
    const int content =
        screen->Panel().Info().Measure(window->Measurer(), Rect{0, 74, 240, 100}).cy;
    // Without this the test could pass on the ordinary 26 pixel panel and show nothing about
    // growing.
    ASSERT_GT(content, 26);  // more than 25 % + 1 of 100
    EXPECT_EQ(parts.panel, (Rect{0, 100 - content, 240, 100}));
    // The info box sits at the right, one pixel below the panel's line; the pages fill the rest.
    const Rect box = screen->Panel().Info().GetRect();
    EXPECT_EQ(box.right, 240);
    EXPECT_EQ(box.top, parts.panel.top + 1);
    EXPECT_EQ(screen->Panel().Details().GetRect(), (Rect{0, parts.panel.top + 1, box.left, 100}));
}

// Notes form a pile keyed by their StatusNote objects. The newest one is shown, and removing it
// brings the earlier one back instead of clearing the line.
TEST_F(MainScreenTest, TheStatusLineShowsTheNewestNoteOrDisconnected) {
    Open();
    StatusNote first;
    StatusNote second;
    EXPECT_EQ(screen->Status().Text(), u"Отключен");
    connectWanted = 1;
    board.Put(first, u"Открытие соединения");
    EXPECT_EQ(screen->Status().Text(), u"Открытие соединения");
    board.Put(second, u"Проверка имени и пароля");
    EXPECT_EQ(screen->Status().Text(), u"Проверка имени и пароля");
    board.Remove(second);
    EXPECT_EQ(screen->Status().Text(), u"Открытие соединения");
    board.Remove(first);
    // Nothing to say while a connection is wanted: the line has no height then.
    EXPECT_EQ(screen->Status().Text(), u"");
    // The text changes at once, but the height of the line is only worked out again by a layout,
    // hence the repaint before it is read.
    Relayout();
    EXPECT_EQ(screen->LaidOut().status.Height(), 0);
    connectWanted = 0;
    // connectWanted is a plain variable that tells nobody when it changes. The posted event gives
    // the status line its occasion to ask again.
    UiEvents().Post(kUiContactListChanged);
    EXPECT_EQ(screen->Status().Text(), u"Отключен");
    EXPECT_EQ(frame->GetOverlay(), &screen->Status());
    // The text is drawn into the line's rectangle in the skin's status colour, also after
    // the skin changed.
    for (const char16_t* skin : {u"", u"White"}) {
        SCOPED_TRACE(WideToUtf8(skin));
        ASSERT_TRUE(GetSkins().ApplySkin(skin, false));
        Relayout();
        const Rect line = screen->LaidOut().status;
        // A separate device context records just the status line's own drawing. It borrows the
        // window's fonts so that the text is measured as it was for the layout.
        platform::RecordingDeviceContext dc(Size{240, 320}, window->Fonts());
        dc.ClearCalls();
        screen->Status().Paint(dc);
        std::string text;
        for (const std::string& call : dc.Calls()) {
            // Comparing rfind with 0 at position 0 is a test for a prefix. The rest of the
            // recorded call holds the position and the colour, which are picked out below.
            if (call.rfind("text \"Отключен\"", 0) == 0) {
                text = call;
            }
        }
        ASSERT_FALSE(text.empty());
        int x = 0;
        int y = 0;
        // The 5 skips the characters of the found marker: the closing quote, a space, "at" and
        // another space. What follows is the position, as in "12,305".
        std::sscanf(text.c_str() + text.find("\" at ") + 5, "%d,%d", &x, &y);
        EXPECT_TRUE(line.Contains({x, y})) << text;
        const platform::Color colour = CurrentSkin()->status.text;
        // Eight bytes hold "#", six hex digits and the terminating zero, for example "#ffffff".
        char hex[8];
        std::snprintf(hex, sizeof hex, "#%02x%02x%02x", platform::RedOf(colour),
                      platform::GreenOf(colour), platform::BlueOf(colour));
        EXPECT_NE(text.find(std::string(" colour ") + hex), std::string::npos) << text;
    }
}

TEST_F(MainScreenTest, TypingSearchesAndEveryWayOutEmptiesTheFilter) {
    struct Case {
        const char* name;
        int event;  // given to the field's hook, or -1: a Back character to the window
        uint32_t key;
    };
    const Case cases[] = {
        {"Enter", kKeyDown, 13},
        {"Esc", kKeyDown, 27},
        {"focus lost", platform::EditControl::kHookFocus, 0},
        {"Esc as Back", -1, kKeyBack},
    };
    Add(u"1", u"anna");
    Add(u"2", u"bob");
    Add(u"3", u"carl");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open();
        // Remembered before the search starts, because the field takes its room from the list's
        // lower end and has to give back exactly that much.
        const int listBottom = screen->LaidOut().list.bottom;
        Char('a');
        platform::RecordingEditControl* field = window->Editor(MainScreen::kSearchFieldId);
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(screen->SearchField(), field);
        EXPECT_EQ(field->GetText(), u"a");
        EXPECT_TRUE(field->IsVisible());
        EXPECT_TRUE(field->HasFocus());
        EXPECT_EQ(GetContactListModel().Filter(), u"a");
        // The filter is in force but the rows are rebuilt on demand. With "a" the names anna and
        // carl match and bob drops out.
        GetContactListModel().RebuildIfDirty();
        EXPECT_EQ(Names(), (std::vector<std::u16string>{u"anna", u"carl"}));
        // The field sits just below the list, which gave it the room.
        const MainScreen::Parts& parts = screen->LaidOut();
        EXPECT_EQ(parts.search.top, parts.list.bottom);
        EXPECT_EQ(parts.search.bottom, listBottom);
        EXPECT_EQ(field->GetRect(), parts.search);

        if (c.event < 0) {
            Char(c.key);
        } else {
            // The hook's result tells whether the field used the event up. Enter and Esc are
            // consumed, while a loss of focus is only observed and has to go on to the control
            // itself.
            EXPECT_EQ(field->Press(c.event, c.key), c.event != platform::EditControl::kHookFocus);
        }
        EXPECT_EQ(screen->SearchField(), nullptr);
        // The screen has already let the field go, but the control is merely hidden, so it can
        // still be read here. Do not use field after the timers below have run, when the window no
        // longer has that editor.
        EXPECT_FALSE(field->IsVisible());
        EXPECT_EQ(GetContactListModel().Filter(), u"");
        EXPECT_EQ(field->GetText(), u"a");  // no Enter typed into it
        // The field goes once its own event is over.
        window->FireTimers();
        EXPECT_EQ(window->Editor(MainScreen::kSearchFieldId), nullptr);
        GetContactListModel().RebuildIfDirty();
        EXPECT_EQ(Names().size(), 3u);
        EXPECT_EQ(screen->LaidOut().list.bottom, listBottom);
    }
}

TEST_F(MainScreenTest, ArrowsInTheSearchFieldMoveTheSelection) {
    Add(u"1", u"anna");
    Add(u"2", u"bob");
    Add(u"3", u"carl");
    Open();
    // The arrows move relative to the current contact, so the walk needs a known start: anna in
    // row 0, then bob and carl.
    ASSERT_TRUE(GetContactListModel().Select(GetContactListModel().RowAt(0)));
    Char('x');
    platform::RecordingEditControl* field = window->Editor(MainScreen::kSearchFieldId);
    ASSERT_NE(field, nullptr);
    // Emptying the text is not a way out of the search. The filter becomes empty and all three
    // rows return while the field stays open to take the arrows.
    field->SetText(u"");  // every contact again
    GetContactListModel().RebuildIfDirty();
    EXPECT_TRUE(field->Press(kKeyDown, kKeyDownArrow));
    EXPECT_EQ(GetContactStore().Current()->DisplayName(), u"bob");
    EXPECT_TRUE(field->Press(kKeyDown, kKeyDownArrow));
    EXPECT_TRUE(field->Press(kKeyDown, kKeyDownArrow));  // clamped at the last row
    EXPECT_EQ(GetContactStore().Current()->DisplayName(), u"carl");
    // One step up from the end must give bob. If the extra press down had been counted beyond the
    // last row, this step would only come back to carl.
    EXPECT_TRUE(field->Press(kKeyDown, kKeyUpArrow));
    EXPECT_EQ(GetContactStore().Current()->DisplayName(), u"bob");
    // The field stays open; a typed character goes into it.
    EXPECT_EQ(screen->SearchField(), field);
    Char('1');
    EXPECT_EQ(field->GetText(), u"1");
    EXPECT_EQ(GetContactListModel().Filter(), u"1");
}

TEST_F(MainScreenTest, TheSearchFieldTakesTheTextFieldCommands) {
    Add(u"1", u"anna");
    Add(u"2", u"bob");
    Open();
    Char('a');
    platform::RecordingEditControl* field = window->Editor(MainScreen::kSearchFieldId);
    ASSERT_NE(field, nullptr);
    // The caret stands behind the typed "a", so the field now holds "ann". That is the length of 3
    // in the selections checked below.
    field->ReplaceSelection(u"nn");
    const auto selection = [field] {
        int start = 0;
        int end = 0;
        field->GetSelection(start, end);
        return std::make_pair(start, end);
    };

    // Ctrl with A, X and V in the field: its accelerators, which the filter follows.
    EXPECT_TRUE(field->Press(platform::EditControl::kHookAccelerator, 'A'));
    EXPECT_EQ(selection(), std::make_pair(0, 3));
    EXPECT_TRUE(field->Press(platform::EditControl::kHookAccelerator, 'X'));
    EXPECT_EQ(field->GetText(), u"");
    EXPECT_EQ(window->ClipboardText(), u"ann");
    EXPECT_EQ(GetContactListModel().Filter(), u"");
    EXPECT_TRUE(field->Press(platform::EditControl::kHookAccelerator, 'V'));
    EXPECT_EQ(field->GetText(), u"ann");
    EXPECT_EQ(GetContactListModel().Filter(), u"ann");
    // Other Ctrl letters are the editor's own.
    EXPECT_FALSE(field->Press(platform::EditControl::kHookAccelerator, 'Z'));

    // The right button opens 156 at the point, with the field's states; the chosen command
    // acts on the field, which stays open through its menu.
    field->SetSelection(1, 1);
    // The choice is set beforehand because the recording window answers the popup while
    // ContextMenu is still running; the command has been carried out by the time it returns.
    window->SetPopupChoice(kCmdEditSelectAll);
    EXPECT_TRUE(field->ContextMenu({10, 200}));
    const platform::Menu& shown = window->LastPopup();
    std::vector<std::pair<uint16_t, bool>> states;
    for (const platform::MenuItem& item : shown.items) {
        states.emplace_back(item.id, item.enabled);
    }
    // Caret at 1 with nothing selected: cut and copy are off. Paste is on because the clipboard
    // still holds "ann" from the cut, and the last two are on because the field has text.
    EXPECT_EQ(states, (std::vector<std::pair<uint16_t, bool>>{{kCmdEditCut, false},
                                                              {kCmdEditCopy, false},
                                                              {kCmdEditPaste, true},
                                                              {kCmdEditClear, true},
                                                              {kCmdEditSelectAll, true}}));
    EXPECT_EQ(selection(), std::make_pair(0, 3));
    EXPECT_EQ(screen->SearchField(), field);
    // The second argument separates doing from asking: true carries the command out, false only
    // queries its state, as with the item further down.
    CommandItem clear(kCmdEditClear, true);
    frame->UpdateCommand(clear);
    EXPECT_EQ(field->GetText(), u"");

    // Without a search the screen leaves the commands alone.
    EXPECT_TRUE(field->Press(kKeyDown, 27));
    EXPECT_FALSE(field->ContextMenu({10, 200}));
    CommandItem after(kCmdEditSelectAll, false);
    screen->UpdateCommand(after);
    // An untouched item is how the screen says the command is not its own, which leaves it open
    // for another handler to answer.
    EXPECT_FALSE(after.IsChanged());
}

TEST_F(MainScreenTest, TheInfoBoxCyclesThePagesAndHoldingOpensItsMenu) {
    Open();
    const Rect box = screen->Panel().Info().GetRect();
    ASSERT_FALSE(box.Empty());
    const Point point{box.left + 2, box.top + 2};
    // Three pages, starting from page 0: the third tap wraps around from 2 to 0.
    for (int expected : {1, 2, 0}) {
        Tap(point);
        window->DeliverPosted();
        EXPECT_EQ(screen->Panel().ActivePage(), expected);
    }
    // Back, Esc and Tab characters reaching the panel turn the page as well.
    Char(kKeyBack);
    window->DeliverPosted();
    EXPECT_EQ(screen->Panel().ActivePage(), 1);

    // Holding: the menu opens at the point, and the up that follows turns no page.
    frame->OnPointer(kPointerDown, point);
    // Firing the timer started by the down stands for holding the pen. The count of 1 shows that
    // no other timer was pending, so the menu can only come from the hold.
    EXPECT_EQ(window->FireTimers(), 1);
    ASSERT_EQ(window->LastPopup().items.size(), 1u);
    EXPECT_EQ(window->LastPopup().items[0].id, kCmdConnect);
    frame->OnPointer(kPointerUp, point);
    window->DeliverPosted();
    EXPECT_EQ(screen->Panel().ActivePage(), 1);
}

TEST_F(MainScreenTest, AVerticalDragScrollsThePanelPageNotTheList) {
    Ref<Contact> contact = Add(u"1", u"anna");
    WString note;
    // Thirty lines make the details page taller than its view, and the 38 contacts added below
    // fill the list. If either had no room to scroll, the checks on who moved would mean nothing.
    for (int i = 0; i < 30; ++i) {
        note += u"line\n";
    }
    contact->SetProperty(u"note", note);
    for (int i = 2; i < 40; ++i) {
        const WString id = Utf8ToWide(std::to_string(i));
        Add(id.c_str(), (u"c" + id).c_str());
    }
    GetContactStore().SetCurrent(contact);
    Open();
    screen->Panel().NextPage();
    Relayout();
    MarkupPage& page = screen->Panel().Details();
    ASSERT_FALSE(page.Centred());
    ASSERT_GT(page.ContentHeight(), page.GetRect().Height());
    const int firstVisible = screen->List().FirstVisible();

    // Up the screen on the list: the content moves up by the distance.
    const Point from = Centre(screen->LaidOut().list);
    frame->OnPointer(kPointerDown, from);
    // Six moves of 10 pixels, 60 in all. The offset is checked as above 0 and at most 60, so the
    // test does not depend on how much of the start of the drag is counted.
    for (int y = from.y - 10; y >= from.y - 60; y -= 10) {
        frame->OnPointer(kPointerMove, {from.x, y});
    }
    frame->OnPointer(kPointerUp, {from.x, from.y - 60});
    EXPECT_TRUE(page.Dragged());
    EXPECT_GT(page.ScrollOffset(), 0);
    EXPECT_LE(page.ScrollOffset(), 60);
    EXPECT_EQ(screen->List().FirstVisible(), firstVisible);
    EXPECT_EQ(screen->List().DragOffset(), 0);

    // It stops half a view below the end of the content, and never goes above the start.
    page.OnDrag({0, 10000});
    EXPECT_EQ(page.ScrollOffset(), page.ContentHeight() - page.GetRect().Height() / 2);
    page.OnDrag({0, -10000});
    EXPECT_EQ(page.ScrollOffset(), 0);
}

TEST_F(MainScreenTest, LandscapeWithAutomessageOpensTheChat) {
    struct Case {
        Size size;
        bool automessage;
        bool opens;
    };
    const Case cases[] = {
        {{320, 240}, true, true},
        {{320, 240}, false, false},
        {{240, 320}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.cx) + (c.automessage ? " automessage" : ""));
        GetSettings().Set(Setting::automessage, c.automessage ? 1 : 0);
        Open(c.size);
        UiEvents().Post(kUiLayoutChanged);
        const std::vector<uint16_t>& posted = window->Posted();
        // Opening the chat is posted as a command, not done on the spot. Each case has a new
        // window, so the count starts at 0, and a command posted twice would fail as well.
        EXPECT_EQ(std::count(posted.begin(), posted.end(), kCmdOpenChat), c.opens ? 1 : 0);
    }
}

TEST_F(MainScreenTest, PagesRefreshAndFollowTheCurrentContact) {
    Ref<Contact> anna = Add(u"1", u"anna");
    Ref<Contact> bob = Add(u"2", u"bob", kStatusOffline);
    GetContactStore().SetCurrent(anna);
    Open();
    MarkupPage& details = screen->Panel().Details();
    MarkupPage& texts = screen->Panel().StatusTexts();
    EXPECT_NE(details.Text().find(u"anna"), WString::npos);
    EXPECT_EQ(texts.Text(), u"Статус контакта неизвестен");

    // Offline Account: no details are asked for.
    details.OnKey(kKeyDown, ' ');
    // Shows that being offline blocks the request itself, so the same key has to be pressed again
    // once the account is online.
    EXPECT_TRUE(account.requests.empty());
    account.setState(kStateOnline);
    details.OnKey(kKeyDown, ' ');
    texts.OnKey(kKeyDown, '0');
    // One key on the status page sends two requests, for the status text and for the extended
    // status. The "details 1" comes from the other page.
    EXPECT_EQ(account.requests, (std::vector<WString>{u"details 1", u"status 1", u"xstatus 1"}));
    EXPECT_TRUE(anna->HasFlag(kContactDetailsRequested | kContactStatusTextsRequested));
    EXPECT_EQ(details.Text(), u"Информация обновляется...");
    EXPECT_TRUE(details.Centred());
    EXPECT_EQ(texts.Text(), u"Обновляется статус...");

    // The answer arrives: the pages show it.
    anna->ClearFlags(kContactDetailsRequested | kContactStatusTextsRequested);
    anna->SetStatusText(static_cast<uint16_t>(kStatusOnline), u"на работе");
    ContactEvents().Post(kContactChanged, anna);
    EXPECT_NE(texts.Text().find(u"на работе"), WString::npos);

    // Another current chat contact; an offline one's status texts are not asked for.
    GetContactStore().SetCurrent(bob);
    EXPECT_NE(details.Text().find(u"bob"), WString::npos);
    // Cleared so that the empty vector below speaks for bob alone and not for the requests already
    // made for anna.
    account.requests.clear();
    texts.OnKey(kKeyDown, ' ');
    EXPECT_TRUE(account.requests.empty());
    // The details page's second key opens the contact information form.
    details.OnKey(kKeyDown, 119);
    EXPECT_EQ(window->Posted().back(), kCmdContactInfo);
    account.setState(kStateOffline);
}

TEST(InformationPagesTest, DetailsLinesEscapeWhatOthersWrote) {
    Contact contact(u"123<");
    contact.SetDisplayName(u"<i>Eve");
    contact.SetProperty(u"firstName", u"Ева");
    contact.SetProperty(u"note", u"a<img src=\"x\">\r\nb\tc");
    contact.SetProperty(u"day", u"1");
    contact.SetProperty(u"month", u"2");
    contact.SetProperty(u"year", u"1990");
    PageContent page = ContactDetailsPage(&contact, u"Друзья");
    EXPECT_FALSE(page.centred);
    // Each "<" from the contact becomes kNeutralLess so that it cannot open a tag; ">" may stay,
    // as it opens nothing alone. In the note "\r" turns into a space, "\n" into a line break and
    // the tab into a space, which gives "> <br>b c".
    const WString expected = WString(u"<b>UIN:</b> 123") + kNeutralLess + u" <b>" + kNeutralLess +
                             u"i>Eve</b><br><b>Группа:</b> Друзья<br><b>Имя:</b> Ева<br>" +
                             u"<b>Заметка:</b> a" + kNeutralLess + u"img src=\"x\"> <br>b c<br>";
    EXPECT_EQ(page.text, expected);
    // The birthday needs all four parts.
    contact.SetProperty(u"age", u"35");
    page = ContactDetailsPage(&contact, u"");
    EXPECT_NE(page.text.find(u"<b>Родился:</b> 1.2.1990 (35)<br>"), WString::npos);

    // The request flag outranks stored data: this contact still has its name, note and birthday,
    // but the page shows only the centred message. No contact gives empty content, and a contact
    // without an id gets a message of its own.
    contact.SetFlags(kContactDetailsRequested);
    EXPECT_EQ(ContactDetailsPage(&contact, u""), (PageContent{u"Информация обновляется...", true}));
    EXPECT_EQ(ContactDetailsPage(nullptr, u""), PageContent{});
    Contact nameless(u"");
    EXPECT_EQ(ContactDetailsPage(&nameless, u""),
              (PageContent{u"Информации о контакте нет", true}));
}

TEST(InformationPagesTest, StatusPageJoinsTheExtendedStatusParts) {
    struct Case {
        const char16_t* stored;
        const char16_t* value;
    };
    // The stored text is a title and a message divided by a tab, and either may be absent. The
    // last expected literal is cut after \x01 because a hex escape swallows every hex digit that
    // follows: \x01b would be the one character 0x1B.
    const Case cases[] = {
        {u"", u"Злющий"},
        {u"\tзол", u"Злющий<br>зол"},
        {u"Грр", u"Злющий (<i>Грр</i>)"},
        {u"Грр\tзол", u"Злющий (<i>Грр</i>)<br>зол"},
        {u"<b>\t<i>",
         u"Злющий (<i>\x01"
         u"b></i>)<br>\x01"
         u"i>"},
    };
    for (const Case& c : cases) {
        Contact contact(u"1");
        contact.SetStatus(kStatusOnline);
        contact.SetXStatus(1);
        contact.SetXStatusText(1, c.stored);
        EXPECT_EQ(ContactStatusPage(&contact).text,
                  WString(u"<b>X-Статус:</b> ") + c.value + u"<br>");
    }
    Contact quiet(u"1");
    EXPECT_EQ(ContactStatusPage(&quiet), (PageContent{u"Статус контакта неизвестен", true}));
    quiet.SetFlags(kContactStatusTextsRequested);
    EXPECT_EQ(ContactStatusPage(&quiet), (PageContent{u"Обновляется статус...", true}));
}

TEST(InfoBoxTest, TrafficAndMarkup) {
    struct Case {
        uint32_t bytes;
        const char16_t* text;
    };
    // Values are cut off, not rounded: 10239 / 1024 is 9.999 and shows 9.9, and 20479 shows 19.
    // From 10240 on the decimal is dropped.
    const Case cases[] = {
        {0, u"0.0к"}, {1536, u"1.5к"}, {10239, u"9.9к"}, {10240, u"10к"}, {20479, u"19к"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrafficText(c.bytes), c.text) << c.bytes;
    }
    InfoBoxValues values;
    values.status = 1;
    values.xStatus = -1;
    values.time = u"09:05";
    values.bytesIn = 2048;
    values.bytesOut = 20480;
    EXPECT_EQ(InfoBoxMarkup(values),
              u"<font nowrap=\"1\"><center><img src=\"icq:1\"/> <img src=\"xstatus:-1\"/><br><b>"
              u"<font size=\"115\">09:05</font></b></center></font>");
    // The byte counts were set before, but only this switch brings them into the markup: 2048 as
    // 2.0к and 20480 as 20к, below the centred part.
    values.showInfo = true;
    EXPECT_EQ(InfoBoxMarkup(values),
              u"<font nowrap=\"1\"><center><img src=\"icq:1\"/> <img src=\"xstatus:-1\"/><br><b>"
              u"<font size=\"115\">09:05</font></b><br></center><img src=\"icon:0\"> 2.0к<br><img "
              u"src=\"icon:1\"> 20к</font>");
}

}  // namespace
}  // namespace zavrik::ui
