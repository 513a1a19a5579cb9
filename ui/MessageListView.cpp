/*
 * Shows a contact's messages as a stack of laid-out items, the newest at the start edge, doing the
 * work lazily while painting. Paint brings the copied records up to date through Sync; PaintItems
 * then builds, draws and releases items and fetches older records as it needs them. records_ and
 * items_ run in parallel, oldest first, so code that changes one must change the other. scroll_
 * counts pixels from the newest end. Model events may come from other threads: they just
 * invalidate, using the contact and rectangle guarded by lock_, and the next paint picks up the
 * change.
 */
#include "ui/MessageListView.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <unordered_map>
#include <utility>

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "history/HistoryStore.h"
#include "history/Notifier.h"
#include "markup/MarkupPaint.h"
#include "media/ContactStatusPicture.h"
#include "media/SkinManager.h"
#include "media/Smileys.h"
#include "ui/ChatLineMarkup.h"
#include "ui/Frame.h"

namespace zavrik::ui {
namespace {

using platform::Point;
using platform::Rect;

constexpr uint16_t kStringLoadHistory = 76;
constexpr uint16_t kStringHistoryLoading = 129;
constexpr uint16_t kStringNoHistory = 130;
// Records copied from the store at least: a screen's worth and some; painting copies more
// as it goes back.
constexpr size_t kCopyAtLeast = 64;

// Stack positions are summed in 64 bits; a very long history then saturates here instead of
// overflowing.
int ClampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

}  // namespace

// Both modes start with the store's current contact; combined mode goes on following it in Sync.
// Subscribing comes last, when the contact is already set for an event that arrives at once.
MessageListView::MessageListView(Frame* frame, uint32_t mode)
    : View(frame), mode_(mode), contact_(GetContactStore().Current()) {
    ContactEvents().Subscribe(&MessageListView::OnModelEvent, this);
}

MessageListView::~MessageListView() {
    // First, so that no connection thread reaches this view any more.
    ContactEvents().Unsubscribe(&MessageListView::OnModelEvent, this);
    *alive_ = false;
    // The timer's callback holds a bare pointer to this view, so it must not outlive it.
    CancelHold();
    // Ends the use begun on the history store, which would otherwise stay marked as in use.
    HoldStore(nullptr);
}

// Takes effect at the next Rebuild, as the skin in use is not replaced here. Null goes back to the
// current skin.
void MessageListView::UseSkin(std::shared_ptr<const Skin> skin) {
    fixedSkin_ = std::move(skin);
}

void MessageListView::SetContact(Ref<Contact> contact) {
    // In combined mode the Sync inside Rebuild puts the store's current contact back, so the
    // choice lasts in chat mode only.
    TakeContact(std::move(contact));
    Rebuild(true);
    Invalidate();
}

// Touches no items or records, since it can run on a connection thread; it asks for a repaint, and
// Sync does the rest.
void MessageListView::OnModelEvent(int code, const Ref<Contact>& contact, void* context) {
    auto* view = static_cast<MessageListView*>(context);
    if (code == kCurrentChatChanged) {
        if (view->mode_ == kModeCombined) {
            view->Invalidate();
        }
    } else if ((code == kContactMessagesChanged || code == kContactRemoving) && contact) {
        view->RecordsChanged(*contact);
    }
}

void MessageListView::RecordsChanged(const Contact& contact) {
    Rect area;
    {
        std::lock_guard lock(lock_);
        // Compared under the lock because TakeContact may be exchanging the contact. The rectangle
        // is copied out so that the frame is called with the lock released.
        if (contact_.get() != &contact) {
            return;
        }
        area = shownRect_;
    }
    if (GetFrame() != nullptr) {
        GetFrame()->Invalidate(area);
    }
}

void MessageListView::Invalidate() {
    Rect area;
    {
        std::lock_guard lock(lock_);
        area = shownRect_;
    }
    if (GetFrame() != nullptr) {
        GetFrame()->Invalidate(area);
    }
}

// Unlike OnModelEvent, this changes the view's contact, records and items directly, so it belongs
// on the thread that paints.
void MessageListView::OnContactEvent(int code, const Ref<Contact>& contact) {
    switch (code) {
        case kContactRemoving:
            if (contact && contact == contact_) {
                TakeContact(nullptr);
                Rebuild(true);
                Invalidate();
            }
            break;
        case kContactMessagesChanged:
            // The items of the records that are still there stay; new ones are added and
            // changed ones (a delivery mark) built again when painted.
            if (contact && contact == contact_) {
                Rebuild(false);
                Invalidate();
            }
            break;
        case kCurrentChatChanged:
            if (mode_ == kModeCombined) {
                TakeContact(contact);
                Rebuild(true);
                Invalidate();
            }
            break;
        default:
            break;
    }
}

void MessageListView::OnUiEvent(int code) {
    // Settings and skin may both have changed, so all items are laid out again.
    if (code == kUiRepaint) {
        Rebuild(true);
        Invalidate();
    }
}

// Needs skin_, which Rebuild and Sync set before they do anything that asks for colours.
const Skin::History& MessageListView::Colors() const {
    return mode_ == kModeCombined ? skin_->historyMini : skin_->history;
}

int MessageListView::IconSize() const {
    return skin_ ? StatusIconSize(*skin_) : 0;
}

// Leaves the view without records; callers go on to Rebuild or to the rest of Sync. Scroll offset
// and selection are reset because they refer to the old contact's records.
void MessageListView::TakeContact(Ref<Contact> contact) {
    // Comes first, while the old contact is still referenced and its store therefore exists.
    HoldStore(nullptr);
    DropItems();
    Ref<Contact> old;
    {
        std::lock_guard lock(lock_);
        old = std::exchange(contact_, std::move(contact));
    }
    // The old contact may go with `old`, and its history with it, outside the lock.
    old = nullptr;
    scroll_ = 0;
    selected_ = nullptr;
}

void MessageListView::HoldStore(HistoryStore* store) {
    if (store == store_) {
        return;
    }
    if (store_ != nullptr) {
        // Must come before storeOwner_ changes: that may drop the last reference to the contact,
        // and the store with it.
        store_->EndUse();
    }
    store_ = store;
    // Keeps the contact, and so its history, alive for as long as the store is held.
    storeOwner_ = store != nullptr ? contact_ : nullptr;
    if (store_ != nullptr) {
        store_->BeginUse();
    }
}

// Records and items go together to stay the same length; the empty copy makes the next Sync fetch
// the records afresh.
void MessageListView::DropItems() {
    items_.clear();
    records_.clear();
    first_ = 0;
    built_ = 0;
    builtLow_ = 0;
}

void MessageListView::SetPlaceholder(uint16_t id) {
    // The same id keeps its laid-out text. Paint shows the placeholder instead of the items
    // whenever it has text, so id 0 is what lets the items appear.
    if (id == placeholderId_) {
        return;
    }
    placeholderId_ = id;
    if (id == 0) {
        placeholder_.SetText(nullptr, nullptr);
        return;
    }
    MarkupStyle& style = placeholder_.DefaultStyle();
    style.textColor = Colors().text;
    ApplySkinFont(style, Colors().font);
    placeholder_.SetText(GetStringView(id));
}

void MessageListView::Rebuild(bool dropItems) {
    skin_ = fixedSkin_ ? fixedSkin_ : CurrentSkin();
    if (dropItems) {
        DropItems();
    }
    // The placeholder takes the skin's colours and font again.
    const uint16_t shown = placeholderId_;
    // Without this reset SetPlaceholder would see the same id and return early, with the old
    // skin's colour and font still in place.
    placeholderId_ = 0;
    SetPlaceholder(shown);
    Sync();
}

// Brings contact, records, items and placeholder in line with the model. It runs before each
// painting, so unchanged items must survive it: they carry the heights that scrolling and hit
// tests rely on.
void MessageListView::Sync() {
    if (!skin_) {
        skin_ = fixedSkin_ ? fixedSkin_ : CurrentSkin();
    }
    if (contact_ && contact_->IsRemoved()) {
        TakeContact(nullptr);
    }
    if (mode_ == kModeCombined) {
        Ref<Contact> current = GetContactStore().Current();
        if (current != contact_) {
            TakeContact(std::move(current));
        }
    }
    if (!contact_) {
        HoldStore(nullptr);
        DropItems();
        SetPlaceholder(0);
        return;
    }

    HistoryStore* store = FindHistory(*contact_);
    HistoryStore::RecordCopy previous;
    HistoryStore::CopyUpdate update;
    if (store != nullptr) {
        // The copy came from another store, or from none, and can't be updated from this one.
        if (store != store_) {
            DropItems();
        }
        update = store->UpdateCopy(records_, first_, kCopyAtLeast, &previous);
        if (!update.ok) {
            return;  // the store is busy for long: show what was copied last
        }
    } else if (!records_.empty()) {
        DropItems();
    }
    const int32_t state = contact_->HistoryState();
    // Messages may be there before the history file is loaded; they are shown without waiting for
    // it.
    const bool usable = state == kHistoryLoaded || !records_.empty();
    if (!usable) {
        HoldStore(nullptr);
        SetPlaceholder(state == kHistoryNotLoaded ? kStringLoadHistory : kStringHistoryLoading);
        return;
    }
    // A loaded history without a store so far gets one from HistoryOf, so that PaintItems has
    // something to hold.
    HoldStore(store != nullptr ? store : &HistoryOf(*contact_));

    if (update.replaced) {
        // Records in front or removed: the items of the records that stayed move along.
        std::unordered_map<const MessageRecord*, size_t> kept;
        // Matched by address, which is sound because `previous` still references the old records
        // and no new record can take an address of theirs. From A, B, C to B, C, D, the items of B
        // and C move to 0 and 1, and D starts empty.
        kept.reserve(previous.size());
        for (size_t i = 0; i < previous.size() && i < items_.size(); ++i) {
            kept.emplace(previous[i].get(), i);
        }
        std::deque<MessageItem> items(records_.size());
        built_ = 0;
        // No item below builtLow_ has markup. It starts at the end, meaning none, and comes down
        // to the lowest one that was kept.
        builtLow_ = items.size();
        for (size_t i = 0; i < records_.size(); ++i) {
            const auto found = kept.find(records_[i].get());
            if (found != kept.end()) {
                items[i] = std::move(items_[found->second]);
                if (items[i].markup) {
                    ++built_;
                    builtLow_ = std::min(builtLow_, i);
                }
            }
        }
        items_ = std::move(items);
    } else {
        // Older records came in front and newer ones at the end. With 50 items, 10 in front and 2
        // behind, a builtLow_ of 20 becomes 30 and the length 62.
        for (size_t i = 0; i < update.prepended; ++i) {
            items_.emplace_front();
        }
        builtLow_ += update.prepended;
        items_.resize(records_.size());
    }
    SetPlaceholder(records_.empty() ? kStringNoHistory : 0);
}

// Puts older records, with empty items for them, in front. Existing indexes shift by the number
// added, so callers count from the newest end or read the sizes again.
bool MessageListView::CopyOlder() {
    if (store_ == nullptr) {
        return false;
    }
    // The request grows with the copy, 64 at 100 records and 200 at 400, so that going far back
    // takes few trips to the store.
    const size_t added =
        store_->CopyOlder(records_, first_, std::max(kCopyAtLeast, records_.size() / 2));
    for (size_t i = 0; i < added; ++i) {
        items_.emplace_front();
    }
    builtLow_ += added;
    return added > 0;
}

int MessageListView::TotalHeight() const {
    int64_t total = 0;
    for (const MessageItem& item : items_) {
        // Items not built yet have no place in the stack so far.
        if (item.height != 0) {
            total += item.height + kItemGap;
        }
    }
    return ClampToInt(total);
}

void MessageListView::ScrollTo(int offset) {
    // Half a view may stay empty beyond the last measured item. That room makes PaintItems build
    // or copy older ones, which raises the limit for the next scroll: 1000 pixels in a view of 400
    // allow 800.
    const int limit = std::max(0, TotalHeight() - rect_.Height() / 2);
    const int wanted = std::clamp(offset, 0, limit);
    if (wanted == scroll_) {
        return;
    }
    const int difference = wanted - scroll_;
    scroll_ = wanted;
    Frame* frame = GetFrame();
    platform::Window* window = frame != nullptr ? frame->GetWindow() : nullptr;
    // Moving pixels is right only when the background looks the same at every height, which a
    // gradient does not.
    const bool plain = mode_ == kModeChat && !GetSettings().IsOn(Setting::gradient);
    if (plain && window != nullptr && !frame->IsFrozen() && !frame->InTransition() &&
        std::abs(difference) < rect_.Height()) {
        // What is on the screen moves; only the band it uncovers is painted.
        const bool inverted = GetSettings().IsOn(Setting::historyinv);
        // A larger offset moves the stack towards its start edge: up normally, down with
        // "historyinv". From 100 to 130 the content moves 30 pixels.
        window->Scroll(rect_, 0, inverted ? difference : -difference);
        return;
    }
    Invalidate();
}

void MessageListView::OnDrag(Point delta) {
    int change = delta.y;
    if (GetSettings().IsOn(Setting::scroll2x)) {
        change *= 2;
    }
    // With scroll_ at 100, a delta.y of 20 and "scroll2x", the new offset is 140, or 60 with
    // "historyinv".
    ScrollTo(GetSettings().IsOn(Setting::historyinv) ? scroll_ - change : scroll_ + change);
}

// A press ends in one of two ways: OnHold opens the menu when the timer fires, or PlainPress runs
// on release, leaving or a larger move. Both clear pressing_, so the other can't follow for the
// same press.
bool MessageListView::OnPointer(int event, Point point) {
    switch (event) {
        case kPointerDown: {
            CancelHold();
            Select(RecordAt(point), false);
            pressing_ = true;
            holdPoint_ = point;
            if (platform::Window* window = GetFrame() ? GetFrame()->GetWindow() : nullptr) {
                holdTimer_ = window->StartTimer(kHoldMs, [this] { OnHold(); });
            }
            break;
        }
        case kPointerMove:
            if (pressing_ && (std::abs(point.x - holdPoint_.x) >= kHoldSlop ||
                              std::abs(point.y - holdPoint_.y) >= kHoldSlop)) {
                PlainPress();
            }
            break;
        case kPointerUp:
        case kPointerLeave:
            if (pressing_) {
                PlainPress();
            }
            break;
        default:
            break;
    }
    return View::OnPointer(event, point);
}

// Can be called at any time: 0 means no timer, and the id is cleared even when the window is gone.
void MessageListView::CancelHold() {
    if (holdTimer_ != 0 && GetFrame() != nullptr && GetFrame()->GetWindow() != nullptr) {
        GetFrame()->GetWindow()->StopTimer(holdTimer_);
    }
    holdTimer_ = 0;
}

void MessageListView::OnHold() {
    CancelHold();
    if (!pressing_) {
        return;
    }
    // Cleared before the menu opens, so that a release arriving meanwhile is not taken for a plain
    // press.
    pressing_ = false;
    // The menu takes the pointer from here: the view is no longer pressed.
    View::OnPointer(kPointerLeave, holdPoint_);
    if (GetFrame() == nullptr) {
        return;
    }
    // A command chosen in the menu may destroy this view. The copied pointer outlives it, and the
    // destructor sets the flag to false, so no member is touched afterwards.
    const std::shared_ptr<bool> alive = alive_;
    GetFrame()->ShowContextMenu(holdPoint_, kContextMenu);
    if (*alive) {
        Select(nullptr, false);
        Invalidate();
    }
}

void MessageListView::PlainPress() {
    CancelHold();
    pressing_ = false;
    Select(nullptr, false);
    // A reference of its own, since the events posted below may lead the view to let the contact
    // go.
    const Ref<Contact> contact = contact_;
    if (!contact || contact->IsRemoved()) {
        return;
    }
    // One action for each press, in this order: an offline contact with unread messages is first
    // marked read, and the next press closes its chat.
    if (contact->Unread() > 0) {
        contact->SetUnread(0);
        GetNotifier().SetBlink(0);
        ContactEvents().Post(kContactChanged, contact);
    } else if (contact->Status() == kStatusOffline && contact->HasFlag(kContactChatOpen)) {
        contact->ClearFlags(kContactChatOpen);
        ContactEvents().Post(kContactChanged, contact);
    } else {
        RequestLoad(*contact);
    }
}

platform::Color MessageListView::ColorOf(const MessageRecord& record) const {
    const Skin::History& colors = Colors();
    // Selection goes by identity and comes before the message's direction. A change of colour is
    // also how Stale notices that the selection moved.
    if (selected_.get() == &record) {
        return colors.selected;
    }
    return record.Type() == kMessageOutgoing ? colors.chat : colors.text;
}

int MessageListView::IndentOf(const MessageRecord& record) const {
    const int s = IconSize();
    // For an icon size of 16, outgoing messages are indented by 12 pixels and others by 4.
    return record.Type() == kMessageOutgoing ? 3 * s / 4 : s / 4;
}

// Gathered once for a whole pass, so its items share the same time and settings; the shared
// pointer keeps the smiley table alive meanwhile.
MessageListView::BuildContext MessageListView::MakeBuildContext() const {
    BuildContext context;
    context.now = NowOle();
    if (GetSettings().IsOn(Setting::smiles)) {
        context.smileys = CurrentSmileys();
    }
    context.animate = GetSettings().IsOn(Setting::animatesmiles);
    return context;
}

// Lays the item out for the view's present width, reusing its document if it has one. Colour and
// delivery mark are remembered for Stale.
void MessageListView::BuildItem(platform::TextMeasurer& measurer, const BuildContext& context,
                                size_t index) {
    const MessageRecord& record = *records_[index];
    MessageItem& item = items_[index];
    if (!item.markup) {
        item.markup = std::make_unique<MarkupDocument>();
        ++built_;
        builtLow_ = std::min(builtLow_, index);
    }
    MarkupDocument& markup = *item.markup;
    MarkupStyle& style = markup.DefaultStyle();
    style.textColor = ColorOf(record);
    ApplySkinFont(style, Colors().font);
    markup.SetAnimateB(context.animate);
    // Read before the text is made: a mark set in between then shows as stale at the next painting
    // and is not missed.
    item.delivered = record.Delivered();
    markup.SetText(ChatLineMarkup(record, context.now, context.smileys.get()));
    // In a view narrower than the indents the text still gets a width of one pixel.
    const int left = rect_.left + IndentOf(record);
    const int right = std::max(left + 1, rect_.right - IconSize() / 4);
    const platform::Size size = markup.Measure(measurer, {left, rect_.top, right, rect_.bottom});
    // Never 0, because a height of 0 means that the item has not been measured.
    item.height = static_cast<uint16_t>(std::clamp(size.cy, 1, 0xFFFF));
    item.color = style.textColor;
}

// Frees the document but keeps height, colour and delivery mark, so the stack's positions hold
// without the markup.
void MessageListView::ReleaseItem(size_t index) {
    MessageItem& item = items_[index];
    if (item.markup) {
        item.markup.reset();
        --built_;
    }
}

bool MessageListView::Stale(size_t index) const {
    const MessageItem& item = items_[index];
    const MessageRecord& record = *records_[index];
    return item.color != ColorOf(record) || item.delivered != record.Delivered();
}

const MessageItem* MessageListView::Item(size_t index) const {
    return index < items_.size() ? &items_[index] : nullptr;
}

void MessageListView::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    View::Layout(measurer, rect);
    // RecordsChanged may read this copy of the rectangle on another thread, so it is written under
    // the lock.
    std::lock_guard lock(lock_);
    shownRect_ = rect;
}

void MessageListView::Paint(platform::DeviceContext& dc) {
    const Rect clip = dc.ClipBox();
    if (!rect_.Intersects(clip)) {
        return;
    }
    const platform::Size size{rect_.Width(), rect_.Height()};
    // lastSize_ has a negative width until the first painting, which therefore doesn't count as a
    // change of width.
    if (!skin_ || (lastSize_.cx >= 0 && size.cx != lastSize_.cx)) {
        // Items are laid out for the width; a new height only stacks them anew.
        Rebuild(true);
    } else {
        Sync();
    }
    lastSize_ = size;
    // Sync has just set the placeholder, so this test reflects the present state of the history.
    if (!placeholder_.HasText() && store_ != nullptr) {
        PaintItems(dc, clip);
    }
    if (placeholder_.HasText()) {
        placeholder_.Draw(dc, rect_, clip.Intersect(rect_), kDrawCenter | kDrawMiddle);
    }
}

// Walks from the newest record to older ones, adding up heights, until it passes the far edge of
// the view or runs out of records. Items on the screen keep their markup for the next painting;
// the others give it back.
void MessageListView::PaintItems(platform::DeviceContext& dc, const Rect& clip) {
    const Skin::History& colors = Colors();
    const bool inverted = GetSettings().IsOn(Setting::historyinv);
    const bool gradients = GetSettings().IsOn(Setting::gradient);
    const BuildContext context = MakeBuildContext();
    const Rect area = clip.Intersect(rect_);
    const int textRight = rect_.right - IconSize() / 4;
    const int height = rect_.Height();

    platform::DeviceContextState keep(dc);
    dc.IntersectClip(rect_);
    dc.SetPen({colors.line, 1});
    // Positions count from the stack's start edge (the top, or the bottom with
    // "historyinv"), before scrolling; the screen is [scroll_, scroll_ + height) of it.
    const auto screenTop = [&](int64_t position, int itemHeight) {
        // With a view from 0 to 400, scroll_ 30, position 50 and height 20, the top is 20, or 360
        // with "historyinv".
        return inverted ? ClampToInt(rect_.bottom + int64_t{scroll_} - position - itemHeight)
                        : ClampToInt(rect_.top - int64_t{scroll_} + position);
    };
    size_t count = items_.size();
    int64_t position = 0;
    size_t k = 0;
    for (;; ++k) {
        if (position - scroll_ >= height) {
            break;  // past the far edge
        }
        if (k == count) {
            if (!CopyOlder()) {
                break;  // the oldest record is shown
            }
            // The walk goes on where it was, because indexes count from the end: with 64 records
            // and k at 64, 64 more make the next index 63.
            count = items_.size();
        }
        const size_t index = count - 1 - k;
        MessageItem& item = items_[index];
        if (k > 0) {
            // The middle row of the gap (its mirror image with "historyinv").
            const int line = screenTop(position, 0) + (inverted ? -2 : 1);
            if (line >= rect_.top && line < rect_.bottom) {
                const Point points[] = {{rect_.left, line}, {rect_.right, line}};
                dc.Polyline(points);
            }
            position += kItemGap;
        }
        // A height is needed to place all the older items, so even an item before the screen is
        // built once.
        if (item.height == 0) {
            BuildItem(dc, context, index);
        }
        if (position + item.height <= scroll_) {
            // Wholly before the screen: only its height is needed.
            ReleaseItem(index);
            position += item.height;
            continue;
        }
        // Either released earlier or changed since. Building may alter the height, so it has to
        // come before the band and the next position are worked out.
        if (!item.markup || Stale(index)) {
            BuildItem(dc, context, index);
        }
        const int top = screenTop(position, item.height);
        const Rect band{rect_.left, top, rect_.right, top + item.height};
        // Items on the screen but outside the clip are not drawn, yet stay built.
        if (band.Intersects(area)) {
            const MessageRecord& record = *records_[index];
            if (selected_.get() == &record) {
                FillWithSkinFill(colors.selectedBackground, dc, band, gradients);
            }
            const Rect text{rect_.left + IndentOf(record), band.top, textRight, band.bottom};
            item.markup->Draw(dc, text, area);
        }
        position += item.height;
    }
    // The items the loop did not reach are off the screen, past its far edge.
    const size_t reached = count - k;
    for (size_t i = builtLow_; i < reached; ++i) {
        ReleaseItem(i);
    }
    builtLow_ = std::max(builtLow_, reached);
}

// Gives the part of the item that is inside the view: empty when it is scrolled out, not measured
// yet or out of range. The sum must match the stacking in PaintItems, with one gap after each
// newer item.
Rect MessageListView::ItemRect(size_t index) const {
    const size_t count = items_.size();
    if (index >= count || items_[index].height == 0) {
        return {};
    }
    int64_t position = 0;
    for (size_t i = count - 1; i > index; --i) {
        position += items_[i].height + kItemGap;
    }
    const int itemHeight = items_[index].height;
    const bool inverted = GetSettings().IsOn(Setting::historyinv);
    const int top = inverted ? ClampToInt(rect_.bottom + int64_t{scroll_} - position - itemHeight)
                             : ClampToInt(rect_.top - int64_t{scroll_} + position);
    return Rect{rect_.left, top, rect_.right, top + itemHeight}.Intersect(rect_);
}

Ref<MessageRecord> MessageListView::RecordAt(Point point) const {
    if (!rect_.Contains(point) || placeholder_.HasText()) {
        return nullptr;
    }
    const bool inverted = GetSettings().IsOn(Setting::historyinv);
    // The distance from the stack's start edge, as Paint stacks the items.
    const int64_t wanted = inverted ? int64_t{rect_.bottom} - 1 - point.y + scroll_
                                    : int64_t{point.y} - rect_.top + scroll_;
    int64_t position = 0;
    for (size_t k = 0; k < items_.size(); ++k) {
        const size_t index = items_.size() - 1 - k;
        if (k > 0) {
            position += kItemGap;
        }
        if (wanted < position) {
            return nullptr;  // in the gap
        }
        // An unmeasured item has height 0 and can't be hit.
        position += items_[index].height;
        if (wanted < position) {
            return records_[index];
        }
    }
    return nullptr;
}

void MessageListView::InvalidateItem(const Ref<MessageRecord>& record) {
    if (!record || GetFrame() == nullptr) {
        return;
    }
    // Searched from the newest end; a record that is not in the copy invalidates nothing.
    for (size_t i = records_.size(); i-- > 0;) {
        if (records_[i] == record) {
            const Rect area = ItemRect(i);
            if (!area.Empty()) {
                GetFrame()->Invalidate(area);
            }
            return;
        }
    }
}

void MessageListView::Select(Ref<MessageRecord> record, bool redraw) {
    // The new selection is in place before anything is invalidated, and `old` keeps the previous
    // record alive for the call below. Selecting the same record again repaints nothing, unless
    // `redraw` asks for it.
    Ref<MessageRecord> old = std::exchange(selected_, std::move(record));
    if (old != selected_) {
        InvalidateItem(old);
        InvalidateItem(selected_);
    }
    if (redraw) {
        Invalidate();
    }
}

void MessageListView::EnsureVisible() {
    if (!selected_) {
        return;
    }
    // A record older than what painting has reached is copied first.
    size_t index = 0;
    bool found = false;
    size_t searched = 0;  // the newest ones, searched already
    do {
        // Just the records not yet searched: when 64 older ones join 64 searched ones, the scan
        // covers 63 down to 0.
        for (size_t i = records_.size() - searched; i-- > 0 && !found;) {
            found = records_[i] == selected_;
            index = i;
        }
        searched = records_.size();
    } while (!found && CopyOlder());
    if (!found) {
        return;
    }
    // Items not painted yet are measured (and let go again) for their heights.
    Frame* frame = GetFrame();
    platform::Window* window = frame != nullptr ? frame->GetWindow() : nullptr;
    const BuildContext context = MakeBuildContext();
    int64_t position = 0;
    // Measuring must come before ScrollTo, whose limit counts measured items only. The list can't
    // be empty here, since the record was found in it.
    for (size_t i = records_.size() - 1;; --i) {
        if (items_[i].height == 0 && window != nullptr) {
            const bool wasBuilt = items_[i].markup != nullptr;
            BuildItem(window->Measurer(), context, i);
            if (!wasBuilt) {
                ReleaseItem(i);
            }
        }
        if (i == index) {
            break;
        }
        position += items_[i].height + kItemGap;
    }
    const int64_t itemHeight = items_[index].height;
    const int64_t height = rect_.Height();
    // In a view of 400 at offset 0, an item at 500 with height 60 gives 160; with height 450 it
    // gives 500, its start. An item already in view keeps the present offset.
    int64_t wanted = scroll_;
    if (position < scroll_) {
        wanted = position;
    } else if (position + itemHeight > scroll_ + height) {
        // Its end comes into view, unless it is taller than the view: then its start.
        wanted = std::min(position, position + itemHeight - height);
    }
    ScrollTo(ClampToInt(wanted));
}

}  // namespace zavrik::ui
