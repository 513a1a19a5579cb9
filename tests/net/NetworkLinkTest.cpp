#include "net/NetworkLink.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/Clock.h"
#include "core/QuitSignal.h"
#include "platform/NetworkLinkManager.h"

namespace zavrik {
namespace {

using namespace platform;

// A connection manager whose link states come from a script: `state(handle, query)` is
// asked for the state on the query-th LinkState call (counted from 0).
class FakeManager : public ConnectionManager {
public:
    bool Present() const override { return true; }
    uint32_t RequestLink(const AString&) override {
        ++requests;
        return grant ? nextHandle++ : 0;
    }
    uint32_t LinkState(uint32_t handle) override { return state(handle, queries++); }
    void ReleaseLink(uint32_t handle) override { released.push_back(handle); }

    bool grant = true;
    uint32_t nextHandle = 10;
    int requests = 0;
    int queries = 0;
    std::vector<uint32_t> released;
    std::function<uint32_t(uint32_t handle, int query)> state = [](uint32_t, int) {
        return kLinkConnected;
    };
};

class NetworkLinkTest : public testing::Test {
protected:
    void SetUp() override {
        InstallClock(&clock_);
        InstallConnectionManager(&manager_);
        link_.wanted = 1;
    }
    void TearDown() override {
        InstallConnectionManager(nullptr);
        InstallClock(nullptr);
        GetQuitSignal().ResetForTests();
    }
    // Seconds the fake clock moved on since the start.
    double Waited() const { return (clock_.Now() - start_) * 86400; }

    FakeClock clock_;
    double start_ = clock_.Now();
    FakeManager manager_;
    NetworkLink link_;
};

TEST(NetworkLinkWithoutManager, IsUsableAtOnce) {
    NetworkLink link;
    EXPECT_EQ(link.Check(false), NetworkLink::kUsable);
    EXPECT_EQ(link.Check(true), NetworkLink::kUsable);
    EXPECT_EQ(link.handle.load(), 0u);
}

// Before a connection attempt: the result for a link that stays in one state.
TEST_F(NetworkLinkTest, PreConnectionCheckByState) {
    struct Case {
        uint32_t state;
        int result;
        int queries;  // LinkState calls made
    };
    const Case cases[] = {
        {kLinkConnected, 1, 1},
        {kLinkNoPath, 1, 1},  // no route: try the sockets anyway
        {kLinkDisconnected, 0, 1},
        {kLinkFailed, 0, 1},
        {kLinkDisabled, 0, 1},
        {kLinkWaitingForPhone, 0, NetworkLink::kMaxRounds},
        {kLinkWaitingForNetwork, 0, NetworkLink::kMaxRounds},
        {0, 0, NetworkLink::kMaxRounds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        manager_.queries = 0;
        manager_.state = [&](uint32_t, int) { return c.state; };
        EXPECT_EQ(link_.Check(false), c.result);
        EXPECT_EQ(manager_.queries, c.queries);
        EXPECT_EQ(link_.busy.load(), 0);
    }
}

TEST_F(NetworkLinkTest, WaitingLinkGivesUpAfterThreeHundredRounds) {
    manager_.state = [](uint32_t, int) { return kLinkWaitingForConnection; };
    EXPECT_EQ(link_.Check(false), NetworkLink::kNotUsable);
    EXPECT_EQ(manager_.queries, 300);
    EXPECT_NEAR(Waited(), 30.1, 0.05);   // the first 100 ms step, then 300 of them
    EXPECT_NE(link_.handle.load(), 0u);  // kept: the connection attempt follows anyway
}

TEST_F(NetworkLinkTest, LinkComingUpAfterAWhileIsUsable) {
    manager_.state = [](uint32_t, int query) {
        return query < 5 ? kLinkWaitingForPath : kLinkConnected;
    };
    EXPECT_EQ(link_.Check(false), NetworkLink::kUsable);
    EXPECT_EQ(manager_.queries, 6);
}

TEST_F(NetworkLinkTest, PreConnectionCheckReplacesTheOldLink) {
    EXPECT_EQ(link_.Check(false), 1);
    const uint32_t first = link_.handle.load();
    EXPECT_EQ(link_.Check(false), 1);
    EXPECT_EQ(manager_.released, std::vector<uint32_t>{first});
    EXPECT_NE(link_.handle.load(), first);
    link_.Release();
    EXPECT_EQ(link_.handle.load(), 0u);
    link_.Release();  // once only
    EXPECT_EQ(manager_.released.size(), 2u);
}

TEST_F(NetworkLinkTest, NoLinkGrantedMeansNotUsable) {
    manager_.grant = false;
    EXPECT_EQ(link_.Check(false), 0);
    EXPECT_EQ(manager_.queries, 0);
}

TEST_F(NetworkLinkTest, DisconnectWhileWaitingEndsWithinOneStep) {
    manager_.state = [&](uint32_t, int query) {
        if (query == 4) {
            link_.wanted = 0;  // the user disconnects during this round
        }
        return kLinkWaitingForNetwork;
    };
    EXPECT_EQ(link_.Check(false), 0);
    EXPECT_EQ(manager_.queries, 5);
}

TEST_F(NetworkLinkTest, QuittingEndsTheWait) {
    manager_.state = [&](uint32_t, int query) {
        if (query == 2) {
            GetQuitSignal().Raise();
        }
        return kLinkWaitingForNetwork;
    };
    EXPECT_EQ(link_.Check(false), 0);
    EXPECT_EQ(manager_.queries, 3);
}

// The keep-alive probe on an existing link.
TEST_F(NetworkLinkTest, ProbeByState) {
    struct Case {
        uint32_t state;
        int result;
    };
    const Case cases[] = {
        {kLinkConnected, 1},
        {kLinkWaitingForPhone, 2},  // a voice call: do not drop the Account
        {kLinkWaitingForResource, 1},
        {kLinkFailed, 0},
        {0x77, 1},  // some other non-zero state
    };
    ASSERT_EQ(link_.Check(false), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        manager_.state = [&](uint32_t, int) { return c.state; };
        EXPECT_EQ(link_.Check(true), c.result);
    }
    EXPECT_EQ(manager_.requests, 1);  // a probe never makes the Account's link
}

TEST_F(NetworkLinkTest, ProbeOfALostLink) {
    struct Case {
        const char* name;
        double secondsSinceChange;
        uint32_t freshState;
        int result;
        int requests;  // links requested by the probe
    };
    const Case cases[] = {
        {"just lost", 2, 0, 2, 0},
        {"lost long ago, phone busy", 10, kLinkWaitingForPhone, 2, 1},
        {"lost long ago, no network", 10, kLinkFailed, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(link_.Check(false), 1);
        const uint32_t accountLink = link_.handle.load();
        const int requestsBefore = manager_.requests;
        clock_.AdvanceSeconds(c.secondsSinceChange);
        manager_.released.clear();
        manager_.state = [&](uint32_t handle, int) {
            return handle == accountLink ? kLinkDisconnected : c.freshState;
        };
        EXPECT_EQ(link_.Check(true), c.result);
        EXPECT_EQ(manager_.requests - requestsBefore, c.requests);
        if (c.requests > 0) {
            // The temporary link is released at once; the Account's stays.
            ASSERT_EQ(manager_.released.size(), 1u);
            EXPECT_NE(manager_.released[0], accountLink);
            EXPECT_EQ(link_.handle.load(), accountLink);
        }
        manager_.state = [](uint32_t, int) { return kLinkConnected; };
    }
}

TEST_F(NetworkLinkTest, ProbeDuringAnotherCheckAnswersUsableAtOnce) {
    int probe = -1;
    int queriesInProbe = -1;
    manager_.state = [&](uint32_t, int query) {
        if (query == 0) {
            const int before = manager_.queries;
            probe = link_.Check(true);  // re-entered while the first Check is busy
            queriesInProbe = manager_.queries - before;
        }
        return kLinkConnected;
    };
    EXPECT_EQ(link_.Check(false), 1);
    EXPECT_EQ(probe, 1);
    EXPECT_EQ(queriesInProbe, 0);
}

}  // namespace
}  // namespace zavrik
