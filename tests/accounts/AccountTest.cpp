#include "accounts/Account.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "AccountTestSupport.h"
#include "accounts/ContactStore.h"
#include "platform/NetworkLinkManager.h"

namespace zavrik {
namespace {

using testing::AccountFixture;
using testing::StubAccount;

class AccountTest : public AccountFixture {};

bool WaitUntilTrue(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::vector<uint64_t> Gaps(const std::vector<uint64_t>& ticks) {
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < ticks.size(); ++i) {
        gaps.push_back(ticks[i] - ticks[i - 1]);
    }
    return gaps;
}

// ---- the retry loop ----

struct RetryCase {
    const char* name;
    std::vector<bool> reached;  // per attempt; the script stops retrying after the last
    bool tryUnlimited;
    size_t runs;
    std::vector<uint64_t> gapsMs;
    uint32_t failedAfter;
    int wantedAfter;  // a stop after repeated failures leaves keep-connecting on
    // Per attempt: the server refused the login (past the end: it did not).
    std::vector<bool> refused = {};
};

class AccountRetryTest : public AccountFixture, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(AccountRetryTest, SpacesAttemptsAndStopsAsTheTimingSays) {
    const RetryCase& c = GetParam();
    GetSettings().Set(Setting::tryunlimited, c.tryUnlimited ? 1 : 0);
    StubAccount account;
    account.reached = c.reached;
    const size_t scripted = c.reached.size();
    size_t attempt = 0;
    account.session = [&](StubAccount& self) {
        ++attempt;
        if (attempt <= c.refused.size() && c.refused[attempt - 1]) {
            self.NoteLoginRefused();
        }
        if (attempt == scripted) {
            self.StopRetrying();
        }
    };
    account.connect();
    account.Join();

    EXPECT_EQ(account.RunTicks().size(), c.runs);
    EXPECT_EQ(Gaps(account.RunTicks()), c.gapsMs);
    EXPECT_EQ(account.failedAttempts(), c.failedAfter);
    EXPECT_EQ(account.isConnectWanted(), c.wantedAfter);
    EXPECT_EQ(account.connectionState(), kStateOffline);
}

const std::vector<bool> kTenReached(10, true);

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountRetryTest,
    ::testing::Values(
        // A server that takes the connection but ends every session: five tries, 3 s apart.
        RetryCase{
            "FifthReachedFailureStops", kTenReached, false, 5, {3000, 3000, 3000, 3000}, 4, 1},
        RetryCase{"UnlimitedGoesOn",
                  kTenReached,
                  true,
                  10,
                  {3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000},
                  9,
                  0},
        // An unreachable server is retried without limit, each pause twice the one
        // before, up to five minutes.
        RetryCase{"UnreachedBacksOff",
                  std::vector<bool>(12, false),
                  false,
                  12,
                  {1000, 2000, 4000, 8000, 16000, 32000, 64000, 128000, 256000, 300000, 300000},
                  0,
                  0},
        // Reaching the server again starts the back-off over.
        RetryCase{"ReachedRestartsTheBackOff",
                  {false, false, false, true, false, false},
                  false,
                  6,
                  {1000, 2000, 4000, 3000, 1000},
                  0,
                  0},
        // `tryunlimited` brings lost sessions back without end, but a login the server
        // refuses five times in a row is not tried again.
        RetryCase{"RefusedLoginsStopEvenUnlimited",
                  kTenReached,
                  true,
                  5,
                  {3000, 3000, 3000, 3000},
                  4,
                  1,
                  std::vector<bool>(10, true)},
        // A refusal among lost sessions does not end an unlimited loop.
        RetryCase{"OneRefusalAmongLostSessionsGoesOn",
                  kTenReached,
                  true,
                  10,
                  {3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000, 3000},
                  9,
                  0,
                  {false, false, false, false, true}},
        // An attempt that does not reach the server restarts the count of failures.
        RetryCase{"UnreachedResetsCount",
                  {true, true, true, true, false, true, true, true, true, true},
                  false,
                  10,
                  {3000, 3000, 3000, 3000, 1000, 3000, 3000, 3000, 3000},
                  4,
                  0}),
    [](const ::testing::TestParamInfo<RetryCase>& testInfo) { return testInfo.param.name; });

// A connect during a long back-off pause starts the next attempt at once instead of
// after the pause (waits here take real time).
TEST_F(AccountTest, ConnectDuringABackOffPauseTriesAtOnce) {
    FakeClock realWaits(46000.5, false);
    InstallClock(&realWaits);
    StubAccount account;
    account.reached = std::vector<bool>(10, false);
    const auto runs = [&] { return account.RunTicks().size(); };
    account.connect();
    // Pauses of 1, 2 and 4 s; the fourth attempt is followed by one of 8 s.
    ASSERT_TRUE(WaitUntilTrue([&] { return runs() == 4; }, 15000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    account.connect();
    EXPECT_TRUE(WaitUntilTrue([&] { return runs() == 5; }, 4000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    account.disconnect(true);
    account.Join();
    InstallClock(&clock_);
}

TEST_F(AccountTest, QuittingEndsTheLoopAtItsNextWait) {
    StubAccount account;
    account.session = [](StubAccount&) { GetQuitSignal().Raise(); };
    account.connect();
    account.Join();
    EXPECT_EQ(account.RunTicks().size(), 1u);
    GetQuitSignal().ResetForTests();
}

// The whole life of one connection: connect, log in, keep alive, disconnect.
TEST_F(AccountTest, StubEngineConnectsKeepsAliveAndDisconnects) {
    StubAccount account;
    std::promise<void> online;
    account.session = [&online](StubAccount& self) {
        self.setState(kStateOnline);
        online.set_value();
        self.WaitForDrop();  // a blocked read until the connection is dropped
    };
    account.checkKeepAlive();  // the Watchdog's first pass notes the interval
    account.connect();
    ASSERT_EQ(account.connectionState(), kStateConnecting);
    online.get_future().wait();
    EXPECT_TRUE(account.isOnline());

    const int dropsBefore = account.drops.load();  // connect starts with a disconnect
    account.NoteActivity();
    clock_.AdvanceSeconds(4 * 60);
    account.checkKeepAlive();
    EXPECT_EQ(account.pings.load(), 1);
    EXPECT_EQ(account.drops.load(), dropsBefore);

    account.disconnect(true);
    account.Join();
    EXPECT_EQ(account.connectionState(), kStateOffline);
    EXPECT_EQ(account.isConnectWanted(), 0);
    EXPECT_EQ(account.RunTicks().size(), 1u);
    EXPECT_EQ(Notifications(), (std::vector<int>{kNotifyConnected, kNotifyDisconnected}));
    const std::vector<int> codes = UiCodes();
    const std::vector<int> expected{kUiStatusChanged,  // connecting
                                    kUiAccountLoggedIn, kUiStatusChanged, kUiAccountLoggedOut,
                                    kUiStatusChanged};
    EXPECT_EQ(codes, expected);
}

TEST_F(AccountTest, ConnectAgainAfterTheLoopEnded) {
    StubAccount account;
    account.reached = {false, false};
    int attempt = 0;
    account.session = [&attempt](StubAccount& self) {
        if (++attempt == 1) {
            self.StopRetrying();  // the loop ends after this attempt
        }
    };
    account.connect();
    account.Join();
    account.session = [](StubAccount& self) { self.StopRetrying(); };
    account.connect();
    account.Join();
    EXPECT_EQ(account.RunTicks().size(), 2u);
}

// ---- setState ----

struct StateCase {
    const char* name;
    std::vector<int32_t> states;
    int32_t stored;
    std::vector<int> uiCodes;
    std::vector<int> notifications;
};

class AccountStateTest : public AccountFixture, public ::testing::WithParamInterface<StateCase> {};

TEST_P(AccountStateTest, StoresAndAnnounces) {
    const StateCase& c = GetParam();
    Account account;
    for (int32_t state : c.states) {
        account.setState(state);
    }
    EXPECT_EQ(account.connectionState(), c.stored);
    EXPECT_EQ(UiCodes(), c.uiCodes);
    EXPECT_EQ(Notifications(), c.notifications);
}

INSTANTIATE_TEST_SUITE_P(Cases, AccountStateTest,
                         ::testing::Values(
                             // A failed attempt keeps showing its error when the attempt ends.
                             StateCase{"FailedNotOverwrittenByOffline", {2, 1, 0}, 1, {0, 0}, {}},
                             StateCase{"OfflineNotOverwrittenByFailed", {1}, 0, {}, {}},
                             StateCase{"OnlineNeverLoweredToThree", {4, 3}, 4, {6, 0, 0}, {3}},
                             StateCase{"UpAndDown", {2, 4, 0}, 0, {0, 6, 0, 5, 0}, {3, 4}},
                             StateCase{"FailedFromOnlineLeaves", {4, 1}, 1, {6, 0, 5, 0}, {3, 4}}),
                         [](const ::testing::TestParamInfo<StateCase>& testInfo) {
                             return testInfo.param.name;
                         });

// Leaving the logged-in range takes every Contact of the Account offline.
TEST_F(AccountTest, LoggingOutTakesTheContactsOffline) {
    Account account;
    Account other;
    ContactStore& store = GetContactStore();
    Ref<Contact> mine = store.FindOrAdd(u"100", &account, false);
    Ref<Contact> theirs = store.FindOrAdd(u"100", &other, false);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(theirs, nullptr);
    account.setState(kStateOnline);
    for (const Ref<Contact>& contact : {mine, theirs}) {
        contact->SetStatus(2);
        contact->SetXStatus(5);
        contact->SetFlags(kContactRelayCapable | kContactTyping | kContactChatOpen);
    }
    ClearRecords();
    account.setState(kStateOffline);
    EXPECT_EQ(mine->Status(), 1);
    EXPECT_EQ(mine->XStatus(), 0);
    EXPECT_EQ(mine->Flags(), kContactChatOpen);
    EXPECT_EQ(theirs->Status(), 2);
    EXPECT_EQ(UiCodes(),
              (std::vector<int>{kUiContactListChanged, kUiAccountLoggedOut, kUiStatusChanged}));
    // The last correspondent is found, or added when it is missing.
    account.SetLastCorrespondent(u"100");
    EXPECT_EQ(account.lastCorrespondent(), mine);
    account.SetLastCorrespondent(u"200");
    Ref<Contact> stranger = account.lastCorrespondent();
    ASSERT_NE(stranger, nullptr);
    EXPECT_EQ(stranger->Identifier(), u"200");
    for (const Ref<Contact>& contact : {mine, theirs, stranger}) {
        store.Remove(contact);
    }
}

TEST_F(AccountTest, CrossingTheBoundaryNotesTheTime) {
    Account account;
    clock_.AdvanceSeconds(60);
    account.setState(kStateConnecting);
    const double beforeLogin = account.StateChangeTime();
    clock_.AdvanceSeconds(60);
    account.setState(kStateOnline);
    EXPECT_LT(beforeLogin, account.StateChangeTime());
    EXPECT_DOUBLE_EQ(account.StateChangeTime(), NowOle());
}

// ---- keep-alive ----

TEST_F(AccountTest, KeepAliveIntervalFollowsPingAndEconomy) {
    struct Row {
        int ping;
        bool economy;
        uint32_t minutes;
    };
    for (const Row& row : {Row{0, false, 4}, Row{0, true, 8}, Row{2, true, 2}, Row{2, false, 2}}) {
        GetSettings().Set(Setting::ping, row.ping);
        GetSettings().Set(Setting::economy, row.economy ? 1 : 0);
        Account account;
        account.checkKeepAlive();
        EXPECT_EQ(account.KeepAliveInterval(), row.minutes)
            << "ping " << row.ping << " economy " << row.economy;
    }
}

// A timeline of Watchdog checks on an online Account, with the pings and drops expected
// after each step.
struct Step {
    int second;
    enum Action { kCheck, kData, kSetPing } action;
    int pings;
    int drops;
    int value = 0;  // kSetPing: the new `ping`
};

struct KeepAliveCase {
    const char* name;
    bool economy;
    std::vector<Step> steps;
};

class AccountKeepAliveTest : public AccountFixture,
                             public ::testing::WithParamInterface<KeepAliveCase> {};

TEST_P(AccountKeepAliveTest, PingsAndDropsOnTime) {
    const KeepAliveCase& c = GetParam();
    GetSettings().Set(Setting::economy, c.economy ? 1 : 0);
    StubAccount account;
    account.setState(kStateOnline);
    const double start = NowOle();
    for (const Step& step : c.steps) {
        clock_.Set(start + step.second / 86400.0);
        switch (step.action) {
            case Step::kCheck:
                account.checkKeepAlive();
                break;
            case Step::kData:
                account.NoteActivity();
                break;
            case Step::kSetPing:
                GetSettings().Set(Setting::ping, step.value);
                account.checkKeepAlive();
                break;
        }
        EXPECT_EQ(account.pings.load(), step.pings) << "at second " << step.second;
        EXPECT_EQ(account.drops.load(), step.drops) << "at second " << step.second;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AccountKeepAliveTest,
    ::testing::Values(
        // Data came just before the keep-alive went out, none since: four minutes later
        // the unanswered keep-alive drops the connection.
        KeepAliveCase{"UnansweredKeepAliveDrops",
                      false,
                      {{0, Step::kCheck, 0, 0},
                       {239, Step::kCheck, 0, 0},
                       {240, Step::kData, 0, 0},
                       {240, Step::kCheck, 1, 0},
                       {479, Step::kCheck, 1, 0},
                       {480, Step::kCheck, 1, 1}}},
        // Data at any time resets the counter: the next interval pings again.
        KeepAliveCase{"DataResetsCounter",
                      false,
                      {{0, Step::kCheck, 0, 0},
                       {240, Step::kCheck, 1, 0},
                       {300, Step::kData, 1, 0},
                       {480, Step::kCheck, 2, 0}}},
        // No data for more than an interval while the keep-alive is recent.
        KeepAliveCase{"SilenceLongerThanIntervalDrops",
                      false,
                      {{0, Step::kCheck, 0, 0},
                       {240, Step::kCheck, 1, 0},
                       {299, Step::kCheck, 1, 0},
                       {300, Step::kCheck, 1, 1}}},
        KeepAliveCase{
            "EconomyWaitsEightMinutes",
            true,
            {{0, Step::kCheck, 0, 0}, {479, Step::kCheck, 0, 0}, {480, Step::kCheck, 1, 0}}},
        // Changing `ping` restarts both timers.
        KeepAliveCase{"ChangedPingRestartsTimers",
                      false,
                      {{0, Step::kCheck, 0, 0},
                       {230, Step::kSetPing, 0, 0, 2},
                       {349, Step::kCheck, 0, 0},
                       {350, Step::kCheck, 1, 0}}}),
    [](const ::testing::TestParamInfo<KeepAliveCase>& testInfo) { return testInfo.param.name; });

TEST_F(AccountTest, OfflineAccountNeitherPingsNorDrops) {
    StubAccount account;
    account.checkKeepAlive();
    clock_.AdvanceSeconds(30 * 60);
    account.checkKeepAlive();
    account.setState(kStateOnline);
    clock_.AdvanceSeconds(3 * 60);
    account.checkKeepAlive();  // the offline checks kept the timers fresh
    EXPECT_EQ(account.pings.load(), 0);
    EXPECT_EQ(account.drops.load(), 0);
}

// A voice call holds the radio: missed pings are not held against the server.
class PhoneBusyManager : public platform::ConnectionManager {
public:
    bool Present() const override { return true; }
    uint32_t RequestLink(const AString&) override { return 7; }
    uint32_t LinkState(uint32_t) override { return platform::kLinkWaitingForPhone; }
    void ReleaseLink(uint32_t) override {}
};

TEST_F(AccountTest, VoiceCallSkipsTheKeepAliveDecision) {
    PhoneBusyManager manager;
    platform::InstallConnectionManager(&manager);
    {
        StubAccount account;
        std::promise<void> online;
        account.session = [&online](StubAccount& self) {
            self.setState(kStateOnline);
            online.set_value();
            self.WaitForDrop();
        };
        account.connect();  // the link request waits for the phone, then the session runs
        online.get_future().wait();
        const int dropsBefore = account.drops.load();
        account.checkKeepAlive();
        clock_.AdvanceSeconds(20 * 60);
        account.checkKeepAlive();
        EXPECT_EQ(account.pings.load(), 0);
        EXPECT_EQ(account.drops.load(), dropsBefore);
        account.disconnect(true);
    }
    platform::InstallConnectionManager(nullptr);
}

// A dropped session reconnects by itself: keep-connecting stays on.
TEST_F(AccountTest, KeepAliveTimeoutReconnects) {
    StubAccount account;
    std::promise<void> firstOnline;
    int attempt = 0;
    account.session = [&](StubAccount& self) {
        if (++attempt == 1) {
            self.setState(kStateOnline);
            firstOnline.set_value();
            self.WaitForDrop();
        } else {
            self.StopRetrying();
        }
    };
    account.checkKeepAlive();
    account.connect();
    firstOnline.get_future().wait();
    clock_.AdvanceSeconds(4 * 60);
    account.checkKeepAlive();  // keep-alive sent
    clock_.AdvanceSeconds(4 * 60);
    account.checkKeepAlive();  // unanswered: drop
    account.Join();
    EXPECT_EQ(account.pings.load(), 1);
    EXPECT_GE(account.drops.load(), 2);  // the one of connect, then the timeout
    ASSERT_EQ(account.RunTicks().size(), 2u);
    EXPECT_EQ(account.connectionState(), kStateOffline);
}

TEST_F(AccountTest, NoteActivityResetsTheUnansweredCount) {
    StubAccount account;
    account.setState(kStateOnline);
    account.checkKeepAlive();
    clock_.AdvanceSeconds(4 * 60);
    account.checkKeepAlive();
    EXPECT_EQ(account.UnansweredKeepAlives(), 1u);
    account.NoteActivity();
    EXPECT_EQ(account.UnansweredKeepAlives(), 0u);
}

// ---- setActive, status ----

TEST_F(AccountTest, SetActiveActsOnlyOnAChange) {
    StubAccount account;
    account.session = [](StubAccount& self) { self.StopRetrying(); };
    account.setActive(true, false);  // start-up: enabled, not connecting
    EXPECT_TRUE(account.isActive());
    EXPECT_EQ(account.isConnectWanted(), 0);
    EXPECT_EQ(UiCodes(), std::vector<int>{kUiContactListChanged});

    ClearRecords();
    account.setActive(false, true);  // disabled while offline: stored, nothing to stop
    EXPECT_FALSE(account.isActive());
    account.setActive(false, true);  // no change: nothing at all
    EXPECT_EQ(UiCodes(), std::vector<int>{kUiContactListChanged});

    account.setActive(true, true);  // enabled from the menu: connects now
    account.Join();
    EXPECT_EQ(account.RunTicks().size(), 1u);
}

TEST_F(AccountTest, SetStatusStoresOnlyAChange) {
    Account account;
    Settings& settings = GetSettings();
    settings.ClearDirty();
    account.setStatus(0);  // the default already
    EXPECT_FALSE(settings.IsDirty());
    EXPECT_TRUE(UiCodes().empty());
    account.setStatus(5);
    EXPECT_EQ(account.getStatus(), 5);
    EXPECT_TRUE(settings.IsDirty());
    EXPECT_EQ(UiCodes(), std::vector<int>{kUiStatusChanged});

    settings.ClearDirty();
    account.setXStatus(0x10003);
    EXPECT_TRUE(settings.IsDirty());
    EXPECT_EQ(account.getXStatus(), 3);
    EXPECT_EQ(UiCodes().size(), 1u);  // no event for the x-status
}

TEST_F(AccountTest, CountersAndLastCorrespondent) {
    Account account;
    account.AddBytesIn(10);
    account.AddBytesIn(5);
    account.AddBytesOut(7);
    EXPECT_EQ(account.bytesIn(), 15u);
    EXPECT_EQ(account.bytesOut(), 7u);
    EXPECT_EQ(account.lastCorrespondent(), nullptr);
    account.SetLastCorrespondent(u"12345");
    EXPECT_EQ(account.LastCorrespondentId(), u"12345");
    account.clearLastCorrespondent();
    EXPECT_EQ(account.LastCorrespondentId(), u"");
}

}  // namespace
}  // namespace zavrik
