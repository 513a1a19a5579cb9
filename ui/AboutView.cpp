/*
 * Centres a logo and a version text as one block and draws them over the skin's background. The
 * constructor picks and loads the logo, Layout takes the current skin and works out both
 * rectangles, and Paint draws from what Layout stored. Until the first Layout there is no skin,
 * and Paint returns at once.
 */
#include "ui/AboutView.h"

#include <algorithm>

#include "core/Format.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "core/Version.h"
#include "markup/MarkupPaint.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "ui/Frame.h"

namespace zavrik::ui {

using platform::Rect;

namespace {
constexpr uint16_t kAboutString = 3;
constexpr int kTextMargin = 8;
}  // namespace

AboutView::AboutView(Frame* frame) : View(frame) {
    logo_ = LoadResourceImage(HighResolution() ? kLogoHighResource : kLogoResource);
}

AboutView::~AboutView() {
    // Runs while logo_ still holds the image, because members are destroyed after this body. The
    // hook may be unset, so it is tested before the call.
    if (logo_ != nullptr && GetFrame() != nullptr && GetFrame()->withdrawPicture) {
        GetFrame()->withdrawPicture(logo_.get());
    }
}

WString AboutView::Text() {
    return Format(GetStringView(kAboutString), kVersion[0], kVersion[1], kVersion[2], kVersion[3]);
}

void AboutView::OnShown() {
    if (GetFrame() != nullptr) {
        GetFrame()->SetMenuBar(kAboutMenuBar);
    }
}

void AboutView::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    View::Layout(measurer, rect);
    skin_ = CurrentSkin();

    MarkupStyle& style = document_.DefaultStyle();
    // Starts from a blank style at each layout, so nothing set for an earlier skin stays behind.
    style = MarkupStyle{};
    style.textColor = skin_->text;
    style.align = kAlignCenter;
    ApplySkinFont(style, skin_->font);
    document_.SetMargins(kTextMargin, 0);
    document_.SetText(Text());
    const platform::Size text = document_.Measure(measurer, rect);

    const platform::Size picture = logo_ != nullptr ? logo_->GetSize(0) : platform::Size{};
    // A picture 64 high gives a gap of 8; with text 40 high the block is 112, and in a rectangle
    // 200 high it starts 44 below the top. A block taller than the rectangle starts at its top
    // edge and runs past the bottom.
    const int gap = picture.cy / 8;
    const int block = picture.cy + gap + text.cy;
    const int top = rect.top + std::max(0, (rect.Height() - block) / 2);
    pictureRect_ = Rect::At({rect.left + (rect.Width() - picture.cx) / 2, top}, picture);
    textRect_ = Rect{rect.left, top + picture.cy + gap, rect.right, top + block};
}

void AboutView::Paint(platform::DeviceContext& dc) {
    if (skin_ == nullptr || !dc.ClipBox().Intersects(rect_)) {
        return;
    }
    DrawWindowBackground(&dc, rect_, skin_->background, GetSettings().IsOn(Setting::gradient));
    if (logo_ != nullptr && dc.ClipBox().Intersects(pictureRect_)) {
        const platform::Point at{pictureRect_.left, pictureRect_.top};
        Frame* frame = GetFrame();
        if (frame != nullptr && frame->drawImage) {
            frame->drawImage(dc, *logo_, at, 0);
        } else {
            logo_->Draw(dc, at, 0);
        }
    }
    document_.Draw(dc, textRect_, dc.ClipBox());
}

}  // namespace zavrik::ui
