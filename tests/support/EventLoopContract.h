/*
 * Checks what an event loop promises, seen only through Post, the timers, the idle hook, Quit and
 * Run. Each test gets a fresh loop from its factory, sets up its work and calls Run on the test's
 * own thread; a Quit ends the run and its code comes back from Run. A loop that loses the task or
 * timer meant to quit therefore hangs in Run rather than failing an expectation.
 */
#pragma once
// What every platform::EventLoop must do, as one typed test suite. A test folder that has
// a loop instantiates it with a factory type:
//   struct MakeMyLoop { static std::unique_ptr<platform::EventLoop> Make(); };
//   INSTANTIATE_TYPED_TEST_SUITE_P(My, EventLoopContract, ::testing::Types<MakeMyLoop>);

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/WorkerThread.h"
#include "platform/EventLoop.h"

namespace zavrik::testing {

template <typename Factory>
class EventLoopContract : public ::testing::Test {
protected:
    std::unique_ptr<platform::EventLoop> loop_ = Factory::Make();
};

TYPED_TEST_SUITE_P(EventLoopContract);

TYPED_TEST_P(EventLoopContract, PostsRunOnTheLoopThreadInOrderAndNoneIsLost) {
    platform::EventLoop& loop = *this->loop_;
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    std::vector<std::vector<int>> seen(kThreads);
    std::atomic<int> done{0};
    bool allOnLoopThread = true;
    // Run is called on this thread further down, which makes it the loop thread.
    const std::thread::id loopThread = std::this_thread::get_id();

    std::vector<std::unique_ptr<FunctionWorker>> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.push_back(std::make_unique<FunctionWorker>());
        posters.back()->Start([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                // t and i are copied because the task may run after the poster has moved on; the
                // rest is shared by reference and outlives the run.
                loop.Post([&, t, i] {
                    allOnLoopThread = allOnLoopThread && std::this_thread::get_id() == loopThread;
                    seen[static_cast<size_t>(t)].push_back(i);
                    // fetch_add returns the count before this task, so of 4 x 500 tasks the one
                    // that gets 1999 is the last.
                    if (done.fetch_add(1) + 1 == kThreads * kPerThread) {
                        loop.Quit(7);
                    }
                });
            }
        });
    }
    EXPECT_EQ(loop.Run(), 7);
    for (auto& poster : posters) {
        poster->Join();
    }
    EXPECT_TRUE(allOnLoopThread);
    // Order is checked for each poster alone, since posts of different threads may mix in any way.
    for (const auto& one : seen) {
        ASSERT_EQ(one.size(), static_cast<size_t>(kPerThread));
        for (int i = 0; i < kPerThread; ++i) {
            ASSERT_EQ(one[static_cast<size_t>(i)], i);
        }
    }
}

TYPED_TEST_P(EventLoopContract, APostFromATaskRunsAfterTheTasksAlreadyQueued) {
    platform::EventLoop& loop = *this->loop_;
    std::vector<int> order;
    loop.Post([&] {
        order.push_back(1);
        loop.Post([&] {
            order.push_back(3);
            loop.Quit(0);
        });
    });
    loop.Post([&] { order.push_back(2); });
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TYPED_TEST_P(EventLoopContract, TimersRepeatUntilStoppedAndIdsDiffer) {
    platform::EventLoop& loop = *this->loop_;
    int fast = 0;
    int slow = 0;
    int fastId = 0;
    // fastId is captured by reference because its value exists only after StartTimer has returned.
    fastId = loop.StartTimer(1, [&] {
        if (++fast == 3) {
            // Stopped from its own expiry: it never fires again.
            loop.StopTimer(fastId);
        }
    });
    // Two expiries of 30 ms leave the 1 ms timer ample time to fire a fourth time if stopping it
    // had no effect.
    const int slowId = loop.StartTimer(30, [&] {
        if (++slow == 2) {
            loop.Quit(0);
        }
    });
    EXPECT_NE(fastId, 0);
    EXPECT_NE(slowId, 0);
    EXPECT_NE(fastId, slowId);
    EXPECT_EQ(loop.Run(), 0);
    EXPECT_EQ(fast, 3);
    EXPECT_EQ(slow, 2);
}

TYPED_TEST_P(EventLoopContract, TheIdleHookRunsOnceTheQueueIsEmpty) {
    platform::EventLoop& loop = *this->loop_;
    int ran = 0;
    std::vector<int> ranAtIdle;
    loop.SetIdleHook([&] {
        ranAtIdle.push_back(ran);
        if (ranAtIdle.size() == 1) {
            // Work that arrives later brings the hook back once it is done.
            loop.Post([&] { ++ran; });
        } else if (ran == 4) {
            loop.Quit(0);
        }
    });
    for (int i = 0; i < 3; ++i) {
        loop.Post([&] { ++ran; });
    }
    EXPECT_EQ(loop.Run(), 0);
    // The first idle call sees 3 and posts a fourth task; a later one sees 4 and quits. Calls in
    // between are allowed, so only the first and last entries are compared.
    ASSERT_GE(ranAtIdle.size(), 2u);
    EXPECT_EQ(ranAtIdle.front(), 3);
    EXPECT_EQ(ranAtIdle.back(), 4);
}

TYPED_TEST_P(EventLoopContract, QuitFromAnotherThreadEndsRunWithTheFirstCode) {
    platform::EventLoop& loop = *this->loop_;
    std::atomic<bool> started{false};
    loop.Post([&] { started = true; });
    FunctionWorker quitter;
    quitter.Start([&] {
        // Holds both quits back until a task has run, so that they reach a loop already inside
        // Run.
        while (!started) {
            std::this_thread::yield();
        }
        loop.Quit(3);
        loop.Quit(4);
    });
    EXPECT_EQ(loop.Run(), 3);
    quitter.Join();
}

TYPED_TEST_P(EventLoopContract, QuitBeforeRunReturnsAtOnceAndLaterPostsDoNotRun) {
    platform::EventLoop& loop = *this->loop_;
    bool ran = false;
    // The loop has to keep a code given before Run.
    loop.Quit(5);
    loop.Post([&] { ran = true; });
    EXPECT_EQ(loop.Run(), 5);
    EXPECT_FALSE(ran);
}

REGISTER_TYPED_TEST_SUITE_P(EventLoopContract, PostsRunOnTheLoopThreadInOrderAndNoneIsLost,
                            APostFromATaskRunsAfterTheTasksAlreadyQueued,
                            TimersRepeatUntilStoppedAndIdsDiffer,
                            TheIdleHookRunsOnceTheQueueIsEmpty,
                            QuitFromAnotherThreadEndsRunWithTheFirstCode,
                            QuitBeforeRunReturnsAtOnceAndLaterPostsDoNotRun);

}  // namespace zavrik::testing
