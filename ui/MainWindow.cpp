#include "ui/MainWindow.h"

#include <algorithm>
#include <utility>

#include "accounts/AccountCommands.h"
#include "accounts/AccountList.h"
#include "accounts/ContactListModel.h"
#include "accounts/ContactStore.h"
#include "accounts/Profiles.h"
#include "core/CommandRouter.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "history/HistoryStore.h"
#include "markup/MarkupPaint.h"
#include "media/Animation.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "platform/Shell.h"
#include "ui/AboutView.h"
#include "ui/ChatWindow.h"
#include "ui/MainCommands.h"
#include "ui/MainScreen.h"
#include "ui/SearchForm.h"
#include "ui/SettingsForms.h"

namespace zavrik::ui {

namespace {

// The profile account of the empty name stands for all of them.
Account& Everyone() {
    return GetAccountList().GetOrCreate(u"");
}

bool InRange(uint16_t id, uint16_t first, uint16_t count) {
    return id >= first && id < first + count;
}

}  // namespace

MainWindow::MainWindow() : sources_(ModelMenuSources()) {
    // "Добавить профиль" lists the service presets after "ICQ".
    SetServicePresetLabels(ServicePresetLabels());
    UiEvents().Subscribe(&MainWindow::OnUiEvent, this);
    GetSkins().Applied().Subscribe(&MainWindow::OnSkinApplied, this);
}

MainWindow::~MainWindow() {
    // The hooks Start installed reach this window.
    SetAccountCommandHooks({});
    for (size_t kind = 0; kind < static_cast<size_t>(MainForm::kCount); ++kind) {
        SetMainFormOpener(static_cast<MainForm>(kind), {});
    }
    GetSkins().Applied().Unsubscribe(&MainWindow::OnSkinApplied, this);
    UiEvents().Unsubscribe(&MainWindow::OnUiEvent, this);
}

void MainWindow::OnUiEvent(int code, void* context) {
    // Any thread: Invalidate only marks the window.
    if (code == kUiRepaint) {
        static_cast<MainWindow*>(context)->Invalidate();
    }
}

void MainWindow::OnSkinApplied(const Skin&, void* context) {
    // The cached background belongs to the old skin's fill; the views lay out again with
    // the new skin's colours and fonts.
    DropWindowBackgroundCache();
    static_cast<MainWindow*>(context)->Invalidate();
}

void MainWindow::SetGestureIconSize(GestureTracker::IconSize size) {
    gestures_ = GestureTracker(std::move(size));
}

void MainWindow::Attach(platform::Window* window) {
    Frame::Attach(window);
    if (window == nullptr) {
        return;
    }
    platform::Rect rect = window->WindowRect();
    if (rect.Empty()) {
        rect = window->ClientRect();
    }
    highResolution_ = std::max(rect.Width(), rect.Height()) >= kHighResolutionSide;
    SetHighResolution(highResolution_);
    GetSkins().SetHighResolution(highResolution_);
    layoutClass_ = LayoutClass();
    // Reading the skins to apply the saved one; their names are listed when a menu or a
    // command asks for them.
    GetSkins().ApplySavedSkin();
}

namespace {

void ShowIfMade(MainWindow& window, std::unique_ptr<View> view) {
    if (view != nullptr) {
        window.SetCurrentView(std::move(view), true);
    }
}

// The forms and windows the command handlers of other layers open.
void InstallFormOpeners(MainWindow& window) {
    SetMainFormOpener(MainForm::kProxy, [](MainWindow& w) { ShowIfMade(w, MakeProxyForm(&w)); });
    SetMainFormOpener(MainForm::kStatusText, [](MainWindow& w) {
        ShowIfMade(w, MakeStatusTextForm(&w, GetSettings().Get(Setting::status)));
    });
    SetMainFormOpener(MainForm::kXStatusText, [](MainWindow& w) {
        ShowIfMade(w, MakeXStatusTextForm(&w, Everyone().getXStatus()));
    });
    SetMainFormOpener(MainForm::kAntispam,
                      [](MainWindow& w) { ShowIfMade(w, MakeAntispamForm(&w)); });
    AccountCommandHooks hooks;
    hooks.openProfileEditor = [&window](ProfileEditor editor) {
        ShowIfMade(window, MakeProfileFormFor(&window, std::move(editor)));
    };
    hooks.openSearchWindow = [&window](Account& account) {
        window.SetCurrentView(std::make_unique<SearchForm>(&window, &account), true);
    };
    SetAccountCommandHooks(std::move(hooks));
}

}  // namespace

void MainWindow::Start() {
    InstallFormOpeners(*this);
    // A pop-up an earlier run left behind would answer to a window that is gone.
    platform::GetShell().RemovePopup();
    SetAnimation(GetSettings().IsOn(Setting::animation));
    SetCurrentView(std::make_unique<MainScreen>(this), false);
    started_ = true;
    const Settings& settings = GetSettings();
    if (!settings.IsOn(Setting::startminimize)) {
        ApplyFullScreen(settings.IsOn(Setting::fullscreen), false);
    }
}

void MainWindow::ApplyFullScreen(bool on, bool force) {
    platform::Window* window = GetWindow();
    if (!started_ || window == nullptr) {
        return;
    }
    if (on ? (!fullScreen_ || force) : fullScreen_) {
        window->SetFullScreen(on);
    }
    fullScreen_ = on;
    // The whole screen is the window system's to size; the normal window belongs in the
    // work area (on a desktop that is the window's own place, so it stays where it is).
    if (!on) {
        Frame::FitToWorkArea();
    }
}

void MainWindow::FitToWorkArea() {
    ApplyFullScreen(GetSettings().IsOn(Setting::fullscreen), false);
}

void MainWindow::ShowMainScreen() {
    // One main screen at a time: its contact list is the model's only rows observer, which
    // an outgoing list would take away from the new one.
    if (dynamic_cast<MainScreen*>(GetCurrentView()) != nullptr) {
        return;
    }
    SetCurrentView(std::make_unique<MainScreen>(this), true);
}

void MainWindow::OnDestroy() {
    Frame::OnDestroy();
    Everyone().disconnect(true);
    platform::GetShell().RemovePopup();
    // Each of these writes only what changed since the last save.
    GetSettings().Save();
    if (GetContactStore().IsDirty()) {
        GetContactStore().SaveAll();
    }
    FlushAll();
}

void MainWindow::UpdateCommand(CommandItem& item) {
    Frame::UpdateCommand(item);
    if (item.IsChanged()) {
        return;
    }
    switch (item.GetId()) {
        case kCmdPageClose:
            item.SetEnabled(true);
            item.SetChanged(true);
            if (item.IsExecute()) {
                ShowMainScreen();
            }
            return;
        case kCmdExit:
            item.SetEnabled(true);
            item.SetChanged(true);
            if (item.IsExecute() && onDestroyRequest) {
                onDestroyRequest();
            }
            return;
        case kCmdAbout:
            item.SetEnabled(true);
            item.SetChanged(true);
            if (item.IsExecute()) {
                SetCurrentView(std::make_unique<AboutView>(this), true);
            }
            return;
        default:
            break;
    }
    if (UpdateMainWindowCommand(*this, item) || DynamicCommand(item) || SettingsCommand(item)) {
        return;
    }
    if (UpdateSkinCommand(item)) {
        if (item.IsExecute()) {
            UiEvents().Post(kUiRepaint);
        }
        return;
    }
    // The accounts' and the notifications' commands.
    if (RouteCommand(item)) {
        return;
    }
    item.SetEnabled(true);
}

bool MainWindow::DynamicCommand(CommandItem& item) {
    const uint16_t id = item.GetId();
    if (id == kCmdAllGroups || InRange(id, kCmdGroupFirst, kGroupMenuLimit) ||
        InRange(id, kCmdQuickChatFirst, kQuickChatLimit)) {
        return HandleContactListCommand(item);
    }
    if (InRange(id, kCmdProfileEditFirst, kMaxMenuProfiles) ||
        InRange(id, kCmdProfileConnectFirst, kMaxMenuProfiles) ||
        InRange(id, kCmdProfileSearchFirst, kMaxMenuProfiles) ||
        InRange(id, kCmdProfileActiveFirst, kMaxMenuProfiles)) {
        return HandleAccountCommand(item);
    }
    return ServicePresetCommand(*this, item);
}

bool MainWindow::SettingsCommand(CommandItem& item) {
    GetSettings().ToggleByCommand(item);
    if (!item.IsChanged()) {
        return false;
    }
    if (item.IsExecute()) {
        // The menu settings take effect at once.
        SetMenuBar(0);
        UiEvents().Post(kUiRepaint);
    }
    // The hardware application keys ("hwkeyoff") have no counterpart on a desktop.
    return true;
}

void MainWindow::OnPointer(int event, platform::Point point) {
    gestures_.OnPointer(event, point);
    Frame::OnPointer(event, point);
}

void MainWindow::OnActivate(bool active) {
    if (active) {
        platform::GetShell().RemovePopup();
        ApplyFullScreen(GetSettings().IsOn(Setting::fullscreen), true);
    } else {
        if (View* overlay = GetOverlay()) {
            overlay->SetFocused(false);
            SetOverlay(overlay, false);
        }
    }
    Frame::OnActivate(active);
}

void MainWindow::OnTick() {
    Everyone().checkKeepAlive();
}

int MainWindow::LayoutClass() const {
    platform::Window* window = GetWindow();
    if (window == nullptr) {
        return -1;
    }
    const platform::Rect rect = window->ClientRect();
    return rect.Width() > rect.Height() ? 1 : 0;
}

void MainWindow::OnSize() {
    // The window background follows by itself: its buffer is remade for a new rectangle.
    Frame::OnSize();
    const int layout = LayoutClass();
    if (layout != layoutClass_) {
        layoutClass_ = layout;
        if (platform::GetShell().WindowInForeground()) {
            UiEvents().Post(kUiLayoutChanged);
        }
    }
}

void MainWindow::UpdatePopupMenu(platform::Menu& menu) {
    FillDynamicItems(menu.items, sources_);
    Frame::UpdatePopupMenu(menu);
}

void MainWindow::SetMenuBar(uint16_t id) {
    if (id != 0) {
        menuBar_ = id;
    }
    uint16_t shown = menuBar_;
    const Settings& settings = GetSettings();
    // A desktop is never a keypad-only device, so the extended bars are always allowed.
    if (settings.Get(Setting::menuex) != 0) {
        if (shown == kMenuMain) {
            shown = kMenuExtended;
        } else if (shown == kMenuChat) {
            shown = kMenuChatExtended;
        }
    }
    if (settings.IsOn(Setting::menusimple) && shown == kMenuMain) {
        shown = kMenuSimple;
    }
    Frame::SetMenuBar(shown);
}

bool MainWindow::LoadMenu(uint16_t id, platform::Menu& menu) {
    return MainMenuResource(id, menu);
}

uint16_t MainWindow::ShowMenu(uint16_t id, platform::Point point) {
    platform::Window* window = GetWindow();
    platform::Menu menu;
    if (window == nullptr || !LoadMenu(id, menu)) {
        return 0;
    }
    UpdatePopupMenu(menu);
    const uint16_t chosen = window->TrackPopupMenu(menu, point);
    if (chosen != 0) {
        OnCommand(chosen);
    }
    return chosen;
}

void MainWindow::PaintBackground(platform::DeviceContext& dc, const platform::Rect& client) {
    if (animation_ != nullptr) {
        animation_->PauseAndShift(dc.ClipBox(), 0, 0);
    }
    DrawWindowBackground(&dc, client, CurrentSkin()->background,
                         GetSettings().IsOn(Setting::gradient));
}

}  // namespace zavrik::ui
