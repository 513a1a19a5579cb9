/*
 * Tests the Qt window by driving it as a user would and checking what reaches the client and what
 * ends up on the screen. The fixture joins a real window to a frame whose current view is two
 * coloured panels, shows it and waits for the first paint. Taps, drags, keys and menu choices then
 * go in through the window and come out as logs in the frame, the screen and the panels, while
 * painting is checked by reading pixels. Modal popups are answered from a timer that runs while
 * the call that opened them is still waiting. Derived fixtures add soft keys or two editors to the
 * running window.
 */
#include "platform/qt/QtWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidgetAction>
#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "core/CommandItem.h"
#include "core/Settings.h"
#include "core/WorkerThread.h"
#include "platform/qt/QtDeviceContext.h"
#include "ui/Frame.h"
#include "ui/MenuPainter.h"
#include "ui/View.h"

namespace zavrik::platform {
namespace {

constexpr Color kRed = Rgb(200, 0, 0);
constexpr Color kGreen = Rgb(0, 160, 0);
constexpr Color kBlue = Rgb(0, 0, 220);
constexpr int kWidth = 240;
constexpr int kHeight = 320;

using KeyLog = std::vector<std::pair<int, uint32_t>>;

// Fonts live as long as the process: the Markup font cache keeps what it was given.
QtFontCache& Fonts() {
    // Held by pointer and not deleted here, so no destructor runs at exit while something may
    // still refer to the fonts. Being a local static, it is built on the first call, not at
    // program start.
    static QtFontCache* fonts = new QtFontCache;
    return *fonts;
}

// Drops the alpha channel, so a colour read from an image compares directly with the Rgb constants
// above.
Color PixelOf(const QImage& image, int x, int y) {
    const QRgb p = image.pixel(x, y);
    return Rgb(static_cast<uint8_t>(qRed(p)), static_cast<uint8_t>(qGreen(p)),
               static_cast<uint8_t>(qBlue(p)));
}

// Runs Qt's events until `done` holds (or a second has passed).
bool SpinUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before events are run, so one that already holds returns at once. It
    // may be called many times and should not depend on how often.
    while (!done() && timer.elapsed() < 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more, so a condition met during the last pass counts even if the second ran out
    // meanwhile.
    return done();
}

// Several passes, because handling one event may post another. It does not wait for a timer that
// is not yet due; use SpinUntil for that.
void Spin() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

// A panel that keeps what reaches it and fills its rectangle with its colour.
class Panel : public ui::View {
public:
    Panel(ui::Frame* frame, Color fill) : View(frame), color(fill) {}

    bool OnPointer(int event, Point point) override {
        events.push_back(event);
        return View::OnPointer(event, point);
    }
    // Adds the steps up, so a drag delivered in several moves can be checked by its total.
    void OnDrag(Point delta) override { drag = {drag.x + delta.x, drag.y + delta.y}; }
    void SetFocused(bool on) override { focused = on; }
    void Paint(DeviceContext& dc) override {
        // The clip is logged at each paint, which lets a test tell a partial repaint from a full
        // one even when the pixels come out the same.
        clips.push_back(dc.ClipBox());
        dc.FillSolid(rect_, color.load());
    }
    // Sets the rectangle directly, without a Layout call; Screen uses it to divide its own area.
    void Place(const Rect& rect) { rect_ = rect; }

    // Atomic because one test changes the colour from a worker thread while painting happens on
    // the user interface thread.
    std::atomic<Color> color;
    std::vector<int> events;
    Point drag;
    bool focused = false;
    std::vector<Rect> clips;
};

// The current view: two panels, one over the other, each half of the client area. It
// answers the commands it knows and logs the keys that reach it.
class Screen : public Panel {
public:
    explicit Screen(ui::Frame* frame)
        : Panel(frame, Rgb(255, 255, 255)),
          top(std::make_unique<Panel>(frame, kRed)),
          bottom(std::make_unique<Panel>(frame, kGreen)) {}

    // With an odd height the extra row goes to the bottom panel: 0 to 101 gives a middle of 50, so
    // 50 rows above and 51 below. The two rectangles share the edge but no pixel, as the bottom
    // one starts on the row where the top one ends.
    void Layout(TextMeasurer& measurer, const Rect& rect) override {
        View::Layout(measurer, rect);
        const int middle = rect.top + rect.Height() / 2;
        top->Place({rect.left, rect.top, rect.right, middle});
        bottom->Place({rect.left, middle, rect.right, rect.bottom});
    }
    // Does not call Panel::Paint, so the white given in the constructor is not drawn and the
    // screen's own clip log stays empty. The panels cover the whole area between them.
    void Paint(DeviceContext& dc) override {
        top->Paint(dc);
        bottom->Paint(dc);
    }
    // Asks the panels before itself, so a point inside one of them reaches that panel and its
    // event log.
    View* HitTest(Point point) override {
        if (View* hit = top->HitTest(point)) {
            return hit;
        }
        if (View* hit = bottom->HitTest(point)) {
            return hit;
        }
        return View::HitTest(point);
    }
    // Logs the key and leaves it unclaimed.
    bool OnKey(int event, uint32_t key) override {
        keys.emplace_back(event, key);
        return false;
    }
    // Serves both questions about a command's state and its execution, so the log grows on
    // execution alone. The check mark follows checkedCommand, which lets a test tell states asked
    // of the view from those written into a menu. With the default 0, an item with any other id
    // comes out unchecked.
    void UpdateCommand(CommandItem& item) override {
        item.SetEnabled(true);
        item.SetChecked(item.GetId() == checkedCommand);
        if (item.IsExecute()) {
            commands.push_back(item.GetId());
        }
    }

    std::unique_ptr<Panel> top;
    std::unique_ptr<Panel> bottom;
    KeyLog keys;
    std::vector<uint16_t> commands;
    uint16_t checkedCommand = 0;
};

// The frame, with a check that it paints on the thread that made it only.
class TestFrame : public ui::Frame {
public:
    // Logs the clip before the base class paints, so each entry is the area the window asked for.
    void OnPaint(DeviceContext& dc) override {
        if (std::this_thread::get_id() != uiThread) {
            paintedOffThread = true;
        }
        paints.push_back(dc.ClipBox());
        Frame::OnPaint(dc);
    }
    // Logs the key before Frame::OnKey handles it, so the log here holds keys that the frame may
    // then use itself and not pass to the view.
    bool OnKey(int event, uint32_t key) override {
        keys.emplace_back(event, key);
        return Frame::OnKey(event, key);
    }

    // Taken when the frame is constructed, so the frame has to be created on the thread that runs
    // the events.
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<bool> paintedOffThread{false};
    std::vector<Rect> paints;
    KeyLog keys;
};

// Gives each test a window that is already shown and painted. The constructor wires the window and
// the frame in both directions and sets the view and the first-paint callback before Show, so the
// first paint has panels to draw and is counted.
class QtWindowTest : public ::testing::Test {
protected:
    QtWindowTest() {
        window.SetClient(&frame);
        frame.Attach(&window);
        auto owned = std::make_unique<Screen>(&frame);
        // The frame takes ownership of the view below; this plain pointer stays usable as long as
        // the frame keeps that view.
        screen = owned.get();
        frame.SetCurrentView(std::move(owned), false);
        window.onFirstPaint = [this] { ++firstPaints; };
        window.Show();
        SpinUntil([this] { return firstPaints > 0; });
        // Lets events left over from showing the window run now, so they do not turn up in a
        // test's logs.
        Spin();
    }
    // The settings outlive the fixture, and one test switches newMenu on; resetting it here keeps
    // later tests independent of the order they run in.
    ~QtWindowTest() override { GetSettings().Set(Setting::newMenu, 0); }

    // Looks for the pair anywhere in the log; order, repeats and other entries do not matter.
    // Tests that care about the exact sequence compare the whole log.
    bool Has(const KeyLog& log, int event, uint32_t key) const {
        return std::find(log.begin(), log.end(), std::make_pair(event, key)) != log.end();
    }

    // Members are destroyed in reverse order, so the frame and the views it owns go before the
    // window they are attached to.
    QtWindow window{Fonts(), {kWidth, kHeight}};
    TestFrame frame;
    Screen* screen = nullptr;
    int firstPaints = 0;
};

TEST_F(QtWindowTest, ShowsTheClientsPixelsAfterOneFirstPaint) {
    EXPECT_EQ(firstPaints, 1);
    EXPECT_FALSE(frame.paints.empty());
    const QImage shot = window.Screenshot();
    ASSERT_EQ(shot.size(), QSize(kWidth, kHeight));
    // The panels meet at row 160, so a sample at row 5 lies in the red one and a sample at row 315
    // in the green one.
    EXPECT_EQ(PixelOf(shot, 5, 5), kRed);
    EXPECT_EQ(PixelOf(shot, 5, kHeight - 5), kGreen);
    // The widget itself shows what the back buffer holds.
    const QImage onScreen = window.Widget()->grab().toImage();
    EXPECT_EQ(PixelOf(onScreen, 5, 5), kRed);
    EXPECT_EQ(PixelOf(onScreen, 5, kHeight - 5), kGreen);
}

TEST_F(QtWindowTest, TapDeliversDownUpAndClickToTheViewUnderIt) {
    // Row 300 is in the bottom half. The whole event list is compared below, so an extra or
    // reordered event fails as well as a missing one.
    window.Tap({20, kHeight - 20});
    EXPECT_EQ(screen->bottom->events,
              (std::vector<int>{ui::kPointerEnter, ui::kPointerDown, ui::kPointerUp,
                                ui::kPointerClick, ui::kPointerTap}));
    EXPECT_TRUE(screen->top->events.empty());
}

// The pointer counts as moved once it is 9 pixels away in x or in y: only then is the
// release no tap. A drag scrolls against the movement.
TEST_F(QtWindowTest, DragsScrollAgainstTheMovementAndSmallWobblesStayTaps) {
    struct Case {
        Point to;
        bool tap;
    };
    // Measured from (50, 60): 58 - 50 and 68 - 60 are 8, still a tap, while 59 - 50 and 60 - 51
    // are 9, no longer one. The last case is a plain long drag. The targets all lie above row 160,
    // so the top panel receives everything.
    const Case cases[] = {{{58, 60}, true},
                          {{50, 68}, true},
                          {{59, 60}, false},
                          {{50, 51}, false},
                          {{50, 10}, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.to.x) + "," + std::to_string(c.to.y));
        Panel& top = *screen->top;
        // The window and panel are shared by all the cases, so what the previous drag left has to
        // go first.
        top.events.clear();
        top.drag = {};
        window.Drag({50, 60}, c.to, 5);
        const bool tapped = std::count(top.events.begin(), top.events.end(), ui::kPointerTap) > 0;
        EXPECT_EQ(tapped, c.tap);
        // The total is start minus end in every case, so a wobble that still counts as a tap
        // scrolls too: ending at (58, 60) gives (-8, 0).
        EXPECT_EQ(top.drag, (Point{50 - c.to.x, 60 - c.to.y}));
    }
}

TEST_F(QtWindowTest, KeysArriveAsKeyCodesAndCharacters) {
    struct Case {
        const char* name;
        KeyLog expected;
    };
    // In a pair the first number is the event and the second its value. A letter gives its
    // upper-case key code in events 0 and 1 and the typed character in event 2 between them: "a"
    // gives 'A', 'a', 'A'. Some keys arrive as one event 2 alone, such as Escape with the value 8
    // and the Cyrillic letter.
    const Case cases[] = {
        {"Down", {{0, 0x28}, {1, 0x28}}},
        {"Return", {{0, 13}, {2, 13}, {1, 13}}},
        {"Escape", {{2, 8}}},
        {"PageDown", {{2, 118}}},
        {"PageUp", {{2, 117}}},
        {"Delete", {{0, 0x2E}, {1, 0x2E}}},
        {"a", {{0, 'A'}, {2, 'a'}, {1, 'A'}}},
        {"7", {{0, '7'}, {2, '7'}, {1, '7'}}},
        {"ж", {{2, u'ж'}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole log is compared, so keys of the previous case would make this one fail.
        frame.keys.clear();
        ASSERT_TRUE(window.SendKey(c.name));
        EXPECT_EQ(frame.keys, c.expected);
    }
    // A name that is not known, or an empty one, is refused through the return value, which is why
    // the known names above are asserted.
    EXPECT_FALSE(window.SendKey("NoSuchKey"));
    EXPECT_FALSE(window.SendKey(""));
}

TEST_F(QtWindowTest, CtrlLettersOfTheAcceleratorTableBecomeCommands) {
    // Maps a letter to a command id, with 0 meaning that the letter has none: C gives 40016, B
    // gives 0.
    window.acceleratorCommand = [](char16_t letter) -> uint16_t {
        return letter == u'C' ? 40016 : 0;
    };
    ASSERT_TRUE(window.SendKey("Ctrl+C"));
    EXPECT_EQ(screen->commands, (std::vector<uint16_t>{40016}));
    // Once the chord has become a command, no key press for C reaches the frame.
    EXPECT_FALSE(Has(frame.keys, 0, 'C'));
    // A letter without a command is an ordinary key.
    ASSERT_TRUE(window.SendKey("Ctrl+B"));
    EXPECT_TRUE(Has(frame.keys, 0, 'B'));
    EXPECT_EQ(screen->commands.size(), 1u);
    // The letter of a chord has to be upper case; the lower-case spelling is refused.
    EXPECT_FALSE(window.SendKey("Ctrl+c"));
    window.acceleratorCommand = nullptr;
}

TEST_F(QtWindowTest, RepaintOfASmallAreaBuffersOnlyThatArea) {
    frame.paints.clear();
    screen->top->clips.clear();
    // Lies wholly in the top half, so the top panel's clip log is the one to look at.
    const Rect small{10, 12, 30, 20};
    frame.Invalidate(small);
    // Paints during the call, without a pass through the event loop, so the logs can be read
    // straight away.
    window.Update();
    ASSERT_EQ(frame.paints.size(), 1u);
    EXPECT_EQ(frame.paints.front(), small);
    // The views paint into the frame's buffer, whose clip is that area.
    ASSERT_FALSE(screen->top->clips.empty());
    EXPECT_EQ(screen->top->clips.back(), small);
    // Nothing more is painted once it is done.
    window.Update();
    EXPECT_EQ(frame.paints.size(), 1u);
}

TEST_F(QtWindowTest, InvalidateFromAnotherThreadPaintsOnTheUserInterfaceThread) {
    frame.paints.clear();
    Panel& top = *screen->top;
    // Read before the worker starts, so the worker does not touch the panel's rectangle itself.
    const Rect area = top.GetRect();
    FunctionWorker worker;
    ASSERT_TRUE(worker.Start([&] {
        for (int i = 0; i < 200; ++i) {
            // The colour is stored before the area is invalidated, so a paint caused by the last
            // call finds the last colour. The last index is 199, which is odd, so that colour is
            // blue.
            top.color.store(i % 2 == 0 ? kRed : kBlue);
            frame.Invalidate(area);
        }
    }));
    // After the join no store is left to come, so blue is settled before the pixels are checked.
    worker.Join();
    // The queued update alone brings it to the screen: no Update, no Screenshot.
    ASSERT_TRUE(SpinUntil([&] { return !frame.paints.empty(); }));
    EXPECT_FALSE(frame.paintedOffThread.load());
    const QImage onScreen = window.Widget()->grab().toImage();
    EXPECT_EQ(PixelOf(onScreen, 5, 5), kBlue);
}

TEST_F(QtWindowTest, ScreenshotPaintsWhatIsInvalidFirst) {
    screen->bottom->color.store(kBlue);
    // No events run between this and the screenshot, so blue can show only if Screenshot paints
    // the pending area itself.
    frame.Invalidate(screen->bottom->GetRect());
    EXPECT_EQ(PixelOf(window.Screenshot(), 5, kHeight - 5), kBlue);
}

TEST_F(QtWindowTest, ScrollMovesThePixelsAndRepaintsTheUncoveredStrip) {
    frame.paints.clear();
    const Rect middle{0, 150, kWidth, 170};  // red above 160, green below
    // Inside the rectangle each row takes the content of the row five below it: row 154 gets old
    // row 159, still red, and row 155 gets old row 160. Rows 165 to 169 have no source within the
    // rectangle, so they are the strip that must be painted again.
    window.Scroll(middle, 0, -5);
    const QImage shot = window.Screenshot();
    // Row 155 shows what row 160 showed: the green panel's first row.
    EXPECT_EQ(PixelOf(shot, 5, 154), kRed);
    EXPECT_EQ(PixelOf(shot, 5, 155), kGreen);
    ASSERT_EQ(frame.paints.size(), 1u);
    EXPECT_EQ(frame.paints.front(), (Rect{0, 165, kWidth, 170}));
}

// Adds two soft keys to a window that is already on the screen, so the bar takes its space from
// views that were laid out for the full height.
class QtWindowSoftKeyTest : public QtWindowTest {
protected:
    QtWindowSoftKeyTest() {
        SoftKey left;
        left.command = 101;
        left.text = u"Меню";
        SoftKey right;
        right.command = 102;
        right.text = u"Назад";
        window.SetSoftKeys({left, right});
        Spin();
        window.Update();
        // Starts the command log empty, whatever setting the keys and painting them caused.
        screen->commands.clear();
    }
};

TEST_F(QtWindowSoftKeyTest, BarIsDrawnByTheClientBelowTheViews) {
    const int barHeight = frame.SoftKeyBarHeight(window.Measurer());
    ASSERT_GT(barHeight, 0);
    EXPECT_EQ(window.ClientRect(), (Rect{0, 0, kWidth, kHeight - barHeight}));
    EXPECT_EQ(window.SoftKeyBarRect(), (Rect{0, kHeight - barHeight, kWidth, kHeight}));
    // The views were laid out again for the smaller client area.
    EXPECT_EQ(screen->bottom->GetRect().bottom, kHeight - barHeight);

    const QImage shot = window.Screenshot();
    // As large as the whole window, so the bar is drawn at its real position and both pictures can
    // be compared at the same coordinates.
    QtDeviceContext reference({kWidth, kHeight}, Fonts());
    // Read back from the window, so the reference is drawn from the keys as the window holds them
    // now.
    std::vector<SoftKey> keys{window.GetSoftKey(0), window.GetSoftKey(1)};
    frame.PaintSoftKeyBar(reference, window.SoftKeyBarRect(), keys, -1);
    int differing = 0;
    for (int y = kHeight - barHeight; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // A mismatch adds one, so the total is the number of wrong pixels; the colours printed
            // on failure are a sample from the bar's lower left.
            differing += PixelOf(shot, x, y) != reference.Pixel(x, y);
        }
    }
    EXPECT_EQ(differing, 0) << std::hex << PixelOf(shot, 2, kHeight - 2) << " "
                            << reference.Pixel(2, kHeight - 2);
    // The row just above the bar still belongs to the bottom panel, so the bar has not drawn
    // outside its rectangle.
    EXPECT_EQ(PixelOf(shot, 5, kHeight - barHeight - 1), kGreen);
}

TEST_F(QtWindowSoftKeyTest, FunctionKeysAndTapsRunTheSoftKeysCommands) {
    ASSERT_TRUE(window.SendKey("F1"));
    ASSERT_TRUE(window.SendKey("F2"));
    ASSERT_TRUE(window.SendKey("Context1"));
    const Rect bar = window.SoftKeyBarRect();
    // Ten pixels from the right edge falls on the second key, hence 102 as the last command. F1
    // and Context1 both run the first key.
    window.Tap({bar.right - 10, bar.top + 2});
    EXPECT_EQ(screen->commands, (std::vector<uint16_t>{101, 102, 101, 102}));
    // The keys never reach the views as keys; the views never see the bar's taps.
    EXPECT_TRUE(frame.keys.empty());
    EXPECT_TRUE(screen->bottom->events.empty());

    // GetSoftKey's result is changed and then handed back with SetSoftKey, which is what makes the
    // change count.
    SoftKey greyed = window.GetSoftKey(0);
    greyed.enabled = false;
    window.SetSoftKey(0, greyed);
    window.SendKey("F1");
    // Still the four commands from before: a greyed key runs nothing.
    EXPECT_EQ(screen->commands.size(), 4u);
}

// Runs `inside` once the popup opened by `open` is up, then returns what `open` returned.
uint16_t WithOpenPopup(const std::function<uint16_t()>& open, const std::function<void()>& inside) {
    bool ran = false;
    // Declared before it is assigned, because the function refers to itself in order to try again.
    std::function<void()> poll;
    poll = [&] {
        if (QApplication::activePopupWidget() != nullptr) {
            ran = true;
            inside();
        } else {
            // No popup yet, so look again in 5 ms. The polling stops once `inside` has run.
            QTimer::singleShot(5, poll);
        }
    };
    // Queued before `open` is called, because `open` blocks while the popup is up and the timer
    // fires from the event loop running in it. `inside` must therefore choose an item or close the
    // popup, or `open` does not return.
    QTimer::singleShot(0, poll);
    const uint16_t result = open();
    EXPECT_TRUE(ran);
    return result;
}

// Fields not set here, such as `enabled`, keep MenuItem's defaults.
MenuItem Entry(uint16_t id, const char16_t* text, bool checked = false) {
    MenuItem item;
    item.id = id;
    item.text = text;
    item.checked = checked;
    return item;
}

TEST_F(QtWindowSoftKeyTest, PopupSoftKeyOpensItsMenuWithTheViewsStates) {
    SoftKey popup;
    popup.text = u"Меню";
    popup.popup = true;
    popup.menu.items = {Entry(7, u"Звук"), Entry(8, u"Выход")};
    window.SetSoftKey(0, popup);
    // Both entries were made unchecked, so a check mark on item 7 in the open menu can come only
    // from asking the view. Setting this after the soft key shows that the question is asked
    // later, not when the key is set.
    screen->checkedCommand = 7;

    std::optional<Menu> seen;
    WithOpenPopup(
        [&] {
            // Does not return until the menu is gone, which is what WithOpenPopup needs. The
            // choice arrives as a command rather than a result, so the 0 returned here has no
            // meaning.
            window.SendKey("F1");
            return uint16_t{0};
        },
        [&] {
            // Kept in a variable outside, since OpenMenu has nothing to give once the popup has
            // closed.
            seen = window.OpenMenu();
            EXPECT_TRUE(window.ChooseFromOpenMenu(8));
        });
    ASSERT_TRUE(seen.has_value());
    ASSERT_EQ(seen->items.size(), 2u);
    EXPECT_TRUE(seen->items[0].checked);
    EXPECT_FALSE(seen->items[1].checked);
    EXPECT_EQ(screen->commands, (std::vector<uint16_t>{8}));
    EXPECT_FALSE(window.OpenMenu().has_value());
}

TEST_F(QtWindowSoftKeyTest, AMenuAskedForOnTheBarOpensAboveIt) {
    Menu menu;
    menu.items = {Entry(1, u"Один"), Entry(2, u"Два")};
    const int barTop = window.ClientRect().bottom;
    struct Case {
        int y;
        bool above;
    };
    // The last row of the client area still opens the menu downwards; the next row, the first of
    // the bar, is where it turns upwards.
    for (const Case c : {Case{10, false}, Case{barTop - 1, false}, Case{barTop, true}}) {
        SCOPED_TRACE(c.y);
        // A popup's geometry is in screen coordinates, so the requested point is converted before
        // the two are compared.
        const QPoint point = window.Widget()->mapToGlobal(QPoint(10, c.y));
        QRect shown;
        WithOpenPopup(
            [&] {
                return window.TrackPopupMenu(menu, {10, c.y});
            },
            [&] {
                shown = QApplication::activePopupWidget()->geometry();
                QApplication::activePopupWidget()->close();
            });
        ASSERT_FALSE(shown.isEmpty());
        if (c.above) {
            // QRect::bottom() is the last row inside the rectangle, so the popup may reach the
            // requested row but not pass it.
            EXPECT_LE(shown.bottom(), point.y());
        } else {
            EXPECT_EQ(shown.top(), point.y());
        }
    }
}

TEST_F(QtWindowTest, NativeMenuReturnsTheChosenIdOrNone) {
    Menu menu;
    // One item of each kind: plain, greyed, separator and submenu. The entry that opens the
    // submenu has the id 0, the value that also stands for no choice.
    menu.items = {Entry(1, u"Один"), Entry(2, u"Два")};
    menu.items[1].enabled = false;
    MenuItem separator;
    separator.separator = true;
    menu.items.push_back(separator);
    MenuItem sub = Entry(0, u"Ещё");
    sub.popup = true;
    sub.submenu = {Entry(3, u"Три")};
    menu.items.push_back(sub);

    EXPECT_EQ(WithOpenPopup(
                  [&] {
                      return window.TrackPopupMenu(menu, {10, 10});
                  },
                  [&] {
                      // A greyed item cannot be chosen; the popup stays open.
                      EXPECT_FALSE(window.ChooseFromOpenMenu(2));
                      EXPECT_TRUE(window.ChooseFromOpenMenu(1));
                  }),
              1);
    // Closing the popup without a choice gives 0, so a real item needs another id for the caller
    // to tell the two apart.
    EXPECT_EQ(WithOpenPopup(
                  [&] {
                      return window.TrackPopupMenu(menu, {10, 10});
                  },
                  [] { QApplication::activePopupWidget()->close(); }),
              0);
}

// The pixels of an owner-drawn item's widget in the open popup.
QImage ItemPixels(int index) {
    // Gives a null image when no menu is open, when the index is past the end or when the item is
    // a native one without a widget. Callers check for null before they use the pixels.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (menu == nullptr || index >= menu->actions().size()) {
        return {};
    }
    auto* action = qobject_cast<QWidgetAction*>(menu->actions()[index]);
    return action == nullptr ? QImage() : action->defaultWidget()->grab().toImage();
}

// Whether some row has a dark run at least `share` of the item's dark extent long: an
// underline, which the letters alone never make.
bool HasUnderline(const QImage& image, double share) {
    // Starting values that leave `right` below `left` when there is no dark pixel, so an empty
    // image has no underline.
    int left = image.width();
    int right = -1;
    int longest = 0;
    for (int y = 0; y < image.height(); ++y) {
        int run = 0;
        for (int x = 0; x < image.width(); ++x) {
            const bool dark = qGray(image.pixel(x, y)) < 100;
            // A light pixel ends the run, so gaps between letters keep the runs of plain text
            // short. If the ink spans columns 10 to 59, it is 50 wide, and a share of 0.8 asks for
            // a run of 40.
            run = dark ? run + 1 : 0;
            longest = std::max(longest, run);
            if (dark) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    }
    return right > left && longest >= static_cast<int>(share * (right - left + 1));
}

// The right edge of the dark pixels.
int InkRight(const QImage& image) {
    // Stays -1 when the image has no dark pixel.
    int right = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 100) {
                right = std::max(right, x);
            }
        }
    }
    return right;
}

TEST_F(QtWindowTest, OwnerDrawnPopupIsPaintedByTheClient) {
    // Set before UpdatePopupMenu, which then marks the menu as owner-drawn; the fixture's
    // destructor puts the setting back.
    GetSettings().Set(Setting::newMenu, 1);
    ui::GetMenuPainter().Clear();
    Menu menu;
    menu.items = {Entry(1, u"Анимация", true), Entry(2, u"Анимация"),
                  Entry(3, u"Вставить\tCtrl+V")};
    screen->checkedCommand = 1;
    frame.UpdatePopupMenu(menu);  // as the frame does before it tracks a popup
    ASSERT_TRUE(menu.ownerDrawn);
    ASSERT_TRUE(menu.items[0].checked);
    ASSERT_FALSE(menu.items[1].checked);

    std::optional<Menu> seen;
    std::vector<QImage> items;
    const uint16_t chosen = WithOpenPopup(
        [&] {
            return window.TrackPopupMenu(menu, {10, 10});
        },
        [&] {
            seen = window.OpenMenu();
            for (int i = 0; i < 3; ++i) {
                // Grabbed while the popup is up, because ItemPixels looks for the active one.
                items.push_back(ItemPixels(i));
            }
            window.ChooseFromOpenMenu(3);
        });
    EXPECT_EQ(chosen, 3);
    ASSERT_TRUE(seen.has_value());
    EXPECT_TRUE(seen->ownerDrawn);
    ASSERT_EQ(seen->items.size(), 3u);
    EXPECT_EQ(seen->items[2].text, u"Вставить\tCtrl+V");
    ASSERT_EQ(items.size(), 3u);

    // Every pixel is the client's drawing of the item, as tall as it asked and as wide as
    // the menu (the widest item).
    for (size_t i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_FALSE(items[i].isNull());
        // The reference is made as large as the widget, not as the item's own measure, because a
        // narrow item is stretched to the width of the menu.
        const Size size{items[i].width(), items[i].height()};
        EXPECT_EQ(size.cy, frame.MeasureMenuItem(window.Measurer(), menu.items[i]).cy);
        EXPECT_GE(size.cx, frame.MeasureMenuItem(window.Measurer(), menu.items[i]).cx);
        QtDeviceContext reference(size, Fonts());
        frame.DrawMenuItem(reference, menu.items[i], reference.Bounds(), false);
        int differing = 0;
        for (int y = 0; y < size.cy; ++y) {
            for (int x = 0; x < size.cx; ++x) {
                differing += PixelOf(items[i], x, y) != reference.Pixel(x, y);
            }
        }
        EXPECT_EQ(differing, 0);
    }
    // The first two items have the same label and differ only in the check mark, so the underline
    // is how the checked one is shown.
    EXPECT_TRUE(HasUnderline(items[0], 0.8));
    EXPECT_FALSE(HasUnderline(items[1], 0.8));
    // "label\taccel" shows the label, then the accelerator in brackets and in italics: the
    // same label as an upright "label [accel]" item, a different bracketed part.
    const Size size{items[2].width(), items[2].height()};
    auto drawn = [&](const char16_t* text) {
        QtDeviceContext dc(size, Fonts());
        frame.DrawMenuItem(dc, Entry(90, text), dc.Bounds(), false);
        // Copied because the device context, which the image comes from, is gone when the lambda
        // returns.
        return dc.Image().copy();
    };
    const QImage upright = drawn(u"Вставить [Ctrl+V]");
    // The last column the label inks when drawn alone. It divides the comparison: up to it the
    // pictures must match, beyond it they must differ.
    const int labelRight = InkRight(drawn(u"Вставить"));
    ASSERT_GT(labelRight, 0);
    // QImage treats images of different formats as different, so the reference is converted before
    // comparing.
    EXPECT_EQ(items[2].copy(0, 0, labelRight + 1, size.cy),
              upright.copy(0, 0, labelRight + 1, size.cy).convertToFormat(items[2].format()));
    const int rest = size.cx - labelRight - 1;
    EXPECT_NE(items[2].copy(labelRight + 1, 0, rest, size.cy),
              upright.copy(labelRight + 1, 0, rest, size.cy).convertToFormat(items[2].format()));
    // A missing accelerator would also differ from the reference above, so this makes sure that
    // there is ink well to the right of the label.
    EXPECT_GT(InkRight(items[2]), labelRight + 20);
}

TEST_F(QtWindowTest, OwnerDrawnItemUnderTheKeyboardSelectionIsDrawnSelected) {
    Menu menu;
    // Set directly, without the setting or UpdatePopupMenu, as only the window's handling of such
    // a menu matters here.
    menu.ownerDrawn = true;
    menu.items = {Entry(1, u"Один"), Entry(2, u"Два")};
    std::vector<QImage> before;
    std::vector<QImage> after;
    WithOpenPopup(
        [&] {
            return window.TrackPopupMenu(menu, {10, 10});
        },
        [&] {
            before = {ItemPixels(0), ItemPixels(1)};
            auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // Selects the second item without moving a mouse, as the arrow keys would; the popup
            // stays open, so both items can be grabbed again.
            popup->setActiveAction(popup->actions()[1]);
            after = {ItemPixels(0), ItemPixels(1)};
            popup->close();
        });
    ASSERT_EQ(after.size(), 2u);
    // The first item looks the same before and after, so the selection neither started on it nor
    // changed it.
    EXPECT_EQ(after[0], before[0]);
    EXPECT_NE(after[1], before[1]);
    const Size size = frame.MeasureMenuItem(window.Measurer(), menu.items[1]);
    QtDeviceContext selected(size, Fonts());
    frame.DrawMenuItem(selected, menu.items[1], selected.Bounds(), true);
    // One pixel near the corner is compared instead of the whole picture, since the item in the
    // popup may be wider than the measured size used for the reference.
    EXPECT_EQ(PixelOf(after[1], 1, 1), selected.Pixel(1, 1));
}

class QtWindowEditorTest : public QtWindowTest {
protected:
    QtWindowEditorTest() {
        // Registering the panels in this order makes the focus go to the top one first and then to
        // the bottom one.
        frame.RegisterView(screen->top.get());
        frame.RegisterView(screen->bottom.get());
        for (int id : {11, 12}) {
            EditControl* editor = window.CreateEditControl(id);
            // Id 11 covers rows 30 to 50 and id 12 rows 60 to 80, so the editors do not overlap
            // and both lie over the red panel.
            editor->SetRect({10, id * 30 - 300, 200, id * 30 - 280});
            editor->Show(true);
            editors.push_back(editor);
        }
        Spin();
    }
    // Plain pointers that the fixture does not delete; an editor is destroyed through the window
    // by its id, and its entry must not be used after that.
    std::vector<EditControl*> editors;
};

TEST_F(QtWindowEditorTest, TabGoesFromTheLastViewToTheEditorsAndBack) {
    EXPECT_EQ(window.NativeControls(),
              (std::vector<NativeControl>{{11, true, true, true}, {12, true, true, true}}));
    // Nothing had the focus, so the first step lands on the top panel. The tabs then go round in a
    // circle: bottom, 11, 12 and back to the top.
    frame.FocusNext();
    ASSERT_TRUE(screen->top->focused);
    window.SendKey("Tab");
    EXPECT_TRUE(screen->bottom->focused);
    window.SendKey("Tab");
    EXPECT_FALSE(screen->bottom->focused);
    EXPECT_EQ(window.FocusedNativeControl(), 11);
    EXPECT_TRUE(editors[0]->HasFocus());
    window.SendKey("Tab");
    EXPECT_EQ(window.FocusedNativeControl(), 12);
    window.SendKey("Tab");
    // With -1 no editor has the focus, and it has gone back to the views.
    EXPECT_EQ(window.FocusedNativeControl(), -1);
    EXPECT_TRUE(screen->top->focused);
    // The tabs moved the focus and typed nothing.
    EXPECT_EQ(editors[0]->GetText(), u"");
    EXPECT_EQ(editors[1]->GetText(), u"");
}

TEST_F(QtWindowEditorTest, ScreenshotShowsTheShownEditorsOverTheDrawnPicture) {
    // Leaves one visible child, so the loop below can find the editor with id 11 without knowing
    // its widget type.
    editors[1]->Show(false);
    const QImage shot = window.Screenshot();
    QWidget* shown = nullptr;
    for (QWidget* child : window.Widget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) {
            shown = child;
        }
    }
    ASSERT_NE(shown, nullptr);
    // Inside the shown editor the shot has the editor's own pixels; where the hidden one
    // lies, the view's.
    EXPECT_EQ(shot.pixel(10 + 5, 30 + 5), shown->grab().toImage().pixel(5, 5));
    // Row 65 lies in the area of the hidden editor, where the red panel must show through.
    EXPECT_EQ(PixelOf(shot, 15, 65), kRed);
}

TEST_F(QtWindowEditorTest, APasswordEditorShowsBulletsAndLeavesUpDownAndEnterToTheWindow) {
    editors[1]->SetText(u"ab");
    // Changing the mode puts a different Qt widget behind the same EditControl, so text,
    // visibility and rectangle have to be carried over. They are checked one by one here.
    editors[1]->SetMode(kEditPassword);
    EXPECT_EQ(editors[1]->Mode(), kEditPassword);
    EXPECT_EQ(editors[1]->GetText(), u"ab");
    EXPECT_TRUE(editors[1]->IsVisible());
    EXPECT_EQ(editors[1]->GetRect(), (Rect{10, 60, 200, 80}));
    auto* line = window.Widget()->findChild<QLineEdit*>();
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->echoMode(), QLineEdit::Password);

    window.FocusNativeControl(12);
    EXPECT_TRUE(editors[1]->HasFocus());
    frame.keys.clear();
    window.SendKey("c");
    EXPECT_EQ(editors[1]->GetText(), u"abc");
    // Event 3 reports a change of text, with the editor's id in place of a key.
    EXPECT_TRUE(Has(frame.keys, 3, 12));
    // What is shown is bullets only.
    EXPECT_EQ(line->displayText().size(), 3);
    EXPECT_FALSE(line->displayText().contains(QStringLiteral("abc")));
    // Up, Down and Enter are the window's: the frame moves the focus on Down.
    window.SendKey("Return");
    EXPECT_TRUE(Has(frame.keys, 2, 13));
    window.SendKey("Down");
    EXPECT_TRUE(Has(frame.keys, 0, 0x28));
    EXPECT_EQ(editors[1]->GetText(), u"abc");

    // Back to a multi-line editor with the text; destroyed by id.
    editors[1]->SetMode(kEditMultiLine);
    EXPECT_EQ(editors[1]->GetText(), u"abc");
    // The password widget is gone after the change back, so `line` must not be used from here on.
    EXPECT_EQ(window.Widget()->findChild<QLineEdit*>(), nullptr);
    window.DestroyEditControl(12);
    EXPECT_EQ(window.NativeControls(), (std::vector<NativeControl>{{11, true, true, true}}));
}

TEST_F(QtWindowEditorTest, TypedTextLandsInTheFocusedEditorAndReportsTheChange) {
    window.FocusNativeControl(12);
    frame.keys.clear();
    window.TypeText(u"привет");
    window.SendKey("x");
    EXPECT_EQ(editors[1]->GetText(), u"приветx");
    EXPECT_EQ(editors[0]->GetText(), u"");
    EXPECT_TRUE(Has(frame.keys, 3, 12));
    EXPECT_FALSE(Has(frame.keys, 3, 11));
    // The editor takes its keys: the views see none of the typing, only the changes.
    for (const auto& [event, key] : screen->keys) {
        EXPECT_EQ(event, ui::kKeyEditChanged);
    }
    // Back leaves the editor for the window.
    window.SendKey("Escape");
    EXPECT_TRUE(Has(frame.keys, 2, 8));

    // Positions 0 to 6 cover the six Cyrillic letters and leave the x. The replacement has four
    // letters, so the caret ends up at 4 with nothing selected.
    editors[1]->SetSelection(0, 6);
    editors[1]->ReplaceSelection(u"пока");
    EXPECT_EQ(editors[1]->GetText(), u"покаx");
    int start = 0;
    int end = 0;
    editors[1]->GetSelection(start, end);
    EXPECT_EQ(start, 4);
    EXPECT_EQ(end, 4);
}

// The program's hooks see Ctrl with a letter before the editor's own shortcut, and the
// right button asks them for the context menu instead of Qt's; the program's popup leaves
// the editor its focus.
TEST_F(QtWindowEditorTest, HooksTakeCtrlLettersAndTheContextMenuAndKeepTheFocus) {
    KeyLog hooked;
    bool focusWhilePopup = false;
    // Claims Ctrl+A and lets everything else through. It also notes a focus event that arrives
    // while a popup is up, which would mean that the popup took the focus.
    editors[0]->SetKeyHook([&](int event, uint32_t key) {
        hooked.emplace_back(event, key);
        focusWhilePopup = focusWhilePopup || (event == EditControl::kHookFocus &&
                                              QApplication::activePopupWidget() != nullptr);
        return event == EditControl::kHookAccelerator && key == 'A';
    });
    std::vector<Point> asked;
    uint16_t chosen = 0;
    // Opens the program's menu from within the hook and returns once it has closed; true tells the
    // editor that the request is dealt with.
    editors[0]->SetMenuHook([&](Point point) {
        asked.push_back(point);
        Menu menu;
        menu.items = {Entry(7, u"Семь")};
        chosen = WithOpenPopup([&] { return window.TrackPopupMenu(menu, point); },
                               [&] { EXPECT_TRUE(window.ChooseFromOpenMenu(7)); });
        return true;
    });
    window.FocusNativeControl(11);
    editors[0]->SetText(u"ab");
    // A caret between the two letters. If Qt's own Ctrl+A ran, the selection would be 0 to 2
    // instead of 1 to 1.
    editors[0]->SetSelection(1, 1);
    // Cleared after the set-up, so what the hook saw while the editor got its focus and text does
    // not count.
    hooked.clear();
    ASSERT_TRUE(window.SendKey("Ctrl+A"));
    EXPECT_TRUE(Has(hooked, EditControl::kHookAccelerator, 'A'));
    int start = 0;
    int end = 0;
    editors[0]->GetSelection(start, end);
    EXPECT_EQ(std::make_pair(start, end), std::make_pair(1, 1));  // not selected by Qt

    QPlainTextEdit* editor = nullptr;
    for (QPlainTextEdit* candidate : window.Widget()->findChildren<QPlainTextEdit*>()) {
        // Both editors are QPlainTextEdits, so the one with id 11 is found by its place: QRect
        // takes width and height, which makes 10, 30, 200, 50 into 10, 30, 190, 20.
        if (candidate->geometry() == QRect(10, 30, 190, 20)) {
            editor = candidate;
        }
    }
    ASSERT_NE(editor, nullptr);
    QWidget* viewport = editor->viewport();
    const QPoint at(5, 5);
    // A scrolling editor receives its mouse events on the viewport, so the position is relative to
    // that. The hook gets it in the window's client coordinates, hence the mapping below.
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    // Delivered during the call, so the menu has been opened, answered and closed when the next
    // line runs.
    QCoreApplication::sendEvent(viewport, &event);
    const QPoint client = viewport->mapTo(window.Widget(), at);
    EXPECT_EQ(asked, (std::vector<Point>{{client.x(), client.y()}}));
    EXPECT_EQ(chosen, 7);
    // (The offscreen platform deactivates the window once the popup is gone, which a
    // desktop does not; that loss is the window's, not the popup's.)
    EXPECT_TRUE(editors[0]->HasFocus());
    EXPECT_FALSE(focusWhilePopup);
}

TEST_F(QtWindowEditorTest, TapOnAViewTakesTheFocusFromTheEditor) {
    window.FocusNativeControl(11);
    ASSERT_EQ(window.FocusedNativeControl(), 11);
    // Row 300 is in the bottom panel, well away from both editors, so the tap itself goes to a
    // view.
    window.Tap({20, kHeight - 20});
    EXPECT_EQ(window.FocusedNativeControl(), -1);
    EXPECT_FALSE(screen->bottom->events.empty());
}

// The window's clipboard is the application's, the one the editors cut, copy and paste
// with; a record's text goes there unchanged, line breaks included.
TEST_F(QtWindowEditorTest, TheClipboardIsTheOneTheEditorsUse) {
    // Mixes Cyrillic, a character outside the 16-bit range, markup and a two-character line break,
    // the parts most easily altered by a conversion.
    const WString record = u"Привет 🙂 <b>\r\nвторая";
    window.SetClipboardText(record);
    EXPECT_EQ(window.ClipboardText(), record);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdU16String(), record);

    window.SetClipboardText(u"вставка");
    editors[0]->SetText(u"ab");
    editors[0]->SetSelection(1, 1);
    // Goes in at the caret between a and b.
    editors[0]->Paste();
    EXPECT_EQ(editors[0]->GetText(), u"aвставкаb");
    editors[1]->SetText(u"copy me");
    editors[1]->SetSelection(0, 4);
    editors[1]->Copy();
    EXPECT_EQ(window.ClipboardText(), u"copy");
    // Positions 4 to 7 of "copy me" are the space and the last word, so the cut leaves "copy".
    editors[1]->SetSelection(4, 7);
    editors[1]->Cut();
    EXPECT_EQ(window.ClipboardText(), u" me");
    EXPECT_EQ(editors[1]->GetText(), u"copy");
}

TEST_F(QtWindowTest, TimersRunOnTheUserInterfaceThreadUntilStopped) {
    int runs = 0;
    int id = 0;
    // The callback holds `id` by reference, so it sees the value assigned after StartTimer returns
    // and can stop its own timer.
    id = window.StartTimer(1, [&] {
        EXPECT_EQ(std::this_thread::get_id(), frame.uiThread);
        if (++runs == 3) {
            window.StopTimer(id);
        }
    });
    EXPECT_NE(id, 0);
    ASSERT_TRUE(SpinUntil([&] { return runs >= 3; }));
    // Gives a timer that was not really stopped the chance to run a fourth time.
    Spin();
    EXPECT_EQ(runs, 3);
}

TEST_F(QtWindowTest, PostedCommandsArriveLaterSentOnesAtOnce) {
    window.PostCommand(5);
    // The posted command waits for the event loop, so the one sent after it arrives first and the
    // final order is 6, 5.
    EXPECT_TRUE(screen->commands.empty());
    window.SendCommand(6);
    EXPECT_EQ(screen->commands, (std::vector<uint16_t>{6}));
    Spin();
    EXPECT_EQ(screen->commands, (std::vector<uint16_t>{6, 5}));
}

TEST_F(QtWindowTest, ResizeLaysTheViewsOutForTheNewSize) {
    window.ResizeClient(200, 100);
    Spin();
    EXPECT_EQ(window.ClientRect(), (Rect{0, 0, 200, 100}));
    const QImage shot = window.Screenshot();
    ASSERT_EQ(shot.size(), QSize(200, 100));
    // Half of the new height is 50, so the bottom panel starts there; this shows that the views
    // were laid out again and not just cut off.
    EXPECT_EQ(screen->bottom->GetRect(), (Rect{0, 50, 200, 100}));
    EXPECT_EQ(PixelOf(shot, 5, 95), kGreen);
}

TEST_F(QtWindowTest, CloseIsLeftToTheProgram) {
    int closes = 0;
    window.onClose = [&] { ++closes; };
    // False means that the close was refused: the callback is told, and the window stays until the
    // program decides.
    EXPECT_FALSE(window.Widget()->close());
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(window.Widget()->isVisible());

    std::vector<bool> shown;
    window.onShownChanged = [&](bool on) { shown.push_back(on); };
    // The callback reports false for this and true for the Raise that follows, which also brings a
    // hidden window back.
    window.Widget()->hide();
    window.Raise();
    EXPECT_EQ(shown, (std::vector<bool>{false, true}));
}

// A minimised start: the window comes up minimised and draws nothing until it is brought
// back, when it paints for the first time.
TEST(QtWindowStartTest, AMinimisedStartPaintsNothingUntilTheWindowComesBack) {
    // Built by hand, because the fixture's constructor shows the window normally and waits for a
    // paint that must not happen here.
    QtWindow window{Fonts(), {kWidth, kHeight}};
    TestFrame frame;
    window.SetClient(&frame);
    frame.Attach(&window);
    frame.SetCurrentView(std::make_unique<Screen>(&frame), false);
    int firstPaints = 0;
    window.onFirstPaint = [&firstPaints] { ++firstPaints; };
    frame.Invalidate();
    // A starting count rather than zero, so that painting done before Show does not matter.
    const size_t before = frame.paints.size();  // the view's own start, into the buffer
    window.Show(true);
    Spin();
    EXPECT_TRUE(window.Widget()->isMinimized());
    EXPECT_EQ(frame.paints.size(), before);
    EXPECT_EQ(firstPaints, 0);
    window.Raise();
    EXPECT_TRUE(SpinUntil([&firstPaints] { return firstPaints > 0; }));
    EXPECT_FALSE(window.Widget()->isMinimized());
    // Bringing the window back has to cause real painting by the frame, not just the callback.
    EXPECT_GT(frame.paints.size(), before);
    EXPECT_EQ(PixelOf(window.Widget()->grab().toImage(), 5, 5), kRed);
}

TEST_F(QtWindowTest, MinimisesRaisesAndFillsTheScreenOnRequest) {
    QWidget* widget = window.Widget();
    window.Minimize();
    // The window system may answer a change of state with events, so they are run before the state
    // is read; the same goes for the steps below.
    Spin();
    EXPECT_TRUE(widget->isMinimized());
    window.Raise();
    Spin();
    EXPECT_FALSE(widget->isMinimized());
    EXPECT_TRUE(widget->isVisible());

    window.SetFullScreen(true);
    Spin();
    EXPECT_TRUE(widget->isFullScreen());
    window.SetFullScreen(false);
    Spin();
    EXPECT_FALSE(widget->isFullScreen());
    EXPECT_TRUE(widget->isVisible());
}

}  // namespace
}  // namespace zavrik::platform
