#include "media/Animation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/QuitSignal.h"
#include "platform/Power.h"
#include "platform/headless/FixedFontCache.h"
#include "platform/headless/RecordingDeviceContext.h"

namespace zavrik {
namespace {

using platform::Color;
using platform::Point;
using platform::Rect;
using platform::Size;

constexpr Color kRed = 0x0000FF;
constexpr Color kGreen = 0x00FF00;
constexpr Color kBlue = 0xFF0000;
constexpr uint16_t kLong = 60000;  // a frame that stays for the whole test

// Polls until the condition holds; the bound is generous so that a slow (sanitised) run
// does not fail, a fault still does.
bool WaitUntil(const std::function<bool()>& condition, int boundMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A picture of 6 x 6 pixels whose frames each fill one rectangle of it with one colour;
// the rest of the picture is transparent.
class FakeImage final : public Image {
public:
    struct Frame {
        Color color = kRed;
        Rect area{0, 0, 6, 6};
        uint16_t delay = kLong;
    };

    FakeImage(std::vector<Frame> frames, bool complete)
        : frames_(std::move(frames)), complete_(complete) {}

    void AddFrame(Frame frame) {
        std::lock_guard lock(mutex_);
        frames_.push_back(frame);
    }
    void SetComplete(bool complete) {
        std::lock_guard lock(mutex_);
        complete_ = complete;
    }
    int NextFrames() const { return nextFrames_.load(); }
    int Reloads() const { return reloads_.load(); }

    Size GetSize(uint16_t flags) const override {
        return (flags & kImageDoubleSize) != 0 ? Size{12, 12} : Size{6, 6};
    }
    void Draw(platform::DeviceContext& dc, Point point, uint16_t) override {
        std::lock_guard lock(mutex_);
        if (index_ < frames_.size()) {
            const Frame& frame = frames_[index_];
            dc.FillSolid(frame.area.Offset(point.x, point.y), frame.color);
        }
    }
    void DrawPart(platform::DeviceContext& dc, Point point, uint16_t flags, Point, Size) override {
        Draw(dc, point, flags);
    }
    uint16_t GetDelay() const override {
        std::lock_guard lock(mutex_);
        return index_ < frames_.size() ? frames_[index_].delay : kNoFrameDelay;
    }
    Ref<Image> GetFrame(int) override { return {}; }
    int GetFrameIndex() const override {
        std::lock_guard lock(mutex_);
        return static_cast<int>(index_);
    }
    int GetFrameCount() const override {
        std::lock_guard lock(mutex_);
        return static_cast<int>(frames_.size());
    }
    void NextFrame() override {
        std::lock_guard lock(mutex_);
        ++nextFrames_;
        if (!frames_.empty()) {
            index_ = (index_ + 1) % frames_.size();
        }
    }
    void ReleaseBitmaps() override {}
    void ResetFrame() override {}
    void Reload() override { ++reloads_; }
    bool IsComplete() const override {
        std::lock_guard lock(mutex_);
        return complete_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Frame> frames_;
    size_t index_ = 0;
    bool complete_;
    std::atomic<int> nextFrames_{0};
    std::atomic<int> reloads_{0};
};

Ref<FakeImage> Picture(std::vector<FakeImage::Frame> frames, bool complete = true) {
    return MakeRef<FakeImage>(std::move(frames), complete);
}

// Two full frames that change every 15 ms.
Ref<FakeImage> Blinking() {
    return Picture({{kRed, {0, 0, 6, 6}, 15}, {kGreen, {0, 0, 6, 6}, 15}});
}

class FakeSurface final : public AnimationSurface {
public:
    void RequestRedraw(const Rect& rect) override {
        std::lock_guard lock(mutex_);
        requests_.push_back(rect);
    }
    std::vector<Rect> Requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int Count(const Rect& rect) const {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(requests_.begin(), requests_.end(), rect));
    }
    // The requests from the index'th on.
    std::vector<Rect> Since(size_t index) const {
        std::lock_guard lock(mutex_);
        return {requests_.begin() + static_cast<std::ptrdiff_t>(std::min(index, requests_.size())),
                requests_.end()};
    }
    size_t Total() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    mutable std::mutex mutex_;
    std::vector<Rect> requests_;
};

class FakePower final : public platform::Power {
public:
    void ResetIdleTimer() override {}
    bool DisplayOff() const override { return off.load(); }
    bool RequireAudio() override { return true; }
    void ReleaseAudio() override {}
    std::atomic<bool> off{false};
};

class AnimationTest : public ::testing::Test {
protected:
    AnimationTest() : screen_({100, 100}, fonts_) {
        ResetScreen();
        original_ = screen_.Surface();
        service_.SetSurface(&surface_);
    }
    ~AnimationTest() override {
        service_.Shutdown();
        service_.SetSurface(nullptr);
    }

    // Every column its own colour, so that a wrong background shows.
    void ResetScreen() {
        screen_.FillGradient(screen_.Bounds(), 0x101010, 0xE0E0E0,
                             platform::GradientDirection::Horizontal);
    }
    Color Original(int x, int y) const { return original_.At(x, y); }
    void PaintAll() { service_.PaintPlacements(screen_, screen_.Bounds()); }

    platform::FixedFontCache fonts_;
    platform::RecordingDeviceContext screen_;
    platform::Bitmap original_;
    FakeSurface surface_;
    AnimationService service_;
};

TEST_F(AnimationTest, WhetherADrawingAnimatesDependsOnTheFramesAndTheStillFlag) {
    struct Case {
        bool complete;
        int frames;
        uint16_t flags;
        bool registered;
        int reloads;
    };
    const Case cases[] = {
        {true, 1, 0, false, 0},            // a finished still picture
        {true, 0, 0, false, 0},            // decoding failed on the first frame
        {true, 2, 0, true, 0},             // an animation
        {true, 2, kImageStill, false, 0},  // animation switched off for this occurrence
        {false, 0, 0, true, 1},            // waits for its first frame, decoding queued again
        {false, 0, kImageStill, true, 0},  // waits for its first frame only
        {false, 1, 0, true, 1},            // more frames may come
        {false, 1, kImageStill, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "complete " << c.complete << ", frames " << c.frames
                                        << ", flags " << c.flags);
        ResetScreen();
        AnimationService service;
        std::vector<FakeImage::Frame> frames(static_cast<size_t>(c.frames), {kBlue});
        const Ref<FakeImage> picture = Picture(frames, c.complete);
        service.DrawImageAt(screen_, picture, {40, 40}, c.flags, 7);
        EXPECT_EQ(service.PlacementCount(), c.registered ? 1u : 0u);
        EXPECT_EQ(service.IsRunning(), c.registered);
        EXPECT_EQ(picture->Reloads(), c.reloads);
        // Either way the current frame is drawn at once.
        EXPECT_EQ(screen_.Pixel(42, 42), c.frames > 0 ? kBlue : Original(42, 42));
        service.Shutdown();
        EXPECT_FALSE(service.IsRunning());
    }
}

TEST_F(AnimationTest, APictureDrawnBeforeItsFirstFrameShowsWhenTheFrameIsReady) {
    for (const uint16_t flags : {uint16_t{0}, uint16_t{kImageStill}}) {
        SCOPED_TRACE(testing::Message() << "flags " << flags);
        AnimationService service;
        FakeSurface surface;
        service.SetSurface(&surface);
        ResetScreen();
        const Ref<FakeImage> picture = Picture({}, false);
        service.DrawImageAt(screen_, picture, {10, 20}, flags, 1);
        EXPECT_EQ(screen_.Pixel(12, 22), Original(12, 22));

        // A frame with a transparent ring round it arrives from the decoder.
        picture->AddFrame({kRed, {1, 1, 5, 5}, kLong});
        service.FrameReady(*picture);
        const Rect place{10, 20, 16, 26};
        const std::vector<Rect> requests = surface.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_TRUE(std::all_of(requests.begin(), requests.end(),
                                [&](const Rect& r) { return r == place; }));
        // Only the window's paint draws.
        EXPECT_EQ(screen_.Pixel(12, 22), Original(12, 22));

        screen_.ClearCalls();
        service.PaintPlacements(screen_, place);
        EXPECT_EQ(screen_.Pixel(12, 22), kRed);
        EXPECT_EQ(screen_.Pixel(10, 20), Original(10, 20));  // the ring shows the background
        EXPECT_EQ(screen_.Pixel(15, 25), Original(15, 25));
        EXPECT_EQ(screen_.Pixel(9, 22), Original(9, 22));
        EXPECT_EQ(screen_.Pixel(16, 22), Original(16, 22));
        EXPECT_FALSE(screen_.Calls().empty());

        // Painted once; a second paint has nothing to do.
        screen_.ClearCalls();
        service.PaintPlacements(screen_, screen_.Bounds());
        EXPECT_TRUE(screen_.Calls().empty());

        if (flags == kImageStill) {
            // It only waited for this frame: gone, and with it the thread.
            EXPECT_EQ(service.PlacementCount(), 0u);
            EXPECT_TRUE(WaitUntil([&] { return !service.IsRunning(); }));
        } else {
            EXPECT_EQ(service.PlacementCount(), 1u);
        }
        service.Shutdown();
        service.SetSurface(nullptr);
    }
}

TEST_F(AnimationTest, TheOnlyFrameStillShowsWhenThePictureIsDroppedBeforeThePaint) {
    const Ref<FakeImage> picture = Picture({}, false);
    service_.DrawImageAt(screen_, picture, {10, 20}, 0, 1);
    picture->AddFrame({kRed, {0, 0, 6, 6}, 10});
    picture->SetComplete(true);
    service_.FrameReady(*picture);
    // A finished one-frame picture does not animate: the thread lets it go and ends
    // before the window came to paint.
    ASSERT_TRUE(WaitUntil([&] { return !service_.IsRunning(); }));
    PaintAll();
    EXPECT_EQ(screen_.Pixel(12, 22), kRed);
    EXPECT_EQ(service_.PlacementCount(), 0u);
}

TEST_F(AnimationTest, AFrameIsComposedOverTheSavedBackgroundNotOverTheFrameBefore) {
    // Frame 0 covers the picture and shows briefly; frame 1 covers only its middle.
    const Ref<FakeImage> picture =
        Picture({{kRed, {0, 0, 6, 6}, 20}, {kGreen, {2, 2, 4, 4}, kLong}});
    service_.DrawImageAt(screen_, picture, {30, 30}, 0, 1);
    EXPECT_EQ(screen_.Pixel(30, 30), kRed);
    ASSERT_TRUE(WaitUntil([&] { return surface_.Count({30, 30, 36, 36}) > 0; }));
    EXPECT_EQ(picture->NextFrames(), 1);
    PaintAll();
    EXPECT_EQ(screen_.Pixel(32, 32), kGreen);
    EXPECT_EQ(screen_.Pixel(30, 30), Original(30, 30));
    EXPECT_EQ(screen_.Pixel(35, 35), Original(35, 35));
}

TEST_F(AnimationTest, AStillDrawingStopsThatOccurrenceWhileTheOtherKeepsAnimating) {
    const Ref<FakeImage> picture = Blinking();
    const Rect a{0, 0, 6, 6};
    const Rect b{20, 0, 26, 6};
    service_.DrawImageAt(screen_, picture, {0, 0}, 0, 1);
    service_.DrawImageAt(screen_, picture, {20, 0}, 0, 2);
    ASSERT_TRUE(WaitUntil([&] { return surface_.Count(b) >= 2; }));

    service_.DrawImageAt(screen_, picture, {20, 0}, kImageStill, 2);
    EXPECT_EQ(service_.PlacementCount(), 1u);
    const Color shown = screen_.Pixel(20, 0);
    // A pass under way may still send its request for b; after two more passes none is.
    const int afterWithdrawal = surface_.Count(a);
    ASSERT_TRUE(WaitUntil([&] { return surface_.Count(a) >= afterWithdrawal + 2; }));
    const int settled = surface_.Count(b);
    const int passes = surface_.Count(a);
    ASSERT_TRUE(WaitUntil([&] { return surface_.Count(a) >= passes + 3; }));
    EXPECT_EQ(surface_.Count(b), settled);

    // a goes on changing on screen, b keeps the frame the still drawing showed.
    std::vector<Color> seen;
    ASSERT_TRUE(WaitUntil([&] {
        PaintAll();
        EXPECT_EQ(screen_.Pixel(20, 0), shown);
        const Color now = screen_.Pixel(0, 0);
        if (std::find(seen.begin(), seen.end(), now) == seen.end()) {
            seen.push_back(now);
        }
        return seen.size() == 2;
    }));
    EXPECT_TRUE((seen[0] == kRed && seen[1] == kGreen) || (seen[0] == kGreen && seen[1] == kRed));
}

TEST_F(AnimationTest, TwoOccurrencesOfOnePictureAdvanceTogether) {
    const Ref<FakeImage> picture =
        Picture({{kRed, {0, 0, 6, 6}, 10}, {kGreen, {0, 0, 6, 6}, 10}, {kBlue, {0, 0, 6, 6}, 10}});
    service_.DrawImageAt(screen_, picture, {0, 0}, 0, 1);
    service_.DrawImageAt(screen_, picture, {50, 50}, 0, 2);
    ASSERT_TRUE(WaitUntil([&] { return picture->NextFrames() >= 6; }));
    // Once the thread is joined every pass has sent its requests.
    service_.Shutdown();
    const int passes = picture->NextFrames();
    EXPECT_EQ(surface_.Count({0, 0, 6, 6}), passes);
    EXPECT_EQ(surface_.Count({50, 50, 56, 56}), passes);
    EXPECT_EQ(surface_.Total(), static_cast<size_t>(2 * passes));
}

TEST_F(AnimationTest, WhileTheDisplayIsOffFramesDoNotChangeAndResumeAfterwards) {
    FakePower power;
    platform::InstallPower(&power);
    // The thread's waits return at once and move this clock on instead: seconds of its
    // time pass in a moment.
    FakeClock clock;
    InstallClock(&clock);
    for (const bool byWindow : {true, false}) {
        SCOPED_TRACE(byWindow ? "window hidden" : "display off");
        AnimationService service;
        FakeSurface surface;
        service.SetSurface(&surface);
        const auto setOff = [&](bool off) {
            if (byWindow) {
                service.SetDisplayOn(!off);
            } else {
                power.off.store(off);
            }
        };
        setOff(true);
        const Ref<FakeImage> picture = Blinking();
        service.DrawImageAt(screen_, picture, {0, 0}, 0, 1);
        const uint64_t start = clock.TickMs();
        ASSERT_TRUE(WaitUntil([&] { return clock.TickMs() >= start + 5000; }));
        EXPECT_EQ(picture->NextFrames(), 0);  // some 300 frame changes with the display on
        EXPECT_EQ(surface.Total(), 0u);
        EXPECT_TRUE(service.IsRunning());

        setOff(false);
        EXPECT_TRUE(WaitUntil([&] { return picture->NextFrames() >= 2; }));
        EXPECT_GE(surface.Count({0, 0, 6, 6}), 2);
        service.Shutdown();
        service.SetSurface(nullptr);
    }
    InstallClock(nullptr);
    platform::InstallPower(nullptr);
}

TEST_F(AnimationTest, ScrollingMovesPlacementsAndWhatLeftTheViewAboveIsNotRedrawn) {
    const Rect view{0, 10, 100, 90};
    const Ref<FakeImage> picture = Blinking();
    service_.DrawImageAt(screen_, picture, {10, 25}, 0, 1);  // partly above after the scroll
    service_.DrawImageAt(screen_, picture, {10, 60}, 0, 2);  // stays inside
    service_.DrawImageAt(screen_, picture, {10, 12}, 0, 3);  // wholly above
    service_.DrawImageAt(screen_, picture, {50, 92}, 0, 4);  // outside the view: goes on

    service_.PauseAndShift(view, 0, -20);
    screen_.Scroll(view, 0, -20);
    const platform::Bitmap scrolled = screen_.Surface();
    // A pass under way may still send what it found before the pause; two passes later
    // only the placement outside the view is redrawn.
    const Rect outside{50, 92, 56, 98};
    const int paused = surface_.Count(outside);
    ASSERT_TRUE(WaitUntil([&] { return surface_.Count(outside) >= paused + 2; }));
    const size_t before = surface_.Total();
    ASSERT_TRUE(WaitUntil([&] { return surface_.Count(outside) >= paused + 5; }));
    for (const Rect& r : surface_.Since(before)) {
        EXPECT_EQ(r, outside) << "redraw asked for while paused";
    }

    service_.ResumeAll();
    const Rect top{10, 10, 16, 11};  // moved to 5..11; the 5 rows above the view are cut
    const Rect inside{10, 40, 16, 46};
    ASSERT_TRUE(WaitUntil([&] { return surface_.Count(top) > 0 && surface_.Count(inside) > 0; }));
    PaintAll();
    for (const Rect& r : surface_.Since(before)) {
        EXPECT_TRUE(r == top || r == inside || r == outside)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // Nothing above the view was touched; the frames are where the content moved to.
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 100; ++x) {
            ASSERT_EQ(screen_.Pixel(x, y), scrolled.At(x, y)) << x << "," << y;
        }
    }
    for (const Point p : {Point{12, 10}, Point{12, 42}}) {
        const Color c = screen_.Pixel(p.x, p.y);
        EXPECT_TRUE(c == kRed || c == kGreen) << p.x << "," << p.y;
    }
}

TEST_F(AnimationTest, ShiftedPlacementsAreCutToTheArea) {
    const Rect view{0, 10, 100, 90};
    struct Case {
        int y;
        int dy;
        Rect redrawn;  // empty: never redrawn
    };
    const Case cases[] = {
        {25, -20, {10, 10, 16, 11}},  // partly above the area
        {12, -20, {}},                // wholly above
        {60, -20, {10, 40, 16, 46}},
        {67, 20, {10, 87, 16, 90}},  // partly below
        {30, 0, {10, 30, 16, 36}},   // a screen transition moves nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "y " << c.y << ", dy " << c.dy);
        AnimationService service;
        FakeSurface surface;
        service.SetSurface(&surface);
        const Ref<FakeImage> picture = Blinking();
        service.DrawImageAt(screen_, picture, {10, c.y}, 0, 1);
        // Outside the area: keeps count of the passes while the other is paused.
        const Rect clock{50, 92, 56, 98};
        service.DrawImageAt(screen_, picture, {50, 92}, 0, 2);
        service.PauseAndShift(view, 0, c.dy);
        // A pass under way may still send what it found before the pause.
        const int paused = surface.Count(clock);
        ASSERT_TRUE(WaitUntil([&] { return surface.Count(clock) >= paused + 2; }));
        const size_t before = surface.Total();
        service.ResumeAll();
        const int from = picture->NextFrames();
        ASSERT_TRUE(WaitUntil([&] { return picture->NextFrames() >= from + 3; }));
        std::vector<Rect> requests = surface.Since(before);
        std::erase(requests, clock);
        if (c.redrawn.Empty()) {
            EXPECT_TRUE(requests.empty());
        } else {
            EXPECT_GE(requests.size(), 2u);
            EXPECT_EQ(std::count(requests.begin(), requests.end(), c.redrawn),
                      static_cast<std::ptrdiff_t>(requests.size()));
        }
        service.Shutdown();
        service.SetSurface(nullptr);
    }
}

TEST_F(AnimationTest, OnlyThePartInsideTheClipBoxIsSavedAndRedrawn) {
    screen_.SetClip({0, 0, 50, 50});
    const Ref<FakeImage> picture = Blinking();
    service_.DrawImageAt(screen_, picture, {47, 47}, 0, 1);
    service_.DrawImageAt(screen_, picture, {60, 60}, 0, 2);  // no background at all
    EXPECT_EQ(service_.PlacementCount(), 2u);
    ASSERT_TRUE(WaitUntil([&] { return surface_.Total() >= 3; }));
    EXPECT_EQ(surface_.Count({47, 47, 50, 50}), static_cast<int>(surface_.Total()));
    screen_.SetClip(screen_.Bounds());
    PaintAll();
    const Color c = screen_.Pixel(48, 48);
    EXPECT_TRUE(c == kRed || c == kGreen);
    EXPECT_EQ(screen_.Pixel(50, 50), Original(50, 50));
    EXPECT_EQ(screen_.Pixel(62, 62), Original(62, 62));
}

TEST_F(AnimationTest, TheThreadEndsAfterTheLastWithdrawalAndStartsOnTheNextDrawing) {
    const Ref<FakeImage> picture = Blinking();
    service_.DrawImageAt(screen_, picture, {0, 0}, 0, 1);
    service_.DrawImageAt(screen_, picture, {20, 0}, 0, 2);
    EXPECT_TRUE(service_.IsRunning());
    service_.Withdraw(picture, 1);
    const int from = picture->NextFrames();
    ASSERT_TRUE(WaitUntil([&] { return picture->NextFrames() >= from + 2; }));
    EXPECT_TRUE(service_.IsRunning());

    service_.Withdraw(picture, 2);
    EXPECT_EQ(service_.PlacementCount(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !service_.IsRunning(); }, 2000));

    service_.DrawImageAt(screen_, picture, {0, 0}, 0, 3);
    EXPECT_TRUE(service_.IsRunning());
    const int again = picture->NextFrames();
    EXPECT_TRUE(WaitUntil([&] { return picture->NextFrames() >= again + 2; }));
}

TEST_F(AnimationTest, TheQuitSignalAndShutdownEndTheThread) {
    const Ref<FakeImage> picture = Blinking();
    service_.DrawImageAt(screen_, picture, {0, 0}, 0, 1);
    ASSERT_TRUE(service_.IsRunning());
    GetQuitSignal().Raise();
    EXPECT_TRUE(WaitUntil([&] { return !service_.IsRunning(); }));
    service_.DrawImageAt(screen_, picture, {0, 0}, 0, 2);  // quitting: nothing starts
    EXPECT_FALSE(service_.IsRunning());
    GetQuitSignal().ResetForTests();

    service_.DrawImageAt(screen_, picture, {0, 0}, 0, 3);
    EXPECT_TRUE(service_.IsRunning());
    service_.Shutdown();
    EXPECT_FALSE(service_.IsRunning());
    service_.DrawImageAt(screen_, picture, {0, 0}, 0, 4);
    EXPECT_FALSE(service_.IsRunning());
    // Drawing itself goes on.
    EXPECT_EQ(service_.PlacementCount(), 4u);
}

}  // namespace
}  // namespace zavrik
