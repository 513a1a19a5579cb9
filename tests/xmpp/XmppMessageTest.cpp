// Chat messages both ways through the message pipeline, and chat states.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "core/Clock.h"
#include "tests/xmpp/XmppRosterSupport.h"
#include "xmpp/XmppDelay.h"

namespace zavrik::test {
namespace {

// Feeds raw stanzas to a client session and checks what it stores, what it sends back and how
// delivery marks change. Start(server_) comes before the first Exchange; WaitLine and Lines then
// read the stored result, while Mark and Since cut out the bytes the client sent after a chosen
// point. Outgoing messages carry ids numbered zm1, zm2 and so on in sending order, and the receipt
// and bounce stanzas name those ids, so adding or moving a send means renumbering them. The time
// stamp parser is tested alone, without a session.
class XmppMessageTest : public XmppSessionFixture {};

TEST_F(XmppMessageTest, IncomingBodiesReachThePipelineFromTheBareJid) {
    Start(server_);
    const std::string longText(30000, 'x');
    struct Case {
        std::string stanza;
        std::string line;  // empty: nothing is stored
    };
    // Blanks count as a body, so three spaces are stored, while an error stanza, a subject without
    // a body and a message with no sender leave no line. The sender is cut to its bare address:
    // a@x/r is stored under a@x, and the groupchat message under the room without the nick.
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
        // The text exactly as sent: outer blanks, tabs, blank lines (kept as CR LF).
        {"<message from='a@x/r'><body>  blanks around  </body></message>",
         "message a@x I   blanks around  "},
        {"<message from='a@x/r'><body>\ttab\t</body></message>", "message a@x I \ttab\t"},
        {"<message from='a@x/r'><body>\nfirst\n\n third \n</body></message>",
         "message a@x I \r\nfirst\r\n\r\n third \r\n"},
        {"<message from='a@x/r'><body>   </body></message>", "message a@x I    "},
        {"<message from='a@x/r' type='error'><body>bounced</body></message>", ""},
        {"<message from='a@x/r'><subject>no body</subject></message>", ""},
        {"<message><body>from nobody</body></message>", ""},
    };
    // The cases share one session, so stored lines and the unread count build up across the table.
    for (const Case& c : cases) {
        Exchange(c.stanza);
    }
    // The table ends with stanzas that must store nothing, which cannot be waited for. This
    // message follows them on the same stream, so once its line appears they have been handled
    // too.
    Exchange("<message from='a@x/r'><body>last</body></message>");
    ASSERT_TRUE(WaitLine("message a@x I last"));
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        if (!c.line.empty()) {
            expected.push_back(c.line);
        }
    }
    expected.push_back("message a@x I last");
    // Comparing the whole list checks the order as well, and fails on an extra line from a stanza
    // that should have been dropped.
    EXPECT_EQ(Lines(), expected);
    ASSERT_NE(Find(u"a@x"), nullptr);
    EXPECT_EQ(Find(u"a@x")->Unread(), 9);
    // The room wrote in the middle of the table, so this holds because a@x wrote after it.
    EXPECT_EQ(account_->LastCorrespondentId(), u"a@x");
}

TEST_F(XmppMessageTest, SendingMarksDeliveredAndNeedsAnOnlineAccount) {
    {
        // This account is given a profile name but no connection, so sending, contact actions and
        // roster requests must report failure by returning false.
        XmppAccount offline;
        offline.SetProfileName(u"XMPP://nobody@localhost");
        EXPECT_FALSE(offline.sendMessage(u"a@x", u"hi", 0, 0));
        EXPECT_FALSE(offline.contactAction(0, u"a@x", u""));
        EXPECT_FALSE(offline.requestRoster());
    }
    Start(server_);
    // The mark is taken before the send, so Since(mark) leaves out the log-in traffic and can be
    // compared byte for byte.
    const size_t mark = server_.Mark();
    ASSERT_TRUE(SendToContact(*account_, u"a@x", u"<b>Жирный</b> & \U0001F600"));
    ASSERT_TRUE(server_.WaitReceived("</message>", mark));
    // Markup typed by the user goes out escaped as plain text, and the receipt request travels in
    // the same stanza as the body. The id is zm1 because this is the first message of the session.
    EXPECT_EQ(server_.Since(mark),
              "<message type='chat' to='a@x' id='zm1'><body>&lt;b&gt;Жирный&lt;/b&gt; &amp; "
              "\xF0\x9F\x98\x80</body><request xmlns='urn:xmpp:receipts'/></message>");
    EXPECT_TRUE(WaitLine("delivered a@x <b>Жирный</b> & \xF0\x9F\x98\x80"));
    // A message with no reference (the antispam question) is only sent.
    EXPECT_TRUE(account_->sendMessage(u"a@x", u"plain", 0, 0));
    EXPECT_TRUE(server_.WaitReceived("<body>plain</body>", mark));
}

TEST_F(XmppMessageTest, ChatStatesBothWays) {
    Start(server_);
    // The roster answer creates the Contact whose typing flag is watched below; id 2 is the id of
    // the client's roster request.
    Exchange(
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'><item jid='a@x'/>"
        "</query></iq>");
    Ref<Contact> a = Find(u"a@x");
    ASSERT_NE(a, nullptr);
    const std::string ns = " xmlns='http://jabber.org/protocol/chatstates'";
    struct Case {
        std::string stanza;
        bool typing;
    };
    // Each case starts from the flag the previous one left, so the order matters. A state that
    // must clear the flag follows one that set it, and the composing element without the namespace
    // comes while the flag is set, so its expected value is simply the one before it.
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
    // The last case left the flag clear, so a set flag here could come only from the stanza below.
    // The setting is put back afterwards.
    GetSettings().Set(Setting::typenotify, 0);
    Exchange("<message from='a@x/r'><composing" + ns + "/></message>");
    EXPECT_FALSE(a->HasFlag(kContactTyping));
    GetSettings().Set(Setting::typenotify, 1);

    // Outgoing: one state per change of the editor's emptiness.
    const size_t mark = server_.Mark();
    // Going from empty to "h" sends composing, and "he" sends nothing since the editor is still
    // not empty. Clearing the text sends active, and the second empty text is no change. Four
    // calls therefore give two stanzas.
    EXPECT_TRUE(account_->contactAction(5, u"a@x", u"h"));
    EXPECT_TRUE(account_->contactAction(5, u"a@x", u"he"));
    EXPECT_TRUE(account_->contactAction(5, u"a@x", u""));
    EXPECT_TRUE(account_->contactAction(5, u"a@x", u""));
    ASSERT_TRUE(server_.WaitReceived("<active", mark));
    EXPECT_EQ(server_.Since(mark), "<message type='chat' to='a@x'><composing" + ns +
                                       "/></message><message type='chat' to='a@x'><active" + ns +
                                       "/></message>");
}

// The newest record of the Contact's history with this text.
Ref<MessageRecord> RecordOf(Contact& contact, std::string_view text) {
    // Messages are searched from the end, so a text stored twice gives its latest record.
    std::vector<Ref<MessageRecord>> records = HistoryOf(contact).Messages();
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if ((*it)->Text() == text) {
            return *it;
        }
    }
    // An empty reference means no record has this text; callers check it before use.
    return {};
}

// Delivery can move both ways: a bounce takes back a mark already given, and a receipt gives one
// that was held back.
TEST_F(XmppMessageTest, ReceiptsAndBouncesSettleDelivery) {
    Start(server_);
    Exchange(
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'><item jid='a@x'/>"
        "<item jid='b@x'/></query></iq>");
    Ref<Contact> a = Find(u"a@x");
    Ref<Contact> b = Find(u"b@x");
    ASSERT_TRUE(a && b);
    const std::string stanzas = "urn:ietf:params:xml:ns:xmpp-stanzas";

    // A peer not known to send receipts: delivered when sent, until the server bounces it.
    ASSERT_TRUE(SendToContact(*account_, u"a@x", u"to nowhere"));
    ASSERT_TRUE(WaitLine("delivered a@x to nowhere"));
    ASSERT_TRUE(SendToContact(*account_, u"a@x", u"second"));
    ASSERT_TRUE(WaitLine("delivered a@x second"));
    struct Bounce {
        const char* name;
        std::string stanza;
        const char* text;         // the record it names
        std::string serviceLine;  // empty: ignored
    };
    // The order matters: the bounce from b@x names a@x's message zm1 and must leave it delivered,
    // which could not be seen after the genuine bounce had cleared the mark. The last case comes
    // from a full address, yet still matches the message sent to a@x, and its text is shown in
    // place of the condition name.
    const Bounce bounces[] = {
        {"from someone else",
         "<message from='b@x' type='error' id='zm1'><error type='cancel'>"
         "<item-not-found xmlns='" +
             stanzas + "'/></error></message>",
         "to nowhere", ""},
        {"the condition",
         "<message from='a@x' type='error' id='zm1'><error type='cancel'>"
         "<item-not-found xmlns='" +
             stanzas + "'/></error></message>",
         "to nowhere", "message a@x S Сообщение не доставлено: item-not-found"},
        {"the server's text",
         "<message from='a@x/r' type='error' id='zm2'><error type='wait'>"
         "<recipient-unavailable xmlns='" +
             stanzas + "'/><text xmlns='" + stanzas + "'>Gone &amp; away</text></error></message>",
         "second", "message a@x S Сообщение не доставлено: Gone & away"},
    };
    for (const Bounce& c : bounces) {
        SCOPED_TRACE(c.name);
        Exchange(c.stanza);
        const Ref<MessageRecord> record = RecordOf(*a, c.text);
        ASSERT_TRUE(record);
        // An ignored bounce leaves the mark set; an accepted one clears it and adds a service line
        // with the reason.
        EXPECT_EQ(record->Delivered(), c.serviceLine.empty());
        if (!c.serviceLine.empty()) {
            EXPECT_TRUE(WaitLine(c.serviceLine));
        }
    }

    // The first receipt teaches that the peer sends them: later messages wait for theirs.
    ASSERT_TRUE(SendToContact(*account_, u"b@x", u"one"));
    ASSERT_TRUE(WaitLine("delivered b@x one"));
    Exchange(
        "<message from='b@x/r' id='r1'><received xmlns='urn:xmpp:receipts' id='zm3'/></message>");
    ASSERT_TRUE(SendToContact(*account_, u"b@x", u"two"));
    Exchange(
        // Only the addressee's receipt counts.
        "<message from='a@x/r' id='r2'><received xmlns='urn:xmpp:receipts' id='zm4'/></message>");
    Ref<MessageRecord> two = RecordOf(*b, "two");
    ASSERT_TRUE(two);
    // The receipt from a@x carries the right id but the wrong sender. The message still waits,
    // which also shows that b@x is now known to send receipts; otherwise sending alone would have
    // marked it.
    EXPECT_FALSE(two->Delivered());
    Exchange(
        "<message from='b@x/r' id='r3'><received xmlns='urn:xmpp:receipts' id='zm4'/></message>");
    EXPECT_TRUE(two->Delivered());
    EXPECT_TRUE(WaitLine("delivered b@x two"));
    // Each mark is told once: a repeated receipt changes nothing.
    Exchange(
        "<message from='b@x/r' id='r4'><received xmlns='urn:xmpp:receipts' id='zm4'/></message>");
    const std::vector<std::string> lines = Lines();
    // WaitLine would be satisfied by the first line, so the lines are counted to catch a second
    // one.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "delivered b@x two"), 1);
}

TEST_F(XmppMessageTest, PeersGetReceiptsFeaturesAndOriginalTimes) {
    Start(server_);
    Exchange(
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'><item jid='a@x'/></query></iq>");
    // Three messages and a feature query go in together. Only the first message should be answered
    // with a receipt: the groupchat one asks for it but comes from a room, and m8 does not ask.
    std::string sent = Exchange(
        "<message from='a@x/r' id='m&apos;7' type='chat'><body>ask</body>"
        "<request xmlns='urn:xmpp:receipts'/></message>"
        "<message from='room@c.x/nick' id='g1' type='groupchat'><body>all</body>"
        "<request xmlns='urn:xmpp:receipts'/></message>"
        "<message from='a@x/r' id='m8' type='chat'><body>no ask</body></message>"
        "<iq type='get' id='d1' from='a@x/r'><query "
        "xmlns='http://jabber.org/protocol/disco#info'/></iq>");
    EXPECT_NE(sent.find("<message to='a@x/r' id='zm"), std::string::npos) << sent;
    // The id arrives with an escaped apostrophe and must be escaped again on the way out, because
    // the attribute is quoted with apostrophes and a bare one would end it early.
    EXPECT_NE(sent.find("<received xmlns='urn:xmpp:receipts' id='m&apos;7'/></message>"),
              std::string::npos)
        << sent;
    // The ids g1 and m8 would appear in the output if those messages had been answered.
    EXPECT_EQ(sent.find("g1"), std::string::npos);
    EXPECT_EQ(sent.find("m8"), std::string::npos);
    EXPECT_NE(sent.find("<iq type='result' to='a@x/r' id='d1'><query "
                        "xmlns='http://jabber.org/protocol/disco#info'><identity "
                        "category='client' type='pc' name='ZAVRIK!'/>"),
              std::string::npos)
        << sent;
    // Features are looked up one by one, so their order in the answer is free.
    for (const char* feature : {"urn:xmpp:receipts", "http://jabber.org/protocol/chatstates",
                                "urn:xmpp:ping", "jabber:iq:version"}) {
        EXPECT_NE(sent.find(std::string("<feature var='") + feature + "'/>"), std::string::npos)
            << feature;
    }

    // A message the server kept for us keeps its own time.
    Exchange(
        "<message from='a@x/r' type='chat'><body>old</body><delay xmlns='urn:xmpp:delay' "
        "from='x' stamp='2025-01-02T03:04:05Z'/></message>"
        "<message from='a@x/r' type='chat'><body>older</body><x xmlns='jabber:x:delay' "
        "stamp='20240102T03:04:05'/></message>");
    // The two records cover both delay elements: the newer one has a dashed date and a Z, the
    // older one a compact date without a zone, which is read as UTC.
    const Ref<MessageRecord> old = RecordOf(*Find(u"a@x"), "old");
    const Ref<MessageRecord> older = RecordOf(*Find(u"a@x"), "older");
    ASSERT_TRUE(old && older);
    EXPECT_DOUBLE_EQ(old->Time(), UnixToOle(1735787045));
    EXPECT_DOUBLE_EQ(older->Time(), UnixToOle(1704164645));
}

TEST(XmppStampTest, TimesOfDelayedMessages) {
    struct Case {
        const char* stamp;
        // An empty optional marks a stamp that cannot be read. Zero cannot serve for that, since
        // it is the valid result for 1970-01-01T00:00:00Z.
        std::optional<int64_t> seconds;
    };
    // Offsets are subtracted to reach UTC: 05:34:05+02:30 is 03:04:05, and 23:04:05-04:00 on 1
    // January is 03:04:05 on 2 January, so both give 1735787045. Fractions of a second are
    // dropped. 29 February is accepted in 2024 but not in 2023, and a missing zone is allowed only
    // in the compact form.
    const Case cases[] = {
        {"2025-01-02T03:04:05Z", 1735787045},       {"2025-01-02T03:04:05.123Z", 1735787045},
        {"2025-01-02T05:34:05+02:30", 1735787045},  {"2025-01-01T23:04:05-04:00", 1735787045},
        {"20250102T03:04:05", 1735787045},          {"1970-01-01T00:00:00Z", 0},
        {"2024-02-29T00:00:00Z", 1709164800},       {"2023-02-29T00:00:00Z", std::nullopt},
        {"2025-01-02T03:04:05", std::nullopt},  // no zone
        {"2025-13-02T03:04:05Z", std::nullopt},     {"2025-01-02 03:04:05Z", std::nullopt},
        {"2025-01-02T03:04:05Zjunk", std::nullopt}, {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseXmppStamp(c.stamp), c.seconds) << c.stamp;
    }
}

}  // namespace
}  // namespace zavrik::test
