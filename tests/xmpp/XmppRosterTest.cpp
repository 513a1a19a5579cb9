// The roster as the server sends it, the resource table that decides a contact's status,
// and the iq requests a client must answer.

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/xmpp/XmppRosterSupport.h"
#include "xmpp/XmppResources.h"

namespace zavrik::test {
namespace {

// Runs each sequence on a fresh table and checks the answer after every event. A new resource goes
// to the end, a known one is updated in its place, and the last entry gives the status. In the
// first case A has 2, B arrives with 0 and decides, and when B leaves A's 2 is back.
TEST(XmppResourcesTest, TheLastResourceEntryDecides) {
    struct Event {
        const char* resource;
        bool available;
        int32_t status;
        // The contact's status after this event; 1 means that no resource is left.
        int32_t expect;
    };
    struct Case {
        const char* name;
        std::vector<Event> events;
    };
    const Case cases[] = {
        {"away A, B comes, B goes: A again",
         {{"A", true, 2, 2}, {"B", true, 0, 0}, {"B", false, 0, 2}}},
        {"A, B, then A changes: B still last",
         {{"A", true, 0, 0}, {"B", true, 6, 6}, {"A", true, 4, 6}}},
        {"the only resource goes: offline", {{"A", true, 3, 3}, {"A", false, 0, 1}}},
        {"an unknown resource goes", {{"A", true, 2, 2}, {"C", false, 0, 2}}},
        {"back after all left: appended anew",
         {{"A", true, 2, 2}, {"A", false, 0, 1}, {"B", true, 4, 4}, {"A", true, 6, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        XmppResources resources;
        for (const Event& event : c.events) {
            const AString key = AString("a@x/") + event.resource;
            const XmppResources::Presence now =
                event.available ? resources.Update("a@x", key, event.status, u"t")
                                : resources.Remove("a@x", key, u"gone");
            EXPECT_EQ(now.status, event.expect) << event.resource;
            // The text given to Remove comes back only when the table has become empty. While an
            // entry remains, its own text is returned, as when the unknown C goes and A still
            // answers with "t".
            EXPECT_EQ(now.text, event.expect == 1 ? u"gone" : u"t");
        }
    }
    // Keys are exact bytes and JIDs do not share entries.
    XmppResources resources;
    // R and r make two entries, hence the count of 2 below.
    resources.Update("a@x", "a@x/R", 2, u"");
    resources.Update("a@x", "a@x/r", 4, u"");
    resources.Update("b@x", "b@x/R", 6, u"");
    EXPECT_EQ(resources.ResourceCount("a@x"), 2u);
    resources.Forget("a@x");
    EXPECT_EQ(resources.ResourceCount("a@x"), 0u);
    // The key b@x/r is unknown, so b@x/R stays and still gives 6. This also shows that forgetting
    // a@x left b@x alone.
    EXPECT_EQ(resources.Remove("b@x", "b@x/r", u"").status, 6);
}

class XmppRosterTest : public XmppSessionFixture {};

// Sends roster data from different senders and checks the contacts after each. Accepted are a
// missing sender, our bare JID and, for a result, our own full JID. A stranger or another resource
// of the same account changes nothing, and its set request is answered with an error.
TEST_F(XmppRosterTest, RosterResultMergesItemsAndPushesAreAnsweredOnlyFromOurServer) {
    SessionServer& server = server_;
    Start(server);
    // Start leaves the roster request unanswered, so the loading note is shown by now; RosterNote
    // becomes empty once the result below has been handled.
    EXPECT_TRUE(SawText(u"Загрузка контактов"));
    // A Contact the user named already, from an earlier session.
    Ref<Contact> named = GetContactStore().FindOrAdd(u"b@x", account_.get(), false);
    // This name must survive the merge: the result brings "Server name" for b@x, yet the contact
    // still shows Local.
    named->SetProperty(u"name", u"Local");
    ContactStore::RefreshDisplayName(*named);

    // Each item is one edge: no jid is skipped, a@x/phone is stored as the bare a@x, entities are
    // decoded, raw UTF-8 bytes become the дима@x looked up below, and a removal of an unknown
    // contact adds nothing.
    server.Send(
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'>"
        "<item name='nojid'/>"
        "<item jid='a@x/phone' name='Anna &amp; Co' subscription='both'/>"
        "<item jid='b@x' name='Server name' ask='subscribe' subscription='none'/>"
        "<item jid='c&amp;d@x'/>"
        "<item jid='\xD0\xB4\xD0\xB8\xD0\xBC\xD0\xB0@x' name='\xD0\x94\xD0\xB8\xD0\xBC\xD0\xB0'/>"
        "<item jid='gone@x' subscription='remove'/>"
        "</query></iq>");
    // Waits for the last item that adds a contact, then for the note to clear, before the rest is
    // read.
    ASSERT_TRUE(WaitFor([&] { return Find(u"дима@x") != nullptr; }));
    EXPECT_TRUE(WaitFor([&] { return account_->RosterNote().Empty(); }));
    Ref<Contact> anna = Find(u"a@x");
    ASSERT_NE(anna, nullptr);
    EXPECT_EQ(anna->DisplayName(), u"Anna & Co");
    // No presence has arrived from anyone yet, so the contact is offline.
    EXPECT_EQ(anna->Status(), 1);
    EXPECT_EQ(Find(u"b@x")->DisplayName(), u"Local");
    // The flag comes from ask='subscribe', which a@x does not have.
    EXPECT_TRUE(Find(u"b@x")->HasFlag(kContactAwaitingAuthorization));
    EXPECT_FALSE(anna->HasFlag(kContactAwaitingAuthorization));
    EXPECT_NE(Find(u"c&d@x"), nullptr);
    EXPECT_EQ(Find(u"дима@x")->DisplayName(), u"Дима");
    EXPECT_EQ(Find(u"gone@x"), nullptr);
    // a@x, b@x, c&d@x and дима@x: b@x was merged into the existing contact, not added a second
    // time.
    EXPECT_EQ(GetContactStore().Contacts(account_.get()).size(), 4u);
    const std::vector<std::string> events = Events();
    EXPECT_NE(std::find(events.begin(), events.end(), "0 a@x"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "1 a@x"), events.end());
    // b@x existed before the result, so only code 1 is looked for, while the new a@x must have
    // raised both 0 and 1.
    EXPECT_NE(std::find(events.begin(), events.end(), "1 b@x"), events.end());

    // A push from our server removes a contact and gets its result; one from a stranger
    // changes nothing and is refused.
    size_t mark = server.Mark();
    // Without a sender the push counts as the server's. Removing nobody@x, who is not in the list,
    // neither fails the push nor creates a contact.
    server.Send(
        "<iq type='set' id='push1'><query xmlns='jabber:iq:roster'>"
        "<item jid='a@x' subscription='remove'/><item jid='nobody@x' subscription='remove'/>"
        "</query></iq>");
    ASSERT_TRUE(server.WaitReceived("<iq type='result' id='push1'/>", mark));
    EXPECT_EQ(Find(u"a@x"), nullptr);
    EXPECT_EQ(Find(u"nobody@x"), nullptr);

    mark = server.Mark();
    server.Send(
        "<iq type='set' id='push2' from='user@localhost'><query xmlns='jabber:iq:roster'>"
        "<item jid='new@x'/></query></iq>"
        "<iq type='set' id='evil' from='mallory@x/r'><query xmlns='jabber:iq:roster'>"
        "<item jid='spoof@x'/><item jid='b@x' subscription='remove'/></query></iq>");
    // The refusal belongs to the second stanza, so by then the first one has been answered too and
    // one wait serves both.
    ASSERT_TRUE(server.WaitReceived("service-unavailable", mark));
    // The sender of the push comes back as the receiver of the answer; push1 had none, so its
    // result had no "to".
    EXPECT_NE(server.Since(mark).find("<iq type='result' to='user@localhost' id='push2'/>"),
              std::string::npos);
    EXPECT_NE(server.Since(mark).find("<iq type='error' to='mallory@x/r' id='evil'>"),
              std::string::npos);
    EXPECT_NE(Find(u"new@x"), nullptr);
    EXPECT_EQ(Find(u"spoof@x"), nullptr);
    EXPECT_NE(Find(u"b@x"), nullptr);

    // Another resource of our own account is just another client: its "push" (and a
    // "result" nobody asked it for) is not the roster.
    mark = server.Mark();
    server.Send(
        "<iq type='set' id='own1' from='user@localhost/otherres'><query "
        "xmlns='jabber:iq:roster'><item jid='planted@x'/><item jid='b@x' subscription='remove'/>"
        "</query></iq>"
        "<iq type='result' id='own2' from='user@localhost/otherres'><query "
        "xmlns='jabber:iq:roster'><item jid='planted2@x'/></query></iq>");
    // An absence cannot be waited for. The answer to this ping shows that both stanzas before it
    // have been handled, so the checks below do not pass merely by being early.
    Exchange("");
    EXPECT_NE(server.Since(mark).find("<iq type='error' to='user@localhost/otherres' id='own1'>"),
              std::string::npos);
    EXPECT_EQ(Find(u"planted@x"), nullptr);
    EXPECT_EQ(Find(u"planted2@x"), nullptr);
    EXPECT_NE(Find(u"b@x"), nullptr);
    // An answer to our own request may name our own full JID.
    Exchange(
        "<iq type='result' id='own3' from='user@localhost/ZAVRIK!'><query "
        "xmlns='jabber:iq:roster'><item jid='answered@x'/></query></iq>");
    EXPECT_NE(Find(u"answered@x"), nullptr);
}

// Everything goes out in one write, and the ping with the id "last" marks the end. Once its answer
// is there, the ids r1 and e1 must not occur anywhere in the output: answering a result or an
// error could make two clients reply to each other forever.
TEST_F(XmppRosterTest, IqRequestsGetAnswersAndAnswersNever) {
    SessionServer& server = server_;
    Start(server);
    const size_t mark = server.Mark();
    server.Send(
        "<iq type='get' id='v1' from='peer@x/bot'><query xmlns='jabber:iq:version'/></iq>"
        "<iq type='get' id='p1' from='localhost'><ping xmlns='urn:xmpp:ping'/></iq>"
        "<iq type='get' id='p2'><ping xmlns='urn:xmpp:ping'/></iq>"
        "<iq type='result' id='r1' from='peer@x/bot'><query xmlns='jabber:iq:version'/></iq>"
        "<iq type='error' id='e1' from='peer@x/bot'><ping xmlns='urn:xmpp:ping'/></iq>"
        "<iq type='set' id=\"q'1\" from=\"peer@x/b'ot\"><query xmlns='jabber:iq:private'/></iq>"
        "<iq type='get' id='last' from='localhost'><ping xmlns='urn:xmpp:ping'/></iq>");
    ASSERT_TRUE(server.WaitReceived("id='last'", mark));
    const std::string sent = server.Since(mark);
    // The comparison stops at the opening version tag, so the test holds whatever version follows.
    EXPECT_NE(sent.find("<iq type='result' to='peer@x/bot' from='user@localhost/ZAVRIK!' id='v1'>"
                        "<query xmlns='jabber:iq:version'><name>ZAVRIK!</name><version>"),
              std::string::npos);
    EXPECT_NE(sent.find("<iq type='result' to='localhost' id='p1'/>"), std::string::npos);
    EXPECT_NE(sent.find("<iq type='result' id='p2'/>"), std::string::npos);
    EXPECT_EQ(sent.find("r1"), std::string::npos);
    EXPECT_EQ(sent.find("e1"), std::string::npos);
    // Echoed attributes are escaped again, so the answer stays well-formed.
    EXPECT_NE(sent.find("<iq type='error' to='peer@x/b&apos;ot' id='q&apos;1'><error "
                        "type='cancel'><service-unavailable "
                        "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"),
              std::string::npos);

    const size_t pingMark = server.Mark();
    account_->sendKeepAlive();
    // The ping's id is chosen by the client, so the text before it and the text after it are
    // checked separately.
    EXPECT_TRUE(
        server.WaitReceived("<iq from='user@localhost/ZAVRIK!' to='localhost' id='", pingMark));
    EXPECT_NE(server.Since(pingMark).find("type='get'><ping xmlns='urn:xmpp:ping'/></iq>"),
              std::string::npos);
    EXPECT_NE(LogText().find("ping server send"), std::string::npos);
}

}  // namespace
}  // namespace zavrik::test
