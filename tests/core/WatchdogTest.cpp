/*
 * Tests when the Watchdog wakes, which passes it then runs and how its thread starts and ends.
 * Most of the tests never start the thread: they call Open, then WaitForWake and RunPass in turn,
 * and Close, while a FakeClock supplies the time. Contact events reach the Watchdog through the
 * shared ContactEvents, and the reminder clock is shared too, so it is restarted before use. The
 * last fixture runs the real thread on the real clock.
 */
#include "core/Watchdog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "accounts/Contact.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/Paths.h"
#include "core/Settings.h"

namespace zavrik {
namespace {

// Shorter than the thread's 10-second wait, so a wake-up seen within this time cannot be the wait
// running out.
constexpr auto kWokenWithin = std::chrono::seconds(5);

// Drives the Watchdog's passes by hand under a FakeClock that skips waits: each
// WaitForWake without a wake-up moves the clock on by 10 s, as the thread's wait would.
class WatchdogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake clock goes in before the reminder clock is restarted, so that the reminder's
        // six minutes are counted in fake time.
        InstallClock(&clock_);
        RestartReminderClock();
        dog_.AddTask({
            .onWake = [this](double) { ++wakes_; },
            .every20s = [this](double now) { pass20_.push_back(SecondsSinceStart(now)); },
            .every60s = [this](double now) { pass60_.push_back(SecondsSinceStart(now)); },
        });
    }
    void TearDown() override {
        dog_.Close();
        // The installed clock is a member of this fixture and must be taken out before it is
        // destroyed.
        InstallClock(nullptr);
    }

    int SecondsSinceStart(double now) const {
        return static_cast<int>(ElapsedSeconds(start_, now));
    }
    // One turn of the thread's loop.
    void Turn() {
        // A failed ASSERT leaves only this helper: the pass is skipped, but the calling test goes
        // on.
        ASSERT_EQ(dog_.WaitForWake(), WakeReason::Timeout);
        dog_.RunPass();
    }

    FakeClock clock_;
    // Initialised from clock_, so it has to be declared after it.
    const double start_ = clock_.Now();
    QuitSignal quit_;
    // Holds on to quit_, which is declared first and so outlives it. It is built before SetUp
    // installs the fake clock, which does not matter to the passes because their start times are
    // taken in Open.
    Watchdog dog_{quit_, WatchdogSettingsSave::Off};
    int wakes_ = 0;
    std::vector<int> pass20_;
    std::vector<int> pass60_;
};

TEST_F(WatchdogTest, PassesFireEvery20And60SecondsCountedFromTheStart) {
    clock_.AdvanceSeconds(5);  // T20 and T60 are taken at Open, not at some earlier time
    dog_.Open();
    // Twelve turns of 10 s lead from second 5 to second 125. The first 20-second pass is due at 5
    // + 20 = 25 and the first 60-second pass at 5 + 60 = 65.
    for (int i = 0; i < 12; ++i) {
        Turn();
    }
    EXPECT_EQ(wakes_, 12);
    EXPECT_EQ(pass20_, (std::vector<int>{25, 45, 65, 85, 105, 125}));
    EXPECT_EQ(pass60_, (std::vector<int>{65, 125}));
}

TEST_F(WatchdogTest, EarlyWakeUpsDoNotBringPassesForward) {
    dog_.Open();
    for (int second : {5, 19, 20, 21, 39, 40, 59, 60}) {
        // Clock values count days, hence the division by 86400.
        clock_.Set(start_ + second / 86400.0);
        dog_.RunPass();
    }
    EXPECT_EQ(wakes_, 8);
    // The wake-ups at 5, 19, 21, 39 and 59 come before the next pass is due and run onWake alone.
    EXPECT_EQ(pass20_, (std::vector<int>{20, 40, 60}));
    EXPECT_EQ(pass60_, (std::vector<int>{60}));
}

// A clock set back by an hour must not hold the keep-alive passes back for that hour.
TEST_F(WatchdogTest, ClockSetBackRestartsTheIntervals) {
    dog_.Open();
    clock_.AdvanceSeconds(-3600);
    // This pass sees a time before the last one and starts the interval again from there.
    // Otherwise the next pass would be due only after 3620 s on the set-back clock.
    dog_.RunPass();
    EXPECT_TRUE(pass20_.empty());
    clock_.AdvanceSeconds(20);
    dog_.RunPass();
    EXPECT_EQ(pass20_.size(), 1u);
}

TEST_F(WatchdogTest, ContactEventsWakeItForMessagesAndForContactsWithoutHistory) {
    // The predicate only compares addresses.
    const Ref<Contact> heldWith = MakeRef<Contact>(u"1");
    const Ref<Contact> heldWithout = MakeRef<Contact>(u"2");
    Contact* withHistory = heldWith.get();
    Contact* withoutHistory = heldWithout.get();
    // The predicate is a plain function pointer, so its lambda cannot capture; a static variable
    // can be used without capturing.
    static Contact* noHistoryContact = nullptr;
    noHistoryContact = withoutHistory;
    struct Case {
        int code;
        Contact* contact;
        bool predicate;
        bool wakes;
    };
    // Changed messages wake it whatever the contact, even with none. A loaded history or a new
    // current chat counts only when the predicate says yes for a contact, and the remaining codes
    // leave it asleep even then.
    const Case cases[] = {
        {kContactMessagesChanged, withHistory, false, true},
        {kContactMessagesChanged, nullptr, false, true},
        {kContactHistoryLoaded, withoutHistory, true, true},
        {kContactHistoryLoaded, withHistory, true, false},
        {kCurrentChatChanged, withoutHistory, true, true},
        {kCurrentChatChanged, nullptr, true, false},
        {kCurrentChatChanged, withoutHistory, false, false},  // no predicate: never
        {kContactAdded, withoutHistory, true, false},
        {kContactChanged, withoutHistory, true, false},
        {kContactRemoving, withoutHistory, true, false},
    };
    dog_.Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code);
        // The plus sign turns the lambda into a function pointer, which gives both branches a
        // common type.
        dog_.SetNoHistoryPredicate(
            c.predicate ? +[](Contact* contact) { return contact == noHistoryContact; } : nullptr);
        const uint64_t before = clock_.TickMs();
        ContactEvents().Post(c.code, Ref<Contact>(c.contact));
        EXPECT_EQ(dog_.WaitForWake(), c.wakes ? WakeReason::Event : WakeReason::Timeout);
        // The fake clock moves only when a wait runs out, so an event must cost no time and a
        // timeout exactly kWaitMs.
        EXPECT_EQ(clock_.TickMs() - before, c.wakes ? 0u : Watchdog::kWaitMs);
    }

    dog_.Close();
    // After Close the same event no longer wakes it.
    ContactEvents().Post(kContactMessagesChanged, nullptr);
    EXPECT_EQ(dog_.WaitForWake(), WakeReason::Timeout);
}

// The reminder runs on the 20-second passes of 15 minutes of 10-second wake-ups.
TEST_F(WatchdogTest, ReminderFiresAtMostEverySixMinutesAndOnlyWithUnreadMessages) {
    struct Case {
        const char* name;
        int unreadFromMinute;   // -1: never
        int enabledFromMinute;  // the notifyMsg setting
        int restartAtSecond;    // a message stored at this time; -1: none
        std::vector<int> raisedAtSeconds;
    };
    // Times are in seconds over a run of 900. Unread from minute 7 misses the check at 360, which
    // still restarts the count, so the sound comes at 720. With the setting off until minute 8 the
    // count is not restarted, so the overdue reminder comes at once at 480 and again at 840. A
    // message stored at 300 moves the first one to 660.
    const Case cases[] = {
        {"unread all along", 0, 0, -1, {360, 720}},
        {"nothing unread at 6 min still restarts the time", 7, 0, -1, {720}},
        {"setting off leaves the time alone", 0, 8, -1, {480, 840}},
        {"a stored message restarts the time", 0, 0, 300, {660}},
        {"never unread", -1, 0, -1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clock_.Set(start_);
        // The reminder clock does not belong to a single Watchdog, so the time left by the
        // previous case must be cleared.
        RestartReminderClock();
        QuitSignal quit;
        Watchdog dog(quit, WatchdogSettingsSave::Off);
        // The hooks hold this variable by reference and the loop below counts with it, so they see
        // the second of the current pass.
        int now = 0;
        std::vector<int> raised;
        dog.SetReminderHooks({
            .enabled = [&] { return now >= c.enabledFromMinute * 60; },
            .anyUnread = [&] { return c.unreadFromMinute >= 0 && now >= c.unreadFromMinute * 60; },
            .raise = [&] { raised.push_back(now); },
        });
        dog.Open();
        for (now = 10; now <= 900; now += 10) {
            ASSERT_EQ(dog.WaitForWake(), WakeReason::Timeout);
            // The restart comes before the pass of the same second, as for a message stored while
            // the thread was waiting.
            if (now == c.restartAtSecond) {
                RestartReminderClock();
            }
            dog.RunPass();
        }
        dog.Close();
        EXPECT_EQ(raised, c.raisedAtSeconds);
    }
}

TEST_F(WatchdogTest, TasksRunInRegistrationOrder) {
    std::vector<std::string> order;
    for (const char* name : {"first", "second"}) {
        dog_.AddTask({
            .onStart = [&order, name] { order.push_back(std::string(name) + " start"); },
            .every20s = [&order, name](double) { order.push_back(std::string(name) + " 20"); },
        });
    }
    dog_.Open();
    // Two turns make 20 s, just enough for a single 20-second pass; onStart has already run in
    // Open.
    Turn();
    Turn();
    EXPECT_EQ(order,
              (std::vector<std::string>{"first start", "second start", "first 20", "second 20"}));
}

TEST(WatchdogSettingsTest, WakeUpSavesDirtySettings) {
    // A folder with a name of its own ensures that no settings.txt exists before the first check.
    const std::filesystem::path home =
        std::filesystem::temp_directory_path() /
        ("zavrik-watchdog-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(home);
    SetHomeFolder(home.string());
    FakeClock clock;
    InstallClock(&clock);
    QuitSignal quit;
    // Without the Off argument used elsewhere, this Watchdog saves settings.
    Watchdog dog(quit);

    dog.Open();
    dog.RunPass();  // nothing changed: nothing written
    EXPECT_FALSE(std::filesystem::exists(DataFolder() + "settings.txt"));
    GetSettings().SetDirty();
    dog.RunPass();
    EXPECT_FALSE(GetSettings().IsDirty());
    EXPECT_TRUE(std::filesystem::exists(DataFolder() + "settings.txt"));
    dog.Close();

    InstallClock(nullptr);
    SetHomeFolder("");
    std::filesystem::remove_all(home);
}

// The thread itself, on the real clock: it wakes on ContactEvents 3 long before its
// 10-second wait ends, and the quit signal ends it.
class WatchdogThreadTest : public ::testing::Test {
protected:
    void SetUp() override { InstallClock(nullptr); }

    QuitSignal quit_;
    Watchdog dog_{quit_, WatchdogSettingsSave::Off};
};

TEST_F(WatchdogThreadTest, StartsWakesAndEndsOnTheQuitSignal) {
    std::promise<void> started;
    std::promise<void> woken;
    bool wokenOnce = false;
    dog_.AddTask({
        .onStart = [&] { started.set_value(); },
        .onWake =
            [&](double) {
                // onWake runs at every wake-up, and setting a promise a second time throws.
                if (!wokenOnce) {
                    wokenOnce = true;
                    woken.set_value();
                }
            },
    });
    ASSERT_TRUE(dog_.Start());
    EXPECT_FALSE(dog_.Start());  // already running
    // The event is posted only after onStart has run, so it meets a thread that is already up.
    ASSERT_EQ(started.get_future().wait_for(kWokenWithin), std::future_status::ready);
    EXPECT_TRUE(dog_.IsRunning());

    ContactEvents().Post(kContactMessagesChanged, nullptr);
    EXPECT_EQ(woken.get_future().wait_for(kWokenWithin), std::future_status::ready);

    quit_.Raise();
    // Join has no time limit of its own, so it runs aside and the wait on it is bounded. The
    // future's destructor blocks until Join returns, which is why Stop follows before the end of
    // the test.
    auto joined = std::async(std::launch::async, [&] { dog_.Join(); });
    EXPECT_EQ(joined.wait_for(kWokenWithin), std::future_status::ready);
    dog_.Stop();  // ends it anyway should the quit signal have failed
    EXPECT_FALSE(dog_.IsRunning());
}

TEST_F(WatchdogThreadTest, StopEndsItWithoutTheQuitSignalAndItCanStartAgain) {
    int starts = 0;
    dog_.AddTask({.onStart = [&] { ++starts; }});
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(dog_.Start());
        dog_.Stop();
        EXPECT_FALSE(dog_.IsRunning());
    }
    // The task stays registered across Stop, and onStart runs in each round even though Stop
    // follows Start at once.
    EXPECT_EQ(starts, 2);
    EXPECT_FALSE(quit_.IsQuitting());
}

}  // namespace
}  // namespace zavrik
