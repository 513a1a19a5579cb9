/*
 * Draws the contacts as a grid that fills each column from top to bottom and scrolls sideways, and
 * turns keys, taps, holds and drags into selection changes, scrolling, the contact menu and the
 * open-chat command. The grid's position is firstVisible_, the row in the top left cell, plus
 * dragOffset_, the pixels it is shifted from there; ScrollNow keeps the two consistent. Painting,
 * hit-testing and moving all start from freshly computed metrics, where zero rows means there is
 * no room for a cell. A selection change comes back from the model through OnRowsChanged, which
 * decides between redrawing single cells and the whole grid.
 */
#include "ui/ContactListView.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "markup/MarkupPaint.h"
#include "media/ContactStatusPicture.h"
#include "media/SkinManager.h"
#include "ui/Frame.h"

namespace zavrik::ui {

using platform::Point;
using platform::Rect;

namespace {

platform::MenuItem MenuEntry(uint16_t id, const char16_t* text) {
    platform::MenuItem item;
    item.id = id;
    item.text = text;
    return item;
}

platform::MenuItem Separator() {
    platform::MenuItem item;
    item.separator = true;
    return item;
}

// Floor division: the rows before the first visible one belong to column -1, -2, ...
int FloorDiv(int a, int b) {
    // C++ division rounds toward zero: -7 / 5 gives -1 with remainder -2, so one is taken off and
    // the result is -2. An exact -5 / 5 stays -1.
    const int q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

// Replaces the items the given menu had with a single popup that holds all the entries.
void ContactMenuResource(platform::Menu& menu) {
    platform::MenuItem popup;
    popup.popup = true;
    popup.text = u"Контакты";
    popup.submenu = {
        MenuEntry(kCmdContactInfo, u"Информация о контакте"),
        MenuEntry(kCmdRequestAuthorization, u"Запросить авторизацию"),
        MenuEntry(kCmdGrantAuthorization, u"Авторизовать контакт"),
        MenuEntry(kCmdCloseChat, u"Закрыть переписку"),
        Separator(),
        MenuEntry(kCmdContactOnlineSound, u"Звук контакт в онлайне"),
        MenuEntry(kCmdContactUnicode, u"Сообщения в UNICODE"),
        Separator(),
        MenuEntry(kCmdDeleteContact, u"Удалить контакт"),
    };
    menu.items = {std::move(popup)};
    menu.ownerDrawn = false;
}

ContactListView::ContactListView(Frame* frame, ContactListModel& model, SkinSource skin)
    : View(frame), model_(model), skin_(std::move(skin)) {
    // The source is a function, called again for each paint and each metrics computation, so a
    // change of skin is picked up without telling the view.
    if (!skin_) {
        skin_ = [] { return CurrentSkin(); };
    }
    // The observer and both subscriptions hold a plain pointer to this view, so the destructor has
    // to take back all three.
    model_.SetRowsObserver([this](const RowChanges& changes) { OnRowsChanged(changes); });
    UiEvents().Subscribe(&ContactListView::OnUiEvent, this);
    GestureEvents().Subscribe(&ContactListView::OnGestureEvent, this);
}

ContactListView::~ContactListView() {
    GestureEvents().Unsubscribe(&ContactListView::OnGestureEvent, this);
    UiEvents().Unsubscribe(&ContactListView::OnUiEvent, this);
    model_.SetRowsObserver({});
    // The timers' callbacks capture this as well, so a running one must not outlive the view.
    if (platform::Window* window = GetWindow()) {
        if (scrollTimer_ != 0) {
            window->StopTimer(scrollTimer_);
        }
        if (holdTimer_ != 0) {
            window->StopTimer(holdTimer_);
        }
    }
}

// Neither event touches the grid's position here. A filter change raises reset_ before it
// invalidates, so that the paint that follows finds the flag and does the reset itself.
void ContactListView::OnUiEvent(int code, void* context) {
    auto* self = static_cast<ContactListView*>(context);
    if (code == kUiContactListChanged) {
        self->Invalidate();
    } else if (code == kUiFilterChanged) {
        // The next paint starts from the first row; it must cover the whole grid.
        self->reset_.store(true);
        self->Invalidate();
    }
}

void ContactListView::OnGestureEvent(int code, int x, int y, void* context) {
    auto* self = static_cast<ContactListView*>(context);
    if (code == kPointerUp) {
        // A drag that ends outside the view still snaps.
        self->OnPointer(kPointerUp, {x, y});
    } else if (code == kGestureHorizontal) {
        // A positive amount shifts the cells to the right, hence the sign change: a gesture of 12
        // moves the grid by -12, or by -24 with scroll2x on.
        const int factor = GetSettings().IsOn(Setting::scroll2x) ? 2 : 1;
        self->ScrollBy(-x * factor, false);
    }
}

platform::Window* ContactListView::GetWindow() const {
    return GetFrame() == nullptr ? nullptr : GetFrame()->GetWindow();
}

platform::TextMeasurer* ContactListView::WindowMeasurer() const {
    platform::Window* window = GetWindow();
    return window == nullptr ? nullptr : &window->Measurer();
}

void ContactListView::Layout(platform::TextMeasurer&, const Rect& rect) {
    std::lock_guard lock(rectMutex_);
    rect_ = rect;
}

Rect ContactListView::GetRect() const {
    // Copied under the mutex Layout writes with, so a caller on another thread gets the rectangle
    // of one Layout, not a mix of two.
    std::lock_guard lock(rectMutex_);
    return rect_;
}

// Works out the grid from the skin, the settings and the view's size. Example: a 20 pixel space at
// height 120 gives 24, more than a 16 pixel icon plus 2, so rows are 24 high and a view 250 high
// holds 10 of them. Without a measurer the icon alone decides the height.
ContactListView::Metrics ContactListView::MetricsFor(platform::TextMeasurer* measurer,
                                                     const Skin& skin) {
    Metrics m;
    m.count = static_cast<int>(model_.RowCount());
    int spaceHeight = 0;
    if (measurer != nullptr) {
        const platform::Font* font = skin.contacts.font.Resolve();
        // The earlier font is put back, because the measurer may be the very device context Paint
        // is drawing on.
        const platform::Font* before = font != nullptr ? measurer->SelectFont(font) : nullptr;
        platform::Size space;
        if (measurer->TextExtent(u" ", space)) {
            spaceHeight = space.cy;
        }
        if (before != nullptr) {
            measurer->SelectFont(before);
        }
    }
    m.rowHeight = std::max(spaceHeight * skin.contacts.height / 100, StatusIconSize(skin) + 2);
    m.rows = rect_.Height() / m.rowHeight;
    // Zero rows is the sign for "no room". Callers must test it before they divide by rows or
    // columnWidth.
    if (m.rows <= 0) {
        m.rows = 0;
        return m;
    }
    const int wanted = std::max(1, GetSettings().Get(Setting::columns));
    // Columns that would stay empty are not made: 25 contacts in 10 rows need 24 / 10 + 1 = 3
    // columns.
    const int needed = m.count == 0 ? 1 : (m.count - 1) / m.rows + 1;
    // Landscape screens get more columns: one more for every wanted column's share of the
    // height that the width exceeds the height by.
    const Rect client = GetFrame() != nullptr ? GetFrame()->GetClientRect() : rect_;
    const int width = client.Width();
    const int height = client.Height();
    int columns = wanted;
    if (width > height && height / wanted > 0) {
        // With 2 columns wanted on a 480 by 240 screen, each one's share of the height is 120, and
        // the 240 pixels of extra width add 2 more, giving 4. The clamp below then cuts this to
        // the columns needed.
        columns = wanted + (width - height) / (height / wanted);
    }
    m.columns = std::clamp(std::min(columns, needed), 1, 0xFFFF);
    m.columnWidth = rect_.Width() / m.columns;
    if (m.columnWidth <= 0) {
        m.rows = 0;  // no room for a cell
    }
    return m;
}

ContactListView::Metrics ContactListView::GetMetrics() {
    return MetricsFor(WindowMeasurer(), *skin_());
}

Rect ContactListView::CellOf(int index, const Metrics& m) const {
    // With firstVisible_ 10 and 5 rows, index 8 gives k = -2, q = -1 and r = 3: the fourth cell of
    // the column left of the view. Needs m.rows above zero.
    const int k = index - firstVisible_;
    const int q = FloorDiv(k, m.rows);
    const int r = k - q * m.rows;
    const int left = rect_.left + dragOffset_ + q * m.columnWidth;
    const int top = rect_.top + r * m.rowHeight;
    return {left, top, left + m.columnWidth, top + m.rowHeight};
}

Rect ContactListView::CellRect(const Contact& contact) {
    const Metrics m = GetMetrics();
    const int index = model_.IndexOf(&contact);
    // An empty rectangle for a contact that has no row. One scrolled out of view still gets its
    // cell, which lies outside rect_ and is cut away in InvalidateCell.
    if (index < 0 || m.rows == 0) {
        return {};
    }
    return CellOf(index, m);
}

void ContactListView::InvalidateCell(const Rect& cell) {
    const Rect part = cell.Intersect(rect_);
    if (!part.Empty() && GetFrame() != nullptr) {
        GetFrame()->Invalidate(part);
    }
}

void ContactListView::RedrawCell(const Contact& contact) {
    InvalidateCell(CellRect(contact));
}

int ContactListView::CellAt(Point point) {
    if (!rect_.Contains(point)) {
        return -1;
    }
    const Metrics m = GetMetrics();
    if (m.rows == 0) {
        return -1;
    }
    const int row = (point.y - rect_.top) / m.rowHeight;
    // The strip below the last full row belongs to no cell: with 5 rows of 20 pixels in a view 110
    // high, y = 105 gives row 5 and is refused.
    if (row >= m.rows) {
        return -1;
    }
    // The division drops the part within the column before the multiplication. With 5 rows,
    // columns 100 wide and firstVisible_ 10, a point 130 right and 45 down is row 2 of column 1: 2
    // + 5 + 10 = 17.
    const int index = row + (point.x - rect_.left) / m.columnWidth * m.rows + firstVisible_;
    return index < m.count ? index : -1;
}

int ContactListView::CurrentIndex() const {
    // Without a selected row this is 0, so that callers can calculate with the result; where the
    // difference matters, IndexOf is asked directly.
    return std::max(model_.IndexOf(model_.Selected().get()), 0);
}

// Moves the grid by as little as brings the selected row into view, and returns true just when it
// moved. With 10 cells visible from row 0, selecting row 12 makes firstVisible_ 3, so row 12 takes
// the last cell. The first visible row therefore need not be a multiple of the row count.
bool ContactListView::EnsureVisible() {
    const Metrics m = GetMetrics();
    if (m.rows == 0) {
        return false;
    }
    const int index = model_.IndexOf(model_.Selected().get());
    if (index < 0) {
        return false;
    }
    const int before = firstVisible_;
    const int page = m.rows * m.columns;
    if (index < firstVisible_) {
        firstVisible_ = index;
    } else if (index >= firstVisible_ + page) {
        firstVisible_ = index - page + 1;
    }
    return firstVisible_ != before;
}

// Returns whether the selection really changed. The tap handler relies on this: false for a tapped
// row means it was selected before, and the chat is opened.
bool ContactListView::SelectRow(int j, const Metrics& m) {
    if (m.count == 0) {
        return false;
    }
    const int index = std::clamp(j, 0, m.count - 1);
    if (index == CurrentIndex()) {
        return false;
    }
    const Ref<Contact> row = model_.RowAt(static_cast<size_t>(index));
    return row && model_.Select(row);
}

void ContactListView::OnRowsChanged(const RowChanges& changes) {
    const Metrics m = GetMetrics();
    // A new selection is brought into view (other changes leave a dragged grid where it
    // is). A grid that moved or changed its columns is drawn again whole; otherwise only
    // the cells of the changed rows (the rows past the end are cleared).
    bool moved = false;
    // selection_ is the selection this method saw last. Comparing with it tells a new selection
    // from a mere change of rows.
    if (Ref<Contact> selection = model_.Selected(); selection != selection_) {
        selection_ = std::move(selection);
        moved = EnsureVisible();
    }
    // MoveSelection shifts the grid before it selects, so EnsureVisible may find nothing left to
    // do. The comparison with the last painted position still catches that move.
    if (moved || firstVisible_ != firstVisibleAtLastPaint_ || m.columns != columnsAtLastPaint_) {
        Invalidate();
        return;
    }
    if (m.rows == 0) {
        return;
    }
    for (const size_t row : changes.rows) {
        InvalidateCell(CellOf(static_cast<int>(row), m));
    }
}

void ContactListView::Paint(platform::DeviceContext& dc) {
    if (!dc.ClipBox().Intersects(rect_)) {
        return;
    }
    const int firstBefore = firstVisible_;
    const int dragBefore = dragOffset_;
    // The exchange takes the flag and clears it in one step, so a filter change that arrives
    // during this paint raises it again for the next.
    if (reset_.exchange(false)) {
        firstVisibleAtLastPaint_ = firstVisible_;
        if (scrollTimer_ != 0 && GetWindow() != nullptr) {
            // The snap under way is dropped, not finished: its remaining distance belonged to the
            // old rows. EnsureVisible then starts from row 0 and moves on just as far as the
            // selected row requires.
            GetWindow()->StopTimer(std::exchange(scrollTimer_, 0));
        }
        scrollValue_ = 0;
        dragOffset_ = 0;
        firstVisible_ = 0;
        EnsureVisible();
    } else {
        firstVisibleAtLastPaint_ = firstVisible_;
    }
    if (!model_.Selected()) {
        dragOffset_ = 0;
        firstVisible_ = 0;
    }
    if ((firstVisible_ != firstBefore || dragOffset_ != dragBefore) &&
        dc.ClipBox().Intersect(rect_) != rect_) {
        // Only a part is being painted, but the grid moved: the rest must follow.
        Invalidate();
    }

    // The shared pointer keeps this skin alive to the end of the paint, even if the source hands
    // out another one meanwhile.
    const std::shared_ptr<const Skin> skin = skin_();
    // Measured with the context being painted on, not with the window's measurer.
    const Metrics m = MetricsFor(&dc, *skin);
    columnsAtLastPaint_ = m.columns;
    if (m.rows == 0) {
        return;
    }
    platform::DeviceContextState keep(dc);
    dc.IntersectClip(rect_);
    dc.SetBackgroundMode(platform::BackgroundMode::Transparent);
    if (const platform::Font* font = skin->contacts.font.Resolve()) {
        dc.SelectFont(font);
    }
    // A shifted grid uncovers a strip on one side, which takes part of one more column. With
    // columns 100 wide and a shift of 30, column -1 starts at -70 and shows its last 30 pixels; a
    // negative shift does the same at the right edge with the column after the last.
    if (dragOffset_ > 0) {
        DrawColumn(dc, firstVisible_ - m.rows, -1, m, *skin);
    }
    for (int q = 0; q < m.columns; ++q) {
        DrawColumn(dc, firstVisible_ + q * m.rows, q, m, *skin);
    }
    if (dragOffset_ < 0) {
        DrawColumn(dc, firstVisible_ + m.columns * m.rows, m.columns, m, *skin);
    }
}

void ContactListView::DrawColumn(platform::DeviceContext& dc, int first, int column,
                                 const Metrics& m, const Skin& skin) {
    const Rect clip = dc.ClipBox();
    if (!clip.Intersects(rect_)) {
        return;
    }
    const int left = rect_.left + dragOffset_ + column * m.columnWidth;
    for (int r = 0; r < m.rows; ++r) {
        const int index = first + r;
        if (index < 0 || index >= m.count) {
            break;
        }
        const Rect cell{left, rect_.top + r * m.rowHeight, left + m.columnWidth,
                        rect_.top + (r + 1) * m.rowHeight};
        // Cells outside the clip are passed over before the model is asked for their parts, which
        // keeps the repaint of a single cell cheap.
        if (!cell.Intersects(clip)) {
            continue;
        }
        const ContactRowParts row = model_.RowParts(static_cast<size_t>(index));
        if (row.contact) {
            DrawCell(dc, row, cell, skin);
        }
    }
}

void ContactListView::DrawCell(platform::DeviceContext& dc, const ContactRowParts& row,
                               const Rect& rect, const Skin& skin) {
    const bool gradients = GetSettings().IsOn(Setting::gradient);
    // The background goes first, since the pictures and the name are drawn over it.
    if (row.selected) {
        FillWithSkinFill(skin.contacts.selectedBackground, dc, rect, gradients);
    }
    const Contact& contact = *row.contact;
    const int s = StatusIconSize(skin);
    const int iconTop = rect.top + (rect.Height() - s) / 2;
    int left = rect.left;
    // The strip holds square pictures side by side: index 3 at size 16 starts at 48. An index past
    // the end of the strip draws no picture but still takes its space, so the names stay aligned.
    if (const ImageRef& strip = skin.icons.icqStatus.image; strip && s > 0) {
        // The status picture is the icon and one pixel more; its marks cover the cell.
        const int64_t source = int64_t{ContactStatusPicture::IconIndex(contact.Status())} * s;
        if (source < strip->GetSize(0).cx) {
            strip->DrawPart(dc, {left, iconTop}, 0, {static_cast<int>(source), 0}, {s, s});
        }
        DrawContactMarks(dc, rect, s, contact, skin.contacts, gradients);
        left += s + 1 + 1;
    }
    if (const ImageRef& strip = skin.icons.xstatus.image; strip && row.xStatus != 0) {
        const int side = strip->GetSize(0).cy;
        // The value counts from 1, with 0 for none, so value 4 is found at three picture widths.
        // The pictures are as wide as the strip is high.
        const int64_t source = int64_t{row.xStatus - 1} * side;
        if (side > 0 && source < strip->GetSize(0).cx) {
            strip->DrawPart(dc, {left, iconTop}, 0, {static_cast<int>(source), 0}, {side, side});
        }
        left += side + 1;
    }
    platform::Color colour = skin.contacts.text;
    switch (row.colour) {
        case RowColour::Selected:
            colour = skin.contacts.selected;
            break;
        case RowColour::ChatOpen:
            colour = skin.contacts.chat;
            break;
        case RowColour::Offline:
            colour = skin.contacts.offline;
            break;
        case RowColour::Normal:
            break;
    }
    dc.SetTextColor(colour);
    // The name gets what the pictures left of the cell. Without the no-prefix flag an ampersand in
    // a name would be taken for an underline mark.
    Rect text{left, rect.top, rect.right, rect.bottom};
    dc.DrawText(row.name, text,
                platform::kTextSingleLine | platform::kTextVCenter | platform::kTextNoPrefix);
}

// The arrows count as handled even when the selection cannot move, so they are not passed on at
// either end of the list.
bool ContactListView::OnKey(int event, uint32_t key) {
    if (event != kKeyDown) {
        return false;
    }
    switch (key) {
        case kKeyEnter:
            if (GetFrame() != nullptr) {
                GetFrame()->PostCommand(kCmdOpenChat, false);
            }
            return true;
        case kKeyUpArrow:
        case kKeyDownArrow:
        case kKeyLeftArrow:
        case kKeyRightArrow:
            MoveSelection(key);
            return true;
        default:
            return false;
    }
}

void ContactListView::MoveSelection(uint32_t key) {
    // A snap under way is completed first, so that the rules below start from the grid's final
    // position.
    FinishScroll();
    const Metrics m = GetMetrics();
    if (m.rows == 0 || m.count == 0) {
        return;
    }
    const int current = CurrentIndex();
    const int page = m.rows * m.columns;
    int wanted = current;
    switch (key) {
        case kKeyUpArrow:
            wanted = current - 1;
            break;
        case kKeyDownArrow:
            wanted = current + 1;
            break;
        case kKeyLeftArrow:
            wanted = current - m.rows;
            break;
        default:
            wanted = current + m.rows;
            break;
    }
    // A move past either end stops at the end: with 11 contacts in 5 rows, Right from row 9 aims
    // at 14 and lands on 10.
    const int index = std::clamp(wanted, 0, m.count - 1);
    if (index == current) {
        return;
    }
    // The grid moves by the key's own rule first (Left and Right by whole columns), so the
    // selection change finds its row visible and leaves the grid where the key put it.
    const int before = firstVisible_;
    // With 5 rows and 2 columns showing from row 0, Right from row 7 leads to 12, past the 10
    // visible cells, so firstVisible_ becomes 5 and the grid moves one whole column. Up and Down
    // move it just far enough to show the row.
    switch (key) {
        case kKeyUpArrow:
            if (index < firstVisible_) {
                firstVisible_ = std::max(index, 0);
            }
            break;
        case kKeyDownArrow:
            if (index >= firstVisible_ + page) {
                firstVisible_ = index - page + 1;
            }
            break;
        case kKeyLeftArrow:
            if (index < firstVisible_) {
                firstVisible_ = firstVisible_ > m.rows ? firstVisible_ - m.rows : 0;
            }
            break;
        default:
            if (index >= firstVisible_ + page) {
                firstVisible_ += m.rows;
            }
            break;
    }
    SelectRow(index, m);
    if (firstVisible_ != before) {
        Invalidate();
    }
}

void ContactListView::UpdateCommand(CommandItem& item) {
    const uint16_t id = item.GetId();
    if (id != kCmdColumnBack && id != kCmdColumnNext) {
        return;
    }
    const int index = model_.IndexOf(model_.Selected().get());
    // Both commands need a selected row, since an index of -1 fails either test. They act like the
    // Left and Right keys, so near the ends they move by less than a column: with 5 rows, going
    // back from row 2 leads to row 0.
    const bool enabled = id == kCmdColumnBack
                             ? index >= 1
                             : index >= 0 && static_cast<size_t>(index) + 1 < model_.RowCount();
    item.SetEnabled(enabled);
    if (item.IsExecute() && enabled) {
        MoveSelection(id == kCmdColumnBack ? kKeyLeftArrow : kKeyRightArrow);
    }
}

bool ContactListView::OnPointer(int event, Point point) {
    switch (event) {
        case kPointerDown:
            // Pressing completes a snap under way, so a new drag starts from a settled grid.
            // holdFired_ is cleared here because the hold before may have ended without a tap.
            FinishScroll();
            holdFired_ = false;
            StartHold(point);
            break;
        case kPointerMove:
            if (holdTimer_ != 0 && (std::abs(point.x - holdPoint_.x) >= kHoldSlop ||
                                    std::abs(point.y - holdPoint_.y) >= kHoldSlop)) {
                CancelHold();
            }
            break;
        case kPointerUp:
            CancelHold();
            // The snap: back to where the drag started when it moved a third of a column
            // or less, on to the next column in its direction otherwise. A snap already
            // under way is not started again (the up also comes through GestureEvents).
            if (dragOffset_ != 0 && scrollTimer_ == 0) {
                const int w = GetMetrics().columnWidth;
                const int offset = dragOffset_;
                // With columns 90 wide, a shift of 30 goes back by -30, while a shift of 40 goes
                // on by 50 to the full 90, where ScrollNow turns it into a step of one column. A
                // shift of -40 goes on by -50.
                if (std::abs(offset) <= w / 3) {
                    ScrollBy(-offset, true);
                } else {
                    ScrollBy((w - std::abs(offset)) * (offset > 0 ? 1 : -1), true);
                }
            }
            break;
        case kPointerTap: {
            if (std::exchange(holdFired_, false)) {
                return true;  // the end of the hold that opened the menu
            }
            const int index = CellAt(point);
            if (index >= 0) {
                // The first tap on a row selects it, and a tap on the row already selected opens
                // its chat.
                if (!SelectRow(index, GetMetrics()) && GetFrame() != nullptr) {
                    GetFrame()->PostCommand(kCmdOpenChat, false);
                }
                View::OnPointer(event, point);
                return true;
            }
            break;
        }
        case kPointerLeave:
            CancelHold();
            break;
        default:
            break;
    }
    return View::OnPointer(event, point);
}

void ContactListView::StartHold(Point point) {
    // Ends an earlier hold first, so that at most one hold timer runs and holdTimer_ is its
    // number.
    CancelHold();
    platform::Window* window = GetWindow();
    if (window == nullptr) {
        return;
    }
    holdPoint_ = point;
    holdTimer_ = window->StartTimer(kHoldMs, [this] { OnHold(); });
}

void ContactListView::CancelHold() {
    if (holdTimer_ != 0 && GetWindow() != nullptr) {
        GetWindow()->StopTimer(holdTimer_);
    }
    holdTimer_ = 0;
}

void ContactListView::OnHold() {
    // Stopping the timer first makes the hold fire once per press.
    CancelHold();
    holdFired_ = true;
    const int index = CellAt(holdPoint_);
    if (index >= 0) {
        // The held row becomes the selected one before the menu appears, so the menu opens with
        // that contact selected. A hold beside the rows leaves the selection and still opens the
        // menu.
        SelectRow(index, GetMetrics());
    }
    Invalidate();
    // The menu takes the pointer from here: the view is no longer pressed.
    View::OnPointer(kPointerLeave, holdPoint_);
    if (GetFrame() != nullptr) {
        GetFrame()->ShowContextMenu(holdPoint_, kContactMenu);
    }
}

// Moves the grid at once, or in timed steps when animated and a window exists to run the timer.
// What is left of an earlier animation is applied first, so no distance is lost.
void ContactListView::ScrollBy(int amount, bool animated) {
    platform::Window* window = GetWindow();
    if (!animated || window == nullptr) {
        ScrollNow(amount);
        return;
    }
    FinishScroll();
    if (amount == 0) {
        return;
    }
    scrollValue_ = amount;
    scrollTimer_ = window->StartTimer(kScrollStepMs, [this] { StepScroll(); });
}

void ContactListView::StepScroll() {
    const int before = scrollValue_;
    // scrollValue_ is the distance still to go. From 60 it falls to 50, 41 and 34, so the steps
    // are 10, 9 and 7 and the movement slows down. Integer division takes a remainder of 1 or -1
    // to 0, which ends the animation, and the steps add up to exactly the amount asked for.
    scrollValue_ = scrollValue_ * 5 / 6;
    if (scrollValue_ == 0 && scrollTimer_ != 0) {
        if (GetWindow() != nullptr) {
            GetWindow()->StopTimer(scrollTimer_);
        }
        scrollTimer_ = 0;
    }
    ScrollNow(before - scrollValue_);
    if (GetWindow() != nullptr) {
        // Paints each step straight away, so that the movement is seen as it happens.
        GetWindow()->Update();
    }
}

// Jumps to the end of an animated scroll by applying the whole remaining distance. Does nothing
// when no animation is running.
void ContactListView::FinishScroll() {
    if (scrollTimer_ == 0) {
        return;
    }
    if (GetWindow() != nullptr) {
        GetWindow()->StopTimer(scrollTimer_);
    }
    scrollTimer_ = 0;
    ScrollNow(std::exchange(scrollValue_, 0));
}

// Every scroll ends up here. A positive amount moves the cells right, towards earlier rows. The
// two end checks come before the test for zero, so even a call with 0 can pull a shifted grid back
// to its limit.
void ContactListView::ScrollNow(int amount) {
    const Metrics m = GetMetrics();
    if (m.rows == 0) {
        return;
    }
    const int page = m.rows * m.columns;
    if (dragOffset_ + amount < 1 && m.count <= page + firstVisible_) {
        // The last row is shown already: the grid does not move past its end.
        dragOffset_ = 0;
        Invalidate();
        return;
    }
    if (dragOffset_ + amount >= 1 && firstVisible_ < m.rows) {
        // The first column is shown already: the grid does not move before its start.
        dragOffset_ = 0;
        firstVisible_ = 0;
        // Going back to the start can leave the selected row beyond the visible cells. The last
        // visible one is selected instead: with 10 cells, a selection on row 12 moves to row 9.
        if (CurrentIndex() >= page) {
            SelectRow(page - 1, m);
        }
        Invalidate();
        return;
    }
    if (amount == 0) {
        return;
    }
    if (platform::Window* window = GetWindow()) {
        // The pixels already drawn are shifted by the same amount that is added to dragOffset_, so
        // both stay in step.
        window->Scroll(rect_, amount, 0);
    }
    dragOffset_ += amount;
    // Whole columns pass from the shift into firstVisible_. With 5 rows, columns 100 wide and
    // firstVisible_ 10, a shift of 130 becomes firstVisible_ 5 and a shift of 30; -130 becomes 15
    // and -30. The shift thus stays smaller than one column, which lets Paint manage with one
    // extra column.
    const int columns = dragOffset_ / m.columnWidth;
    firstVisible_ -= m.rows * columns;
    dragOffset_ %= m.columnWidth;
}

}  // namespace zavrik::ui
