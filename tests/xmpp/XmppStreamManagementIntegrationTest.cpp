// Stream management against real servers: a connection that drops is resumed and what
// the peer sent meanwhile arrives once; a session that expired gives way to a fresh one.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "platform/NetworkLinkManager.h"
#include "tests/support/EjabberdServer.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/XmppBot.h"
#include "tests/xmpp/XmppRosterSupport.h"

namespace zavrik::test {
namespace {

constexpr char16_t kBob[] = u"bob@localhost";
constexpr int kGapMessages = 5;

// A connection manager whose link the test can hold down: the account's next attempt
// waits for the link, so what the server does meanwhile does not race the reconnect.
class HeldLink : public platform::ConnectionManager {
public:
    bool Present() const override { return true; }
    uint32_t RequestLink(const AString&) override { return 1; }
    uint32_t LinkState(uint32_t) override {
        return held.load() ? platform::kLinkWaitingForNetwork : platform::kLinkConnected;
    }
    void ReleaseLink(uint32_t) override {}

    std::atomic<bool> held{false};
};

class XmppStreamManagementTest : public XmppSessionFixture {
protected:
    void TearDown() override {
        XmppSessionFixture::TearDown();
        platform::InstallConnectionManager(nullptr);
    }

    void ConnectBoth(uint16_t port, const std::string& address) {
        ASSERT_TRUE(bot_.Start("bob", "bob-pw", port, {"A"}));
        Connect(u"alice@localhost", u"alice-pw",
                {{u"server", AsciiToWide(address)}, {u"insecure", u"1"}});
        ASSERT_TRUE(WaitOnline());
        // Until the server has the client's presence, the bare JID has nobody to go to.
        // Each attempt has its own text, so a slow first one is no duplicate.
        bool greeted = false;
        for (greetings_ = 0; greetings_ < 15 && !greeted; ++greetings_) {
            const std::string text = "before-" + std::to_string(greetings_);
            bot_.Command("message", {{"to", "alice@localhost"}, {"body", text}});
            greeted = WaitFor([&] { return Count(text) > 0; }, 2000);
        }
        ASSERT_TRUE(greeted);
        // The acknowledgement of the greeting follows its storing; it must reach the
        // server before the drop, or a session that expires would rightly deliver the
        // greeting again as an offline message.
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }

    size_t Count(const std::string& text) {
        const std::vector<std::string> lines = Lines();
        return static_cast<size_t>(
            std::count(lines.begin(), lines.end(), "message bob@localhost I " + text));
    }

    // The connection breaks (as a network would break it: the account still wants to be
    // connected); the peer writes while it is down; the account comes back by itself, after
    // whileDown (when given) has returned.
    void DropWhilePeerWrites(const std::function<void()>& whileDown = {}) {
        account_->dropConnection();
        for (int i = 0; i < kGapMessages; ++i) {
            bot_.Command("message",
                         {{"to", "alice@localhost"}, {"body", "gap-" + std::to_string(i)}});
        }
        ASSERT_TRUE(WaitFor([&] { return account_->connectionState() != 4; }, 10000));
        if (whileDown) {
            whileDown();
        }
        ASSERT_TRUE(WaitFor([&] { return account_->connectionState() == 4; }, 30000));
    }

    // Every gap message once; those from before the drop not again.
    void ExpectEachGapMessageOnce() {
        for (int i = 0; i < kGapMessages; ++i) {
            const std::string text = "gap-" + std::to_string(i);
            EXPECT_TRUE(WaitFor([&] { return Count(text) > 0; }, 20000)) << text;
        }
        bot_.Command("message", {{"to", "alice@localhost"}, {"body", "after"}});
        EXPECT_TRUE(WaitFor([&] { return Count("after") > 0; }, 20000));
        for (int i = 0; i < kGapMessages; ++i) {
            EXPECT_EQ(Count("gap-" + std::to_string(i)), 1u) << i;
        }
        for (int i = 0; i < greetings_; ++i) {
            EXPECT_LE(Count("before-" + std::to_string(i)), 1u) << i;
        }
    }

    // Our own messages still reach the peer in the session that follows.
    void ExpectOutgoingDelivered() {
        const size_t from = bot_.LineCount();
        ASSERT_TRUE(SendToContact(*account_, kBob, u"still here"));
        EXPECT_FALSE(
            bot_.WaitEvent({"\"event\": \"message\"", "\"body\": \"still here\""}, from).empty());
    }

    XmppBot bot_;
    int greetings_ = 0;
};

TEST_F(XmppStreamManagementTest, ProsodyResumesADroppedSession) {
    if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
        GTEST_SKIP() << "prosody or python3-slixmpp is missing (scripts/setup)";
    }
    // Without offline storage, only a resumed session can bring the gap messages.
    ProsodyOptions options;
    options.smacksHibernationSeconds = 120;
    ProsodyServer server(options);
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}}));
    ConnectBoth(server.Port(), server.Address());
    DropWhilePeerWrites();
    ExpectEachGapMessageOnce();
    ExpectOutgoingDelivered();
    EXPECT_NE(server.LogText().find("session resumed"), std::string::npos);
}

TEST_F(XmppStreamManagementTest, EjabberdResumesADroppedSession) {
    if (!EjabberdServer::Installed() || !XmppBot::Installed()) {
        GTEST_SKIP() << "ejabberd or python3-slixmpp is missing (scripts/setup)";
    }
    EjabberdOptions options;
    options.streamMgmtResumeSeconds = 120;
    EjabberdServer server(options);
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}}));
    ConnectBoth(server.Port(), server.Address());
    DropWhilePeerWrites();
    ExpectEachGapMessageOnce();
    ExpectOutgoingDelivered();
}

TEST_F(XmppStreamManagementTest, AnExpiredSessionGivesWayToAFreshOne) {
    if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
        GTEST_SKIP() << "prosody or python3-slixmpp is missing (scripts/setup)";
    }
    // The session expires before the account reconnects; the server keeps what it could not
    // deliver as offline messages for the next session. The server's expiry comes up to
    // two seconds after it saw the drop (its timer counts whole seconds) and the account
    // retries three seconds after its own, so on a busy machine the retry could resume
    // the session instead: the network stays "down" until the server has let it go.
    // It outlives the account's threads, which may still ask it during the teardown.
    static HeldLink link;
    link.held.store(false);
    platform::InstallConnectionManager(&link);
    ProsodyOptions options;
    options.smacksHibernationSeconds = 1;
    options.offlineStorage = true;
    ProsodyServer server(options);
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}}));
    ConnectBoth(server.Port(), server.Address());
    link.held.store(true);
    DropWhilePeerWrites([&] {
        EXPECT_TRUE(WaitFor(
            [&] { return server.LogText().find("Hibernating too long") != std::string::npos; },
            20000));
        link.held.store(false);
    });
    ExpectEachGapMessageOnce();
    ExpectOutgoingDelivered();
    const std::string log = server.LogText();
    EXPECT_NE(log.find("Hibernating too long"), std::string::npos);
    EXPECT_EQ(log.find("session resumed"), std::string::npos);
}

}  // namespace
}  // namespace zavrik::test
