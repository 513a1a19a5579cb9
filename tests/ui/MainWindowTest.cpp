/*
 * Runs the main window on a recording window and checks what it does as the program's frame:
 * resolution, views and transitions, menu bars, command states, gestures, screen modes and
 * shutdown. One fixture opens a bare main window at a chosen size; the other adds contacts, an
 * account and a shell from the history tests. In both, the frame is attached to its window before
 * Start, which shows the main screen. Commands go in through OnCommand, or through UpdateCommand
 * when only their state is asked for, and results are read from the recorded calls, soft keys and
 * settings. Handlers, skins and settings are global, so the fixtures undo what they register or
 * switch on.
 */
#include "ui/MainWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accounts/AccountCommands.h"
#include "accounts/Profiles.h"
#include "core/CommandRouter.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "markup/MarkupPaint.h"
#include "media/DecodeWorker.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "platform/Shell.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/support/HomeFixture.h"
#include "ui/AboutView.h"
#include "ui/ChatWindow.h"
#include "ui/MainMenus.h"
#include "ui/MainScreen.h"
#include "ui/MessageEditor.h"
#include "ui/ProfileForm.h"

namespace zavrik::ui {
namespace {

// For tests that need just a window size and settings. Settings must be in place before Open when
// Start is meant to see them.
class MainWindowTest : public test::HomeFixture {
protected:
    void TearDown() override {
        frame.reset();
        StopDecodeWorker();
        DropWindowBackgroundCache();
        // The high resolution is kept in two places, one for the markup and one for the skins.
        // Both are cleared, or a test after a 500 pixel window would load pictures of double size.
        SetHighResolution(false);
        GetSkins().SetHighResolution(false);
        GetSkins().ApplySkin(u"", false);
        test::HomeFixture::TearDown();
    }
    void Open(platform::Size size) {
        // On a repeated Open the old frame goes before the window it is attached to is replaced.
        frame.reset();
        window = std::make_unique<platform::RecordingWindow>(size);
        frame = std::make_unique<MainWindow>();
        window->SetClient(frame.get());
        frame->Attach(window.get());
        frame->Start();
    }

    std::unique_ptr<platform::RecordingWindow> window;
    std::unique_ptr<MainWindow> frame;
};

TEST_F(MainWindowTest, WindowsOfFiveHundredPixelsGetTheHighResolution) {
    struct Case {
        platform::Size size;
        bool high;
    };
    // One side of 500 is enough, whichever it is, while 499 by 499 stays low: the longer side
    // decides, not the area.
    const Case cases[] = {{{240, 320}, false},
                          {{499, 499}, false},
                          {{500, 100}, true},
                          {{100, 500}, true},
                          {{360, 640}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.size.cx) + "x" + std::to_string(c.size.cy));
        Open(c.size);
        EXPECT_EQ(frame->HighResolution(), c.high);
        EXPECT_EQ(HighResolution(), c.high);
        EXPECT_EQ(GetSkins().HighResolution(), c.high);
        // The pictures follow: the about box's logo is twice as large.
        frame->OnCommand(kCmdAbout);
        auto* about = dynamic_cast<AboutView*>(frame->GetCurrentView());
        ASSERT_NE(about, nullptr);
        EXPECT_EQ(about->PictureRect().Width(), c.high ? 128 : 64);
    }
}

TEST_F(MainWindowTest, StartShowsTheMainScreenAndCloseComesBackToIt) {
    // Animation is on here so that the view changes below really pass through a transition instead
    // of switching at once.
    GetSettings().Set(Setting::animation, 1);
    Open({240, 320});
    EXPECT_TRUE(frame->Animation());
    ASSERT_NE(frame->GetCurrentView(), nullptr);
    EXPECT_STREQ(frame->GetCurrentView()->ViewName(), "main");

    // The about box has the one key "Закрыть", which goes back to a new main screen,
    // sliding in.
    frame->OnCommand(kCmdAbout);
    auto finish = [this] {
        // Paints and timers together move the slide along. The bound of 200 turns a transition
        // that never ends into a failed check instead of a hanging test.
        for (int i = 0; i < 200 && frame->InTransition(); ++i) {
            window->PaintInvalid();
            window->FireTimers();
        }
        EXPECT_FALSE(frame->InTransition());
    };
    finish();
    ASSERT_NE(frame->GetCurrentView(), nullptr);
    EXPECT_STREQ(frame->GetCurrentView()->ViewName(), "about");
    ASSERT_EQ(window->SoftKeyCount(), 1);
    EXPECT_EQ(window->GetSoftKey(0).command, kCmdPageClose);
    EXPECT_EQ(window->GetSoftKey(0).text, u"Закрыть");
    frame->UpdateSoftKeys();
    EXPECT_TRUE(window->GetSoftKey(0).enabled);

    frame->OnCommand(kCmdPageClose);
    EXPECT_TRUE(frame->InTransition());
    finish();
    // A new main screen (its address may be the first one's, freed and handed out again).
    ASSERT_NE(frame->GetCurrentView(), nullptr);
    EXPECT_STREQ(frame->GetCurrentView()->ViewName(), "main");
    // The main screen's status line is the frame's overlay.
    auto* screen = dynamic_cast<MainScreen*>(frame->GetCurrentView());
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(frame->GetOverlay(), &screen->Status());
    // Asked for again while shown, it stays (a second list would leave the model's rows
    // observer to the outgoing one).
    frame->ShowMainScreen();
    EXPECT_EQ(frame->GetCurrentView(), screen);
}

TEST_F(MainWindowTest, RepaintsAndSkinChangesInvalidateTheWindow) {
    GetSettings().Set(Setting::animation, 0);
    Open({240, 320});
    EXPECT_FALSE(frame->Animation());
    // Clears the area left by opening, so that the invalid area seen next can only come from the
    // posted event. The same is done again before the skin change.
    window->PaintInvalid();
    ASSERT_FALSE(window->InvalidArea().has_value());

    UiEvents().Post(kUiRepaint);
    EXPECT_TRUE(window->InvalidArea().has_value());
    window->PaintInvalid();

    ASSERT_TRUE(GetSkins().ApplySkin(u"White", false));
    ASSERT_TRUE(window->InvalidArea().has_value());
    window->PaintInvalid();
    // The window's background is White's now, behind the views too.
    EXPECT_EQ(window->Screen().Pixel(2, 0), 0xFFFFFFu);
}

// The main window with the model of the history tests: a contact store, an Account, the
// shell (in front) and a home folder.
class MainWindowMenuTest : public testing::HistoryFixture {
protected:
    // Builds on the history fixture's contacts and account. Animation is turned off before the
    // frame starts, so a command that changes the view has finished when it returns.
    void SetUp() override {
        HistoryFixture::SetUp();
        shell_.foreground = true;
        GetSettings().Set(Setting::animation, 0);
        // As the start-up does: the accounts answer after the main window's own steps.
        RegisterCommandHandler(&HandleAccountCommand);
        window = std::make_unique<platform::RecordingWindow>(platform::Size{240, 320});
        frame = std::make_unique<MainWindow>();
        window->SetClient(frame.get());
        frame->Attach(window.get());
        frame->Start();
    }
    void TearDown() override {
        // The view is taken out while its frame and window still exist. The shared message editor
        // then drops its tie to this window, and only after that are the two destroyed.
        frame->SetCurrentView(nullptr, false);
        GetMessageEditor().Forget(window.get());
        frame.reset();
        window.reset();
        StopDecodeWorker();
        DropWindowBackgroundCache();
        GetSkins().ApplySkin(u"", false);
        // Handlers are registered for the whole process. Left in place, this one would also answer
        // commands in later tests.
        UnregisterCommandHandler(&HandleAccountCommand);
        HistoryFixture::TearDown();
    }
    // The left soft key's menu as the bar was last built.
    std::vector<platform::MenuItem> LeftMenu() const { return window->GetSoftKey(0).menu.items; }
    // The first item of a menu bar is the left soft key, so its submenu is what LeftMenu can be
    // compared with. EXPECT is used because gtest's ASSERT macros need a function that returns
    // void.
    static std::vector<platform::MenuItem> ResourceMenu(uint16_t id) {
        platform::Menu menu;
        EXPECT_TRUE(MainMenuResource(id, menu));
        return menu.items.front().submenu;
    }

    std::unique_ptr<platform::RecordingWindow> window;
    std::unique_ptr<MainWindow> frame;
};

TEST_F(MainWindowMenuTest, MenuBarsFollowTheMenuSettings) {
    struct Case {
        int menusimple;
        int menuex;
        uint16_t asked;
        uint16_t shown;
        int keys;
    };
    // The extended setting wins over the simple one: 102 with both on shows 203 and its four keys.
    // 129 has an extended form, 204, while 130 is shown as it is under either setting.
    const Case cases[] = {
        {1, 0, 102, 174, 2}, {0, 0, 102, 102, 2}, {0, 1, 102, 203, 4}, {1, 1, 102, 203, 4},
        {0, 0, 129, 129, 2}, {0, 1, 129, 204, 4}, {1, 1, 130, 130, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.asked) + " simple " + std::to_string(c.menusimple) +
                     " extended " + std::to_string(c.menuex));
        GetSettings().Set(Setting::menusimple, c.menusimple);
        GetSettings().Set(Setting::menuex, c.menuex);
        frame->SetMenuBar(c.asked);
        // The frame reports the id it was asked for, not the one it put up. Keeping that id lets
        // it choose again when a menu setting changes, without a new request from the view.
        EXPECT_EQ(frame->MenuBar(), c.asked);
        ASSERT_EQ(window->SoftKeyCount(), c.keys);
        platform::Menu shown;
        ASSERT_TRUE(MainMenuResource(c.shown, shown));
        for (int i = 0; i < c.keys; ++i) {
            const platform::MenuItem& item = shown.items[static_cast<size_t>(i)];
            EXPECT_EQ(window->GetSoftKey(i).text, item.text);
            EXPECT_EQ(window->GetSoftKey(i).popup, item.popup);
            EXPECT_EQ(window->GetSoftKey(i).menu.items, item.submenu);
        }
    }
    // 0 keeps the bar asked for last.
    GetSettings().Set(Setting::menusimple, 0);
    GetSettings().Set(Setting::menuex, 0);
    frame->SetMenuBar(102);
    frame->SetMenuBar(0);
    EXPECT_EQ(frame->MenuBar(), 102);
    EXPECT_EQ(LeftMenu(), ResourceMenu(102));
}

TEST_F(MainWindowMenuTest, SwitchingTheSimpleMenuOffShowsTheFullMenuAtOnce) {
    // With the extended menu off the bar alternates between 174 and 102. With it on, the setting
    // still flips but 203 stays in place.
    for (const int extended : {0, 1}) {
        SCOPED_TRACE(extended);
        GetSettings().Set(Setting::menusimple, 1);
        GetSettings().Set(Setting::menuex, extended);
        frame->SetMenuBar(102);
        ASSERT_EQ(LeftMenu(), ResourceMenu(extended != 0 ? 203 : 174));
        // The command alone has to rebuild the bar; the test does not call SetMenuBar again before
        // it looks.
        frame->OnCommand(kCmdMenusimple);
        EXPECT_FALSE(GetSettings().IsOn(Setting::menusimple));
        EXPECT_EQ(LeftMenu(), ResourceMenu(extended != 0 ? 203 : 102));
        EXPECT_EQ(window->SoftKeyCount(), extended != 0 ? 4 : 2);
        // And back.
        frame->OnCommand(kCmdMenusimple);
        EXPECT_EQ(LeftMenu(), ResourceMenu(extended != 0 ? 203 : 174));
    }
}

struct State {
    bool enabled;
    bool checked;
    WString text;
};

// Every command item of the menu after the frame brought it up to date, by id.
void Collect(const std::vector<platform::MenuItem>& items, std::map<uint16_t, State>& states) {
    for (const platform::MenuItem& item : items) {
        if (item.popup) {
            Collect(item.submenu, states);
        } else if (!item.separator) {
            // Keyed by id, so a command found in several menus keeps the state from the menu
            // collected last. Popups are only descended into and get no entry themselves.
            states[item.id] = {item.enabled, item.checked, item.text};
        }
    }
}

TEST_F(MainWindowMenuTest, EveryMenuIsFilledInTheCommandOrder) {
    Settings& settings = GetSettings();
    // Chosen to make the states below predictable: smiles off and gradient on show both outcomes
    // of a toggle, and a ping of 2 checks one entry of its group while its neighbour stays clear.
    settings.Set(Setting::smiles, 0);
    settings.Set(Setting::menusimple, 1);
    settings.Set(Setting::gradient, 1);
    settings.Set(Setting::ping, 2);
    std::map<uint16_t, State> states;
    const uint16_t menus[] = {102, 174, 203, 173, 199, 156, 129, 204,
                              155, 157, 130, 131, 140, 172, 201};
    for (const uint16_t id : menus) {
        platform::Menu menu;
        ASSERT_TRUE(frame->LoadMenu(id, menu)) << id;
        // Loading gives the bare resource. This step asks the command handlers for each item's
        // state, so collecting before it would only record the defaults.
        frame->UpdatePopupMenu(menu);
        Collect(menu.items, states);
    }
    struct Expected {
        uint16_t id;
        bool enabled;
        bool checked;
    };
    const Expected cases[] = {
        {40072, true, false},   // the settings table: smiles off
        {40182, true, true},    // menusimple on
        {40041, true, true},    // gradient on
        {40259, true, true},    // the accounts' ping of 2 minutes
        {40262, true, false},   //
        {40193, true, true},    // the skin menu: the standard skin is current
        {32811, true, true},    // the group filter: none selected
        {40091, true, false},   // the main window's own
        {32785, true, false},   //
        {40088, false, false},  // the accounts: no profile to connect
        {32825, true, true},    // the chosen status: online
        {32824, true, false},   //
        {40242, true, false},   // nobody's: left enabled
    };
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.id);
        // Checked first because indexing a std::map with an unknown id would insert a blank State,
        // and a missing command would then look like a disabled one.
        ASSERT_EQ(states.count(e.id), 1u);
        EXPECT_EQ(states[e.id].enabled, e.enabled);
        EXPECT_EQ(states[e.id].checked, e.checked);
    }
    // Eleven characters: ten for the words with their space, and the tab. What follows the tab is
    // left out of the comparison.
    EXPECT_EQ(states[kCmdAllGroups].text.substr(0, 11), u"Все группы\t");

    // The extended statuses follow "Нет статуса" once, however often the menu is updated.
    platform::Menu menu;
    ASSERT_TRUE(frame->LoadMenu(102, menu));
    frame->UpdatePopupMenu(menu);
    frame->UpdatePopupMenu(menu);
    const std::vector<platform::MenuItem>& xstatus = menu.items.front().submenu[3].submenu;
    // Three items of the menu's own and 32 added ones, ids 1524 to 1555. Had the second update
    // appended them again, the size would be 67.
    ASSERT_EQ(xstatus.size(), 3u + 32u);
    EXPECT_EQ(xstatus[2].id, 40009);
    EXPECT_EQ(xstatus[3].id, 1524);
    EXPECT_EQ(xstatus.back().id, 1555);
}

TEST_F(MainWindowMenuTest, AToggledSettingIsInSettingsTxtAfterTheShutdownSave) {
    // The toggle is only meaningful from a known state, since the command flips the setting and
    // does not take a value.
    ASSERT_TRUE(GetSettings().IsOn(Setting::smiles));
    window->PaintInvalid();
    frame->OnCommand(kCmdSmiles);
    EXPECT_FALSE(GetSettings().IsOn(Setting::smiles));
    EXPECT_TRUE(window->InvalidArea().has_value());  // UiEvents 4
    // The shutdown path writes the settings, so the file is read after it. The line is matched
    // with its "\r\n", which also rules out a longer value that starts with 0.
    frame->OnDestroy();
    EXPECT_NE(ReadAll(DataFolder() + "settings.txt").find("smiles=0\r\n"), std::string::npos);
}

TEST_F(MainWindowMenuTest, ExitFromAChatAsksForTheShutdown) {
    GetContactStore().SetCurrent(Ref<Contact>(&AddContact(u"200")));
    frame->SetCurrentView(std::make_unique<ChatWindow>(frame.get()), false);
    ASSERT_STREQ(frame->GetCurrentView()->ViewName(), "chat");
    int requests = 0;
    // The frame does not close anything itself; it calls this hook. Counting the calls shows that
    // asking for the command's state leaves the program running and that carrying it out requests
    // the end once.
    frame->onDestroyRequest = [&requests] { ++requests; };
    CommandItem query(kCmdExit, false);
    frame->UpdateCommand(query);
    EXPECT_TRUE(query.IsEnabled());
    EXPECT_EQ(requests, 0);
    frame->OnCommand(kCmdExit);
    EXPECT_EQ(requests, 1);
}

TEST_F(MainWindowMenuTest, DragsAreStepsUntilClassified) {
    // Status icons of 16 pixels: decided once |dx - dy| exceeds 8.
    frame->SetGestureIconSize([] { return 16; });
    std::vector<std::vector<int>> seen;
    // The lambda captures nothing, so it converts to a plain function pointer, and the vector
    // travels as the context. Unsubscribing needs the same pair and has to happen before the
    // vector goes out of scope.
    const auto record = [](int code, int x, int y, void* context) {
        static_cast<std::vector<std::vector<int>>*>(context)->push_back({code, x, y});
    };
    GestureEvents().Subscribe(record, &seen);
    frame->OnPointer(kPointerDown, {100, 100});
    frame->OnPointer(kPointerMove, {105, 104});  // diagonal: |5 - 4| = 1
    frame->OnPointer(kPointerMove, {113, 104});  // |13 - 4| = 9: horizontal
    frame->OnPointer(kPointerMove, {113, 104});  // no movement, no step
    frame->OnPointer(kPointerMove, {110, 120});  // stays horizontal
    frame->OnPointer(kPointerUp, {110, 120});
    GestureEvents().Unsubscribe(record, &seen);
    // A step is the old position less the new one: 100 - 105 = -5, then 105 - 113 = -8, then 113 -
    // 110 = 3 and 104 - 120 = -16. Once the direction is decided, each step is followed by a
    // horizontal event with the same numbers, even for the mainly vertical last move.
    const std::vector<std::vector<int>> expected = {
        {kPointerDown, 100, 100},     {kPointerMove, 105, 104}, {kGestureStep, -5, -4},
        {kPointerMove, 113, 104},     {kGestureStep, -8, 0},    {kGestureHorizontal, -8, 0},
        {kPointerMove, 113, 104},     {kPointerMove, 110, 120}, {kGestureStep, 3, -16},
        {kGestureHorizontal, 3, -16}, {kPointerUp, 110, 120}};
    EXPECT_EQ(seen, expected);
}

TEST_F(MainWindowMenuTest, ActivationKeepsTheFullScreenAndLosingTheFocusForgetsTheOverlay) {
    // Counts over the calls recorded so far, including those from the fixture's start. The 0 below
    // therefore also shows that starting with the setting off requested no full screen.
    const auto fullScreens = [this] {
        const std::vector<std::string> calls = window->Calls();
        return std::count(calls.begin(), calls.end(), "full screen");
    };
    View overlay(frame.get());
    // The overlay is a local object that the frame only points to. Losing the focus makes the
    // frame drop that pointer before the object goes away.
    frame->SetOverlay(&overlay, true);
    frame->OnActivate(true);
    EXPECT_EQ(frame->GetOverlay(), &overlay);
    EXPECT_EQ(fullScreens(), 0);
    frame->OnActivate(false);
    EXPECT_EQ(frame->GetOverlay(), nullptr);

    GetSettings().Set(Setting::fullscreen, 1);
    frame->OnActivate(true);
    EXPECT_EQ(fullScreens(), 1);
}

TEST_F(MainWindowTest, EachServicePresetOpensTheNewXmppProfileItFillsIn) {
    Open({360, 640});
    struct Case {
        int row;
        bool enabled;
        WString identity;
        WString server;
    };
    // The row is an offset from kCmdXmppPresetFirst. Row 0 is a preset that fills in nothing, so
    // it still opens a form; row 5 is the last, which makes 6 the first id without one.
    const Case cases[] = {
        {0, true, u"", u""},
        {1, true, u"@ya.ru", u"xmpp.yandex.ru"},
        {5, true, u"@qip.ru", u"webim.qip.ru"},
        // Past the last preset the range has nothing to open.
        {6, false, {}, {}},
        {99, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const auto id = static_cast<uint16_t>(kCmdXmppPresetFirst + c.row);
        CommandItem query(id, false);
        frame->UpdateCommand(query);
        EXPECT_EQ(query.IsEnabled(), c.enabled);

        // Goes back to the main screen so that a form found afterwards comes from this command.
        // Without it, row 6 would find the form left open by row 5.
        frame->ShowMainScreen();
        frame->OnCommand(id);
        auto* form = dynamic_cast<ProfileForm*>(frame->GetCurrentView());
        if (!c.enabled) {
            EXPECT_EQ(form, nullptr);
            continue;
        }
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->IsXmpp());
        EXPECT_FALSE(form->Editor().IsExisting());
        EXPECT_EQ(form->Editor().Scheme(), kXmppScheme);
        EXPECT_EQ(form->Editor().identity, c.identity);
        EXPECT_EQ(form->Editor().server, c.server);
        // The caret stands before the suffix, where the user's name goes.
        int start = -1;
        int end = -1;
        // Starting both values at -1 proves that the call filled them in, as 0 is the very answer
        // expected.
        form->FieldEditor(ProfileForm::kIdentity)->GetSelection(start, end);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 0);
    }
}

}  // namespace
}  // namespace zavrik::ui

namespace zavrik::ui {
namespace {

// How often the window was asked for each of its two screen modes.
std::pair<long, long> ScreenModes(const platform::RecordingWindow& window) {
    // The first number counts requests for the full screen, the second those for the normal one.
    // They add up since the window was made or its calls were last cleared.
    const std::vector<std::string> calls = window.Calls();
    return {std::count(calls.begin(), calls.end(), "full screen"),
            std::count(calls.begin(), calls.end(), "normal screen")};
}

long Moves(const platform::RecordingWindow& window) {
    const std::vector<std::string> calls = window.Calls();
    // Matched by prefix, because a recorded move carries further text after the word, unlike the
    // two screen modes, which are compared whole.
    return std::count_if(calls.begin(), calls.end(),
                         [](const std::string& call) { return call.rfind("move ", 0) == 0; });
}

TEST_F(MainWindowTest, FittingAppliesTheFullScreenOnceAndLeavesTheWindowAloneThen) {
    Settings& settings = GetSettings();
    Open({240, 320});
    // Drops what Start recorded, so the counts below belong to the resizing alone.
    window->ClearCalls();
    settings.Set(Setting::fullscreen, 1);
    // The window's own resizing fits it again and again: the mode is asked for once.
    for (int i = 0; i < 3; ++i) {
        frame->OnSize();
        window->PaintInvalid();
    }
    EXPECT_EQ(ScreenModes(*window), std::make_pair(1L, 0L));
    // The whole screen is the window system's to size: no move to the work area.
    window->SetWorkArea({0, 0, 200, 300});
    // The work area is now smaller than the window, which would normally cause a move. In the full
    // screen it must not.
    frame->OnSize();
    EXPECT_EQ(Moves(*window), 0);

    settings.Set(Setting::fullscreen, 0);
    // The first call leaves the full screen and moves the window to the work area of 200 by 300.
    // The second finds both done, so the counts stay at one normal screen and one move.
    frame->OnSize();
    frame->OnSize();
    EXPECT_EQ(ScreenModes(*window), std::make_pair(1L, 1L));
    EXPECT_EQ(window->WindowRect(), (platform::Rect{0, 0, 200, 300}));
    EXPECT_EQ(Moves(*window), 1);

    // Coming back to the window forces the whole screen again, whatever was done to it.
    settings.Set(Setting::fullscreen, 1);
    // Unlike resizing, activation does not check whether the mode is already set. Two activations
    // add two requests to the earlier one, which makes 3.
    frame->OnActivate(true);
    frame->OnActivate(true);
    EXPECT_EQ(ScreenModes(*window), std::make_pair(3L, 1L));
}

TEST_F(MainWindowTest, NothingIsFittedBeforeTheStartNorAtAMinimisedStart) {
    Settings& settings = GetSettings();
    settings.Set(Setting::fullscreen, 1);
    window = std::make_unique<platform::RecordingWindow>(platform::Size{240, 320});
    frame = std::make_unique<MainWindow>();
    window->SetClient(frame.get());
    frame->Attach(window.get());
    // A resize can arrive as soon as the frame is attached. Until Start has run it must be
    // ignored, even though the setting already asks for the full screen.
    frame->OnSize();
    EXPECT_EQ(ScreenModes(*window), std::make_pair(0L, 0L));
    frame->Start();
    EXPECT_EQ(ScreenModes(*window), std::make_pair(1L, 0L));

    // The full screen setting is still on, so the zero counts after this come from the minimised
    // start alone.
    settings.Set(Setting::startminimize, 1);
    Open({240, 320});
    EXPECT_EQ(ScreenModes(*window), std::make_pair(0L, 0L));
}

TEST_F(MainWindowTest, StartComingBackAndShutdownWithdrawTheMessagePopup) {
    zavrik::testing::RecordingShell shell;
    // Installed before Open because Start already withdraws a popup, and that first removal is
    // part of the count.
    platform::InstallShell(&shell);
    Open({240, 320});
    EXPECT_EQ(shell.removals.load(), 1);
    frame->OnActivate(false);
    // Going to the background withdraws nothing. The total rises only at the start, on coming back
    // and at the shutdown: 1, 2, 3.
    EXPECT_EQ(shell.removals.load(), 1);
    frame->OnActivate(true);
    EXPECT_EQ(shell.removals.load(), 2);
    frame->OnDestroy();
    EXPECT_EQ(shell.removals.load(), 3);
    // The shell is a local object reached through a global pointer. The frame is destroyed while
    // it is still installed, and the pointer is cleared before the object goes out of scope.
    frame.reset();
    platform::InstallShell(nullptr);
}

}  // namespace
}  // namespace zavrik::ui
