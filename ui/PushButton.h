#pragma once
// A view that shows one command as an on-screen button: a tap or Enter posts the command,
// and the command's enabled and checked states come from the frame at each refresh.

#include <cstdint>

#include "core/Text.h"
#include "markup/Image.h"
#include "platform/Font.h"
#include "ui/View.h"

namespace zavrik::ui {

class PushButton : public View {
public:
    explicit PushButton(Frame* frame);
    ~PushButton() override;

    // Stores the command and the picture (withdrawing the old picture from the animation
    // service); without a picture the label becomes the string-table text of labelId.
    // Registers the button for focus navigation.
    void SetCommand(uint16_t command, uint16_t labelId, ImageRef picture = {});
    // None: the skin's button font.
    void SetFont(const platform::Font* font) { font_ = font; }

    bool OnPointer(int event, platform::Point point) override;
    bool OnKey(int event, uint32_t key) override;
    void SetFocused(bool on) override;
    void Refresh() override;
    void OnPressChanged(bool pressed) override;
    void Paint(platform::DeviceContext& dc) override;

    uint16_t Command() const { return command_; }
    bool IsEnabled() const { return enabled_; }
    bool IsChecked() const { return checked_; }
    bool IsFocused() const { return focused_; }
    bool LooksPressed() const { return pressedLook_; }
    const WString& Label() const { return label_; }

private:
    void Post();

    uint16_t command_ = 0;
    bool enabled_ = true;
    bool focused_ = false;
    bool checked_ = false;
    bool pressedLook_ = false;
    WString label_;
    const platform::Font* font_ = nullptr;
    ImageRef picture_;
};

}  // namespace zavrik::ui
