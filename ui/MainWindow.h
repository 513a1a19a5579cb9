#pragma once
// The one frame of the program, as far as it is built so far: it attaches the window
// (choosing the high-resolution pictures and skins for windows of 500 pixels and more and
// applying the saved skin), starts with the about box as its current view, loads the menu
// bars, paints the skin's window background behind the views and is the last stop of
// every command: the current view first, then its own commands, then the command router
// (settings, skins, accounts). User-interface thread, except what Frame allows elsewhere.

#include <memory>

#include "media/Skin.h"
#include "ui/Frame.h"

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
    // Copies the setting "animation" and makes the about box the current view.
    void Start() override;
    void UpdateCommand(CommandItem& item) override;
    bool LoadMenu(uint16_t id, platform::Menu& menu) override;
    // Pauses the animated placements in the repainted area (the views draw them again),
    // then the skin's window background.
    void PaintBackground(platform::DeviceContext& dc, const platform::Rect& client) override;

    // Builds the current menu bar again, so that a changed menu setting shows at once.
    void ReapplyMenuBar() { SetMenuBar(0); }

    bool HighResolution() const { return highResolution_; }
    // The animation service the background hook pauses placements with; null for none.
    void SetAnimationService(AnimationService* service) { animation_ = service; }

private:
    static void OnUiEvent(int code, void* context);
    static void OnSkinApplied(const Skin& skin, void* context);

    bool highResolution_ = false;
    AnimationService* animation_ = nullptr;
};

}  // namespace zavrik::ui
