// Acknowledgements on the wire, against a server the test plays: management is enabled
// only when offered, and an acknowledgement never covers a message that is not yet in the
// history file.

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/Clock.h"
#include "core/FileSystem.h"
#include "core/Paths.h"
#include "history/HistoryFormat.h"
#include "tests/xmpp/XmppRosterSupport.h"
#include "xmpp/StreamManagement.h"
#include "xmpp/XmppLoginGuard.h"

namespace zavrik::test {
namespace {

constexpr char kEnable[] = "<enable xmlns='urn:xmpp:sm:3' resume='true'/>";
constexpr char kOffer[] = "<sm xmlns='urn:xmpp:sm:3'/>";
constexpr char16_t kBob[] = u"bob@localhost";

class XmppStreamAckTest : public XmppSessionFixture {
protected:
    // Logs in and enables a resumable session "s-1".
    void BeginSession(SessionServer& server) {
        Start(server);
        ASSERT_TRUE(server.WaitReceived(kEnable));
        server.Send("<enabled xmlns='urn:xmpp:sm:3' id='s-1' resume='true'/>");
    }

    // The stanzas the client sent since its enable: what h must be to cover them all.
    static uint32_t StanzasSinceEnable(const std::string& received) {
        uint32_t count = 0;
        for (size_t at = received.find(kEnable); at != std::string::npos;
             at = received.find('<', at + 1)) {
            const std::string_view tag(received.data() + at, received.size() - at);
            count += tag.starts_with("<message") || tag.starts_with("<presence") ||
                     tag.starts_with("<iq");
        }
        return count;
    }

    // The id the client gave the last message it sent with this body.
    static std::string IdOf(const std::string& received, const std::string& body) {
        const size_t message = received.rfind("<message", received.rfind("<body>" + body));
        const size_t from = received.find("id='", message) + 4;
        return received.substr(from, received.find('\'', from) - from);
    }

    // Bob answers a first message with a receipt: from then on only his receipts say that
    // a message of ours reached him. Then a second message goes out, which he has not
    // answered yet. Returns the second message's id.
    std::string SendToAPeerThatAnswersReceipts(SessionServer& server) {
        EXPECT_TRUE(SendToContact(*account_, kBob, u"first"));
        EXPECT_TRUE(server.WaitReceived("<body>first</body>"));
        const size_t mark = server.Mark();
        server.Send(
            "<message from='bob@localhost/A' id='r1'><received xmlns='urn:xmpp:receipts' "
            "id='" +
            IdOf(server.Received(), "first") + "'/></message><r xmlns='urn:xmpp:sm:3'/>");
        EXPECT_TRUE(server.WaitReceived("<a xmlns='urn:xmpp:sm:3' h='1'/>", mark));
        EXPECT_TRUE(SendToContact(*account_, kBob, u"second"));
        EXPECT_TRUE(server.WaitReceived("<body>second</body>"));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::vector<std::string> lines = Lines();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), "delivered bob@localhost second"), 0);
        return IdOf(server.Received(), "second");
    }

    // The message with this id went out again since `mark`, still asking for a receipt;
    // the receipt that answers it now marks it delivered.
    void ExpectSentAgainAndDeliveredOnReceipt(SessionServer& server, size_t mark,
                                              const std::string& id) {
        ASSERT_TRUE(server.WaitReceived("<body>second</body>", mark, 30000)) << server.Since(mark);
        const std::string again = server.Since(mark);
        const std::string resent = again.substr(again.rfind("<message", again.find("second")));
        EXPECT_NE(resent.find("id='" + id + "'"), std::string::npos) << resent;
        EXPECT_NE(resent.find("<request xmlns='urn:xmpp:receipts'/>"), std::string::npos) << resent;
        EXPECT_EQ(again.find("<body>first</body>"), std::string::npos) << again;
        server.Send(
            "<message from='bob@localhost/A' id='r2'><received xmlns='urn:xmpp:receipts' "
            "id='" +
            id + "'/></message>");
        EXPECT_TRUE(WaitLine("delivered bob@localhost second"));
    }
};

TEST_F(XmppStreamAckTest, EnabledOnlyWhenOffered) {
    Start(server_);
    Exchange("");
    EXPECT_EQ(server_.Received().find("<enable"), std::string::npos);
    EXPECT_EQ(server_.Received().find("<r xmlns"), std::string::npos);
}

TEST_F(XmppStreamAckTest, AcknowledgesWhatIsStoredAndAsksForAcks) {
    // Older versions offered first, as Prosody does; only ours is taken.
    SessionServer server("<sm xmlns='urn:xmpp:sm:2'/><sm xmlns='urn:xmpp:sm:3'/>");
    Start(server);
    ASSERT_TRUE(server.WaitReceived(kEnable));
    // The stanzas that follow the enable are counted and followed by an ack request.
    const size_t enable = server.Received().find(kEnable);
    EXPECT_NE(server.Received().find("<r xmlns='urn:xmpp:sm:3'/>", enable), std::string::npos);
    server.Send("<enabled xmlns='urn:xmpp:sm:3' id='s-1' resume='true'/>");

    size_t mark = server.Mark();
    server.Send(
        "<message from='bob@localhost/A' type='chat'><body>first</body></message>"
        "<presence from='bob@localhost/A'/>"
        "<message from='bob@localhost/A' type='chat'><body>second</body></message>"
        "<r xmlns='urn:xmpp:sm:3'/>");
    ASSERT_TRUE(server.WaitReceived("<a xmlns='urn:xmpp:sm:3' h='3'/>", mark))
        << server.Since(mark);
    // By the time h covers them, both records are in the file.
    AString history;
    ASSERT_TRUE(ReadWholeFile(DataFolder() + HistoryPath(*Find(u"bob@localhost")), history));
    EXPECT_NE(history.find("\r\nfirst\r\n"), AString::npos);
    EXPECT_NE(history.find("\r\nsecond\r\n"), AString::npos);

    // The server acknowledges ours; a further request counts on.
    mark = server.Mark();
    server.Send(
        "<a xmlns='urn:xmpp:sm:3' h='2'/><iq type='get' id='p1' from='localhost'>"
        "<ping xmlns='urn:xmpp:ping'/></iq><r xmlns='urn:xmpp:sm:3'/>");
    EXPECT_TRUE(server.WaitReceived("<a xmlns='urn:xmpp:sm:3' h='4'/>", mark))
        << server.Since(mark);
    // The answer to the ping was a stanza of ours: it asks for an acknowledgement again.
    EXPECT_TRUE(server.WaitReceived("<r xmlns='urn:xmpp:sm:3'/>", mark)) << server.Since(mark);

    // Nothing of the session is kept for later runs once the user disconnects: the stream
    // ends with a last acknowledgement and a close.
    mark = server.Mark();
    account_->disconnect(true);
    EXPECT_TRUE(server.WaitReceived("<a xmlns='urn:xmpp:sm:3' h='4'/></stream:stream>", mark))
        << server.Since(mark);
    EXPECT_TRUE(
        WaitFor([&] { return FileSizeOf(DataFolder() + "XMPPuser@localhost/stream.txt") == -1; }));
}

TEST_F(XmppStreamAckTest, AReceiptAnswersAStoredMessageWhichIsAcknowledgedAtOnce) {
    SessionServer server(kOffer);
    BeginSession(server);
    const size_t mark = server.Mark();
    server.Send(
        "<message from='bob@localhost/A' type='chat' id='m1'><body>kept\nfor later</body>"
        "<request xmlns='urn:xmpp:receipts'/><delay xmlns='urn:xmpp:delay' from='localhost' "
        "stamp='2025-01-02T03:04:05Z'/></message>");
    // Acknowledged without being asked, once stored; the receipt goes out before that.
    ASSERT_TRUE(server.WaitReceived("<a xmlns='urn:xmpp:sm:3' h='1'/>", mark))
        << server.Since(mark);
    const std::string sent = server.Since(mark);
    const size_t receipt = sent.find("<received xmlns='urn:xmpp:receipts' id='m1'/>");
    ASSERT_NE(receipt, std::string::npos) << sent;
    EXPECT_LT(receipt, sent.find("<a xmlns")) << sent;
    // The record keeps the server's stamp and its line break, in the file as well.
    const AString record =
        FormatRecordHeader(kMessageIncoming, UnixToOle(1735787045)) + "\r\nkept\r\nfor later\r\n";
    AString history;
    ASSERT_TRUE(ReadWholeFile(DataFolder() + HistoryPath(*Find(kBob)), history));
    EXPECT_NE(history.find(record), AString::npos) << history;
    // A run killed now would resume counting that message as handled: the state names
    // the record as it was stored, time and line breaks.
    StreamManagement later;
    later.UseStateFile(DataFolder() + "XMPPuser@localhost/stream.txt");
    EXPECT_EQ(later.ResumeRequest(), "<resume xmlns='urn:xmpp:sm:3' h='1' previd='s-1'/>");
}

TEST_F(XmppStreamAckTest, AResumedSessionSendsAgainWhatWasNotAcknowledgedAndStaysUp) {
    SessionServer server(kOffer, 2);
    BeginSession(server);
    const std::string id = SendToAPeerThatAnswersReceipts(server);
    // Everything but the second message reached the server before the connection broke.
    const uint32_t handledByServer = StanzasSinceEnable(server.Received()) - 1;
    size_t mark = server.Mark();
    server.Drop();
    ASSERT_TRUE(
        server.WaitReceived("<resume xmlns='urn:xmpp:sm:3' h='1' previd='s-1'/>", mark, 30000))
        << server.Since(mark);
    mark = server.Mark();
    server.Send("<resumed xmlns='urn:xmpp:sm:3' h='" + std::to_string(handledByServer) +
                "' previd='s-1'/>");
    ASSERT_TRUE(WaitOnline());
    ExpectSentAgainAndDeliveredOnReceipt(server, mark, id);
    // Online again: a quiet server is the keep-alive check's business now, not a log-in
    // that went unanswered.
    std::this_thread::sleep_for(XmppLoginGuard::kQuietLimit + std::chrono::seconds(5));
    EXPECT_EQ(account_->connectionState(), 4);
    EXPECT_EQ(server.Accepted(), 2);
    EXPECT_EQ(server.Since(mark).find("</stream:stream>"), std::string::npos);
    account_->disconnect(true);
}

TEST_F(XmppStreamAckTest, AFreshSessionSendsAgainTheChatMessagesTheOldOneLost) {
    SessionServer server(kOffer, 2);
    BeginSession(server);
    const std::string id = SendToAPeerThatAnswersReceipts(server);
    size_t mark = server.Mark();
    // The server acknowledges all but the second message; then the connection breaks.
    server.Send("<a xmlns='urn:xmpp:sm:3' h='" +
                std::to_string(StanzasSinceEnable(server.Received()) - 1) +
                "'/><r xmlns='urn:xmpp:sm:3'/>");
    ASSERT_TRUE(server.WaitReceived("<a xmlns='urn:xmpp:sm:3' h='1'/>", mark));
    mark = server.Mark();
    server.Drop();
    ASSERT_TRUE(server.WaitReceived("<resume", mark, 30000)) << server.Since(mark);
    mark = server.Mark();
    // The session expired meanwhile: a new one is bound.
    server.Send(
        "<failed xmlns='urn:xmpp:sm:3'><item-not-found "
        "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>");
    ASSERT_TRUE(server.WaitReceived("xmpp-bind", mark)) << server.Since(mark);
    ASSERT_TRUE(WaitOnline());
    ExpectSentAgainAndDeliveredOnReceipt(server, mark, id);
    account_->disconnect(true);
}

}  // namespace
}  // namespace zavrik::test
