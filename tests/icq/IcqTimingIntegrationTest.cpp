// Timed behaviour of the engine against the fake server, under a FakeClock whose time moves
// only when the test says so: login steps and requests without an answer, and the pace of
// details requests for a roster without names.

#include <string>
#include <thread>
#include <vector>

#include "core/Clock.h"
#include "tests/icq/IcqTestSupport.h"

namespace zavrik::test {
namespace {

constexpr char16_t kNoAnswer[] = u"Сервер ICQ не отвечает";

class IcqTimingTest : public IcqSessionFixture {
protected:
    void SetUp() override {
        IcqSessionFixture::SetUp();
        InstallClock(&clock_);
    }
    void TearDown() override {
        IcqSessionFixture::TearDown();  // the account and its threads are gone after this
        InstallClock(nullptr);
    }

    // Lets the session's timer thread look at the clock a few times (it ticks four times a
    // second while something timed is going on).
    static void LetTimersRun() { std::this_thread::sleep_for(std::chrono::milliseconds(700)); }

    // Waits until the client sent a matching frame on a connection after the first
    // `connections`.
    bool ClientSent(int connections, const std::function<bool(const OscarFrame&)>& match) {
        return server_.WaitFor([&](const std::vector<OscarFrame>& frames) {
            for (const OscarFrame& frame : frames) {
                if (frame.fromClient && frame.connection > connections && match(frame)) {
                    return true;
                }
            }
            return false;
        });
    }

    // Short details requests the client sent (meta type 0x07D0, subtype 0x04BA).
    size_t ShortDetailsRequests() const {
        size_t count = 0;
        for (const OscarFrame& frame : server_.Frames()) {
            if (frame.fromClient && frame.Is(0x15, 0x02) && frame.snacData.size() >= 20 &&
                frame.snacData[10] == 0xD0 && frame.snacData[14] == 0xBA) {
                ++count;
            }
        }
        return count;
    }

    FakeClock clock_{46000.5, false};
};

// A server that stops answering at any step of the login: the attempt ends once the step
// has waited 30 s, with a note saying why, and the normal retry follows.
TEST_F(IcqTimingTest, LoginStepWithoutAnAnswerEndsAfterThirtySeconds) {
    struct Case {
        const char* name;
        OscarSilence step;
        bool md5;
        // The client has sent what the silent server leaves unanswered.
        std::function<bool(const OscarFrame&)> sent;
    };
    const auto login = [](uint8_t channel) {
        return [channel](const OscarFrame& f) {
            return f.role == OscarRole::Login && f.channel == channel;
        };
    };
    const Case cases[] = {
        {"hello", OscarSilence::Hello, true, nullptr},
        {"key", OscarSilence::KeyRequest, true,
         [](const OscarFrame& f) { return f.Is(0x17, 0x06); }},
        {"md5 login", OscarSilence::LoginRequest, true,
         [](const OscarFrame& f) { return f.Is(0x17, 0x02); }},
        {"roasted login", OscarSilence::LoginRequest, false, login(1)},
        {"family list", OscarSilence::FamilyList, true,
         [](const OscarFrame& f) { return f.role == OscarRole::Bos && f.channel == 1; }},
        {"roster", OscarSilence::Roster, true,
         [](const OscarFrame& f) { return f.Is(0x13, 0x05); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server_.SetSilence(c.step);
        const int before = server_.ConnectionCount();
        IcqAccount& account = Connect(u"123456", c.md5);
        if (c.sent) {
            ASSERT_TRUE(ClientSent(before, c.sent));
        } else {
            ASSERT_TRUE(
                WaitUntil([&] { return account.note.Text() == u"Проверка имени и пароля"; }));
        }
        const int connections = server_.ConnectionCount();

        clock_.AdvanceSeconds(29);
        LetTimersRun();
        EXPECT_EQ(account.connectionState(), kStateConnecting);
        EXPECT_NE(account.note.Text(), kNoAnswer);

        clock_.AdvanceSeconds(2);
        EXPECT_TRUE(WaitUntil([&] { return account.note.Text() == kNoAnswer; }));
        // The note goes up just before the state drops.
        EXPECT_TRUE(WaitUntil([&] { return account.connectionState() == kStateFailed; }));
        EXPECT_EQ(account.isConnectWanted(), 1);
        // The server had been reached: the next attempt follows 3 s later.
        EXPECT_TRUE(WaitUntil([&] { return server_.ConnectionCount() > connections; }, 10000));
        account.disconnect(true);
        ForgetAccount(&account);
    }
}

// A details request and a search the server never answers end with their last delivery
// after 30 s; a session that ends lets nobody wait for its answers.
TEST_F(IcqTimingTest, RequestsWithoutAnAnswerGetTheirLastDelivery) {
    IcqAccount& account = Connect();
    ASSERT_TRUE(WaitOnline());
    DetailsRecorder details;
    DetailsRecorder search;
    {
        ScopedDetailsReceiver current(&details);
        ASSERT_EQ(account.requestDetails(u"654321"), 1);
    }
    {
        ScopedDetailsReceiver current(&search);
        SearchFields fields;
        fields.Set(u"uin", u"654321");
        ASSERT_EQ(account.search(fields), 1);
    }
    ASSERT_TRUE(server_.WaitForClientSnac(0x25, 0x02));

    clock_.AdvanceSeconds(29);
    LetTimersRun();
    EXPECT_TRUE(details.Got().empty());
    EXPECT_TRUE(search.Got().empty());

    clock_.AdvanceSeconds(2);
    for (DetailsRecorder* recorder : {&details, &search}) {
        ASSERT_TRUE(recorder->WaitLast());
        ASSERT_EQ(recorder->Got().size(), 1u);
        EXPECT_TRUE(recorder->Got()[0].pairs.empty());
    }
    EXPECT_EQ(account.PendingDetailsCount(), 0u);

    DetailsRecorder late;
    {
        ScopedDetailsReceiver current(&late);
        SearchFields fields;
        fields.Set(u"mail", u"nobody@example.org");
        ASSERT_EQ(account.search(fields), 1);
    }
    account.disconnect(true);
    EXPECT_TRUE(late.WaitLast());
    GetPendingRequests().Forget(&details);
    GetPendingRequests().Forget(&search);
    GetPendingRequests().Forget(&late);
}

// A large roster without names is asked for its details a few at a time, and not at all
// while the server's rate class says to slow down.
TEST_F(IcqTimingTest, DetailsOfANamelessRosterArePaced) {
    constexpr size_t kContacts = 20000;
    std::vector<RosterEntry> items;
    std::vector<uint16_t> members;
    for (size_t i = 0; i < kContacts; ++i) {
        const auto itemId = static_cast<uint16_t>(i + 10);
        items.push_back(RosterEntry{std::to_string(700000 + i), 1, itemId, 0, "", {}, false});
        members.push_back(itemId);
    }
    items.insert(items.begin(), RosterEntry{"General", 1, 0, 1, "", members, false});
    server_.SetRoster("123456", items, 0, 500);
    IcqAccount& account = Connect();
    ASSERT_TRUE(WaitUntil([&] { return account.connectionState() == 4; }, 30000));
    ASSERT_TRUE(WaitUntil([&] { return account.LackingDetailsCount() == kContacts; }));

    // A first burst, then nothing while the clock stands still.
    const size_t burst = IcqAccount::kDetailsBurst;
    ASSERT_TRUE(WaitUntil([&] { return ShortDetailsRequests() == burst; }));
    LetTimersRun();
    EXPECT_EQ(ShortDetailsRequests(), burst);

    // One more per interval; a long pause earns no more than one burst.
    clock_.Advance(IcqAccount::kDetailsIntervalMs);
    EXPECT_TRUE(WaitUntil([&] { return ShortDetailsRequests() == burst + 1; }));
    clock_.AdvanceSeconds(60);
    EXPECT_TRUE(WaitUntil([&] { return ShortDetailsRequests() == 2 * burst + 1; }));
    LetTimersRun();
    EXPECT_EQ(ShortDetailsRequests(), 2 * burst + 1);

    // Rate warning (code 2) for class 1: nothing goes out until the class clears (code 4).
    const auto rateChange = [&](uint16_t code) {
        PacketBuilder snac;
        snac.AppendU16(0x01);
        snac.AppendU16(0x0A);
        snac.AppendU16(0);
        snac.AppendU32(0);
        snac.AppendU16(code);
        snac.AppendU16(1);  // class id, then the class's levels
        for (int i = 0; i < 7; ++i) {
            snac.AppendU32(1000);
        }
        return server_.SendToBos(2, snac);
    };
    ASSERT_TRUE(rateChange(2));
    ASSERT_TRUE(WaitUntil([&] { return account.RateLimited(); }));
    clock_.AdvanceSeconds(10);
    LetTimersRun();
    EXPECT_EQ(ShortDetailsRequests(), 2 * burst + 1);
    ASSERT_TRUE(rateChange(4));
    ASSERT_TRUE(WaitUntil([&] { return !account.RateLimited(); }));
    clock_.AdvanceSeconds(10);
    EXPECT_TRUE(WaitUntil([&] { return ShortDetailsRequests() == 3 * burst + 1; }));

    // Whatever was not asked yet is still waiting its turn.
    EXPECT_EQ(account.QueuedDetailsCount(), kContacts - (3 * burst + 1));
}

}  // namespace
}  // namespace zavrik::test
