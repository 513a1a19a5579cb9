/*
 * Checks the order, the lifetime and the restarting of the background worker that LoadImage hands
 * pictures to. FrameLog hooks into the frame notification, which runs on the worker's thread, and
 * can block the worker there, so a test can queue more pictures at a known moment and then let it
 * go on. The usual order is HoldFirst, LoadImage, WaitHeld, further loads, Release, and then a
 * wait for the pictures to complete. The worker and the observer are shared by the whole process,
 * so each test waits at its end until the worker has stopped.
 */
#include "media/DecodeWorker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/AnimatedImage.h"
#include "media/BitmapImage.h"
#include "media/ImageLoader.h"
#include "tests/media/MediaTestSupport.h"
#include "tests/support/HomeFixture.h"

namespace zavrik {
namespace {

std::vector<uint8_t> GifOf(int frames) {
    test::GifSpec spec{2, 2, test::FourColours(), {}};
    for (int i = 0; i < frames; ++i) {
        spec.frames.push_back(test::SolidFrame(0, 0, 2, 2, static_cast<uint8_t>(1 + i % 3)));
    }
    return test::EncodeGif(spec);
}

// Records which picture got its n-th frame, in order; can hold the worker inside the
// first notification until the test lets it go.
class FrameLog {
public:
    FrameLog() {
        // The observer captures this, so the log has to stay in place while it is installed.
        SetFrameReadyObserver([this](Image& picture) { OnFrame(picture); });
    }
    ~FrameLog() {
        // Release comes first: if a test gives up early, a held worker would otherwise sit in
        // OnFrame until its ten seconds are over.
        Release();
        SetFrameReadyObserver(nullptr);
    }

    // Pictures are told apart by address alone, and the log does not keep them alive. When an
    // address is named twice, the later name wins in Events.
    void Name(const ImageRef& picture, std::string name) {
        std::lock_guard lock(mutex_);
        names_.push_back({picture.get(), std::move(name)});
    }
    // Call this before the first LoadImage, or that picture's frame may pass before the hold is
    // set.
    void HoldFirst() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    // Gives false when no frame has arrived within ten seconds, so a stuck worker fails the test
    // and does not hang it.
    bool WaitHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return held_; });
    }
    void Release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    // Names are looked up here: a picture may get its first frame before it is named.
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> events;
        for (const auto& [picture, frame] : events_) {
            std::string name = "?";
            for (const auto& [known, given] : names_) {
                if (known == picture) {
                    name = given;
                }
            }
            events.push_back(name + std::to_string(frame));
        }
        return events;
    }
    // Also true when nothing has been recorded yet, so it says something only next to a check of
    // Events.
    bool OnOtherThreads() {
        std::lock_guard lock(mutex_);
        return otherThreads_;
    }

private:
    void OnFrame(Image& picture) {
        std::unique_lock lock(mutex_);
        otherThreads_ = otherThreads_ && std::this_thread::get_id() != testThread_;
        // The count already includes the new frame, so the first one is logged as 0. It is
        // recorded before the hold, which is why a held frame is in the log too.
        events_.push_back({&picture, picture.GetFrameCount() - 1});
        // held_ is not reset, so one log holds a single notification. The wait gives up the mutex,
        // which lets the test call Name and Release meanwhile.
        if (hold_ && !held_) {
            held_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::seconds(10), [this] { return !hold_; });
        }
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<const Image*, std::string>> names_;
    std::vector<std::pair<const Image*, int>> events_;
    bool hold_ = false;
    bool held_ = false;
    bool otherThreads_ = true;
    const std::thread::id testThread_ = std::this_thread::get_id();
};

class DecodeWorkerTest : public testing::Test {
protected:
    void TearDown() override {
        // The test body's locals, FrameLog among them, are gone by now; the worker has to end by
        // itself once it is idle.
        EXPECT_TRUE(test::WaitUntil([] { return !DecodeWorkerRunning(); }));
    }
};

TEST_F(DecodeWorkerTest, FirstFramesComeFirstNewestRequestFirst) {
    FrameLog log;
    log.HoldFirst();
    const ImageRef a = LoadImage(test::StreamOf(GifOf(3)));
    log.Name(a, "a");
    ASSERT_TRUE(log.WaitHeld());
    // While the worker is inside a's first frame, two more pictures are asked for.
    const ImageRef b = LoadImage(test::StreamOf(GifOf(3)));
    log.Name(b, "b");
    const ImageRef c = LoadImage(test::StreamOf(GifOf(2)));
    log.Name(c, "c");
    log.Release();
    ASSERT_TRUE(
        test::WaitUntil([&] { return a->IsComplete() && b->IsComplete() && c->IsComplete(); }));
    // c and b get their first frames before any picture's second; the continuations then
    // run newest first as well.
    EXPECT_EQ(log.Events(),
              (std::vector<std::string>{"a0", "c0", "b0", "b1", "b2", "c1", "a1", "a2"}));
    EXPECT_TRUE(log.OnOtherThreads());
}

TEST_F(DecodeWorkerTest, PicturesNobodyWantsAreNotDecoded) {
    FrameLog log;
    log.HoldFirst();
    const ImageRef a = LoadImage(test::StreamOf(GifOf(1)));
    log.Name(a, "a");
    ASSERT_TRUE(log.WaitHeld());
    LoadImage(test::StreamOf(GifOf(2)));  // dropped at once
    const ImageRef kept = LoadImage(test::StreamOf(GifOf(1)));
    log.Name(kept, "kept");
    log.Release();
    // Waiting for the worker to end as well makes sure no late event is missed. The dropped
    // picture has no name and would show up as "?0".
    ASSERT_TRUE(test::WaitUntil([&] { return kept->IsComplete() && !DecodeWorkerRunning(); }));
    EXPECT_EQ(log.Events(), (std::vector<std::string>{"a0", "kept0"}));
}

TEST_F(DecodeWorkerTest, EndsWhenIdleAndStartsAgain) {
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const ImageRef picture = LoadImage(test::StreamOf(GifOf(2)));
        ASSERT_TRUE(picture);
        ASSERT_TRUE(test::WaitUntil([&] { return picture->IsComplete(); }));
        // Only when the worker has ended does the next round show that LoadImage starts a new one.
        ASSERT_TRUE(test::WaitUntil([] { return !DecodeWorkerRunning(); }));
        EXPECT_EQ(picture->GetFrameCount(), 2);
        EXPECT_EQ(QueuedDecodeJobs(), 0u);
    }
}

TEST_F(DecodeWorkerTest, StopDropsQueuedJobsAndDrawingBringsThemBack) {
    FrameLog log;
    log.HoldFirst();
    const ImageRef a = LoadImage(test::StreamOf(GifOf(3)));
    ASSERT_TRUE(log.WaitHeld());
    const ImageRef b = LoadImage(test::StreamOf(GifOf(2)));
    const ImageRef bmp = LoadImage(
        test::StreamOf(test::EncodeBmp({2, 1, 24, false, {}, {}, {test::kRed, test::kBlue}})));
    // a is being worked on and no longer counts as queued, which leaves b and bmp.
    EXPECT_EQ(QueuedDecodeJobs(), 2u);
    // StopDecodeWorker waits for the worker to end, and the worker is held until Release below;
    // called on this thread it would block before reaching that line.
    std::thread stopper([] { StopDecodeWorker(); });
    // Let the stop begin before the held frame is let go.
    test::WaitUntil([] { return QueuedDecodeJobs() == 0; });
    log.Release();
    stopper.join();
    EXPECT_FALSE(DecodeWorkerRunning());
    // a had its first frame when it was held, yet after the stop it reports none, like the two
    // that were not started.
    for (const ImageRef& picture : {a, b, bmp}) {
        EXPECT_FALSE(picture->IsComplete());
        EXPECT_EQ(picture->GetFrameCount(), 0);
    }
    // What a drawing of an unfinished picture does (the animation service's Reload).
    for (const ImageRef& picture : {a, b, bmp}) {
        picture->Reload();
    }
    ASSERT_TRUE(
        test::WaitUntil([&] { return a->IsComplete() && b->IsComplete() && bmp->IsComplete(); }));
    EXPECT_EQ(a->GetFrameCount(), 3);
    EXPECT_EQ(b->GetFrameCount(), 2);
    EXPECT_EQ(bmp->GetFrameCount(), 1);
}

TEST_F(DecodeWorkerTest, ReleasedBitmapsAreDecodedAgainOnReload) {
    const ImageRef gif = LoadImage(test::StreamOf(GifOf(3)));
    const ImageRef bmp =
        LoadImage(test::StreamOf(test::EncodeBmp({1, 1, 24, false, {}, {}, {test::kRed}})));
    ASSERT_TRUE(test::WaitUntil([&] { return gif->IsComplete() && bmp->IsComplete(); }));
    for (const ImageRef& picture : {gif, bmp}) {
        const int frames = picture->GetFrameCount();
        picture->Reload();  // nothing to do while decoded
        EXPECT_TRUE(picture->IsComplete());
        picture->ReleaseBitmaps();
        EXPECT_EQ(picture->GetFrameCount(), 0);
        EXPECT_FALSE(picture->IsComplete());
        EXPECT_EQ(picture->GetDelay(), kNoFrameDelay);
        picture->Reload();
        // The second call finds the decoding already asked for; the frame count below would show
        // frames added twice.
        picture->Reload();  // once is enough
        ASSERT_TRUE(test::WaitUntil([&] { return picture->IsComplete(); }));
        EXPECT_EQ(picture->GetFrameCount(), frames);
    }
    // A frame's own pixels go, and do not come back by themselves.
    const Ref<Image> frame = gif->GetFrame(1);
    frame->ReleaseBitmaps();
    frame->Reload();
    EXPECT_EQ(frame->GetFrameCount(), 0);
    EXPECT_TRUE(frame->IsComplete());
    test::Canvas canvas(2, 2);
    frame->Draw(canvas.dc(), {0, 0}, 0);
    EXPECT_TRUE(canvas.dc().Calls().empty());
}

TEST_F(DecodeWorkerTest, ManyPicturesFromSeveralThreads) {
    std::vector<ImageRef> pictures(64);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each thread fills every fourth slot of a vector sized beforehand, so no two write
            // the same element. Thread 1 takes 1, 5, 9 and so on, and its pictures have 2 frames
            // each.
            for (int i = t; i < 64; i += 4) {
                pictures[static_cast<size_t>(i)] = LoadImage(test::StreamOf(GifOf(1 + i % 4)));
                if (i % 8 == 0) {
                    pictures[static_cast<size_t>(i)]->GetFrameCount();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(test::WaitUntil([&] {
        for (const ImageRef& picture : pictures) {
            if (!picture->IsComplete()) {
                return false;
            }
        }
        return true;
    }));
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(pictures[i]->GetFrameCount(), static_cast<int>(1 + i % 4)) << i;
    }
}

}  // namespace
}  // namespace zavrik
