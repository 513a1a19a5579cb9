/*
 * Shows one text over the skin's fill and keeps it in step with the board. Board and contact list
 * events call Rebuild, which stores a new text in the document and invalidates the window; the
 * user-interface thread then measures, lays out and paints it. lock_ guards the document, the
 * text, the skin and the rectangle, as the events may come on any thread. It is not held while the
 * board, the wanted_ function or the frame is called.
 */
#include "ui/StatusLine.h"

#include <utility>

#include "accounts/AllAccounts.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "markup/MarkupPaint.h"
#include "media/ContactStatusPicture.h"
#include "media/SkinManager.h"
#include "net/StatusBoard.h"
#include "ui/Frame.h"

namespace zavrik::ui {

using platform::Rect;

namespace {
constexpr uint16_t kDisconnectedString = 137;
}  // namespace

StatusLine::StatusLine(Frame* frame, StatusBoard& board, ConnectWanted wanted)
    : View(frame), board_(board), wanted_(std::move(wanted)) {
    if (!wanted_) {
        wanted_ = [] { return AllAccounts().isConnectWanted(); };
    }
    // wanted_ must be set by now: from here on an event on another thread can run Rebuild, which
    // may call it.
    board_.Changes().Subscribe(&StatusLine::OnBoardChanged, this);
    UiEvents().Subscribe(&StatusLine::OnUiEvent, this);
}

StatusLine::~StatusLine() {
    UiEvents().Unsubscribe(&StatusLine::OnUiEvent, this);
    board_.Changes().Unsubscribe(&StatusLine::OnBoardChanged, this);
    if (GetFrame() != nullptr) {
        GetFrame()->SetOverlay(this, false);
    }
}

void StatusLine::OnBoardChanged(void* context) {
    static_cast<StatusLine*>(context)->Rebuild();
}

void StatusLine::OnUiEvent(int code, void* context) {
    auto* self = static_cast<StatusLine*>(context);
    // The answer of wanted_ can change without a new note on the board, so the text is worked out
    // again.
    if (code == kUiContactListChanged) {
        self->Rebuild();
    } else if (code == kUiRepaint) {
        std::lock_guard lock(self->lock_);
        self->document_.Reparse();
    }
}

WString StatusLine::CurrentText() const {
    WString text = board_.NewestText();
    if (text.empty() && wanted_() == 0) {
        text = GetString(kDisconnectedString);
    }
    return text;
}

void StatusLine::FollowSkin() {
    std::shared_ptr<const Skin> skin = CurrentSkin();
    // Skins are compared by pointer. Without a skin the style is reset at each call, so the plain
    // style and zero margins hold.
    if (skin == skin_ && skin_ != nullptr) {
        return;
    }
    skin_ = std::move(skin);
    MarkupStyle& style = document_.DefaultStyle();
    style = MarkupStyle{};
    int iconSize = 0;
    if (skin_ != nullptr) {
        style.textColor = skin_->status.text;
        ApplySkinFont(style, skin_->status.font);
        iconSize = StatusIconSize(*skin_);
    }
    // An icon size of 16 gives margins of 4 and 2; below 8 the second rounds down to 0.
    document_.SetMargins(iconSize / 4, iconSize / 8);
    // Lines laid out in the old font are dropped.
    if (document_.HasText()) {
        document_.Reparse();
    }
}

void StatusLine::Rebuild() {
    WString text = CurrentText();
    {
        std::lock_guard lock(lock_);
        // An unchanged text stops here, which also spares the window a new layout. The HasText
        // part catches a document that does not match the text yet.
        if (text == text_ && document_.HasText() == !text.empty()) {
            return;
        }
        text_ = std::move(text);
        FollowSkin();
        if (text_.empty()) {
            document_.SetText(nullptr, nullptr);
        } else {
            document_.SetText(text_);
        }
    }
    // The line's height may change, and with it the layout of the whole screen.
    if (GetFrame() != nullptr) {
        GetFrame()->Invalidate();
    }
}

void StatusLine::SetTag(uint32_t tag) {
    View::SetTag(tag);
    Rebuild();
    if (GetFrame() != nullptr) {
        GetFrame()->SetOverlay(this, true);
    }
}

int StatusLine::MeasureHeight(platform::TextMeasurer& measurer, const Rect& rect) {
    std::lock_guard lock(lock_);
    FollowSkin();
    if (!document_.HasText() || text_.empty()) {
        return 0;
    }
    return document_.Measure(measurer, rect).cy;
}

void StatusLine::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    View::Layout(measurer, rect);
    std::lock_guard lock(lock_);
    FollowSkin();
    // MeasureHeight may have laid the lines out for another width; they are dropped so that Paint
    // uses this one.
    document_.Reparse();
    shown_ = rect;
}

void StatusLine::Paint(platform::DeviceContext& dc) {
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    std::lock_guard lock(lock_);
    if (shown_.Empty() || !dc.ClipBox().Intersects(shown_) || text_.empty()) {
        return;
    }
    if (skin != nullptr) {
        const bool gradients = GetSettings().IsOn(Setting::gradient);
        const uint8_t translucency = skin->historyMini.transparency;
        // An opaque fill is the same straight on the screen; only a translucent one needs
        // the (window-sized) buffer to blend through.
        bool filled = false;
        if (translucency != 0) {
            OffscreenBuffer buffer(dc, shown_, translucency);
            // When the buffer cannot be made, filled stays false and the fill goes straight to the
            // screen, so the text still gets the skin's background.
            if (buffer) {
                FillWithSkinFill(skin->status.background, *buffer.Dc(), shown_, gradients);
                BlitBuffer(buffer, dc, shown_);
                filled = true;
            }
        }
        if (!filled) {
            FillWithSkinFill(skin->status.background, dc, shown_, gradients);
        }
    }
    document_.Draw(dc, shown_, dc.ClipBox());
}

Rect StatusLine::GetRect() const {
    std::lock_guard lock(lock_);
    return shown_;
}

View* StatusLine::HitTest(platform::Point) {
    return nullptr;
}

WString StatusLine::Text() const {
    std::lock_guard lock(lock_);
    return text_;
}

}  // namespace zavrik::ui
