#include "ui/PictureGrid.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Commands.h"
#include "core/Strings.h"
#include "core/WaitEvent.h"
#include "core/WorkerThread.h"
#include "markup/ImageSources.h"
#include "markup/StillImage.h"
#include "media/Smileys.h"
#include "platform/headless/RecordingWindow.h"
#include "ui/Frame.h"

namespace zavrik::ui {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;
using Cell = PictureGrid::Cell;

// A one-frame picture that fills its rectangle and counts how often it was sent back to its
// first frame.
class Picture final : public StillImage {
public:
    explicit Picture(Size size) : size_(size) {}
    Size GetSize(uint16_t) const override { return size_; }
    void Draw(platform::DeviceContext& dc, Point point, uint16_t) override {
        dc.FillSolid(Rect::At(point, size_), 0x00FF00);
    }
    void DrawPart(platform::DeviceContext& dc, Point point, uint16_t, Point, Size size) override {
        dc.FillSolid(Rect::At(point, size), 0x00FF00);
    }
    void ResetFrame() override { ++resets; }

    int resets = 0;

private:
    Size size_;
};

// Stands in for the animation service: records every drawing and withdrawal.
class RecordingPlacements final : public ImagePlacements {
public:
    struct Drawing {
        uint32_t serial;
        uint16_t flags;
        Point point;
    };
    void DrawImageAt(platform::DeviceContext& dc, const ImageRef& image, Point point,
                     uint16_t flags, uint32_t serial) override {
        drawings.push_back({serial, flags, point});
        image->Draw(dc, point, flags);
    }
    void Withdraw(const ImageRef&, uint32_t serial) override { withdrawn.push_back(serial); }

    std::vector<Drawing> drawings;
    std::vector<uint32_t> withdrawn;
};

// The current view: the chat window's stand-in, holding the picker and noting its focus.
class Screen : public View {
public:
    explicit Screen(Frame* frame) : View(frame), grid(frame) {}
    View* HitTest(Point point) override {
        View* hit = grid.HitTest(point);
        return hit != nullptr ? hit : View::HitTest(point);
    }
    void Layout(platform::TextMeasurer& measurer, const Rect& rect) override {
        View::Layout(measurer, rect);
        grid.Layout(measurer, gridRect);
    }
    // Showing the screen paints it: the picker's own paints start its loading, so each
    // test decides when the frame paints it.
    void Paint(platform::DeviceContext& dc) override {
        if (paintGrid) {
            grid.Paint(dc);
        }
    }
    void SetFocused(bool on) override { focused.push_back(on); }

    bool paintGrid = false;
    Rect gridRect{0, 0, 90, 200};
    std::vector<bool> focused;
    PictureGrid grid;
};

class PictureGridTest : public ::testing::Test {
protected:
    PictureGridTest() {
        SetImagePlacements(&placements);
        window.SetClient(&frame);
        frame.Attach(&window);
        auto view = std::make_unique<Screen>(&frame);
        screen = view.get();
        frame.SetCurrentView(std::move(view), false);
        screen->paintGrid = true;
        window.ClearCalls();
    }
    ~PictureGridTest() override {
        JoinAllWorkers();
        frame.OnDestroy();
        SetImagePlacements(nullptr);
        PictureGrid::SetPictureLoad({});
        SetCurrentSmileys(std::make_shared<SmileyTable>());
    }

    PictureGrid& Grid() { return screen->grid; }
    void Place(const Rect& rect) {
        screen->gridRect = rect;
        Grid().Layout(window.Measurer(), rect);
    }
    // The pictures in order, captioned ":0", ":1", ..., then the table is built.
    void Fill(const std::vector<Size>& sizes) {
        for (size_t i = 0; i < sizes.size(); ++i) {
            auto picture = MakeRef<Picture>(sizes[i]);
            pictures.push_back(picture.get());
            Grid().AddItem(picture, u":" + ToWide(std::to_string(i)));
        }
        Grid().Rebuild();
    }
    static WString ToWide(const std::string& text) { return WString(text.begin(), text.end()); }

    RecordingPlacements placements;
    platform::RecordingWindow window;
    Frame frame;
    Screen* screen = nullptr;
    std::vector<Picture*> pictures;
};

std::vector<Size> Same(size_t count, Size size) {
    return std::vector<Size>(count, size);
}

TEST_F(PictureGridTest, ColumnsFollowTheWidth) {
    struct Case {
        const char* name;
        std::vector<int> widths;
        int viewWidth;
        std::vector<int> columns;  // the widths after sharing the spare width out
        uint32_t rows;
    };
    const std::vector<Case> cases = {
        {"exactly five fit", std::vector<int>(10, 20), 100, {20, 20, 20, 20, 20}, 2},
        {"one fewer, the rest spread evenly", std::vector<int>(10, 20), 90, {22, 22, 22, 22}, 3},
        // 30 + 10 + 10 + 10 = 60 > 55 with four; with three the middle column takes the 5 spare.
        {"narrower columns widen first", {30, 10, 10, 10, 10}, 55, {30, 15, 10}, 2},
        // Widened to 30 each, then (100 − 90) ÷ 3 = 3 more; the remainder 1 stays unused.
        {"remainder of the even share is dropped", {30, 10, 10}, 100, {33, 33, 33}, 1},
        {"view narrower than the widest picture", {50, 20}, 30, {50}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto grid = std::make_unique<PictureGrid>(&frame);
        grid->Layout(window.Measurer(), {0, 0, c.viewWidth, 100});
        for (const int w : c.widths) {
            grid->AddItem(MakeRef<Picture>(Size{w, 20}), u":)");
        }
        grid->Rebuild();
        EXPECT_EQ(grid->ColumnCount(), c.columns.size());
        EXPECT_EQ(grid->ColumnWidths(), c.columns);
        EXPECT_EQ(grid->RowCount(), c.rows);
    }

    // A narrower view lays the same pictures out again; the selection stays on its picture,
    // or inside the table when it was on an empty cell.
    Place({0, 0, 100, 100});
    Fill(Same(10, {20, 20}));
    EXPECT_EQ(Grid().ColumnCount(), 5u);
    Grid().Select({2, 1}, false);
    Place({0, 0, 90, 100});
    EXPECT_EQ(Grid().ColumnWidths(), (std::vector<int>{22, 22, 22, 22}));
    EXPECT_EQ(Grid().Selected(), (Cell{3, 1}));
    EXPECT_EQ(Grid().SelectedCaption(), u":7");
    Grid().Select({3, 2}, false);
    Place({0, 0, 60, 100});
    EXPECT_EQ(Grid().Selected(), (Cell{2, 2}));
}

TEST_F(PictureGridTest, CellsAddUpColumnsAndRowsAndAreFoundByPoint) {
    // Two 20-pixel columns; rows as tall as their tallest picture: 30 and 20.
    Place({10, 100, 50, 200});
    Fill({{20, 10}, {20, 30}, {20, 20}, {20, 10}});
    ASSERT_EQ(Grid().ColumnCount(), 2u);
    EXPECT_EQ(Grid().CellRect(0, 0, true), (Rect{10, 100, 30, 130}));
    EXPECT_EQ(Grid().CellRect(1, 1, true), (Rect{30, 130, 50, 150}));

    struct Case {
        Point point;
        std::optional<Cell> cell;
    };
    const std::vector<Case> cases = {
        {{9, 100}, std::nullopt},   // left of the view
        {{10, 99}, std::nullopt},   // above it
        {{10, 100}, Cell{0, 0}},    // the first pixel
        {{29, 129}, Cell{0, 0}},    // the last pixel of the first cell
        {{30, 130}, Cell{1, 1}},    // the first of the last
        {{49, 149}, Cell{1, 1}},    //
        {{10, 150}, std::nullopt},  // below the table
        {{50, 100}, std::nullopt},  // right of the table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.point.x) + "," + std::to_string(c.point.y));
        EXPECT_EQ(Grid().CellAt(c.point), c.cell);
    }
}

TEST_F(PictureGridTest, ArrowKeysWrapAtTheEdgesAndKeepTheSelectionVisible) {
    // Ten pictures in four columns of three rows (the last row holds two), 40 pixels shown.
    Place({0, 0, 90, 40});
    EXPECT_FALSE(Grid().OnKey(kKeyDown, kKeyRightArrow));  // nothing before the table is there
    Fill(Same(10, {20, 20}));

    struct Case {
        const char* name;
        Cell from;
        uint32_t key;
        Cell to;
        int scroll;  // the offset afterwards, from 0
    };
    const std::vector<Case> cases = {
        {"right from the last column", {3, 0}, kKeyRightArrow, {0, 0}, 0},
        {"left from the first column", {0, 0}, kKeyLeftArrow, {3, 0}, 0},
        {"up from the first row scrolls down to the last", {0, 0}, kKeyUpArrow, {0, 2}, 20},
        {"down from the last row", {1, 2}, kKeyDownArrow, {1, 0}, 0},
        {"right inside a row", {1, 1}, kKeyRightArrow, {2, 1}, 0},
        {"down into the short last row", {3, 1}, kKeyDownArrow, {3, 2}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Grid().EnsureVisible(0, 0);
        Grid().Select(c.from, false);
        ASSERT_EQ(Grid().ScrollOffset(), 0);
        EXPECT_TRUE(Grid().OnKey(kKeyDown, c.key));
        EXPECT_EQ(Grid().Selected(), c.to);
        EXPECT_EQ(Grid().ScrollOffset(), c.scroll);
    }

    // The old selection goes back to its first frame.
    Grid().Select({1, 0}, false);
    const int before = pictures[1]->resets;
    Grid().OnKey(kKeyDown, kKeyRightArrow);
    EXPECT_EQ(pictures[1]->resets, before + 1);
    // Only key-down events move it.
    EXPECT_FALSE(Grid().OnKey(kKeyUp, kKeyRightArrow));
    EXPECT_EQ(Grid().Selected(), (Cell{2, 0}));
}

TEST_F(PictureGridTest, EnterChoosesThePictureOrGivesTheFocusBack) {
    Place({0, 0, 90, 200});
    Fill(Same(10, {20, 20}));
    screen->focused.clear();

    Grid().Select({1, 2}, false);  // the tenth picture
    EXPECT_TRUE(Grid().OnKey(kKeyDown, kKeyEnter));
    EXPECT_EQ(window.Posted(), std::vector<uint16_t>{kCmdSmileyChosen});
    EXPECT_EQ(Grid().SelectedCaption(), u":9");
    EXPECT_TRUE(screen->focused.empty());

    // The empty cells of the last row: nothing to insert, the owner takes the focus.
    Grid().Select({3, 2}, false);
    EXPECT_TRUE(Grid().OnKey(kKeyDown, kKeyEnter));
    EXPECT_EQ(window.Posted().size(), 1u);
    EXPECT_EQ(Grid().SelectedCaption(), u"");
    EXPECT_EQ(screen->focused, std::vector<bool>{true});
}

TEST_F(PictureGridTest, TapSelectsAndChoosesUnlessThePointerMoved) {
    Place({0, 0, 90, 200});
    Fill(Same(10, {20, 20}));

    struct Case {
        const char* name;
        Point move;  // from the down point; none when 0, 0
        bool chosen;
    };
    const std::vector<Case> cases = {
        {"still", {0, 0}, true},
        {"moved 4 pixels both ways", {4, -4}, true},
        {"moved 5 pixels across", {5, 0}, false},
        {"moved 5 pixels up", {0, -5}, false},
    };
    const Point down{22 * 2 + 10, 20 + 10};  // cell (2, 1)
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window.DeliverPosted();
        Grid().Select({0, 0}, false);
        frame.OnPointer(kPointerDown, down);
        EXPECT_EQ(Grid().Selected(), (Cell{2, 1}));
        const Point up{down.x + c.move.x, down.y + c.move.y};
        if (up != down) {
            frame.OnPointer(kPointerMove, up);
        }
        frame.OnPointer(kPointerUp, up);
        frame.OnPointer(kPointerTap, up);
        EXPECT_EQ(window.Posted(),
                  c.chosen ? std::vector<uint16_t>{kCmdSmileyChosen} : std::vector<uint16_t>{});
        EXPECT_EQ(Grid().SelectedCaption(), u":6");
    }

    // A cancelled gesture is no tap either.
    window.DeliverPosted();
    frame.OnPointer(kPointerDown, down);
    Grid().OnPointer(kPointerLeave, down);
    Grid().OnPointer(kPointerTap, down);
    EXPECT_TRUE(window.Posted().empty());
}

TEST_F(PictureGridTest, DragScrollsWithinTheTable) {
    // Three rows of 20 in a 30-pixel view: the offset runs from 0 to 30.
    Place({0, 0, 90, 30});
    Fill(Same(10, {20, 20}));
    Grid().Paint(window.Screen());
    placements.withdrawn.clear();

    frame.OnPointer(kPointerDown, {10, 25});
    window.ClearCalls();
    frame.OnPointer(kPointerMove, {10, 15});
    EXPECT_EQ(Grid().ScrollOffset(), 10);
    const std::vector<std::string> calls = window.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), "scroll 0,0,90,30 by 0,-10");
    EXPECT_EQ(calls.back(), "update");
    // Every placement was withdrawn before the content moved.
    EXPECT_EQ(placements.withdrawn.size(), 10u);

    frame.OnPointer(kPointerUp, {10, 15});

    // Never past the end of the table, never above its top.
    struct Step {
        int delta;
        int offset;
    };
    const std::vector<Step> steps = {{75, 30}, {-10, 20}, {-150, 0}, {-1, 0}, {30, 30}, {1, 30}};
    for (const Step& step : steps) {
        Grid().OnDrag({0, step.delta});
        EXPECT_EQ(Grid().ScrollOffset(), step.offset) << step.delta;
    }

    // A taller view brings the offset back into the table.
    Place({0, 0, 90, 50});
    EXPECT_EQ(Grid().ScrollOffset(), 10);
}

TEST_F(PictureGridTest, OnlyTheSelectedPictureAnimates) {
    // Four 22-pixel columns of 20 × 20 pictures, each centred one pixel in.
    Place({0, 0, 90, 200});
    Fill(Same(10, {20, 20}));
    platform::RecordingDeviceContext& dc = window.Screen();

    Grid().Select({1, 0}, false);
    dc.ClearCalls();
    Grid().Paint(dc);
    ASSERT_EQ(placements.drawings.size(), 10u);
    for (size_t i = 0; i < placements.drawings.size(); ++i) {
        const RecordingPlacements::Drawing& drawing = placements.drawings[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(drawing.flags, i == 1 ? 0 : kImageStill);
        const int column = static_cast<int>(i % 4);
        const int row = static_cast<int>(i / 4);
        EXPECT_EQ(drawing.point, (Point{22 * column + 1, 20 * row}));
    }
    // Each placement has its own serial.
    EXPECT_NE(placements.drawings[0].serial, placements.drawings[1].serial);
    // The focus rectangle two pixels inside the selected cell, drawn last.
    std::vector<std::string> lines;
    for (const std::string& call : dc.Calls()) {
        if (call.rfind("polyline", 0) == 0) {
            lines.push_back(call.substr(0, call.find(" pen")));
        }
    }
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "polyline 24,2 41,2 41,17 24,17 24,1");

    // Another selection plays instead; a clip on the first row draws that row only.
    const uint32_t secondSerial = placements.drawings[1].serial;
    const uint32_t sixthSerial = placements.drawings[5].serial;
    Grid().OnKey(kKeyDown, kKeyDownArrow);
    placements.drawings.clear();
    dc.Save();
    dc.SetClip({0, 0, 90, 20});
    Grid().Paint(dc);
    dc.Restore();
    ASSERT_EQ(placements.drawings.size(), 4u);
    EXPECT_EQ(placements.drawings[1].serial, secondSerial);
    EXPECT_EQ(placements.drawings[1].flags, kImageStill);
    placements.drawings.clear();
    Grid().Paint(dc);
    ASSERT_EQ(placements.drawings.size(), 10u);
    EXPECT_EQ(placements.drawings[5].serial, sixthSerial);
    EXPECT_EQ(placements.drawings[5].flags, 0);

    // Deactivated, every placement is withdrawn.
    placements.withdrawn.clear();
    Grid().Activate(false);
    EXPECT_EQ(placements.withdrawn.size(), 10u);
}

// The smiley table the loading thread reads, from the built-in set or from missing files.
TEST_F(PictureGridTest, FirstPaintLoadsTheSmileyTable) {
    struct Case {
        const char* name;
        bool builtIns;
        size_t items;
        uint16_t message;  // 0: the table is shown
    };
    const std::vector<Case> cases = {
        {"the built-in set", true, 8, 0},
        {"a pack whose files are all missing", false, 0, 51},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto table = std::make_shared<SmileyTable>();
        if (c.builtIns) {
            table->AddBuiltIns(false);
        } else {
            table->MapPicture(u":)", u"no-such-folder\\smile.gif");
            table->MapPicture(u":(", u"no-such-folder\\sad.gif");
        }
        SetCurrentSmileys(table);
        auto view = std::make_unique<Screen>(&frame);
        Screen* fresh = view.get();
        frame.SetCurrentView(std::move(view), false);
        screen = fresh;
        Place({0, 0, 240, 200});
        Grid().Paint(window.Screen());
        JoinAllWorkers();
        EXPECT_TRUE(Grid().IsLoaded());
        EXPECT_EQ(Grid().ItemCount(), c.items);
        EXPECT_EQ(Grid().MessageText(), c.message == 0 ? WString() : GetString(c.message));
        EXPECT_FALSE(PictureGrid::LoaderRunning());
    }
}

TEST_F(PictureGridTest, LoadingOutlivesAPickerThatWentAway) {
    auto table = std::make_shared<SmileyTable>();
    table->MapPicture(u":)", u"a.gif");
    table->MapPicture(u":(", u"b.gif");
    SetCurrentSmileys(table);
    WaitEvent release;
    PictureGrid::SetPictureLoad([&release](WStringView) -> ImageRef {
        release.Wait(10000);
        release.Set();  // lets the next picture through as well
        return MakeRef<Picture>(Size{20, 20});
    });

    // The first paint waits a moment, then shows the loading text.
    auto gone = std::make_unique<PictureGrid>(&frame);
    gone->Layout(window.Measurer(), {0, 0, 90, 100});
    gone->Paint(window.Screen());
    EXPECT_TRUE(PictureGrid::LoaderRunning());
    EXPECT_FALSE(gone->IsLoaded());
    EXPECT_EQ(gone->MessageText(), GetString(6));

    // A second picker joins the running load; the first goes away before it ends.
    Place({0, 0, 90, 100});
    Grid().Paint(window.Screen());
    gone.reset();
    window.ClearCalls();
    release.Set();
    JoinAllWorkers();

    EXPECT_TRUE(Grid().IsLoaded());
    EXPECT_EQ(Grid().ItemCount(), 2u);
    EXPECT_EQ(Grid().MessageText(), u"");
    EXPECT_EQ(window.Calls(), std::vector<std::string>{"invalidate 0,0,90,100"});
    Grid().Select({1, 0}, false);
    EXPECT_EQ(Grid().SelectedCaption(), u":(");
}

}  // namespace
}  // namespace zavrik::ui
