#pragma once
// The contact list of the main screen: the rows of the contact list model as a grid of
// cells that fill one column from top to bottom, then the next column to its right. The
// grid scrolls sideways one column at a time when it is dragged (with a snap to the nearer
// column when the pointer goes up) or when the selection moves past its edge. Keys and
// taps move the model's selection, which is the store's current chat contact; Enter or a
// tap on the selected contact opens its chat (command kCmdOpenChat), holding the pointer
// on a contact opens the contact menu.
//
// Metrics (row height, rows per page, column count and width) are worked out from the skin
// and the settings at each use, never kept.
//
// Threads: painting, input, scrolling and the model's rows observer run on the
// user-interface thread; so does everything that reads or moves the scroll state. Other
// threads only reach the view through UiEvents: a list change invalidates the view's
// rectangle (read under the view's lock) and a filter change sets an atomic flag. Changes
// of single contacts and of the selection come from the model's rows observer once the
// model has taken them in, and only invalidate the changed cells; nothing is drawn outside
// the window's paint.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "accounts/ContactListModel.h"
#include "media/Skin.h"
#include "platform/Window.h"
#include "ui/View.h"

namespace zavrik::ui {

// The contact menu's resource id: one popup "Контакты" with the contact commands.
inline constexpr uint16_t kContactMenu = 199;
// Fills the menu resource kContactMenu (for the main window's LoadMenu).
void ContactMenuResource(platform::Menu& menu);

class ContactListView : public View {
public:
    using SkinSource = std::function<std::shared_ptr<const Skin>()>;

    // How long the pointer must rest on a cell before the contact menu opens.
    static constexpr uint32_t kHoldMs = 500;
    // A pointer that goes this far from the down point in x or y is dragging, not holding
    // (the window's own threshold for a move).
    static constexpr int kHoldSlop = 9;
    // The kinetic scroll's step: the remaining amount becomes five sixths of itself.
    static constexpr uint32_t kScrollStepMs = 10;

    struct Metrics {
        int rowHeight = 0;
        int rows = 0;  // per column; 0 draws nothing
        int columns = 0;
        int columnWidth = 0;
        int count = 0;  // model rows
        bool operator==(const Metrics&) const = default;
    };

    // The skin source is the current skin unless a test gives its own.
    explicit ContactListView(Frame* frame, ContactListModel& model = GetContactListModel(),
                             SkinSource skin = {});
    ~ContactListView() override;

    bool OnPointer(int event, platform::Point point) override;
    bool OnKey(int event, uint32_t key) override;
    void UpdateCommand(CommandItem& item) override;
    void Paint(platform::DeviceContext& dc) override;
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    // Under the view's lock: other threads invalidate through it.
    platform::Rect GetRect() const override;

    // Brings the selection's cell into the visible columns; true when the grid moved.
    bool EnsureVisible();
    // Moves the grid `amount` pixels sideways (positive: to the right). Animated, the
    // amount is spent in kinetic steps on the window's timer; the steps add up to it.
    void ScrollBy(int amount, bool animated);
    // The cell of the contact's row; empty when it is not a row or nothing is drawn. A
    // row outside the drawn columns gets its place beside or above the view.
    platform::Rect CellRect(const Contact& contact);
    // Invalidates the contact's cell (the part inside the view).
    void RedrawCell(const Contact& contact);
    // The row index of the cell at the point (the drag offset aside), or -1.
    int CellAt(platform::Point point);

    Metrics GetMetrics();
    int FirstVisible() const { return firstVisible_; }
    int DragOffset() const { return dragOffset_; }
    bool Scrolling() const { return scrollTimer_ != 0; }

protected:
    // Column `column` (-1 … columns) from model row `first` down.
    void DrawColumn(platform::DeviceContext& dc, int first, int column, const Metrics& m,
                    const Skin& skin);
    // One row's parts inside the rectangle: the selection fill, the status icon with its
    // marks, the extended-status icon, the name in its colour.
    void DrawCell(platform::DeviceContext& dc, const ContactRowParts& row,
                  const platform::Rect& rect, const Skin& skin);

private:
    static void OnUiEvent(int code, void* context);
    static void OnGestureEvent(int code, int x, int y, void* context);
    void OnRowsChanged(const RowChanges& changes);

    Metrics MetricsFor(platform::TextMeasurer* measurer, const Skin& skin);
    platform::TextMeasurer* WindowMeasurer() const;
    platform::Window* GetWindow() const;
    platform::Rect CellOf(int index, const Metrics& m) const;
    void InvalidateCell(const platform::Rect& cell);
    // The selection's row index, 0 when the selection is not a row.
    int CurrentIndex() const;
    // Makes row j (clamped to the rows) the selection and the current chat contact; false
    // when that is the row already selected.
    bool SelectRow(int j, const Metrics& m);
    // The keys' moves: Up, Down, Left, Right.
    void MoveSelection(uint32_t key);

    void ScrollNow(int amount);
    void StepScroll();
    // Spends what is left of an animated scroll at once.
    void FinishScroll();
    void StartHold(platform::Point point);
    void CancelHold();
    void OnHold();

    ContactListModel& model_;
    SkinSource skin_;

    // Guards rect_ against the readers on other threads (written on the user-interface
    // thread only).
    mutable std::mutex rectMutex_;

    int dragOffset_ = 0;  // between -(column width) and +(column width)
    int firstVisible_ = 0;
    int firstVisibleAtLastPaint_ = 0;
    int columnsAtLastPaint_ = 0;
    Ref<Contact> selection_;         // the selection the rows observer saw last
    std::atomic<bool> reset_{true};  // the next paint starts from the first row

    int scrollTimer_ = 0;
    int scrollValue_ = 0;  // what the kinetic scroll still has to move

    int holdTimer_ = 0;
    platform::Point holdPoint_;
    bool holdFired_ = false;  // the menu opened: the up and the tap that follow are spent
};

}  // namespace zavrik::ui
