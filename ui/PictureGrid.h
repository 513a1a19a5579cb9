#pragma once
// The smiley picker: a page of buttons, one per picture of the smiley table, in a table whose
// column count follows the width. The user moves the selection with the arrow keys (wrapping
// at the edges) or taps a picture; Enter or a tap posts kCmdSmileyChosen, and the owner reads
// SelectedCaption (the smiley's code) to insert it. Only the selected picture animates.
//
// Loading: the first paint starts one process-wide loading thread that loads every picture
// of the table through the picture caches and hands them to the picker, which then lays
// itself out and asks for a repaint. Until then the picker shows "Загрузка смайлов"; with no
// pictures at all it tells the user how to install a pack.
//
// Threads: the loading thread only loads pictures, fills the item list under the picker's
// lock and invalidates; painting, input and scrolling run on the user-interface thread and
// take the same lock (after the frame's lock, never before it: a repaint is asked for only
// with the picker's lock released). A picker that goes away while its pictures are still
// loading is forgotten by the thread first, so the thread never reaches a destroyed one.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/Text.h"
#include "markup/Image.h"
#include "markup/MarkupDocument.h"
#include "ui/View.h"

namespace zavrik::ui {

class PictureGrid : public View {
public:
    struct Cell {
        uint32_t column = 0;
        uint32_t row = 0;
        bool operator==(const Cell&) const = default;
    };

    explicit PictureGrid(Frame* frame);
    ~PictureGrid() override;

    // Appends an item with a new placement serial. Any thread.
    void AddItem(ImageRef picture, WStringView caption);
    // Marks the picker loaded, lays the table out for the current width, sets the message
    // shown instead of an empty table, and asks for a repaint. Any thread.
    void Rebuild();

    // The cell's rectangle in client coordinates; withScroll moves it up by the scroll offset.
    platform::Rect CellRect(uint32_t column, uint32_t row, bool withScroll) const;
    // The cell under a client point; none left of or above the view, or past the table.
    std::optional<Cell> CellAt(platform::Point point) const;
    // The old selection (with redrawOld) goes back to its first frame and is repainted; the
    // new one is repainted.
    void Select(Cell cell, bool redrawOld);
    // Scrolls just far enough for the cell to be inside the view.
    void EnsureVisible(uint32_t column, uint32_t row);

    bool OnPointer(int event, platform::Point point) override;
    bool OnKey(int event, uint32_t key) override;
    void OnDrag(platform::Point delta) override;
    void OnResize() override;
    // Off: every picture's placement is withdrawn from the animation service; on: nothing
    // (the next paint registers them again).
    void Activate(bool on) override;
    platform::Rect GetRect() const override;
    // Sets the rectangle; a change of size lays the table out again.
    void Layout(platform::TextMeasurer& measurer, const platform::Rect& rect) override;
    void Paint(platform::DeviceContext& dc) override;

    // What the owner and tests read.
    bool IsLoaded() const;
    Cell Selected() const;
    // The code of the selected smiley; empty when the selected cell holds none.
    WString SelectedCaption() const;
    int ScrollOffset() const;
    uint32_t ColumnCount() const;
    uint32_t RowCount() const;
    std::vector<int> ColumnWidths() const;
    size_t ItemCount() const;
    // The text shown instead of the table (empty while the table is shown).
    WString MessageText() const;

    // How the loading thread obtains a picture from its path; by default the zoomed picture
    // cache. For tests; an empty function restores the default.
    using PictureLoad = std::function<ImageRef(WStringView path)>;
    static void SetPictureLoad(PictureLoad load);
    // The loading thread is running.
    static bool LoaderRunning();

    // A move of the pointer this far from the down point in x or y is no tap.
    static constexpr int kTapSlop = 5;
    // How long the first paint waits for the pictures before showing the loading text.
    static constexpr uint32_t kFirstPaintWaitMs = 100;

private:
    struct Item {
        ImageRef picture;
        uint32_t serial = 0;
        WString caption;
    };
    struct TableCell {
        int width = 0;
        int height = 0;
        int item = -1;  // index into items_; -1 for a cell past the last item
    };

    // All below with lock_ held.
    void LayOut();
    const TableCell& CellOf(uint32_t column, uint32_t row) const;
    int TableHeight() const;
    int MaxScroll() const;
    void InvalidateCell(Cell cell);
    void SetMessage(uint16_t stringId);
    void WithdrawAll();
    // Tells the owner to insert the selected smiley.
    void Choose();

    mutable std::recursive_mutex lock_;
    int scroll_ = 0;
    std::vector<Item> items_;
    uint32_t columns_ = 0;
    uint32_t rows_ = 0;
    std::vector<int> columnWidths_;
    std::vector<int> rowHeights_;
    std::vector<TableCell> cells_;  // row by row, columns_ × rows_
    bool loaded_ = false;
    bool loadRequested_ = false;  // the first paint has asked the loading thread
    MarkupDocument message_;
    Cell selected_;
    platform::Point tapStart_;
    bool tapValid_ = false;
};

}  // namespace zavrik::ui
