#pragma once
// The conversation with one contact: the records of its history store as a stack of
// Markup items, newest first, from the top edge down (or, with "historyinv", from the
// bottom edge up). Items are built when they are first painted and their Markup is let go
// once they leave the view, so what is kept grows with what is visible, not with the
// history. While the history is not in memory (or is empty) the view shows one line
// saying so. Mode 0 is the chat window (skin colours `history`), mode 1 the compact chat
// of the combined screen (`history.mini`), which follows the current chat contact.
//
// Threads: everything runs on the user-interface thread except RecordsChanged (and the
// model's channel, which calls it), which may run on any thread and only invalidates.
// Painting takes the store's lock only to bring its copy of the record list up to date,
// so a connection thread adding a message never waits for items being built or drawn; a
// record added meanwhile is picked up by the paint that its invalidation causes. lock_
// guards what other threads read: the contact shown and the view's rectangle.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "accounts/Contact.h"
#include "core/RefCounted.h"
#include "history/HistoryStore.h"
#include "history/MessageRecord.h"
#include "markup/MarkupDocument.h"
#include "media/Skin.h"
#include "ui/View.h"

namespace zavrik {
class SmileyTable;
}  // namespace zavrik

namespace zavrik::ui {

// One record's item: its Markup laid out for the view's width (null while not built or
// released), its height (0 until first built; kept when the Markup is released), and what
// it was built with, so that a record whose look changed is built again.
struct MessageItem {
    std::unique_ptr<MarkupDocument> markup;
    uint16_t height = 0;
    platform::Color color = 0;
    bool delivered = false;
};

class MessageListView : public View {
public:
    enum Mode : uint32_t { kModeChat = 0, kModeCombined = 1 };
    // Between two items: 3 pixels with the separator line in the middle one.
    static constexpr int kItemGap = 3;

    // Shows the current chat contact to begin with.
    MessageListView(Frame* frame, uint32_t mode);
    ~MessageListView() override;

    uint32_t GetMode() const { return mode_; }
    // The skin to draw with from the next Rebuild on; null (the default) follows the
    // current skin.
    void UseSkin(std::shared_ptr<const Skin> skin);

    // Another contact (or none): scroll and selection start afresh.
    void SetContact(Ref<Contact> contact);
    const Ref<Contact>& GetContact() const { return contact_; }

    // Takes the skin's colours and font again, drops every item when asked, attaches the
    // contact's store when it is usable (loaded, or holding records) and sets the
    // placeholder: "Загрузить переписку" while the history is not in memory, "Загружается
    // переписка" once it was asked for, "Переписки не найдено" when it is empty.
    void Rebuild(bool dropItems);
    // The heights of the items built so far, each with its gap.
    int TotalHeight() const;
    // Clamped to [0, TotalHeight − half the view's height]. Plain chat backgrounds move the
    // pixels on the screen and repaint only the band uncovered.
    void ScrollTo(int offset);
    int GetScroll() const { return scroll_; }
    // The record whose item is at the point as the last paint stacked them, or null.
    Ref<MessageRecord> RecordAt(platform::Point point) const;
    // Repaints the items of the old and the new selection (the whole view with redraw).
    void Select(Ref<MessageRecord> record, bool redraw);
    const Ref<MessageRecord>& Selected() const { return selected_; }
    // Scrolls just enough for the selected record's item to lie inside the view.
    void EnsureVisible();

    // The model's events as the user-interface thread receives them.
    void OnContactEvent(int code, const Ref<Contact>& contact);
    void OnUiEvent(int code);
    // Any thread: the contact's records or history state changed. Only invalidates the
    // view when the contact is the one shown; the next paint takes the change in.
    void RecordsChanged(const Contact& contact);

    // What the view holds now: one item per record copied from the store (the newest ones,
    // as far back as painting has reached), the items with Markup, and the placeholder (no
    // text while records are shown). Index 0 is the oldest record copied.
    size_t ItemCount() const { return items_.size(); }
    size_t BuiltItemCount() const { return built_; }
    const MessageItem* Item(size_t index) const;
    const MarkupDocument& Placeholder() const { return placeholder_; }

    // Safe on any thread for this view (it reads the rectangle under the lock).
    void Invalidate() override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;
    // Dragging scrolls by the vertical distance (twice that with "scroll2x").
    void OnDrag(platform::Point delta) override;
    // A press selects the record under it while it lasts. Held still for kHoldMs it opens
    // the record's context menu at the point; otherwise, once the pointer goes up or moves
    // away, the selection goes and the press acts on the chat: unread messages are marked
    // read, an offline contact's open chat is closed in the list, or the history is asked
    // for. Drags scroll as ever.
    bool OnPointer(int event, platform::Point point) override;

    static constexpr uint32_t kHoldMs = 500;
    // How far the pointer may move before the press is no longer a hold.
    static constexpr int kHoldSlop = 9;
    static constexpr uint16_t kContextMenu = 157;

private:
    // What building items reads once per paint.
    struct BuildContext {
        double now = 0;
        std::shared_ptr<const SmileyTable> smileys;
        bool animate = true;
    };

    static void OnModelEvent(int code, const Ref<Contact>& contact, void* context);

    const Skin::History& Colors() const;
    int IconSize() const;
    // The contact to show now (the combined screen's follows the current chat contact),
    // the store attached or let go, the copy of its records brought up to date.
    void Sync();
    void TakeContact(Ref<Contact> contact);
    void HoldStore(HistoryStore* store);
    void SetPlaceholder(uint16_t id);
    void DropItems();
    // Copies older records from the store for painting to go on; false when it has none.
    bool CopyOlder();
    platform::Color ColorOf(const MessageRecord& record) const;
    int IndentOf(const MessageRecord& record) const;
    BuildContext MakeBuildContext() const;
    void BuildItem(platform::TextMeasurer& measurer, const BuildContext& context, size_t index);
    void ReleaseItem(size_t index);
    bool Stale(size_t index) const;
    void PaintItems(platform::DeviceContext& dc, const platform::Rect& clip);
    // Where the item of `index` lies on the screen now; empty when its height is unknown.
    platform::Rect ItemRect(size_t index) const;
    void InvalidateItem(const Ref<MessageRecord>& record);
    void CancelHold();
    void OnHold();
    // A press that was no hold.
    void PlainPress();

    const uint32_t mode_;
    std::shared_ptr<const Skin> fixedSkin_;
    std::shared_ptr<const Skin> skin_;

    mutable std::mutex lock_;
    Ref<Contact> contact_;      // written under lock_ (read by other threads under it)
    platform::Rect shownRect_;  // guarded by lock_: rect_ for other threads

    HistoryStore* store_ = nullptr;  // held (in use) while attached
    Ref<Contact> storeOwner_;        // keeps the store's Contact (and so the store) alive
    // The newest records of the store, from its index first_ on; more are copied when
    // painting or scrolling reaches the oldest one held.
    HistoryStore::RecordCopy records_;
    size_t first_ = 0;
    std::deque<MessageItem> items_;  // same index as records_
    size_t built_ = 0;               // items with Markup
    size_t builtLow_ = 0;            // no item below this index has Markup
    MarkupDocument placeholder_;
    uint16_t placeholderId_ = 0;
    int scroll_ = 0;
    Ref<MessageRecord> selected_;
    platform::Size lastSize_{-1, -1};
    int holdTimer_ = 0;
    platform::Point holdPoint_;
    bool pressing_ = false;  // a press is under way that is neither a hold nor over
    // Cleared by the destructor: a command from the context menu may replace the screen
    // that holds this view while the menu is still on the stack.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zavrik::ui
