/*
 * Tests the life of a WorkerThread, from Start through Body to Join, its raised priority and the
 * joining of workers started with RunWorker. The threads are held at an event or a quit signal, so
 * each check meets them in a known state.
 */
#include "core/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/QuitSignal.h"
#include "core/WaitEvent.h"

namespace zavrik {
namespace {

// A limit on the waits, so that a missed signal delays the test instead of hanging it for good.
constexpr uint32_t kLongWaitMs = 10000;

// A body that runs until released.
class HeldWorker : public WorkerThread {
public:
    ~HeldWorker() override {
        // The thread must end here: Body uses release and runs, which are destroyed before the
        // base class destructor gets its turn.
        release.Set();
        Join();
    }
    WaitEvent release;
    std::atomic<int> runs{0};

protected:
    void Body() override {
        ++runs;
        release.Wait(kLongWaitMs);
    }
};

TEST(WorkerThreadTest, StartDoesNothingWhileTheThreadRunsAndWorksAgainAfterIt) {
    HeldWorker worker;
    EXPECT_FALSE(worker.IsRunning());
    ASSERT_TRUE(worker.Start(false));
    EXPECT_TRUE(worker.IsRunning());
    EXPECT_FALSE(worker.Start(false));

    worker.release.Set();
    worker.Join();
    EXPECT_FALSE(worker.IsRunning());
    EXPECT_EQ(worker.runs.load(), 1);

    ASSERT_TRUE(worker.Start(false));
    worker.release.Set();
    worker.Join();
    EXPECT_EQ(worker.runs.load(), 2);
}

std::atomic<int> raisedPriorities{0};

TEST(WorkerThreadTest, RaisedPriorityGoesThroughThePlatformHandler) {
    raisedPriorities = 0;
    SetThreadPriorityHandler([](ThreadPriority priority) {
        if (priority == ThreadPriority::AboveNormal) {
            ++raisedPriorities;
        }
    });
    {
        HeldWorker normal;
        normal.Start(false);
        normal.release.Set();
        normal.Join();
        HeldWorker raised;
        raised.Start(true);
        raised.release.Set();
        raised.Join();
    }
    SetThreadPriorityHandler(nullptr);
    EXPECT_EQ(raisedPriorities.load(), 1);
}

// Shutdown raises the quit signal and then joins: every tracked worker, including one
// started by another worker meanwhile, has finished when JoinAllWorkers returns.
TEST(WorkerThreadTest, JoinAllWorkersWaitsForEveryTrackedWorker) {
    QuitSignal quit;
    std::atomic<int> finished{0};
    std::promise<void> spawned;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(RunWorker([&] {
            quit.Wait(kLongWaitMs);
            ++finished;
        }));
    }
    ASSERT_TRUE(RunWorker([&] {
        RunWorker([&] {
            quit.Wait(kLongWaitMs);
            ++finished;
        });
        spawned.set_value();
        ++finished;
    }));
    // Ensures that the inner worker has been started before joining begins. The outer one may
    // still be running, since it counts itself only after this signal.
    spawned.get_future().wait();
    quit.Raise();
    JoinAllWorkers();
    // Four waiting workers, the one that starts another, and the one it started.
    EXPECT_EQ(finished.load(), 6);
}

}  // namespace
}  // namespace zavrik
