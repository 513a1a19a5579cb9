// A logged-in account against users the fake server knows without a client behind them:
// their details, directory entries, presence and x-status texts come from the server's
// own answers, laid out apart from the engine's codecs.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "icq/Capabilities.h"
#include "icq/PendingRequests.h"
#include "tests/icq/IcqTestSupport.h"

namespace zavrik::test {
namespace {

// Joins the raw ids without separators or a count, the layout the presence block uses; each id
// takes 16 bytes.
std::string Capabilities(std::initializer_list<CapabilityId> ids) {
    std::string block;
    for (const CapabilityId& id : ids) {
        block.append(id.begin(), id.end());
    }
    return block;
}

// Title and description contain ampersands, angle brackets and both kinds of quotes, so the
// x-status test fails if escaping on the way is missing or not undone.
constexpr int kPetyaXStatus = 5;
constexpr char kPetyaTitle[] = "Кофе & <чай>";
constexpr char kPetyaDescription[] = "пью \"утром\" 'в 8'";

// The nickname differs on purpose from the roster name "Вася", which lets the details test see
// which one wins. State and origin city stay unset, and so does the online mark. The zone of -6
// half hours should arrive as GMT "3.0".
OscarUser Vasya() {
    OscarUser user;
    user.uin = "654321";
    user.nick = "Другой";
    user.firstName = "Василий";
    user.lastName = "Пупкин";
    user.mail = "vasya@example.org";
    user.city = "Тула";
    user.homepage = "http://vasya.example.org";
    user.note = "Люблю & <пишу>";
    user.sex = 2;
    user.timeZone = -6;
    user.age = 38;
    user.birthYear = 1985;
    user.birthMonth = 11;
    user.birthDay = 23;
    return user;
}

// The one user here who is online from the start. The mixed-case mail serves the search test, and
// the relay capability is what should mark the contact as relay capable. The x-status index must
// be one that XStatusCapability knows, since its result is dereferenced unchecked.
OscarUser Petya() {
    OscarUser user;
    user.uin = "777777";
    user.nick = "Petya";
    user.firstName = "Пётр";
    user.lastName = "Smith";
    user.mail = "Petya@Example.org";
    user.online = true;
    user.statusWord = 0x0001;  // away
    user.capabilities =
        Capabilities({kCapServerRelay, *XStatusCapability(kPetyaXStatus), kCapTyping});
    user.xStatusIndex = kPetyaXStatus;
    user.xStatusTitle = kPetyaTitle;
    user.xStatusDescription = kPetyaDescription;
    return user;
}

// Shares first and last name with Petya, spelled in another case.
OscarUser Namesake() {
    // This user is in no roster entry, so just the search can turn it up. Fields left unset, such
    // as the homepage, must be missing from its search record.
    OscarUser user;
    user.uin = "555555";
    user.nick = "petya";
    user.firstName = "Пётр";
    user.lastName = "SMITH";
    user.mail = "other@example.org";
    user.city = "Самара";
    return user;
}

class FakeOscarUsersTest : public IcqSessionFixture {
protected:
    void SetUp() override {
        IcqSessionFixture::SetUp();
        // Every contact has a name, so that nothing asks for details on its own.
        server_.SetRoster("123456", {RosterEntry{"General", 1, 0, 1, "", {3, 4, 5}, false},
                                     RosterEntry{"654321", 1, 3, 0, "Вася", {}, false},
                                     RosterEntry{"777777", 1, 4, 0, "Петя", {}, false},
                                     RosterEntry{"444444", 1, 5, 0, "Гость", {}, false}});
        server_.AddUser(Vasya());
        server_.AddUser(Petya());
        server_.AddUser(Namesake());
        // Roster and users have to be on the server before the login, which is when the client
        // fetches its contacts.
        Connect();
        ASSERT_TRUE(WaitOnline());
        // The tests dereference Find without a null check, so they may start only once all three
        // contacts exist. A failed assertion in SetUp keeps the test body from running.
        ASSERT_TRUE(WaitUntil([&] { return Find("654321") && Find("777777") && Find("444444"); }));
    }
    // Looks the contact up within this account; the result is null until the roster has been taken
    // in.
    Ref<Contact> Find(std::string_view uin) {
        return GetContactStore().Find(AsciiToWide(uin), account_.get(), true);
    }
};

TEST_F(FakeOscarUsersTest, DetailsOfAKnownUserLandInTheContact) {
    struct Case {
        bool full;
        std::map<WString, WString> present;
        std::vector<WString> absent;
    };
    // The short record first: it carries no city, age or note, which the full one adds.
    const Case cases[] = {
        {false,
         {{u"name", u"Вася"},
          {u"firstName", u"Василий"},
          {u"lastName", u"Пупкин"},
          {u"mail", u"vasya@example.org"},
          {u"sex", u"Мужчина"}},
         {u"city", u"GMT", u"age", u"note", u"homepage"}},
        {true,
         {{u"name", u"Вася"},
          {u"firstName", u"Василий"},
          {u"city", u"Тула"},
          {u"GMT", u"3.0"},
          {u"age", u"38"},
          {u"sex", u"Мужчина"},
          {u"homepage", u"http://vasya.example.org"},
          {u"year", u"1985"},
          {u"month", u"11"},
          {u"day", u"23"},
          {u"note", u"Люблю & <пишу>"}},
         {u"state", u"oCity"}},
    };
    // The Ref returned by Find is gone after this statement, so the reference relies on the store
    // to keep the contact alive for the whole test. Both cases work on this one contact, which is
    // why their order matters.
    Contact& vasya = *Find("654321");
    for (const Case& c : cases) {
        if (c.full) {
            EXPECT_EQ(account_->requestDetails(u"654321"), 1);
        } else {
            ASSERT_TRUE(account_->RequestShortDetails("654321"));
        }
        // A map is sorted by key, so the last one is "sex" for the short case and "year" for the
        // full one. Neither has its expected value before its own request, so a stale property
        // can't end the wait early. The pending count covers the records that come after that key
        // was stored.
        const WString& lastKey = std::prev(c.present.end())->first;
        ASSERT_TRUE(WaitUntil([&] {
            return account_->PendingDetailsCount() == 0 &&
                   vasya.Property(lastKey) == c.present.at(lastKey);
        })) << c.full;
        for (const auto& [key, value] : c.present) {
            EXPECT_EQ(vasya.Property(key), value) << c.full << " " << WideToUtf8(key);
        }
        // Property returns an empty string for a key that was never stored, so this also passes
        // for one stored empty.
        for (const WString& key : c.absent) {
            EXPECT_EQ(vasya.Property(key), u"") << c.full << " " << WideToUtf8(key);
        }
        // The server's nickname is "Другой", so this shows that incoming details don't overwrite
        // the name from the roster.
        EXPECT_EQ(vasya.DisplayName(), u"Вася");
        EXPECT_TRUE(vasya.HasFlag(kContactDetailsReceived));
    }
}

TEST_F(FakeOscarUsersTest, WaitingReceiverGetsEachRecordAndUnknownUinsEndTheRequest) {
    struct Case {
        std::u16string uin;
        bool full;
        std::vector<bool> lastFlags;  // of the deliveries, in order
        WString firstName;            // of the first delivery, when it has one
    };
    // A short reply is a single record that is also the last delivery; the others end
    // with an empty one.
    const Case cases[] = {
        // Main, more and notes records, then the end marker.
        {u"654321", true, {false, false, false, true}, u"Василий"},
        {u"654321", false, {true}, u"Василий"},
        // Nobody by that number: a single empty "last" delivery either way.
        {u"999999", true, {true}, u""},
        {u"999999", false, {true}, u""},
    };
    for (const Case& c : cases) {
        // The window is declared outside the scope below because deliveries still come in after
        // the scope has closed.
        DetailsRecorder window;
        {
            // The receiver needs to be in place just while the request is made. The request
            // remembers it, so the wait can happen after the scope ends.
            ScopedDetailsReceiver scope(&window);
            if (c.full) {
                ASSERT_EQ(account_->requestDetails(c.uin), 1);
            } else {
                ASSERT_TRUE(account_->RequestShortDetails(WideToUtf8(c.uin)));
            }
        }
        ASSERT_TRUE(window.WaitLast()) << WideToUtf8(c.uin) << " " << c.full;
        // Waiting for the count to reach zero keeps one case's request from running into the next,
        // also for a number nobody has.
        ASSERT_TRUE(WaitUntil([&] { return account_->PendingDetailsCount() == 0; }));
        const auto got = window.Got();
        std::vector<bool> flags;
        for (const auto& delivery : got) {
            flags.push_back(delivery.last);
        }
        EXPECT_EQ(flags, c.lastFlags) << WideToUtf8(c.uin) << " " << c.full;
        WString firstName;
        // Reading the front is fine here because WaitLast has already seen at least one delivery.
        for (const auto& [key, value] : got.front().pairs) {
            if (key == u"firstName") {
                firstName = value;
            }
        }
        EXPECT_EQ(firstName, c.firstName) << WideToUtf8(c.uin) << " " << c.full;
        // The last delivery carries pairs in one case alone, the short request for a known user,
        // where record and end are the same delivery. For the full request and for unknown numbers
        // it is empty.
        EXPECT_EQ(got.back().pairs.empty(), c.full || c.firstName.empty());
    }
    // The window took the records; the contact kept nothing of them.
    EXPECT_EQ(Find("654321")->Property(u"mail"), u"");
}

TEST_F(FakeOscarUsersTest, SearchFindsTheMatchingUsers) {
    struct Case {
        std::vector<std::pair<WString, WString>> fields;
        std::vector<WString> uins;
    };
    // All given fields must match, so the first name of one user with the last name of another
    // finds nobody. Letter case is ignored for names and mail. The first case expects two users in
    // this order, since the lists are compared element by element.
    const Case cases[] = {
        {{{u"name", u"PETYA"}, {u"lastName", u"smith"}}, {u"555555", u"777777"}},
        {{{u"firstName", u"Пётр"}, {u"lastName", u"Пупкин"}}, {}},
        {{{u"mail", u"petya@example.org"}}, {u"777777"}},
        {{{u"uin", u"654321"}}, {u"654321"}},
        {{{u"name", u"Другой"}}, {u"654321"}},
        {{{u"uin", u"123"}}, {}},
    };
    for (const Case& c : cases) {
        SearchFields fields;
        for (const auto& [key, value] : c.fields) {
            fields.Set(key, value);
        }
        DetailsRecorder window;
        {
            ScopedDetailsReceiver scope(&window);
            ASSERT_EQ(account_->search(fields), 1);
        }
        ASSERT_TRUE(window.WaitLast()) << WideToUtf8(c.fields.front().second);
        std::vector<WString> uins;
        for (const auto& delivery : window.Got()) {
            // Each hit is a delivery of its own, and the one flagged last just closes the search.
            // A search without hits therefore leaves the list empty instead of timing out.
            if (!delivery.last) {
                ASSERT_FALSE(delivery.pairs.empty());
                EXPECT_EQ(delivery.pairs.front().first, u"uin");
                uins.push_back(delivery.pairs.front().second);
            }
        }
        EXPECT_EQ(uins, c.uins) << WideToUtf8(c.fields.front().second);
    }

    // A whole record: only the fields the user has, in the record's order.
    DetailsRecorder window;
    SearchFields byUin;
    byUin.Set(u"uin", u"555555");
    {
        ScopedDetailsReceiver scope(&window);
        ASSERT_EQ(account_->search(byUin), 1);
    }
    ASSERT_TRUE(window.WaitLast());
    const DetailsPairs expected = {{u"uin", u"555555"},
                                   {u"name", u"petya"},
                                   {u"firstName", u"Пётр"},
                                   {u"lastName", u"SMITH"},
                                   {u"mail", u"other@example.org"},
                                   {u"city", u"Самара"}};
    // One record and the closing delivery. The pairs are compared as a list, so their order
    // counts, with the uin in front.
    ASSERT_EQ(window.Got().size(), 2u);
    EXPECT_EQ(window.Got().front().pairs, expected);
}

TEST_F(FakeOscarUsersTest, OnlineUsersShowWithTheirXStatusAndAnswerForIt) {
    Contact& petya = *Find("777777");
    // The status arrives some time after the roster, so it needs a wait. X-status and relay flag
    // are then checked without another one and must already be set when the status shows.
    ASSERT_TRUE(WaitUntil([&] { return petya.Status() == kStatusAway; }));
    EXPECT_EQ(petya.XStatus(), kPetyaXStatus);
    EXPECT_TRUE(petya.HasFlag(kContactRelayCapable));
    // Vasya is known but not online; a user added now is announced at once, and goes
    // offline when replaced by an offline entry.
    EXPECT_EQ(Find("654321")->Status(), kStatusOffline);
    Contact& guest = *Find("444444");
    OscarUser visitor;
    visitor.uin = "444444";
    visitor.online = true;
    server_.AddUser(visitor);
    ASSERT_TRUE(WaitUntil([&] { return guest.Status() == kStatusOnline; }));
    // The second AddUser with the same uin replaces the entry, and the contact has to follow
    // without a new login.
    visitor.online = false;
    server_.AddUser(visitor);
    ASSERT_TRUE(WaitUntil([&] { return guest.Status() == kStatusOffline; }));

    // The flag is set by hand because its clearing is the sign that the answer has come. Without
    // it the wait below would end at once and the text would be read too early.
    petya.SetFlags(kContactStatusTextsRequested);
    account_->requestXStatusDetails(u"777777");
    ASSERT_TRUE(WaitUntil([&] { return !petya.HasFlag(kContactStatusTextsRequested); }));
    // Title and description are kept in one string with a tab between them, and the special
    // characters must be back in plain form.
    EXPECT_EQ(WideToUtf8(petya.XStatusText(kPetyaXStatus)),
              std::string(kPetyaTitle) + "\t" + kPetyaDescription);
}

}  // namespace
}  // namespace zavrik::test
