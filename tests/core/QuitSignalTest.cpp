#include "core/QuitSignal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "core/WaitEvent.h"

namespace zavrik {
namespace {

using std::chrono::steady_clock;

// Waits that must end early are given 10 s; a few seconds of slack still tells a woken
// wait from one that ran out.
constexpr uint32_t kLongWaitMs = 10000;
constexpr auto kWokenWithin = std::chrono::seconds(5);

class QuitSignalTest : public ::testing::Test {
protected:
    void TearDown() override { InstallClock(nullptr); }
    QuitSignal quit_;
};

TEST_F(QuitSignalTest, RaiseWakesEveryWaiterAndLaterWaitsReturnAtOnce) {
    WaitEvent event;
    std::vector<std::future<bool>> waiters;
    for (int i = 0; i < 3; ++i) {
        waiters.push_back(std::async(std::launch::async, [&] { return quit_.Wait(kLongWaitMs); }));
    }
    auto eventWaiter =
        std::async(std::launch::async, [&] { return quit_.WaitQuitOr(event, kLongWaitMs); });
    const auto start = steady_clock::now();
    quit_.Raise();
    for (auto& waiter : waiters) {
        EXPECT_FALSE(waiter.get());
    }
    EXPECT_EQ(eventWaiter.get(), WakeReason::Stop);
    EXPECT_LT(steady_clock::now() - start, kWokenWithin);

    EXPECT_TRUE(quit_.IsQuitting());
    const auto later = steady_clock::now();
    EXPECT_FALSE(quit_.Wait(500));
    EXPECT_FALSE(quit_.Wait(0));
    event.Set();  // quitting wins over a pending event
    EXPECT_EQ(quit_.WaitQuitOr(event, 500), WakeReason::Stop);
    // Two waits that ran their 500 ms would take 1 s.
    EXPECT_LT(steady_clock::now() - later, std::chrono::milliseconds(900));

    quit_.ResetForTests();
    EXPECT_FALSE(quit_.IsQuitting());
    EXPECT_TRUE(quit_.Wait(0));
}

TEST_F(QuitSignalTest, WaitQuitOrReturnsWhenItsEventIsSet) {
    WaitEvent event;
    auto waiter =
        std::async(std::launch::async, [&] { return quit_.WaitQuitOr(event, kLongWaitMs); });
    const auto start = steady_clock::now();
    event.Set();
    EXPECT_EQ(waiter.get(), WakeReason::Event);
    EXPECT_LT(steady_clock::now() - start, kWokenWithin);
    EXPECT_FALSE(event.Wait(0));  // auto-reset: the wake-up consumed the signal
}

TEST_F(QuitSignalTest, WaitsUnderAFakeClockAdvanceItInsteadOfSleeping) {
    FakeClock clock;
    InstallClock(&clock);
    const uint64_t start = clock.TickMs();
    WaitEvent event;

    EXPECT_TRUE(quit_.Wait(500));
    EXPECT_FALSE(event.Wait(250));
    EXPECT_EQ(quit_.WaitQuitOr(event, 10000), WakeReason::Timeout);
    EXPECT_EQ(clock.TickMs() - start, 10750u);

    // A signalled event answers at once and leaves the time alone.
    event.Set();
    EXPECT_EQ(quit_.WaitQuitOr(event, 10000), WakeReason::Event);
    event.Set();
    EXPECT_TRUE(event.Wait(10000));
    EXPECT_EQ(clock.TickMs() - start, 10750u);

    // Once quitting, nothing waits and the time stays.
    quit_.Raise();
    EXPECT_FALSE(quit_.Wait(500));
    EXPECT_EQ(quit_.WaitQuitOr(event, 10000), WakeReason::Stop);
    EXPECT_EQ(clock.TickMs() - start, 10750u);
}

}  // namespace
}  // namespace zavrik
