// The server-stored roster against the fake server: default group, split replies, full
// refresh and the contact cache; and hostile roster, presence and message SNACs.

#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "history/MessagePipeline.h"
#include "tests/icq/IcqTestSupport.h"

namespace zavrik::test {
namespace {

// Makes a group entry, which carries item id 0 and kind 1. The members are the item ids of its
// contacts, so Group("General", 1, {3, 4}) goes with two Buddy entries of group 1 that have items
// 3 and 4. Nothing here checks that the two sides agree.
RosterEntry Group(const std::string& name, uint16_t id, std::vector<uint16_t> members = {}) {
    return RosterEntry{name, id, 0, 1, "", std::move(members), false};
}
// Makes a contact entry, kind 0, which points to its group by id. An empty alias is allowed; such
// a contact is shown under its uin.
RosterEntry Buddy(const std::string& uin, uint16_t group, uint16_t item, const std::string& alias,
                  bool awaiting = false) {
    return RosterEntry{uin, group, item, 0, alias, {}, awaiting};
}

// The contact store is shared by the whole process and its entries are picked by account pointer,
// so each test has to take its own contacts and groups out before that account is destroyed.
class IcqRosterTest : public IcqSessionFixture {
protected:
    void TearDown() override {
        // The account is null when a test has already reset it. Otherwise the session ends first,
        // then the entries go while the pointer still identifies them, and the base fixture is
        // torn down last.
        if (account_) {
            account_->disconnect(true);
            RemoveAll();
        }
        IcqSessionFixture::TearDown();
    }
    // Needs account_ to be set, because both lists are selected by that pointer. Tests also call
    // it midway to get an empty store.
    void RemoveAll() {
        ContactStore& store = GetContactStore();
        for (const Ref<Contact>& contact : store.Contacts(account_.get())) {
            store.Remove(contact);
        }
        for (ContactGroup* group : store.Groups(account_.get())) {
            store.RemoveGroup(group);
        }
    }
    // "uin=name" of every contact and "#id name" of every group, in store order.
    std::vector<std::string> StoreSummary() {
        std::vector<std::string> out;
        ContactStore& store = GetContactStore();
        for (ContactGroup* group : store.Groups(account_.get())) {
            // The last number is the member count: group 1 named General with two members gives
            // "#1 General 2".
            out.push_back("#" + std::to_string(group->GroupId()) + " " + WideToUtf8(group->Name()) +
                          " " + std::to_string(group->MemberCount()));
        }
        for (const Ref<Contact>& contact : store.Contacts(account_.get())) {
            // The parentheses around the condition matter: + binds tighter than ?:, so without
            // them the whole joined string would become the condition.
            out.push_back(WideToUtf8(contact->Identifier()) + "=" +
                          WideToUtf8(contact->DisplayName()) + " item " +
                          std::to_string(contact->ItemId()) +
                          (contact->HasFlag(kContactAwaitingAuthorization) ? " awaiting" : ""));
        }
        return out;
    }
    std::string ProfileValue(const char16_t* key) {
        WString value;
        GetSettings().GetProfileEntry(u"123456", key, value);
        return WideToUtf8(value);
    }
};

TEST_F(IcqRosterTest, GeneralBecomesTheDefaultGroupInEitherOrder) {
    for (bool generalFirst : {false, true}) {
        SCOPED_TRACE(generalFirst);
        // General has the larger id, 9 against 5, and stands in either position, so picking the
        // first group or the lowest id would fail one of the passes.
        std::vector<RosterEntry> items = {Group("Friends", 5), Group("General", 9)};
        if (generalFirst) {
            std::swap(items[0], items[1]);
        }
        server_.SetRoster("123456", items);
        IcqAccount& account = Connect();
        ASSERT_TRUE(WaitOnline());
        EXPECT_EQ(account.DefaultGroupId(), 9);
        // RemoveAll selects by the account pointer and so must run before the reset. The second
        // pass then starts with nothing left from the first.
        account.disconnect(true);
        RemoveAll();
        account_.reset();
    }
}

TEST_F(IcqRosterTest, SplitReplyStoresDateAndCountOnlyAtTheEndAndTheCacheReloads) {
    server_.SetRoster("123456",
                      {Group("General", 1, {3, 4}), Buddy("654321", 1, 3, "Вася"),
                       Buddy("777777", 1, 4, "", true), RosterEntry{"", 0, 12, 4, "", {}, false}},
                      1700000123, 1);
    IcqAccount& account = Connect();
    ASSERT_TRUE(WaitOnline());
    EXPECT_EQ(ProfileValue(u"date"), "1700000123");
    // The count covers every entry, not just contacts: one group, two contacts and the nameless
    // entry with item 12 make 4.
    EXPECT_EQ(ProfileValue(u"count"), "4");
    EXPECT_EQ(account.PrivacyItemId(), 12);
    // GoOnline ran once, after the last piece: one client-ready.
    const std::vector<uint32_t> snacs = server_.ClientBosSnacs();
    // The family is in the high half of the value and the subtype in the low half.
    EXPECT_EQ(std::count(snacs.begin(), snacs.end(), 0x00010002u), 1);
    const std::vector<std::string> expected = {"#1 General 2", "654321=Вася item 3",
                                               "777777=777777 item 4 awaiting"};
    EXPECT_EQ(StoreSummary(), expected);

    ASSERT_TRUE(GetContactStore().Save(u"123456", account));
    // The store is emptied so that whatever the summary shows next can only have come from the
    // saved cache.
    RemoveAll();
    ASSERT_TRUE(GetContactStore().Load(u"123456", account));
    std::vector<std::string> reloaded = StoreSummary();
    // The cache keeps names and item ids; the awaiting mark is the session's.
    for (std::string& line : reloaded) {
        // Without the mark, find returns npos and substr keeps the whole line. The comparison
        // therefore holds whether or not the reload brings the mark back.
        line = line.substr(0, line.find(" awaiting"));
    }
    EXPECT_EQ(reloaded, (std::vector<std::string>{"#1 General 2", "654321=Вася item 3",
                                                  "777777=777777 item 4"}));
}

TEST_F(IcqRosterTest, FullRefreshRemovesWhatItDoesNotListAndRenames) {
    server_.SetRoster("123456", {Group("General", 1, {3, 4}), Group("Old", 2),
                                 Buddy("654321", 1, 3, "Вася"), Buddy("777777", 1, 4, "Петя")});
    IcqAccount& account = Connect();
    ASSERT_TRUE(WaitOnline());
    ASSERT_EQ(StoreSummary().size(), 4u);

    // A plain refresh keeps names that are set.
    server_.SetRoster("123456", {Group("General", 1, {3}), Buddy("654321", 1, 3, "Василий")});
    ASSERT_EQ(account.requestRoster(), 1);
    // The wait is on the contact's generation, because this refresh should leave the number of
    // entries and the name as they were and so gives nothing else to wait for.
    ASSERT_TRUE(WaitUntil(
        [&] { return GetContactStore().Find(u"654321", &account, true)->Generation() == 4; }));
    // Group Old and contact 777777 are gone from the server's roster but stay in the store, so
    // there are still two groups and two contacts.
    EXPECT_EQ(StoreSummary().size(), 4u);
    EXPECT_EQ(GetContactStore().Find(u"654321", &account, true)->DisplayName(), u"Вася");

    // The server's roster is the same as for the plain refresh, so the removals and the new name
    // below come from this flag alone.
    account.SetFullRefresh(true);
    ASSERT_EQ(account.requestRoster(), 1);
    // Counting pointers is safe while the engine removes; reading them is not.
    ASSERT_TRUE(WaitUntil([&] {
        return GetContactStore().Contacts(&account).size() == 1 &&
               GetContactStore().Groups(&account).size() == 1;
    }));
    EXPECT_EQ(StoreSummary(), (std::vector<std::string>{"#1 General 1", "654321=Василий item 3"}));
    // The flag serves one refresh and is cleared by it, so a later request is a plain one again.
    EXPECT_FALSE(account.FullRefresh());
}

TEST_F(IcqRosterTest, AddingAContactTakesTheSmallestFreeItemId) {
    // Items 1, 2 and 4 are taken. The smallest gap is 3, while counting on from the highest would
    // give 5.
    server_.SetRoster("123456", {Group("General", 1, {1, 2, 4}), Buddy("100001", 1, 1, "a"),
                                 Buddy("100002", 1, 2, "b"), Buddy("100004", 1, 4, "d")});
    IcqAccount& account = Connect();
    ASSERT_TRUE(WaitOnline());
    Ref<Contact> added = GetContactStore().FindOrAdd(u"100003", &account, false);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(account.contactAction(3, u"100003", u""), 1);
    EXPECT_EQ(added->ItemId(), 3);
    // This SNAC closes a roster edit in OSCAR, so the server's list is read only after it has
    // arrived.
    ASSERT_TRUE(server_.WaitForClientSnac(0x13, 0x12));
    bool listed = false;
    for (const RosterEntry& item : server_.Roster("123456")) {
        listed = listed || (item.name == "100003" && item.itemId == 3 && item.groupId == 1);
    }
    EXPECT_TRUE(listed);
}

TEST_F(IcqRosterTest, TruncatedSnacsChangeNothing) {
    server_.SetRoster("123456", {Group("General", 1, {3}), Buddy("654321", 1, 3, "Вася")});
    // Atomic because the observer can run on a thread of the engine while the test reads the
    // count.
    std::atomic<int> records{0};
    SetMessageObserver({[&](Contact&, const MessageRecord&) { ++records; }, {}});
    IcqAccount& account = Connect();
    ASSERT_TRUE(WaitOnline());
    Ref<Contact> contact = GetContactStore().Find(u"654321", &account, true);
    ASSERT_NE(contact, nullptr);

    // 999999 is in no roster of this test, so if even one cut reply were accepted, a contact would
    // appear that the check at the end can find.
    PacketBuilder roster =
        FakeOscarServer::RosterReplyData({Buddy("999999", 1, 9, "new")}, false, 0);
    PacketBuilder online;
    online.AppendU8(6);
    online.Append("654321");
    online.AppendU16(0);
    online.AppendU16(1);
    // Status bits 0x10 mean occupied, which the contact would show as status 5.
    online.AppendTlvU32(0x0006, 0x00000010);
    PacketBuilder message;
    message.Append("cookie!!", 8);
    message.AppendU16(1);
    message.AppendU8(6);
    message.Append("654321");
    message.AppendU16(0);
    message.AppendU16(0);
    PacketBuilder body;
    static constexpr uint8_t kBody[] = {5, 1, 0, 2, 1, 6, 1, 1, 0, 6, 0, 0, 0xFF, 0xFF, 'h', 'i'};
    body.Append(kBody, sizeof kBody);
    message.AppendTlv(0x0002, body);
    struct Case {
        uint16_t family, subtype;
        const PacketBuilder* data;
    };
    const Case cases[] = {{0x13, 0x06, &roster}, {0x03, 0x0B, &online}, {0x04, 0x07, &message}};
    for (const Case& c : cases) {
        // The cut runs from 0 to one byte short of the full length, so a body of 20 bytes is sent
        // 20 times, with 0 to 19 bytes. The whole body is not sent in this loop.
        for (size_t cut = 0; cut < c.data->Length(); ++cut) {
            PacketBuilder snac;
            // The SNAC header is written in full each time: family, subtype, flags, request id.
            // Only the data after it is cut.
            snac.AppendU16(c.family);
            snac.AppendU16(c.subtype);
            snac.AppendU16(SnacHeader::kMoreReplies);
            snac.AppendU32(0x80000001);
            snac.Append(c.data->Data(), cut);
            ASSERT_TRUE(server_.SendToBos(kFlapSnac, snac));
        }
    }
    // A whole message after them is read: the loop went on and nothing before counted.
    PacketBuilder snac;
    snac.AppendU16(0x04);
    snac.AppendU16(0x07);
    snac.AppendU16(0);
    snac.AppendU32(0x80000002);
    snac.Append(message);
    ASSERT_TRUE(server_.SendToBos(kFlapSnac, snac));
    // The whole message goes out last on the same connection, so its record shows that the cut
    // ones have been read. Waiting for at least one lets a surplus record fail the exact
    // comparison below instead of the wait.
    ASSERT_TRUE(WaitUntil([&] { return records.load() >= 1; }));
    EXPECT_EQ(records.load(), 1);
    EXPECT_EQ(GetContactStore().Find(u"999999", &account, true), nullptr);
    EXPECT_NE(contact->Status(), 5);  // no truncated notice made it occupied
    // State 4 is online: the cut packets did not cost the account its session.
    EXPECT_EQ(account.connectionState(), 4);
    // The observer refers to the local counter, so it is taken off before the counter goes out of
    // scope.
    SetMessageObserver({});
}

}  // namespace
}  // namespace zavrik::test
