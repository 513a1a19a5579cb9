#include "ui/MainWindow.h"

#include <algorithm>

#include "core/CommandRouter.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "markup/MarkupPaint.h"
#include "media/Animation.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "ui/AboutView.h"
#include "ui/ChatWindow.h"

namespace zavrik::ui {

namespace {

constexpr uint16_t kCloseString = 16;  // "Закрыть"

// The menu resources built so far.
bool MenuResource(uint16_t id, platform::Menu& menu) {
    switch (id) {
        case kAboutMenuBar: {
            platform::MenuItem close;
            close.id = kCmdPageClose;
            close.text = GetString(kCloseString);
            menu.items = {close};
            return true;
        }
        default:
            return ChatMenuResource(id, menu);
    }
}

}  // namespace

MainWindow::MainWindow() {
    UiEvents().Subscribe(&MainWindow::OnUiEvent, this);
    GetSkins().Applied().Subscribe(&MainWindow::OnSkinApplied, this);
}

MainWindow::~MainWindow() {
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
    // Reading the skins to apply the saved one; their names are listed when a menu or a
    // command asks for them.
    GetSkins().ApplySavedSkin();
}

void MainWindow::Start() {
    SetAnimation(GetSettings().IsOn(Setting::animation));
    SetCurrentView(std::make_unique<AboutView>(this), false);
}

void MainWindow::UpdateCommand(CommandItem& item) {
    Frame::UpdateCommand(item);
    if (item.IsChanged()) {
        return;
    }
    switch (item.GetId()) {
        case kCmdPageClose:
            // Back to the main screen, which for now is the about box itself.
            item.SetEnabled(true);
            item.SetChanged(true);
            if (item.IsExecute()) {
                SetCurrentView(std::make_unique<AboutView>(this), true);
            }
            return;
        default:
            break;
    }
    if (!RouteCommand(item)) {
        UpdateSkinCommand(item);
    }
}

bool MainWindow::LoadMenu(uint16_t id, platform::Menu& menu) {
    return MenuResource(id, menu);
}

void MainWindow::PaintBackground(platform::DeviceContext& dc, const platform::Rect& client) {
    if (animation_ != nullptr) {
        animation_->PauseAndShift(dc.ClipBox(), 0, 0);
    }
    DrawWindowBackground(&dc, client, CurrentSkin()->background,
                         GetSettings().IsOn(Setting::gradient));
}

}  // namespace zavrik::ui
