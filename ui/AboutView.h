#pragma once
// The about box: the program's logo above a centred Markup text (the program's name, its
// version and its credits), in the current skin's text colour and font over the window
// background. Its menu bar has the one key "Закрыть". User-interface thread only.

#include <memory>

#include "markup/Image.h"
#include "markup/MarkupDocument.h"
#include "media/Skin.h"
#include "ui/View.h"

namespace zavrik::ui {

// The logo, 64 pixels and 128 pixels on high-resolution screens.
inline constexpr uint32_t kLogoResource = 210;
inline constexpr uint32_t kLogoHighResource = 211;
// The about box's menu bar.
inline constexpr uint16_t kAboutMenuBar = 130;

class AboutView final : public View {
public:
    explicit AboutView(Frame* frame);
    ~AboutView() override;

    const char* ViewName() const override { return "about"; }
    // Asks the frame for menu bar 130.
    void OnShown() override;
    // Takes the current skin and places the logo and the text, centred as one block.
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;

    // The text shown: string 3 with the program's version.
    static WString Text();
    // Where the last layout put the logo and the text.
    const platform::Rect& PictureRect() const { return pictureRect_; }
    const platform::Rect& TextRect() const { return textRect_; }

private:
    MarkupDocument document_;
    ImageRef logo_;
    std::shared_ptr<const Skin> skin_;  // the skin of the last layout
    platform::Rect pictureRect_;
    platform::Rect textRect_;
};

}  // namespace zavrik::ui
