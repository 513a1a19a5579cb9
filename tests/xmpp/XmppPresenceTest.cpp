// Presence both ways: contacts' resources and statuses, subscriptions the user answers,
// and the user's own presence for each status.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/xmpp/XmppRosterSupport.h"

namespace zavrik::test {
namespace {

// Sends presence stanzas to a client session and checks the contacts, events and stored notices
// they lead to, then checks the presence the client sends itself. Incoming stanzas go through
// Exchange, and the results are read from the Contact, from Events and through WaitLine. For the
// outgoing direction a Mark is taken first, the account is called, and Since gives the bytes to
// compare. Many steps build on the state left by earlier ones, so their order is part of the test.
class XmppPresenceTest : public XmppSessionFixture {};

TEST_F(XmppPresenceTest, ResourcesInArrivalOrderDecideTheStatus) {
    Start(server_);
    Exchange(
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'><item jid='a@x'/>"
        "</query></iq>");
    Ref<Contact> a = Find(u"a@x");
    ASSERT_NE(a, nullptr);
    struct Case {
        const char* name;
        std::string stanzas;
        int32_t status;
        std::u16string text;
    };
    // The resource that arrived last decides, and a later change of an older one does not move it
    // up. After B returns, A's dnd is therefore hidden and the status stays 0. It shows as 4 once
    // B is dropped by the error, with an empty text because A's new presence replaced the one that
    // said "lunch & tea". When A goes too, no resource is left and the status is 1.
    const Case cases[] = {
        {"away from A",
         "<presence from='a@x/A'><show>away</show><status>lunch &amp; tea</status></presence>", 2,
         u"lunch & tea"},
        {"B arrives", "<presence from='a@x/B'><show>chat</show></presence>", 6, u""},
        {"B leaves: A's away again", "<presence from='a@x/B' type='unavailable'/>", 2,
         u"lunch & tea"},
        {"B again, then A changes",
         "<presence from='a@x/B'/><presence from='a@x/A'><show>dnd</show></presence>", 0, u""},
        {"a show word cut short is plain online",
         "<presence from='a@x/B'><show>aw</show></presence>", 0, u""},
        {"xa", "<presence from='a@x/B'><show>xa</show></presence>", 3, u""},
        {"an error drops that resource", "<presence from='a@x/B' type='error'/>", 4, u""},
        {"the last leaves with a text",
         "<presence from='a@x/A' type='unavailable'><status>bye</status></presence>", 1, u"bye"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Events are cleared for each case, so the one found below was raised by this case's
        // stanzas.
        ClearEvents();
        Exchange(c.stanzas);
        EXPECT_EQ(a->Status(), c.status);
        EXPECT_EQ(a->StatusText(static_cast<uint16_t>(c.status)), c.text);
        const std::vector<std::string> events = Events();
        // The event is expected even when the visible status stays the same, as in the case of the
        // shortened show word, where it is 0 before and after.
        EXPECT_NE(std::find(events.begin(), events.end(), "1 a@x"), events.end());
    }
}

TEST_F(XmppPresenceTest, OurOwnPresenceIsNoContact) {
    Start(server_);
    // The server echoes our presence, and shows our other resources.
    Exchange(
        "<presence from='user@localhost/ZAVRIK!'><priority>0</priority></presence>"
        "<presence from='user@localhost/phone'><show>away</show></presence>"
        "<presence from='user@localhost/phone' type='unavailable'/>"
        "<presence from='user@localhost'/>"
        "<presence from='friend@localhost/pc'/>");
    // The session is bound as user@localhost, so its own bare address must not become a Contact,
    // whichever resource the presence names.
    EXPECT_EQ(Find(u"user@localhost"), nullptr);
    // The friend's presence comes last in the batch. Finding this Contact proves that the stanzas
    // before it were handled, so the missing own Contact is a real result.
    EXPECT_NE(Find(u"friend@localhost"), nullptr);
}

TEST_F(XmppPresenceTest, StrangersFollowTheListSettings) {
    Start(server_);
    struct Case {
        const char* name;
        std::optional<Setting> filter;
        bool created;
    };
    const Case cases[] = {
        {"no filter", std::nullopt, true},
        {"onlylist", Setting::onlylist, false},
        {"antispam", Setting::antispam, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset, onlylist would still be on in the antispam case, and that case would
        // prove nothing about its own setting.
        GetSettings().ResetDefaults();
        if (c.filter) {
            GetSettings().Set(*c.filter, 1);
        }
        // A new address for each case (s1@x, s2@x, s3@x) keeps a Contact created earlier from
        // being taken for a new one.
        const std::string jid = "s" + std::to_string(++n) + "@x";
        ClearEvents();
        Exchange("<presence from='" + jid + "/r'><show>away</show></presence>");
        Ref<Contact> contact = Find(Utf8ToWide(jid));
        EXPECT_EQ(contact != nullptr, c.created);
        if (contact) {
            EXPECT_EQ(contact->Status(), 2);
            EXPECT_EQ(Events().front(), "0 " + jid);  // announced as a new Contact
        }
    }
    // Presence without "from" is the server's own business.
    Exchange("<presence><show>away</show></presence>");
    // The one Contact is s1@x from the case without a filter; neither the filtered strangers nor
    // the stanza without a sender added another.
    EXPECT_EQ(GetContactStore().Contacts(account_.get()).size(), 1u);
}

TEST_F(XmppPresenceTest, SubscriptionsBecomeRecordsTheUserAnswers) {
    Start(server_);
    // b@x is put on the roster and set to away first, so that the later check can tell whether a
    // subscription request disturbs its status.
    Exchange(
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'><item jid='b@x'/>"
        "</query></iq><presence from='b@x/home'><show>away</show></presence>");
    Exchange(
        "<presence from='new@x' type='subscribe'/>"
        "<presence from='b@x/home' type='subscribe'><status>it is me, &lt;Bob&gt;</status>"
        "</presence>"
        "<presence from='b@x' type='subscribed'/><presence from='b@x' type='unsubscribed'/>"
        "<presence from='asked@x' type='subscribed'/>");
    // A request without a text gets a default one, while b@x's own words are unescaped and used as
    // they are. Requests are stored with the letter R, answers to the user's requests with S.
    EXPECT_TRUE(WaitLine("message new@x R Запрос авторизации"));
    EXPECT_TRUE(WaitLine("message b@x R it is me, <Bob>"));
    EXPECT_TRUE(WaitLine("message b@x S Авторизация подтверждена"));
    EXPECT_TRUE(WaitLine("message b@x S Авторизация отклонена"));
    // An answer that comes before the roster push still reaches the user.
    EXPECT_TRUE(WaitLine("message asked@x S Авторизация подтверждена"));
    ASSERT_NE(Find(u"new@x"), nullptr);
    // The request alone created this Contact, and with no presence received its status is 1.
    EXPECT_EQ(Find(u"new@x")->Status(), 1);
    // Asking for a subscription is not going away.
    EXPECT_EQ(Find(u"b@x")->Status(), 2);

    // The four calls cover granting (1), refusing (2), asking (0) and removing (4). The removal
    // goes last, so waiting for its stanza also covers the three sent before it.
    const size_t mark = server_.Mark();
    EXPECT_TRUE(account_->contactAction(1, u"new@x", u""));
    EXPECT_TRUE(account_->contactAction(2, u"b@x", u""));
    EXPECT_TRUE(account_->contactAction(0, u"c'@x", u""));
    EXPECT_TRUE(account_->contactAction(4, u"b@x", u""));
    ASSERT_TRUE(server_.WaitReceived("subscription='remove'", mark));
    const std::string sent = server_.Since(mark);
    EXPECT_NE(sent.find("<presence to='new@x' type='subscribed'/>"), std::string::npos);
    EXPECT_NE(sent.find("<presence to='b@x' type='unsubscribed'/>"), std::string::npos);
    // The apostrophe in the address must be escaped, as it would otherwise close the attribute.
    EXPECT_NE(sent.find("<presence to='c&apos;@x' type='subscribe'/>"), std::string::npos);
    EXPECT_NE(sent.find("<query xmlns='jabber:iq:roster'><item jid='b@x' "
                        "subscription='remove'/></query></iq>"),
              std::string::npos);
    // The Contact stays until the server's push says it is gone.
    EXPECT_NE(Find(u"b@x"), nullptr);
}

TEST_F(XmppPresenceTest, OwnPresenceForEachStatus) {
    // Only status 2 is given a text, so the other cases can show that a presence without one has
    // no status element.
    GetSettings().SetStatusText(2, u"out <back> soon & then");
    Start(server_);
    // The first presence after binding follows the roster request.
    const std::string login = server_.Received();
    // A missing roster request gives npos, the largest value, and fails here. A missing presence
    // would pass this comparison, so the next check looks for it separately.
    EXPECT_LT(login.find(kRosterRequest), login.find("<presence><priority>0</priority>"));
    EXPECT_NE(login.find("<presence><priority>0</priority><x xmlns='vcard-temp:x:update'>"
                         "<photo/></x></presence>"),
              std::string::npos);
    // Status 7 is sent to contacts one by one, so the roster must hold some before the table runs.
    Exchange(
        "<iq type='result' id='2'><query xmlns='jabber:iq:roster'><item jid='a@x'/>"
        "<item jid='b@x'/></query></iq>");
    struct Case {
        int status;
        std::string expect;
    };
    // The priority repeats the status number. Status 7 has no general presence: each roster
    // contact is told "unavailable" directly, in roster order. Status 10 follows it to show that
    // the general presence comes back.
    const Case cases[] = {
        {2,
         "<presence><priority>2</priority><x xmlns='vcard-temp:x:update'><photo/></x>"
         "<status>out &lt;back&gt; soon &amp; then</status><show>away</show></presence>"},
        {5,
         "<presence><priority>5</priority><x xmlns='vcard-temp:x:update'><photo/></x>"
         "<show>dnd</show></presence>"},
        {7, "<presence to='a@x' type='unavailable'/><presence to='b@x' type='unavailable'/>"},
        {10,
         "<presence><priority>10</priority><x xmlns='vcard-temp:x:update'><photo/></x>"
         "</presence>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        const size_t mark = server_.Mark();
        account_->setStatus(c.status);
        // setStatus also stores the choice in the settings, not just on the connection.
        EXPECT_EQ(GetSettings().Get(Setting::status), c.status);
        ASSERT_TRUE(server_.WaitReceived(c.expect, mark));
        // The word "invisible" must not reach the server; for status 7 contacts get a plain
        // "unavailable" instead.
        EXPECT_EQ(server_.Since(mark).find("invisible"), std::string::npos);
    }
}

}  // namespace
}  // namespace zavrik::test
