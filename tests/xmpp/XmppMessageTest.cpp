// Chat messages both ways through the message pipeline, and chat states.

#include <gtest/gtest.h>

#include "tests/xmpp/XmppRosterSupport.h"

namespace zavrik::test {
namespace {

class XmppMessageTest : public XmppSessionFixture {};

TEST_F(XmppMessageTest, IncomingBodiesReachThePipelineFromTheBareJid) {
    Start(server_);
    const std::string longText(30000, 'x');
    struct Case {
        std::string stanza;
        std::string line;  // empty: nothing is stored
    };
    const Case cases[] = {
        {"<message from='a@x/r' type='chat'><body>hello</body></message>", "message a@x I hello"},
        {"<message from='a@x/r'><body>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 "
         "\xF0\x9F\x98\x80</body></message>",
         "message a@x I Привет \xF0\x9F\x98\x80"},
        {"<message from='a@x/r'><body>1 &lt; 2 &amp;&amp; 3 &gt; 2</body></message>",
         "message a@x I 1 < 2 && 3 > 2"},
        {"<message from='a@x/r'><body>" + longText + "</body></message>",
         "message a@x I " + longText},
        {"<message from='room@conf.x/nick' type='groupchat'><body>hi all</body></message>",
         "message room@conf.x I hi all"},
        {"<message from='a@x/r' type='error'><body>bounced</body></message>", ""},
        {"<message from='a@x/r'><subject>no body</subject></message>", ""},
        {"<message><body>from nobody</body></message>", ""},
    };
    for (const Case& c : cases) {
        Exchange(c.stanza);
    }
    Exchange("<message from='a@x/r'><body>last</body></message>");
    ASSERT_TRUE(WaitLine("message a@x I last"));
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (!c.line.empty()) {
            expected.push_back(c.line);
        }
    }
    expected.push_back("message a@x I last");
    EXPECT_EQ(Lines(), expected);
    ASSERT_NE(Find(u"a@x"), nullptr);
    EXPECT_EQ(Find(u"a@x")->Unread(), 5);
    EXPECT_EQ(account_->LastCorrespondentId(), u"a@x");
}

TEST_F(XmppMessageTest, SendingMarksDeliveredAndNeedsAnOnlineAccount) {
    {
        XmppAccount offline;
        offline.SetProfileName(u"XMPP://nobody@localhost");
        EXPECT_FALSE(offline.sendMessage(u"a@x", u"hi", 0, 0));
        EXPECT_FALSE(offline.contactAction(0, u"a@x", u""));
        EXPECT_FALSE(offline.requestRoster());
    }
    Start(server_);
    const size_t mark = server_.Mark();
    ASSERT_TRUE(SendToContact(*account_, u"a@x", u"<b>Жирный</b> & \U0001F600"));
    ASSERT_TRUE(server_.WaitReceived("</message>", mark));
    EXPECT_EQ(server_.Since(mark),
              "<message type='chat' to='a@x'><body>&lt;b&gt;Жирный&lt;/b&gt; &amp; "
              "\xF0\x9F\x98\x80</body></message>");
    EXPECT_TRUE(WaitLine("delivered a@x <b>Жирный</b> & \xF0\x9F\x98\x80"));
    // A message with no reference (the antispam question) is only sent.
    EXPECT_TRUE(account_->sendMessage(u"a@x", u"plain", 0, 0));
    EXPECT_TRUE(server_.WaitReceived("<body>plain</body>", mark));
}

TEST_F(XmppMessageTest, ChatStatesBothWays) {
    Start(server_);
    Exchange(
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'><item jid='a@x'/>"
        "</query></iq>");
    Contact* a = Find(u"a@x");
    ASSERT_NE(a, nullptr);
    const std::string ns = " xmlns='http://jabber.org/protocol/chatstates'";
    struct Case {
        std::string stanza;
        bool typing;
    };
    const Case cases[] = {
        {"<message from='a@x/r'><composing" + ns + "/></message>", true},
        {"<message from='a@x/r'><paused" + ns + "/></message>", false},
        {"<message from='a@x/r'><composing" + ns + "/></message>", true},
        {"<message from='a@x/r'><composing/></message>", true},  // not a chat state: no change
        {"<message from='a@x/r'><body>done</body></message>", false},
        {"<message from='a@x/r'><composing" + ns + "/></message>", true},
        {"<message from='a@x/r'><gone" + ns + "/></message>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stanza);
        Exchange(c.stanza);
        EXPECT_EQ(a->HasFlag(kContactTyping), c.typing);
    }
    GetSettings().Set(Setting::typenotify, 0);
    Exchange("<message from='a@x/r'><composing" + ns + "/></message>");
    EXPECT_FALSE(a->HasFlag(kContactTyping));
    GetSettings().Set(Setting::typenotify, 1);

    // Outgoing: one state per change of the editor's emptiness.
    const size_t mark = server_.Mark();
    EXPECT_TRUE(account_->contactAction(5, u"a@x", u"h"));
    EXPECT_TRUE(account_->contactAction(5, u"a@x", u"he"));
    EXPECT_TRUE(account_->contactAction(5, u"a@x", u""));
    EXPECT_TRUE(account_->contactAction(5, u"a@x", u""));
    ASSERT_TRUE(server_.WaitReceived("<active", mark));
    EXPECT_EQ(server_.Since(mark), "<message type='chat' to='a@x'><composing" + ns +
                                       "/></message><message type='chat' to='a@x'><active" + ns +
                                       "/></message>");
}

}  // namespace
}  // namespace zavrik::test
