#pragma once
// The status line along the bottom of the main screen: the newest progress or error note of
// the StatusBoard, or "Отключен" when nothing wants a connection, over a translucent fill.
// It is the frame's overlay while it exists, so it is drawn over the bottom of the mini
// history panel and hit before the views.
//
// Threads: layout and painting run on the user-interface thread; the text is rebuilt from
// the board's change callbacks and from UiEvents on any thread, under the line's lock, and
// those callbacks only invalidate.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "core/Text.h"
#include "markup/MarkupDocument.h"
#include "media/Skin.h"
#include "ui/View.h"

namespace zavrik {
class StatusBoard;
}  // namespace zavrik

namespace zavrik::ui {

class StatusLine : public View {
public:
    // Whether any active Account wants a connection (AllAccounts' isConnectWanted unless a
    // test gives its own).
    using ConnectWanted = std::function<int()>;

    explicit StatusLine(Frame* frame, StatusBoard& board, ConnectWanted wanted = {});
    // Takes the line off the frame's overlay.
    ~StatusLine() override;

    // Rebuilds the text and becomes the frame's overlay.
    void SetTag(uint32_t tag) override;
    // Lays the document out again for the width and keeps the rectangle.
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    platform::Rect GetRect() const override;
    // Nothing is under the line for the pointer: the views below it take the taps.
    View* HitTest(platform::Point point) override;

    // The height the text needs at that width; 0 without text.
    int MeasureHeight(platform::TextMeasurer& measurer, const platform::Rect& rect);
    // Any thread. When the text changed the whole window is invalidated.
    void Rebuild();
    WString Text() const;
    // The text to show now.
    WString CurrentText() const;

private:
    static void OnBoardChanged(void* context);
    static void OnUiEvent(int code, void* context);
    // Takes the current skin's colour, font and margins when the style came from another
    // skin (or none yet); the lock is held.
    void FollowSkin();

    StatusBoard& board_;
    ConnectWanted wanted_;
    mutable std::mutex lock_;
    MarkupDocument document_;
    WString text_;                      // as given to the document
    std::shared_ptr<const Skin> skin_;  // the style's
    platform::Rect shown_;
};

}  // namespace zavrik::ui
