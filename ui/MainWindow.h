#pragma once
// The one frame of the program: it attaches the window (choosing the high-resolution
// pictures and skins for windows of 500 pixels and more and applying the saved skin),
// starts with the main screen as its current view, builds the menu bars from the menu
// resources (with the simple and extended forms the menu settings choose), completes the
// menus about to open with the model's items, turns pointer moves into gestures, paints
// the skin's window background behind the views and is the last stop of every command:
// the current view first, then its own commands, the dynamic submenus, the settings, the
// skins, and the command router (accounts, notifications). User-interface thread, except
// what Frame allows elsewhere.

#include <functional>
#include <memory>

#include "media/Skin.h"
#include "ui/Frame.h"
#include "ui/GestureTracker.h"
#include "ui/MainMenus.h"

namespace zavrik {
class AnimationService;
}

namespace zavrik::ui {

class MainWindow : public Frame {
public:
    // A window at least this wide or high gets the high-resolution pictures and skins.
    static constexpr int kHighResolutionSide = 500;

    MainWindow();
    ~MainWindow() override;

    void Attach(platform::Window* window) override;
    // Withdraws a message pop-up still shown, copies the setting "animation", makes the
    // main screen the current view and, unless the program starts minimised, applies
    // "fullscreen".
    void Start() override;
    // The base, then the disconnection, the message pop-up withdrawn and the saves a
    // shutdown owes: settings and contact caches when dirty, and the modified histories.
    void OnDestroy() override;
    // The whole screen (on) or the work area (off). The window is only asked to change
    // when the mode differs from the one last applied, or with `force`, so that the
    // frame's frequent fitting never undoes what the user did to the window in between.
    // Nothing before Start.
    void ApplyFullScreen(bool on, bool force);
    // Applies "fullscreen" without force.
    void FitToWorkArea() override;
    // A new main screen as the current view, sliding in (nothing when it is shown already).
    void ShowMainScreen();
    void UpdateCommand(CommandItem& item) override;
    // Posts the event on GestureEvents and classifies drags, then the base routing.
    void OnPointer(int event, platform::Point point) override;
    // Gaining the focus withdraws the message pop-up (the user is back) and applies
    // "fullscreen" with force; losing it also takes the focus from the overlay, which is
    // forgotten.
    void OnActivate(bool active) override;
    // Runs the keep-alive check of every Account.
    void OnTick() override;
    // The base, then UiEvents 7 when the window turned between portrait and landscape
    // while in front.
    void OnSize() override;
    // Fills in the model's items first, then the base update.
    void UpdatePopupMenu(platform::Menu& menu) override;
    // Remembers the id (0: keep the remembered one) and shows its substitute: 102 and 129
    // become 203 and 204 with "menuex", 102 becomes 174 with "menusimple".
    void SetMenuBar(uint16_t id) override;
    bool LoadMenu(uint16_t id, platform::Menu& menu) override;
    // Opens the menu resource as one popup of all its top-level items at the client point
    // and carries the chosen command out, as a soft key's menu does. Returns the command,
    // 0 when none was chosen.
    uint16_t ShowMenu(uint16_t id, platform::Point point);
    // Pauses the animated placements in the repainted area (the views draw them again),
    // then the skin's window background.
    void PaintBackground(platform::DeviceContext& dc, const platform::Rect& client) override;

    // Builds the current menu bar again, so that a changed menu setting shows at once.
    void ReapplyMenuBar() { SetMenuBar(0); }

    bool HighResolution() const { return highResolution_; }
    // The animation service the background hook pauses placements with; null for none.
    void SetAnimationService(AnimationService* service) { animation_ = service; }
    // The menu bar as last asked for, before the substitutions.
    uint16_t MenuBar() const { return menuBar_; }
    // Where the items of the menus about to open come from (the model by default).
    void SetMenuSources(MenuSources sources) { sources_ = std::move(sources); }
    // The status icon size the drag classification uses (the skin's by default).
    void SetGestureIconSize(GestureTracker::IconSize size);

    // "Выход": the front end runs the shutdown sequence, which ends with OnDestroy. Called
    // from inside a command, so it should not destroy the frame before returning.
    std::function<void()> onDestroyRequest;

private:
    static void OnUiEvent(int code, void* context);
    static void OnSkinApplied(const Skin& skin, void* context);
    bool DynamicCommand(CommandItem& item);
    bool SettingsCommand(CommandItem& item);
    // 0 portrait, 1 landscape.
    int LayoutClass() const;

    bool highResolution_ = false;
    bool started_ = false;
    bool fullScreen_ = false;  // the mode last applied
    AnimationService* animation_ = nullptr;
    uint16_t menuBar_ = 0;
    int layoutClass_ = -1;
    MenuSources sources_;
    GestureTracker gestures_;
};

}  // namespace zavrik::ui
