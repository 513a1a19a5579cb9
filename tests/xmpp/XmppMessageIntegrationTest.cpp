// Roster, presence, subscriptions and chat against a private Prosody, with a second real
// client (slixmpp) on the other side.

#include <gtest/gtest.h>

#include "tests/support/ProsodyServer.h"
#include "tests/support/XmppBot.h"
#include "tests/xmpp/XmppRosterSupport.h"

namespace zavrik::test {
namespace {

constexpr char16_t kBob[] = u"bob@localhost";

class XmppChatTest : public XmppSessionFixture {
protected:
    void SetUp() override {
        XmppSessionFixture::SetUp();
        if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
            GTEST_SKIP() << "prosody or python3-slixmpp is missing (scripts/setup)";
        }
        ASSERT_TRUE(prosody_.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}}));
        ASSERT_TRUE(bot_.Start("bob", "bob-pw", prosody_.Port(), {"A", "B"}));
        Connect(u"alice@localhost", u"alice-pw",
                {{u"server", AsciiToWide(prosody_.Address())}, {u"insecure", u"1"}});
        ASSERT_TRUE(WaitOnline()) << prosody_.LogText();
    }

    ProsodyServer prosody_;
    XmppBot bot_;
};

TEST_F(XmppChatTest, SubscribeChatAndRemove) {
    // Alice asks, Bob grants: the server pushes the roster item and Bob's presence follows.
    ASSERT_TRUE(account_->contactAction(3, kBob, u""));
    ASSERT_FALSE(bot_.WaitEvent({"\"type\": \"subscribe\"", "alice@localhost"}).empty());
    bot_.Command("subscribed", {{"to", "alice@localhost"}});
    // Prosody does not always pass the "subscribed" on (it may only push the roster item
    // and Bob's presence), so the notice is not waited for here; the unit tests cover it.
    ASSERT_TRUE(WaitFor([&] { return Find(kBob) && Find(kBob)->Status() == 0; }));

    // Bob asks back; the request becomes a record Alice grants.
    bot_.Command("subscribe", {{"to", "alice@localhost"}});
    ASSERT_TRUE(WaitLine("message bob@localhost R Запрос авторизации"));
    size_t from = bot_.LineCount();
    ASSERT_TRUE(account_->contactAction(1, kBob, u""));
    EXPECT_FALSE(bot_.WaitEvent({"\"type\": \"subscribed\"", "alice@localhost"}, from).empty());
    EXPECT_FALSE(
        bot_.WaitEvent({"\"event\": \"presence\"", "alice@localhost/ZAVRIK!"}, from).empty());

    // Presence from two resources in the orders that matter.
    bot_.Command("presence", {{"as", "A"}, {"show", "away"}, {"status", "обед"}});
    ASSERT_TRUE(WaitFor([&] { return Find(kBob)->Status() == 0; }));  // B is last
    bot_.Command("presence", {{"as", "B"}, {"type", "unavailable"}});
    ASSERT_TRUE(WaitFor([&] { return Find(kBob)->Status() == 2; }));
    EXPECT_EQ(Find(kBob)->StatusText(2), u"обед");

    // Messages both ways.
    const std::vector<std::string> texts = {
        "hello",          "Привет, мир",           "emoji \xF0\x9F\x98\x80\xF0\x9F\x8E\x89",
        "a < b && c > d", std::string(30000, 'z'),
    };
    for (const std::string& text : texts) {
        bot_.Command("message", {{"as", "A"}, {"to", "alice@localhost"}, {"body", text}});
        EXPECT_TRUE(WaitLine("message bob@localhost I " + text)) << text.substr(0, 40);
        from = bot_.LineCount();
        ASSERT_TRUE(SendToContact(*account_, kBob, Utf8ToWide("re: " + text)));
        EXPECT_TRUE(WaitLine("delivered bob@localhost re: " + text));
        EXPECT_FALSE(
            bot_.WaitEvent({"\"event\": \"message\"", "\"body\": " + XmppBot::Quote("re: " + text)},
                           from)
                .empty())
            << text.substr(0, 40);
    }

    // Typing notifications reach the peer as chat states.
    from = bot_.LineCount();
    ASSERT_TRUE(account_->contactAction(5, kBob, u"typ"));
    EXPECT_FALSE(
        bot_.WaitEvent({"\"event\": \"chatstate\"", "\"state\": \"composing\""}, from).empty());

    // A peer's ping is answered (XEP-0199), and so is every other request.
    from = bot_.LineCount();
    bot_.Command("ping", {{"to", "alice@localhost/ZAVRIK!"}});
    EXPECT_FALSE(bot_.WaitEvent({"\"event\": \"pong\"", "\"ok\": true"}, from).empty());

    // Invisible: Bob sees Alice go away while she stays connected.
    from = bot_.LineCount();
    account_->setStatus(7);
    EXPECT_FALSE(
        bot_.WaitEvent({"alice@localhost/ZAVRIK!", "\"type\": \"unavailable\""}, from).empty());
    EXPECT_EQ(account_->connectionState(), 4);

    // Removing the contact: the server's roster push takes it away.
    ASSERT_TRUE(account_->contactAction(4, kBob, u""));
    EXPECT_TRUE(WaitFor([&] { return Find(kBob) == nullptr; }));
}

TEST_F(XmppChatTest, ReceiptsBothWaysAndTheServersBounce) {
    // A peer can find out what the client does before it relies on it.
    bot_.Command("disco", {{"to", "alice@localhost/ZAVRIK!"}});
    const std::string disco = bot_.WaitEvent({"\"event\": \"disco\""});
    for (const char* feature : {"urn:xmpp:receipts", "http://jabber.org/protocol/chatstates",
                                "urn:xmpp:ping", "jabber:iq:version"}) {
        EXPECT_NE(disco.find(std::string("\"") + feature + "\""), std::string::npos) << disco;
    }

    // Bob's client asks for receipts: Alice's client answers each message it took.
    size_t from = bot_.LineCount();
    bot_.Command("message", {{"to", "alice@localhost"}, {"body", "receipt please"}});
    ASSERT_TRUE(WaitLine("message bob@localhost I receipt please"));
    EXPECT_FALSE(
        bot_.WaitEvent({"\"event\": \"receipt\"", "alice@localhost/ZAVRIK!"}, from).empty());

    // Bob's client answers ours: each message is marked delivered once.
    for (const char* text : {"first", "second"}) {
        ASSERT_TRUE(SendToContact(*account_, kBob, Utf8ToWide(text)));
        EXPECT_TRUE(WaitLine(std::string("delivered bob@localhost ") + text));
    }

    // A message to an address that does not exist comes back from the server as an error.
    ASSERT_TRUE(SendToContact(*account_, u"nobody@localhost", u"hello?"));
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& line : Lines()) {
            if (line.rfind("message nobody@localhost S Сообщение не доставлено: ", 0) == 0) {
                return true;
            }
        }
        return false;
    })) << prosody_.LogText();
    Ref<Contact> nobody = Find(u"nobody@localhost");
    ASSERT_NE(nobody, nullptr);
    bool undelivered = false;
    for (const Ref<MessageRecord>& record : HistoryOf(*nobody).Messages()) {
        if (record->Text() == "hello?") {
            undelivered = !record->Delivered();
        }
    }
    EXPECT_TRUE(undelivered);
}

}  // namespace
}  // namespace zavrik::test
