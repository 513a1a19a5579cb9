/*
 * Checks how AllAccounts answers for the accounts in an AccountList and how it handles menu
 * commands. Tests put fakes into the list, act on AllAccounts, then read the result from the
 * fakes' counters, the settings and the recorded UI codes. A command travels in a MenuItem: built
 * with execute false it asks for text, check mark and enabled state, with true it carries the
 * command out. Items of one test share a menu vector, so an id inserted or deleted through one
 * item is seen by the next.
 */
#include "accounts/AccountCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "AccountTestSupport.h"
#include "accounts/AccountList.h"
#include "accounts/AllAccounts.h"
#include "core/Commands.h"
#include "core/Strings.h"

namespace zavrik {
namespace {

// An engine whose answers the test sets and whose calls it counts.
class FakeAccount : public Account {
public:
    bool active = true;
    int wanted = 0;
    int32_t state = kStateOffline;
    uint32_t failed = 0;
    uint32_t in = 0;
    uint32_t out = 0;
    int connects = 0;
    int disconnects = 0;
    // -1 means setStatus was not called, which lets a test tell a skipped account from one that
    // was given a status.
    int statusSet = -1;

    bool isActive() const override { return active; }
    int isConnectWanted() const override { return wanted; }
    bool isOnline() const override { return state >= kStateOnline; }
    int32_t connectionState() const override { return state; }
    uint32_t failedAttempts() const override { return failed; }
    uint32_t bytesIn() const override { return in; }
    uint32_t bytesOut() const override { return out; }
    // Changes the wish at once but leaves `state` alone, so the next menu query already sees a
    // connection wanted without any thread or network.
    void connect() override {
        ++connects;
        wanted = 1;
    }
    void disconnect(bool) override {
        ++disconnects;
        wanted = 0;
    }
    void setStatus(int value) override { statusSet = value; }
};

// A menu of command ids, as the window layer's item would manage it.
class MenuItem : public CommandItem {
public:
    // Holds the menu by reference, so the vector must outlive the item.
    MenuItem(uint16_t id, bool execute, std::vector<uint16_t>& menu)
        : CommandItem(id, execute), menu_(menu) {}
    int FindPosition(uint16_t id) const override {
        const auto found = std::find(menu_.begin(), menu_.end(), id);
        return found == menu_.end() ? -1 : static_cast<int>(found - menu_.begin());
    }
    // Drops the text and keeps only ids and their order. The position must lie between 0 and
    // Count(), because the iterator arithmetic does not check it.
    bool Insert(int position, uint16_t id, WStringView) override {
        menu_.insert(menu_.begin() + position, id);
        return true;
    }
    bool Delete(int position) override {
        menu_.erase(menu_.begin() + position);
        return true;
    }
    int Count() const override { return static_cast<int>(menu_.size()); }
    bool Check(uint16_t id, bool on) override {
        if (on) {
            checked.push_back(id);
        }
        return true;
    }

    std::vector<uint16_t> checked;

private:
    std::vector<uint16_t>& menu_;
};

class AccountCommandsTest : public testing::AccountFixture {
protected:
    // Takes the reference before the pointer moves into the list, which owns the fake from then
    // on. Names must be new within a test: Add refuses a taken one, and the reference would not
    // lead to a listed account.
    FakeAccount& AddFake(const char16_t* name) {
        auto fake = std::make_unique<FakeAccount>();
        FakeAccount& result = *fake;
        list_.Add(name, std::move(fake));
        return result;
    }

    AccountList list_;
    // Built from list_, so it must stay declared after it: members are initialised in declaration
    // order and destroyed in reverse.
    AllAccounts all_{list_};
};

struct FakeRow {
    bool active;
    int wanted;
    int32_t state;
    uint32_t failed;
};

struct AggregateCase {
    const char* name;
    std::vector<FakeRow> accounts;
    // 0 when no active account wants a connection, 1 when all active ones do, 2 when only some do.
    int wanted;
    bool online;
    int32_t state;
    // Not a sum: active accounts with 2 and 1 failed attempts are expected to give 2.
    uint32_t failed;
};

class AllAccountsAggregateTest : public AccountCommandsTest,
                                 public ::testing::WithParamInterface<AggregateCase> {};

TEST_P(AllAccountsAggregateTest, AnswersOverTheActiveOthers) {
    const AggregateCase& c = GetParam();
    uint32_t n = 0;
    for (const FakeRow& row : c.accounts) {
        const std::u16string name(1, static_cast<char16_t>(u'a' + n++));
        FakeAccount& fake = AddFake(name.c_str());
        fake.active = row.active;
        fake.wanted = row.wanted;
        fake.state = row.state;
        fake.failed = row.failed;
        // n was already raised for the name, so the first account gets 100 in and 1 out, the
        // second 200 and 2. Three accounts must therefore total 600 and 6, which the loop below
        // recomputes with the same numbering from 1.
        fake.in = 100 * n;
        fake.out = n;
    }
    EXPECT_EQ(all_.isConnectWanted(), c.wanted);
    EXPECT_EQ(all_.isOnline(), c.online);
    EXPECT_EQ(all_.connectionState(), c.state);
    EXPECT_EQ(all_.failedAttempts(), c.failed);
    // Traffic counts every other Account, active or not.
    uint32_t in = 0;
    uint32_t out = 0;
    for (uint32_t i = 1; i <= n; ++i) {
        in += 100 * i;
        out += i;
    }
    EXPECT_EQ(all_.bytesIn(), in);
    EXPECT_EQ(all_.bytesOut(), out + 0u);
}

// The closing lambda turns each case's name into its test name, so names must be unique and made
// of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllAccountsAggregateTest,
    ::testing::Values(
        AggregateCase{"None", {}, 0, false, 0, 0},
        AggregateCase{"OneOfTwoConnecting",
                      {{true, 1, kStateConnecting, 2}, {true, 0, kStateFailed, 1}},
                      2,
                      false,
                      kStateConnecting,
                      2},
        AggregateCase{
            "AllActiveWant",
            {{true, 1, kStateOnline, 0}, {true, 1, kStateConnecting, 0}, {false, 0, 0, 9}},
            1,
            true,
            kStateOnline,
            0},
        // Inactive Accounts are left out of the answers about connections.
        AggregateCase{"OnlyInactiveOnline", {{false, 1, kStateOnline, 7}}, 0, false, 0, 0}),
    [](const ::testing::TestParamInfo<AggregateCase>& testInfo) { return testInfo.param.name; });

TEST_F(AccountCommandsTest, ConnectItemAddsTheSecondDisconnectOnce) {
    FakeAccount& connecting = AddFake(u"a");
    FakeAccount& idle = AddFake(u"b");
    connecting.wanted = 1;
    ASSERT_EQ(all_.isConnectWanted(), 2);

    // 40000 is an unrelated neighbour; it shows that the second item goes directly after the
    // connect item and not to the end.
    std::vector<uint16_t> menu{kCmdConnect, 40000};
    // The second pass meets a menu that already holds kCmdDisconnectAll, so a query that inserted
    // without looking would add it twice.
    for (int pass = 0; pass < 2; ++pass) {
        MenuItem item(kCmdConnect, false, menu);
        EXPECT_TRUE(all_.onCommand(item));
        EXPECT_TRUE(item.IsEnabled());
        EXPECT_EQ(item.GetText(), u"Подключить");
    }
    EXPECT_EQ(menu, (std::vector<uint16_t>{kCmdConnect, kCmdDisconnectAll, 40000}));

    MenuItem second(kCmdDisconnectAll, false, menu);
    EXPECT_TRUE(all_.onCommand(second));
    EXPECT_EQ(second.GetText(), u"Отключить");

    MenuItem connect(kCmdConnect, true, menu);
    all_.onCommand(connect);  // connects the one that does not want a connection yet
    EXPECT_EQ(connecting.connects, 0);
    EXPECT_EQ(idle.connects, 1);

    // Now all want one: the item reads "Отключить" and the second item goes away.
    MenuItem query(kCmdConnect, false, menu);
    all_.onCommand(query);
    EXPECT_EQ(query.GetText(), u"Отключить");
    // The menu is compared only after both queries, so the test does not fix which of them removes
    // the id.
    MenuItem gone(kCmdDisconnectAll, false, menu);
    all_.onCommand(gone);
    EXPECT_EQ(menu, (std::vector<uint16_t>{kCmdConnect, 40000}));

    // The same id that connected before now disconnects, because both accounts want a connection.
    MenuItem disconnect(kCmdConnect, true, menu);
    all_.onCommand(disconnect);
    EXPECT_EQ(connecting.disconnects, 1);
    EXPECT_EQ(idle.disconnects, 1);
}

TEST_F(AccountCommandsTest, ConnectMakesActiveProfilesAccountsAndSkipsInactiveOnes) {
    GetSettings().SetProfileEntry(u"ICQ://1", u"active", u"1");
    GetSettings().SetProfileEntry(u"ICQ://2", u"active", u"0");
    FakeAccount& inactive = AddFake(u"x");
    inactive.active = false;
    all_.connect();
    // Get does not create a missing account as GetOrCreate does, so a non-null answer shows that
    // connect() made it from the profile entry.
    EXPECT_NE(list_.Get(u"ICQ://1"), nullptr);
    EXPECT_EQ(list_.Get(u"ICQ://2"), nullptr);
    EXPECT_EQ(inactive.connects, 0);
}

TEST_F(AccountCommandsTest, StatusCommandsCheckAndSet) {
    FakeAccount& active = AddFake(u"a");
    FakeAccount& inactive = AddFake(u"b");
    inactive.active = false;
    // kCmdStatusOccupied matches status 5 and kCmdStatusAway status 2, so only the first item may
    // come back checked.
    GetSettings().Set(Setting::status, 5);
    std::vector<uint16_t> menu;
    MenuItem occupied(kCmdStatusOccupied, false, menu);
    MenuItem away(kCmdStatusAway, false, menu);
    EXPECT_TRUE(all_.onCommand(occupied));
    EXPECT_TRUE(all_.onCommand(away));
    EXPECT_TRUE(occupied.IsChecked());
    EXPECT_FALSE(away.IsChecked());
    EXPECT_TRUE(occupied.IsChanged());

    MenuItem choose(kCmdStatusAway, true, menu);
    all_.onCommand(choose);
    EXPECT_EQ(active.statusSet, 2);
    EXPECT_EQ(inactive.statusSet, -1);
    // Stored even though no engine stored it (the fakes do not).
    EXPECT_EQ(GetSettings().Get(Setting::status), 2);
}

TEST_F(AccountCommandsTest, KeepAliveIntervalCommands) {
    struct Row {
        uint16_t command;
        int minutes;
    };
    const Row rows[] = {
        {kCmdPing1, 1}, {kCmdPing2, 2}, {kCmdPing4, 4}, {kCmdPing8, 8}, {kCmdPingDefault, 0}};
    std::vector<uint16_t> menu;
    for (const Row& chosen : rows) {
        // Cleared in each round, so the dirty flag checked below can only come from this round's
        // command.
        GetSettings().ClearDirty();
        MenuItem execute(chosen.command, true, menu);
        ASSERT_TRUE(all_.onCommand(execute));
        EXPECT_EQ(GetSettings().Get(Setting::ping), chosen.minutes);
        EXPECT_TRUE(GetSettings().IsDirty());
        // The five commands act as one choice: after kCmdPing4 stores 4, its item is checked and
        // the other four are not.
        for (const Row& row : rows) {
            MenuItem query(row.command, false, menu);
            all_.onCommand(query);
            EXPECT_EQ(query.IsChecked(), row.command == chosen.command) << row.command;
        }
    }
}

TEST_F(AccountCommandsTest, ExtendedStatusMenuCompletesAndSets) {
    AddFake(u"a");
    std::vector<uint16_t> menu{40009};
    MenuItem none(40009, false, menu);
    ASSERT_TRUE(all_.onCommand(none));
    ASSERT_EQ(menu.size(), 33u);  // one item per x-status appended once
    // An item's x-status is its id minus 1523, so the 32 items run from 1524 for 1 to 1555 for 32.
    EXPECT_EQ(menu[1], 1524);
    EXPECT_EQ(menu[32], 1555);
    EXPECT_TRUE(none.IsChecked());
    MenuItem again(40009, false, menu);
    all_.onCommand(again);
    EXPECT_EQ(menu.size(), 33u);

    ClearRecords();
    MenuItem second(1525, true, menu);
    ASSERT_TRUE(all_.onCommand(second));
    EXPECT_EQ(GetSettings().Get(Setting::xstatus), 2);
    EXPECT_EQ(UiCodes(), std::vector<int>{kUiStatusChanged});
    MenuItem query(1525, false, menu);
    all_.onCommand(query);
    EXPECT_TRUE(query.IsChecked());
    // Would mean x-status 40, past the last one, 32: the item is disabled and the stored 2 stays,
    // even though execution was asked for.
    MenuItem beyond(1523 + 40, true, menu);
    all_.onCommand(beyond);
    EXPECT_FALSE(beyond.IsEnabled());
    EXPECT_EQ(GetSettings().Get(Setting::xstatus), 2);

    MenuItem clear(40009, true, menu);
    all_.onCommand(clear);
    EXPECT_EQ(GetSettings().Get(Setting::xstatus), 0);
}

TEST_F(AccountCommandsTest, UnknownCommandIsNotHandled) {
    std::vector<uint16_t> menu;
    MenuItem item(12345, true, menu);
    EXPECT_FALSE(all_.onCommand(item));
}

}  // namespace
}  // namespace zavrik
