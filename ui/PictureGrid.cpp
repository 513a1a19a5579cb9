/*
 * Shows the smiley pictures as a scrolling table of buttons, one of which is picked by tap or key.
 * The first paint asks a process-wide loader for the pictures; its thread delivers them through
 * AddItem and then Rebuild, which lays out the table and causes another paint. That thread and the
 * user interface share the items, table, selection and scroll position under lock_. Methods here
 * take lock_ again while already holding it, so it has to be recursive, and they release it before
 * anything that repaints at once.
 */
#include "ui/PictureGrid.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <utility>

#include "core/Commands.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "core/Strings.h"
#include "core/WaitEvent.h"
#include "core/WorkerThread.h"
#include "markup/ImageSources.h"
#include "markup/MarkupPaint.h"
#include "media/Animation.h"
#include "media/ContactStatusPicture.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "media/Smileys.h"
#include "ui/Frame.h"

namespace zavrik::ui {

using platform::Point;
using platform::Rect;

namespace {

constexpr uint16_t kStringLoading = 6;
constexpr uint16_t kStringNoSmileys = 51;

// The process-wide loading thread. It loads the pictures without any picker's lock and hands
// them, under its own mutex, to every picker waiting for them; a picker that goes away takes
// itself off the list under the same mutex, so the thread never reaches a destroyed one.
// Lock order: the loader's mutex before a picker's lock.
class PictureLoader {
public:
    // False when no thread could be started.
    bool Start(PictureGrid* grid) {
        std::lock_guard lock(mutex_);
        if (std::find(waiting_.begin(), waiting_.end(), grid) == waiting_.end()) {
            waiting_.push_back(grid);
        }
        if (running_.load()) {
            return true;  // the running thread delivers to every waiting picker
        }
        running_.store(true);
        done_.Wait(0);  // a signal left from an earlier run would end the next wait at once
        PictureGrid::PictureLoad load = load_;
        if (!load) {
            load = [](WStringView path) { return LoadZoomImage(path, true); };
        }
        if (!RunWorker([this, load = std::move(load)] { Body(load); })) {
            running_.store(false);
            // Without a thread nothing would be delivered, so the list is emptied; the false
            // returned lets Paint clear loadRequested_, and a later paint asks again.
            waiting_.clear();
            return false;
        }
        return true;
    }

    // Waits while a delivery is under way, so once it returns the loader no longer reaches the
    // grid. Called with the picker's own lock held, it could deadlock with AddItem.
    void Forget(PictureGrid* grid) {
        std::lock_guard lock(mutex_);
        std::erase(waiting_, grid);
    }

    // Up to ms, or until the thread has delivered; quitting ends it at once.
    void WaitForDelivery(uint32_t ms) { GetQuitSignal().WaitQuitOr(done_, ms); }

    bool Running() const { return running_.load(); }

    void SetLoad(PictureGrid::PictureLoad load) {
        std::lock_guard lock(mutex_);
        load_ = std::move(load);
    }

private:
    struct Loaded {
        ImageRef picture;
        WString code;
    };

    // Runs on the worker thread. Pictures are gathered in a local list first, so that slow loading
    // does not block Start and Forget. One that fails to load is left out; without a table, or on
    // quitting, the pickers still get their Rebuild.
    void Body(const PictureGrid::PictureLoad& load) {
        SetCurrentThreadPriority(ThreadPriority::Normal);
        std::vector<Loaded> pictures;
        const std::shared_ptr<const SmileyTable> table = CurrentSmileys();
        if (table != nullptr) {
            for (const SmileyPicture& entry : table->Pictures()) {
                if (GetQuitSignal().IsQuitting()) {
                    break;
                }
                ImageRef picture = load(entry.path);
                if (picture != nullptr) {
                    pictures.push_back({std::move(picture), entry.code});
                }
            }
        }
        {
            std::lock_guard lock(mutex_);
            for (PictureGrid* grid : std::exchange(waiting_, {})) {
                for (const Loaded& loaded : pictures) {
                    grid->AddItem(loaded.picture, loaded.code);
                }
                grid->Rebuild();
            }
            // Cleared in the same locked section as the delivery: a picker calling Start was
            // either on the list just served or finds running_ false and starts a new run.
            // Otherwise one could join too late and wait for nothing.
            running_.store(false);
        }
        done_.Set();
    }

    std::mutex mutex_;
    std::vector<PictureGrid*> waiting_;  // guarded by mutex_
    PictureGrid::PictureLoad load_;      // guarded by mutex_
    // Set and cleared under mutex_, so that a picker added while it is set is served.
    std::atomic<bool> running_{false};
    WaitEvent done_;
};

PictureLoader& Loader() {
    static PictureLoader loader;
    return loader;
}

}  // namespace

PictureGrid::PictureGrid(Frame* frame) : View(frame) {}

// Forget comes first and without lock_: it waits for the loader's mutex, and a delivery holding
// that mutex may be waiting for lock_ in AddItem.
PictureGrid::~PictureGrid() {
    Loader().Forget(this);
    std::lock_guard lock(lock_);
    WithdrawAll();
}

// Applies to all pickers, from the next run on, since a run under way keeps its own copy; a null
// function brings back LoadZoomImage.
void PictureGrid::SetPictureLoad(PictureLoad load) {
    Loader().SetLoad(std::move(load));
}

bool PictureGrid::LoaderRunning() {
    return Loader().Running();
}

// The picture enters the table only at the next Rebuild. Its own serial lets the same picture be
// placed and withdrawn separately elsewhere.
void PictureGrid::AddItem(ImageRef picture, WStringView caption) {
    std::lock_guard lock(lock_);
    items_.push_back({std::move(picture), NextImageSerial(), WString(caption)});
}

// Called by the loader's thread after a delivery, even an empty one: loaded_ is set all the same,
// so the loading text gives way to the one for no smileys.
void PictureGrid::Rebuild() {
    std::lock_guard lock(lock_);
    loaded_ = true;
    LayOut();
    if (!items_.empty()) {
        message_.SetText(nullptr);
    } else {
        SetMessage(kStringNoSmileys);
    }
    Invalidate();
}

void PictureGrid::SetMessage(uint16_t stringId) {
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    if (skin != nullptr) {
        message_.DefaultStyle().textColor = skin->text;
        const int margin = StatusIconSize(*skin) / 4;
        message_.SetMargins(margin, margin);
    }
    message_.SetText(GetStringView(stringId));
}

// The table: start with as many columns as pictures fit side by side, take one fewer while
// the widest cell of each column no longer fits, then share the spare width out, first to
// the narrower columns, then evenly.
void PictureGrid::LayOut() {
    // The selection stays on its picture when the column count changes.
    const int selectedItem = CellOf(selected_.column, selected_.row).item;
    columns_ = 0;
    rows_ = 0;
    columnWidths_.clear();
    rowHeights_.clear();
    cells_.clear();
    if (items_.empty()) {
        return;
    }
    const int width = rect_.Width();
    const uint32_t count = static_cast<uint32_t>(items_.size());
    uint32_t columns = 0;
    // The picture that reaches or passes the width is still counted, so this is an upper bound
    // that the next loop lowers. With pictures 20, 30, 20 and 20 wide in a view of 75 the sums are
    // 20, 50, 70, 90, giving 4 columns.
    for (int sum = 0; columns < count && sum < width; ++columns) {
        sum += items_[columns].picture->GetSize(0).cx;
    }
    // A view narrower than the widest picture keeps one column rather than none, so every
    // picture can still be chosen.
    columns = std::max(columns, 1u);

    std::vector<int> widths;
    // Pictures fill the table row by row, so picture i falls in column i % columns. In the example
    // 4 columns need 90 and fail; with 3, the fourth picture moves to column 0 and 20 + 30 + 20 =
    // 70 fits. A single column is accepted even when too wide, which ends the loop.
    for (;; --columns) {
        widths.assign(columns, 0);
        for (uint32_t i = 0; i < count; ++i) {
            widths[i % columns] = std::max(widths[i % columns], items_[i].picture->GetSize(0).cx);
        }
        int sum = 0;
        for (const int w : widths) {
            sum += w;
        }
        if (sum <= width || columns == 1) {
            break;
        }
    }

    int sum = 0;
    int widest = 0;
    for (const int w : widths) {
        sum += w;
        widest = std::max(widest, w);
    }
    int spare = width - sum;
    // Columns grow towards the widest one, from the left, until the spare width is used up: 5
    // spare pixels turn 20, 30, 20 into 25, 30, 20. For a lone column wider than the view, spare
    // is negative and nothing changes.
    for (size_t c = 0; c < widths.size() && spare > 0; ++c) {
        const int add = std::min(widest - widths[c], spare);
        widths[c] += add;
        spare -= add;
    }
    sum = 0;
    for (const int w : widths) {
        sum += w;
    }
    // Positive only once all columns are as wide as the widest. The division may leave a few
    // pixels unused: a width of 130 with four columns of 30 adds 2 to each, 128 in all.
    const int even = (width - sum) / static_cast<int>(columns);
    if (even > 0) {
        for (int& w : widths) {
            w += even;
        }
    }

    columns_ = columns;
    rows_ = (count + columns - 1) / columns;
    columnWidths_ = std::move(widths);
    rowHeights_.assign(rows_, 0);
    cells_.assign(size_t{columns_} * rows_, TableCell{});
    for (uint32_t i = 0; i < count; ++i) {
        const platform::Size size = items_[i].picture->GetSize(0);
        TableCell& cell = cells_[i];
        cell = {size.cx, size.cy, static_cast<int>(i)};
        rowHeights_[i / columns] = std::max(rowHeights_[i / columns], size.cy);
    }
    if (selectedItem >= 0) {
        // Picture 5 in a table of 4 columns was at column 1, row 1; with 3 columns it is at column
        // 2, row 1.
        const auto index = static_cast<uint32_t>(selectedItem);
        selected_ = {index % columns_, index / columns_};
    } else {
        selected_ = {std::min(selected_.column, columns_ - 1), std::min(selected_.row, rows_ - 1)};
    }
}

// Cells are stored row by row: with 4 columns, column 2 of row 1 is cells_[6]. Outside the table a
// shared empty cell is returned, so callers can pass the selection unchecked. The caller holds
// lock_, as LayOut replaces the cells.
const PictureGrid::TableCell& PictureGrid::CellOf(uint32_t column, uint32_t row) const {
    static const TableCell empty;
    if (column >= columns_ || row >= rows_) {
        return empty;
    }
    return cells_[size_t{row} * columns_ + column];
}

int PictureGrid::TableHeight() const {
    int height = 0;
    for (const int h : rowHeights_) {
        height += h;
    }
    return height;
}

int PictureGrid::MaxScroll() const {
    return std::max(0, TableHeight() - rect_.Height());
}

// Adds up the widths and heights before the cell. Past the last column or row the sums stop at the
// table's edge and the size is 0, which makes the rectangle empty.
Rect PictureGrid::CellRect(uint32_t column, uint32_t row, bool withScroll) const {
    std::lock_guard lock(lock_);
    int left = rect_.left;
    for (uint32_t c = 0; c < column && c < columns_; ++c) {
        left += columnWidths_[c];
    }
    int top = rect_.top - (withScroll ? scroll_ : 0);
    for (uint32_t r = 0; r < row && r < rows_; ++r) {
        top += rowHeights_[r];
    }
    const int width = column < columns_ ? columnWidths_[column] : 0;
    const int height = row < rows_ ? rowHeights_[row] : 0;
    return {left, top, left + width, top + height};
}

// Adds the scroll offset to the point: with rows 20 high and a scroll of 15, a point 10 below the
// view's top has y = 25, in row 1. On a border the later cell wins. A cell without a picture
// counts, but past the last row or column there is none.
std::optional<PictureGrid::Cell> PictureGrid::CellAt(Point point) const {
    std::lock_guard lock(lock_);
    if (point.x < rect_.left || point.y < rect_.top) {
        return std::nullopt;
    }
    const int y = point.y - rect_.top + scroll_;
    const int x = point.x - rect_.left;
    std::optional<uint32_t> row;
    for (uint32_t r = 0, bottom = 0; r < rows_; ++r) {
        bottom += static_cast<uint32_t>(rowHeights_[r]);
        if (static_cast<int>(bottom) > y) {
            row = r;
            break;
        }
    }
    std::optional<uint32_t> column;
    for (uint32_t c = 0, right = 0; c < columns_; ++c) {
        right += static_cast<uint32_t>(columnWidths_[c]);
        if (static_cast<int>(right) > x) {
            column = c;
            break;
        }
    }
    if (!row || !column) {
        return std::nullopt;
    }
    return Cell{*column, *row};
}

void PictureGrid::InvalidateCell(Cell cell) {
    Frame* frame = GetFrame();
    if (frame == nullptr) {
        return;
    }
    const Rect rect = CellRect(cell.column, cell.row, true).Intersect(rect_);
    if (!rect.Empty()) {
        frame->Invalidate(rect);
    }
}

void PictureGrid::Select(Cell cell, bool redrawOld) {
    std::lock_guard lock(lock_);
    if (redrawOld) {
        const TableCell& old = CellOf(selected_.column, selected_.row);
        // Unselected pictures are drawn still, on the frame they show; without the reset the old
        // one would stay stopped in the middle of its animation.
        if (old.item >= 0) {
            items_[static_cast<size_t>(old.item)].picture->ResetFrame();
        }
        InvalidateCell(selected_);
    }
    selected_ = cell;
    InvalidateCell(selected_);
}

void PictureGrid::EnsureVisible(uint32_t column, uint32_t row) {
    int delta = 0;
    {
        std::lock_guard lock(lock_);
        const Rect cell = CellRect(column, row, true);
        // In a view from 0 to 100, a cell from 90 to 120 gives a delta of 20 and one from -10 to
        // 20 gives -10; a cell fully inside leaves it 0.
        if (cell.top < rect_.top) {
            delta = cell.top - rect_.top;
        } else if (cell.bottom > rect_.bottom) {
            delta = cell.bottom - rect_.bottom;
        }
    }
    // Outside the lock: the drag repaints at once, and painting takes the frame's lock first.
    if (delta != 0) {
        OnDrag({0, delta});
    }
}

void PictureGrid::Choose() {
    if (GetFrame() != nullptr) {
        GetFrame()->PostCommand(kCmdSmileyChosen, false);
    }
}

bool PictureGrid::OnPointer(int event, Point point) {
    bool chosen = false;
    {
        // This scope gives lock_ back before the base class call at the end, which may turn a move
        // into OnDrag; that repaints at once and must not do so under the lock.
        std::lock_guard lock(lock_);
        if (loaded_) {
            const std::optional<Cell> cell = CellAt(point);
            switch (event) {
                case kPointerDown:
                    if (cell) {
                        tapStart_ = point;
                        Select(*cell, true);
                        tapValid_ = true;
                    }
                    break;
                case kPointerMove:
                    // Wherever the pointer went: moving away from the down point is no tap.
                    if (std::abs(point.x - tapStart_.x) >= kTapSlop ||
                        std::abs(point.y - tapStart_.y) >= kTapSlop) {
                        // Coming back to the start does not make it a tap again; it takes a new
                        // press on a cell or an arrow key. Each axis is tested on its own.
                        tapValid_ = false;
                    }
                    break;
                case kPointerLeave:
                    tapValid_ = false;
                    break;
                case kPointerTap:
                    if (cell && tapValid_) {
                        // What is chosen is the selection made at the press; the tap's own point
                        // only has to lie on some cell.
                        Choose();
                        chosen = true;
                    }
                    break;
                default:
                    break;
            }
        }
    }
    // The base behaviour turns moves while pressed into drags, which scroll.
    return View::OnPointer(event, point) || chosen;
}

bool PictureGrid::OnKey(int event, uint32_t key) {
    if (event == kKeyDown) {
        std::unique_lock lock(lock_);
        if (loaded_ && columns_ > 0 && rows_ > 0) {
            // Arrows wrap within the row or column: left from column 0 goes to the last column of
            // the same row. They can also land on a cell without a picture, where Enter hands the
            // focus back instead of choosing.
            Cell next = selected_;
            switch (key) {
                case kKeyEnter:
                    if (CellOf(selected_.column, selected_.row).item >= 0) {
                        Choose();
                    } else if (GetFrame() != nullptr) {
                        // Nothing to insert: back to the owner (the chat window's editor).
                        lock.unlock();
                        if (View* current = GetFrame()->GetCurrentView(); current != nullptr) {
                            current->SetFocused(true);
                        }
                    }
                    return true;
                case kKeyLeftArrow:
                    next.column = next.column == 0 ? columns_ - 1 : next.column - 1;
                    break;
                case kKeyUpArrow:
                    next.row = next.row == 0 ? rows_ - 1 : next.row - 1;
                    break;
                case kKeyRightArrow:
                    next.column = next.column + 1 >= columns_ ? 0 : next.column + 1;
                    break;
                case kKeyDownArrow:
                    next.row = next.row + 1 >= rows_ ? 0 : next.row + 1;
                    break;
                default:
                    return View::OnKey(event, key);
            }
            tapValid_ = true;
            Select(next, true);
            lock.unlock();
            EnsureVisible(next.column, next.row);
            return true;
        }
    }
    return View::OnKey(event, key);
}

void PictureGrid::OnDrag(Point delta) {
    std::unique_lock lock(lock_);
    if (!loaded_) {
        return;
    }
    // With a scroll of 30, a limit of 60 and a drag of 50, next is 60 and the pixels move up by
    // 30, not 50.
    const int next = std::min(MaxScroll(), std::max(0, scroll_ + delta.y));
    if (next == scroll_) {
        return;
    }
    const int old = std::exchange(scroll_, next);
    // The placements are withdrawn because their positions on the screen are about to change;
    // painting places the pictures again.
    Activate(false);
    Frame* frame = GetFrame();
    platform::Window* window = frame != nullptr ? frame->GetWindow() : nullptr;
    if (window == nullptr || frame->IsFrozen()) {
        return;
    }
    // The pixels already on the screen move with the content; only the strip uncovered
    // and the selection (its focus rectangle may have been cut) are painted again.
    AnimationService* service = CurrentAnimationService();
    // Animations are paused and shifted by the same distance before the pixels move and resumed
    // afterwards, so that no frame is drawn at the old place.
    if (service != nullptr) {
        service->PauseAndShift(rect_, 0, old - next);
    }
    window->Scroll(rect_, 0, old - next);
    if (service != nullptr) {
        service->ResumeAll();
    }
    InvalidateCell(selected_);
    lock.unlock();
    window->Update();
}

// The caller holds lock_. Picture and serial together name the placement made in Paint, so other
// placements of the same picture stay.
void PictureGrid::WithdrawAll() {
    ImagePlacements* placements = CurrentImagePlacements();
    if (placements == nullptr) {
        return;
    }
    for (const Item& item : items_) {
        placements->Withdraw(item.picture, item.serial);
    }
}

void PictureGrid::Activate(bool on) {
    if (!on) {
        std::lock_guard lock(lock_);
        WithdrawAll();
    }
}

void PictureGrid::OnResize() {
    std::lock_guard lock(lock_);
    if (loaded_) {
        LayOut();
    }
    // Has to follow LayOut, since the limit comes from the new row heights: with a table of 240
    // and a view of 180, a scroll of 200 drops to 60.
    scroll_ = std::min(scroll_, MaxScroll());
    if (message_.HasText()) {
        message_.Reparse();
    }
}

Rect PictureGrid::GetRect() const {
    std::lock_guard lock(lock_);
    return rect_;
}

void PictureGrid::Layout(platform::TextMeasurer& measurer, const Rect& rect) {
    std::lock_guard lock(lock_);
    // Compared before the base class takes the new rectangle. A mere move needs no new table, as
    // cell positions are worked out from rect_ when asked for.
    const bool resized = rect.Width() != rect_.Width() || rect.Height() != rect_.Height();
    View::Layout(measurer, rect);
    if (resized) {
        OnResize();
    }
}

void PictureGrid::Paint(platform::DeviceContext& dc) {
    bool start = false;
    {
        std::lock_guard lock(lock_);
        start = !loaded_ && !std::exchange(loadRequested_, true);
    }
    // The first paint starts the loading (or joins a load already running for another
    // picker) and gives it a moment, so that a quick load shows the table at once rather
    // than the loading text first. Not under the lock: the thread needs it to deliver.
    if (start) {
        if (Loader().Start(this)) {
            Loader().WaitForDelivery(kFirstPaintWaitMs);
        } else {
            std::lock_guard lock(lock_);
            loadRequested_ = false;
        }
    }

    std::lock_guard lock(lock_);
    if (!loaded_ && items_.empty() && !message_.HasText()) {
        SetMessage(kStringLoading);
    }
    if (!dc.ClipBox().Intersects(rect_)) {
        return;
    }
    if (items_.empty() || !loaded_ || columns_ == 0) {
        message_.Draw(dc, rect_, std::nullopt, kDrawCenter | kDrawMiddle);
        return;
    }

    platform::DeviceContextState keep(dc);
    dc.IntersectClip(rect_);
    const Rect clip = dc.ClipBox();
    const std::shared_ptr<const Skin> skin = CurrentSkin();
    const bool gradients = GetSettings().IsOn(Setting::gradient);
    ImagePlacements* placements = CurrentImagePlacements();

    // The rows that meet the clip box, with their tops.
    uint32_t first = rows_;
    uint32_t end = rows_;
    int firstTop = rect_.top - scroll_;
    // Example with rows 20 high, a scroll of 30, the view's top at 0 and a clip from 0 to 40: row
    // 1 ends at 10 and becomes first, with firstTop -10; row 4 starts at 50 and becomes end. Until
    // a row is found, first equals rows_.
    for (uint32_t r = 0, top = 0; r < rows_; ++r) {
        const int rowTop = rect_.top - scroll_ + static_cast<int>(top);
        const int rowBottom = rowTop + rowHeights_[r];
        if (first == rows_ && rowBottom > clip.top) {
            first = r;
            firstTop = rowTop;
        }
        if (rowTop >= clip.bottom) {
            end = r;
            break;
        }
        top += static_cast<uint32_t>(rowHeights_[r]);
    }

    // Pass 0 draws the button faces, pass 1 the pictures and the focus outline, so no face can
    // cover a neighbour's picture. Cells without a picture get a face too.
    for (int pass = 0; pass < 2; ++pass) {
        int top = firstTop;
        for (uint32_t r = first; r < end; ++r) {
            int left = rect_.left;
            for (uint32_t c = 0; c < columns_; ++c) {
                const Rect cell{left, top, left + columnWidths_[c], top + rowHeights_[r]};
                left = cell.right;
                const bool selected = selected_ == Cell{c, r};
                const TableCell& content = CellOf(c, r);
                if (pass == 0) {
                    DrawButtonFace(dc, cell, selected, skin->button.background,
                                   skin->button.selectedBackground, gradients);
                    continue;
                }
                if (content.item >= 0) {
                    const Item& item = items_[static_cast<size_t>(content.item)];
                    const platform::Size size = item.picture->GetSize(0);
                    const Point at{cell.left + (cell.Width() - size.cx) / 2,
                                   cell.top + (cell.Height() - size.cy) / 2};
                    // Only the selection plays; the others keep the frame they show.
                    const uint16_t flags = selected ? 0 : kImageStill;
                    if (placements != nullptr) {
                        placements->DrawImageAt(dc, item.picture, at, flags, item.serial);
                    } else {
                        item.picture->Draw(dc, at, flags);
                    }
                }
                if (selected) {
                    platform::DeviceContextState pen(dc);
                    dc.SetPen({skin->button.selected, 1});
                    // Leaves two pixels free on each side: in a cell from 0 to 40 the lines run at
                    // 2 and 37. The path ends one pixel past its starting corner, which covers the
                    // corner even if a line's last pixel is not drawn.
                    const Rect f{cell.left + 2, cell.top + 2, cell.right - 3, cell.bottom - 3};
                    const std::array<Point, 5> outline{
                        Point{f.left, f.top}, Point{f.right, f.top}, Point{f.right, f.bottom},
                        Point{f.left, f.bottom}, Point{f.left, f.top - 1}};
                    dc.Polyline(outline);
                }
            }
            top += rowHeights_[r];
        }
    }
}

bool PictureGrid::IsLoaded() const {
    std::lock_guard lock(lock_);
    return loaded_;
}

PictureGrid::Cell PictureGrid::Selected() const {
    std::lock_guard lock(lock_);
    return selected_;
}

WString PictureGrid::SelectedCaption() const {
    std::lock_guard lock(lock_);
    const TableCell& cell = CellOf(selected_.column, selected_.row);
    return cell.item >= 0 ? items_[static_cast<size_t>(cell.item)].caption : WString();
}

int PictureGrid::ScrollOffset() const {
    std::lock_guard lock(lock_);
    return scroll_;
}

uint32_t PictureGrid::ColumnCount() const {
    std::lock_guard lock(lock_);
    return columns_;
}

uint32_t PictureGrid::RowCount() const {
    std::lock_guard lock(lock_);
    return rows_;
}

// Returns a copy, because a Rebuild on the loader's thread may replace the widths as soon as the
// lock is released.
std::vector<int> PictureGrid::ColumnWidths() const {
    std::lock_guard lock(lock_);
    return columnWidths_;
}

size_t PictureGrid::ItemCount() const {
    std::lock_guard lock(lock_);
    return items_.size();
}

WString PictureGrid::MessageText() const {
    std::lock_guard lock(lock_);
    return WString(message_.Text());
}

}  // namespace zavrik::ui
