// Acknowledgements on the wire, against a server the test plays: management is enabled
// only when offered, and an acknowledgement never covers a message that is not yet in the
// history file.

#include <gtest/gtest.h>

#include "core/FileSystem.h"
#include "core/Paths.h"
#include "tests/xmpp/XmppRosterSupport.h"

namespace zavrik::test {
namespace {

constexpr char kEnable[] = "<enable xmlns='urn:xmpp:sm:3' resume='true'/>";

class XmppStreamAckTest : public XmppSessionFixture {};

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

}  // namespace
}  // namespace zavrik::test
