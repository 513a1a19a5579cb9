/*
 * Checks the model that turns a ContactStore and Settings into the contact list: which contacts
 * get a row, in what order, which row is selected, and the menus, titles and colours built from
 * them. Rows are computed by a rebuild, so a test changes the store or a contact first and then
 * calls Rebuild, or marks the model and calls RebuildIfDirty. Contacts of the inactive account
 * stay in the store without a row. Tests with tables of cases often build a store and model per
 * case, and the last test uses the process-wide ones.
 */
#include "accounts/ContactListModel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactGroup.h"
#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "core/CommandItem.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"

namespace zavrik {
namespace {

// Records the UiEvents codes posted while alive.
class UiEventRecorder {
public:
    // The object itself is the context, so it must not move while subscribed, and the destructor
    // has to pass the same pair to end the subscription. There is no lock around codes, so events
    // must be posted on the test's own thread.
    UiEventRecorder() { UiEvents().Subscribe(&OnEvent, this); }
    ~UiEventRecorder() { UiEvents().Unsubscribe(&OnEvent, this); }
    std::vector<int> codes;

private:
    static void OnEvent(int code, void* context) {
        static_cast<UiEventRecorder*>(context)->codes.push_back(code);
    }
};

// A store with real Contacts and groups of two active Accounts and one inactive one.
class ContactListModelTest : public ::testing::Test {
protected:
    void SetUp() override {
        InstallClock(&clock_);
        icq_.SetProfileName(u"ICQ://100");
        xmpp_.SetProfileName(u"XMPP://me@example.org");
        off_.SetProfileName(u"ICQ://200");
        icq_.setActive(true, false);
        xmpp_.setActive(true, false);
    }
    void TearDown() override { InstallClock(nullptr); }

    // A Contact with a display name (empty: none), a status and an item id.
    Ref<Contact> Add(WStringView identifier, WStringView name, int32_t status = kStatusOnline,
                     Account* account = nullptr, uint16_t itemId = 0) {
        Contact templ(identifier);
        templ.SetDisplayName(name);
        templ.SetStatus(status);
        templ.SetItemId(itemId);
        // The template is filled in before it is stored, so the contact enters the store complete.
        // A null account stands for icq_, here and in AddGroup.
        return store_.Add(templ, account ? account : &icq_, false);
    }

    ContactGroup* AddGroup(WStringView name, std::vector<std::pair<uint32_t, Ref<Contact>>> members,
                           Account* account = nullptr) {
        ContactGroup templ(name);
        for (auto& [id, contact] : members) {
            templ.SetMember(id, contact);
        }
        return store_.AddGroup(templ, account ? account : &icq_);
    }

    // The rows' identifiers after a rebuild.
    std::vector<std::u16string> RowIds() {
        // Rebuilds even when nothing was marked, and so also clears the model's dirty mark.
        model_.Rebuild();
        std::vector<std::u16string> ids;
        for (const Ref<Contact>& row : model_.Rows()) {
            ids.push_back(row->Identifier());
        }
        return ids;
    }

    FakeClock clock_;
    // The accounts are declared before the store, and so outlive it: its contacts and groups are
    // added with pointers to them.
    Account icq_;
    Account xmpp_;
    Account off_;  // never made active
    ContactStore store_;
    Settings settings_;
    // Built from the store and settings above it, so it has to be declared after them.
    ContactListModel model_{store_, settings_};
};

using Ids = std::vector<std::u16string>;

TEST_F(ContactListModelTest, ListingRulesForOneContact) {
    struct Case {
        const char* name;
        bool onlyOnline;
        // Applied to a template that is already online, so a case states only what differs from a
        // plain online contact.
        std::function<void(Contact&)> setup;
        Account* account;
        bool listed;
    };
    Account* const icq = &icq_;
    Account* const off = &off_;
    const auto offline = [](Contact& c) { c.SetStatus(kStatusOffline); };
    const Case cases[] = {
        {"offline, all shown", false, offline, icq, true},
        {"offline, only online", true, offline, icq, false},
        {"away, only online", true, [](Contact& c) { c.SetStatus(kStatusAway); }, icq, true},
        {"offline with unread, only online", true,
         [](Contact& c) {
             c.SetStatus(kStatusOffline);
             c.SetUnread(1);
         },
         icq, true},
        {"offline with an open chat, only online", true,
         [](Contact& c) {
             c.SetStatus(kStatusOffline);
             c.SetFlags(kContactChatOpen);
         },
         icq, true},
        {"inactive profile even with unread", false, [](Contact& c) { c.SetUnread(3); }, off,
         false},
        {"stranger waiting for the antispam answer", false,
         [](Contact& c) {
             c.SetAntispamAnswer(u"6");
             c.SetUnread(1);
         },
         icq, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store and fresh settings keep one case's contact and filter out of the next.
        ContactStore store;
        Settings settings;
        settings.Set(Setting::onlyonline, c.onlyOnline ? 1 : 0);
        Contact templ(u"42");
        templ.SetStatus(kStatusOnline);
        c.setup(templ);
        store.Add(templ, c.account, false);
        ContactListModel model(store, settings);
        model.Rebuild();
        // Unread messages or an open chat keep an offline contact listed, but neither an inactive
        // account nor a pending antispam answer is overridden by unread messages.
        EXPECT_EQ(model.RowCount(), c.listed ? 1u : 0u);
    }
}

TEST_F(ContactListModelTest, GroupFilterListsMembersOfAnySelectedGroupOfTheSameAccount) {
    const Ref<Contact> a = Add(u"a", u"A", kStatusOnline, &icq_, 1);
    const Ref<Contact> b = Add(u"b", u"B", kStatusOnline, &icq_, 2);
    Add(u"c", u"C", kStatusOnline, &icq_, 3);
    Add(u"x", u"X", kStatusOnline, &xmpp_, 1);  // the same item id in another Account
    const Ref<Contact> chat = Add(u"d", u"D", kStatusOnline, &icq_, 4);
    // This contact is in no group, yet it is expected in each result, since an open chat passes
    // the group filter. It also comes first.
    chat->SetFlags(kContactChatOpen);
    ContactGroup* first = AddGroup(u"First", {{1, a}});
    ContactGroup* second = AddGroup(u"Second", {{2, b}});

    struct Case {
        bool first;
        bool second;
        Ids rows;
    };
    for (const Case& c :
         {Case{false, false, {u"d", u"a", u"b", u"c", u"x"}}, Case{true, false, {u"d", u"a"}},
          Case{true, true, {u"d", u"a", u"b"}}, Case{false, true, {u"d", u"b"}}}) {
        SCOPED_TRACE(testing::Message() << c.first << c.second);
        first->SetSelected(c.first);
        second->SetSelected(c.second);
        // Derives the mask from the selections just made; the first argument keeps them.
        model_.RecomputeGroupMask(true, false);
        // The mask tells whether the filter is on, not how many groups are selected: two selected
        // groups also give 1.
        EXPECT_EQ(store_.GroupFilterMask(), c.first || c.second ? 1u : 0u);
        // With only the first group selected "x" is left out, although its item id 1 equals that
        // of "a": ids are matched within one account.
        EXPECT_EQ(RowIds(), c.rows);
    }
    // Without keep every selection is cleared.
    first->SetSelected(true);
    model_.RecomputeGroupMask(false, false);
    EXPECT_FALSE(first->Selected());
    EXPECT_EQ(store_.GroupFilterMask(), 0u);
}

TEST_F(ContactListModelTest, RowOrderRules) {
    // Each case: how to make `first` and `second`; `first` must come first although it was
    // added last (store order alone would put it second).
    struct Side {
        // The defaults are an online contact with nothing unread and no open chat, so a case names
        // only the fields its rule is about.
        const char16_t* name;
        int32_t status = kStatusOnline;
        uint16_t unread = 0;
        bool chatOpen = false;
        double activity = 1;
    };
    struct Case {
        const char* rule;
        Side first;
        Side second;
    };
    // The strongest rules come first, and the winner is made to lose on the weaker ones. In the
    // first case "zed" is offline, has no open chat, an earlier activity and a later name, and
    // still wins with 2 unread against 1. Activity 9 doesn't help "zed" in the fifth case, because
    // no chat is open. 65535 is the largest unread count the field can hold.
    const Case cases[] = {
        {"more unread first", {u"zed", kStatusOffline, 2}, {u"abe", kStatusOnline, 1, true, 9}},
        {"open chat first", {u"zed", kStatusOffline, 0, true}, {u"abe"}},
        {"not offline first", {u"zed"}, {u"abe", kStatusOffline}},
        {"both open: later activity first",
         {u"zed", kStatusOnline, 0, true, 5},
         {u"abe", kStatusOnline, 0, true, 2}},
        {"activity counts only for open chats",
         {u"abe", kStatusOnline, 0, false, 1},
         {u"zed", kStatusOnline, 0, false, 9}},
        {"the most unread first",
         {u"zed", kStatusOffline, 65535},
         {u"abe", kStatusOnline, 65534, true, 9}},
        {"names without regard to case", {u"alpha"}, {u"Beta"}},
        {"a name before its longer form", {u"ANN"}, {u"anna"}},
        {"Cyrillic names without regard to case", {u"анна"}, {u"Борис"}},
        {"the identifier when there is no name", {u""}, {u"bob"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        ContactStore store;
        const auto add = [&store, this](const char16_t* identifier, const Side& side) {
            Contact templ(identifier);
            templ.SetDisplayName(side.name);
            templ.SetStatus(side.status);
            templ.SetUnread(side.unread);
            templ.SetLastActivity(side.activity);
            if (side.chatOpen) {
                templ.SetFlags(kContactChatOpen);
            }
            store.Add(templ, &icq_, false);
        };
        add(u"second", c.second);
        // The identifier matters only in the last case: with no name "aaa-first" is compared
        // instead, and sorts before "bob".
        add(u"aaa-first", c.first);
        ContactListModel model(store, settings_);
        model.Rebuild();
        ASSERT_EQ(model.RowCount(), 2u);
        EXPECT_EQ(model.RowAt(0)->Identifier(), u"aaa-first");
    }
}

TEST_F(ContactListModelTest, EqualNamesKeepStoreOrderAcrossRebuilds) {
    Add(u"1", u"same");
    Add(u"2", u"Same");
    Add(u"3", u"SAME");
    const Ids expected{u"1", u"2", u"3"};
    EXPECT_EQ(RowIds(), expected);
    // Away is not offline, so the change must not move the row.
    store_.Find(u"2", &icq_, true)->SetStatus(kStatusAway);
    EXPECT_EQ(RowIds(), expected);
    // Rebuilding with nothing changed must not shuffle equal names either.
    EXPECT_EQ(RowIds(), expected);
}

TEST_F(ContactListModelTest, FilterTextMatchesTheNameInAnyCaseAndAppliesToOpenChats) {
    Add(u"1", u"Вася");
    Add(u"2", u"вАсилий");
    Add(u"3", u"Петя")->SetFlags(kContactChatOpen);
    Add(u"4", u"");  // no name: found by its identifier
    UiEventRecorder recorder;
    model_.SetFilter(u"ВАС");
    // The filter is kept in lower case, which is why setting "вас" next is no change.
    EXPECT_EQ(model_.Filter(), u"вас");
    EXPECT_EQ(RowIds(), (Ids{u"2", u"1"}));  // "василий" before "вася"
    model_.SetFilter(u"вас");                // the same text: nothing to announce
    EXPECT_EQ(recorder.codes, (std::vector<int>{kUiFilterChanged}));
    model_.SetFilter(u"4");
    // The contact with the open chat is hidden too: unlike the group filter, the text filter makes
    // no exception for it.
    EXPECT_EQ(RowIds(), (Ids{u"4"}));
    model_.SetFilter(u"");
    EXPECT_EQ(RowIds().size(), 4u);
}

TEST_F(ContactListModelTest, OnlyOnlineChangesTheSettingOnce) {
    Add(u"1", u"Online");
    Add(u"2", u"Offline", kStatusOffline);
    UiEventRecorder recorder;
    // Cleared so that the dirty mark checked below can only come from SetOnlyOnline.
    settings_.ClearDirty();
    model_.SetOnlyOnline(true);
    EXPECT_TRUE(settings_.IsOn(Setting::onlyonline));
    EXPECT_TRUE(settings_.IsDirty());
    // The rows are stale until the next rebuild; RowIds does that one and clears the mark.
    EXPECT_TRUE(model_.IsDirty());
    EXPECT_EQ(RowIds(), (Ids{u"1"}));
    model_.SetOnlyOnline(true);
    EXPECT_EQ(recorder.codes, (std::vector<int>{kUiFilterChanged}));
    // Setting the same value again neither posts an event nor asks for a rebuild.
    EXPECT_FALSE(model_.IsDirty());
}

TEST_F(ContactListModelTest, SelectionFollowsTheCurrentChatContact) {
    const Ref<Contact> anna = Add(u"1", u"Anna");
    const Ref<Contact> bob = Add(u"2", u"Bob");
    const Ref<Contact> carl = Add(u"3", u"Carl");
    // A current chat that is listed stays the selection from the first rebuild on.
    store_.SetCurrent(bob);
    model_.Rebuild();
    EXPECT_EQ(model_.Selected(), bob);

    // A change of the current chat moves the selection without a rebuild.
    std::vector<RowChanges> seen;
    // Set after the first rebuild, so that only the changes from here on are recorded.
    model_.SetRowsObserver([&seen](const RowChanges& changes) { seen.push_back(changes); });
    const uint64_t rebuilds = model_.RebuildCount();
    store_.SetCurrent(carl);
    // The store doesn't pass the change on to this model by itself, so the test reports it, by
    // profile name and identifier.
    model_.OnCurrentChanged(u"ICQ://100", u"3");
    EXPECT_EQ(model_.Selected(), carl);
    EXPECT_EQ(model_.RebuildCount(), rebuilds);
    ASSERT_EQ(seen.size(), 1u);
    // Both rows need drawing: Bob's, row 1, loses the highlight and Carl's, row 2, gets it.
    EXPECT_EQ(seen[0].rows, (std::vector<size_t>{1, 2}));

    // Select makes a row the selection and the current chat; a Contact that is not
    // listed is refused.
    EXPECT_TRUE(model_.Select(anna));
    EXPECT_EQ(store_.Current(), anna);
    // In the store but of the inactive account, so it has no row even after the rebuild.
    const Ref<Contact> hidden = Add(u"9", u"Hidden", kStatusOnline, &off_);
    model_.Rebuild();
    EXPECT_FALSE(model_.Select(hidden));
    EXPECT_EQ(model_.Selected(), anna);
}

TEST_F(ContactListModelTest, RemovingTheSelectedContactSelectsTheOneInItsRow) {
    struct Case {
        std::u16string removed;
        std::u16string selectedAfter;
    };
    // Without "2" the rows are 1 and 3, and "3" now stands in the freed row 1. Without "3" row 2
    // no longer exists, so the selection falls back to the last row, "2".
    for (const Case& c : {Case{u"2", u"3"}, Case{u"3", u"2"}}) {
        SCOPED_TRACE(std::string(c.removed.begin(), c.removed.end()));
        ContactStore store;
        ContactListModel model(store, settings_);
        std::vector<Ref<Contact>> added;
        for (const char16_t* id : {u"1", u"2", u"3"}) {
            Contact templ(id);
            templ.SetDisplayName(id);
            added.push_back(store.Add(templ, &icq_, false));
        }
        // This reference keeps the contact alive after Remove, as MarkChanged still needs the
        // object.
        const Ref<Contact> removed = store.Find(c.removed, &icq_, true);
        store.SetCurrent(removed);
        model.Rebuild();
        ASSERT_EQ(model.Selected(), removed);
        ASSERT_TRUE(store.Remove(removed));
        model.MarkChanged(*removed);
        ASSERT_TRUE(model.RebuildIfDirty());
        ASSERT_NE(model.Selected(), nullptr);
        EXPECT_EQ(model.Selected()->Identifier(), c.selectedAfter);
        // The replacement also becomes the current chat, so the list and the open chat don't drift
        // apart.
        EXPECT_EQ(store.Current(), model.Selected());
    }
    // With no current chat the first row becomes the selection and the current chat.
    Add(u"1", u"One");
    model_.Rebuild();
    EXPECT_EQ(model_.Selected(), store_.Current());
    EXPECT_EQ(model_.Selected()->Identifier(), u"1");
}

TEST_F(ContactListModelTest, RebuildsOnlyWhenMarkedAndReportsTheChangedRows) {
    const Ref<Contact> anna = Add(u"1", u"Anna");
    Add(u"2", u"Bob");
    Add(u"3", u"Carl");
    store_.SetCurrent(anna);
    EXPECT_TRUE(model_.RebuildIfDirty());  // a new model starts dirty
    // The first call cleared the mark, so the second has nothing to do.
    EXPECT_FALSE(model_.RebuildIfDirty());
    std::vector<RowChanges> seen;
    model_.SetRowsObserver([&seen](const RowChanges& changes) { seen.push_back(changes); });

    // Many marks, one rebuild; a Contact that changed in place has just its row drawn.
    for (int i = 0; i < 100; ++i) {
        // MarkChanged names a contact whose row must be drawn even if it stays in place; MarkDirty
        // only asks for a rebuild.
        model_.MarkChanged(u"ICQ://100", u"2");
        model_.MarkDirty();
    }
    EXPECT_TRUE(model_.RebuildIfDirty());
    EXPECT_FALSE(model_.RebuildIfDirty());
    ASSERT_EQ(seen.size(), 1u);
    // The first part lists the rows to draw, the second is the new row count: Bob is row 1 of 3.
    EXPECT_EQ(seen[0], (RowChanges{{1}, 3}));

    // Bob goes offline and moves to the end: the rows from his old place on change.
    seen.clear();
    store_.Find(u"2", &icq_, true)->SetStatus(kStatusOffline);
    model_.MarkChanged(u"ICQ://100", u"2");
    model_.RebuildIfDirty();
    ASSERT_EQ(seen.size(), 1u);
    // The order goes from Anna, Bob, Carl to Anna, Carl, Bob, so rows 1 and 2 both hold someone
    // else.
    EXPECT_EQ(seen[0], (RowChanges{{1, 2}, 3}));

    // A Contact leaves: the rows behind it and the old last row.
    seen.clear();
    ASSERT_TRUE(store_.Remove(store_.Find(u"3", &icq_, true)));
    model_.MarkDirty();
    model_.RebuildIfDirty();
    ASSERT_EQ(seen.size(), 1u);
    // Anna and Bob are left, and Bob moves up from row 2 to row 1. Row 2 is past the new count of
    // 2 but is still reported, so that its old content gets cleared.
    EXPECT_EQ(seen[0], (RowChanges{{1, 2}, 2}));

    // Nothing changed: no call.
    seen.clear();
    // A rebuild takes place here, but no contact was named as changed and the rows come out the
    // same.
    model_.MarkDirty();
    model_.RebuildIfDirty();
    EXPECT_TRUE(seen.empty());
}

TEST_F(ContactListModelTest, RowPartsNameColourAndExtendedStatus) {
    const Ref<Contact> selected = Add(u"1", u"Sel");
    const Ref<Contact> chat = Add(u"2", u"Chat");
    chat->SetFlags(kContactChatOpen);
    Add(u"3", u"Off", kStatusOffline)->SetXStatus(5);
    Add(u"4", u"")->SetXStatus(7);
    store_.SetCurrent(selected);
    model_.Rebuild();
    // Row order: the open chat, the identifier "4", Sel, Off.
    struct Case {
        size_t row;
        std::u16string name;
        RowColour colour;
        bool selected;
    };
    for (const Case& c :
         {Case{0, u"Chat", RowColour::ChatOpen, false}, Case{1, u"4", RowColour::Normal, false},
          Case{2, u"Sel", RowColour::Selected, true}, Case{3, u"Off", RowColour::Offline, false}}) {
        const ContactRowParts parts = model_.RowParts(c.row);
        EXPECT_EQ(parts.name, c.name);
        // Each of the four contacts gets a different colour: an open chat, a plain online contact,
        // the selection and an offline one.
        EXPECT_EQ(parts.colour, c.colour) << c.row;
        EXPECT_EQ(parts.selected, c.selected) << c.row;
        EXPECT_EQ(parts.handle, parts.contact->Handle());
    }
    struct XCase {
        bool showx;
        bool economy;
        uint16_t shown;
    };
    // Row 3 has extended status 5. It is shown only with showx on and economy off; otherwise 0 is
    // given.
    for (const XCase& c : {XCase{true, false, 5}, XCase{false, false, 0}, XCase{true, true, 0}}) {
        settings_.Set(Setting::showx, c.showx);
        settings_.Set(Setting::economy, c.economy);
        EXPECT_EQ(model_.RowParts(3).xStatus, c.shown) << c.showx << c.economy;
    }
    // A row past the end gives empty parts, not an error.
    EXPECT_EQ(model_.RowParts(9).contact, nullptr);
}

TEST_F(ContactListModelTest, GroupFilterMenuAndItsCommands) {
    const Ref<Contact> a = Add(u"a", u"A", kStatusOnline, &icq_, 1);
    const Ref<Contact> b = Add(u"b", u"B", kStatusOffline, &icq_, 2);
    const Ref<Contact> z = Add(u"z", u"Z", kStatusOnline, &off_, 1);
    AddGroup(u"Друзья", {{1, a}, {2, b}});
    AddGroup(u"Пустая", {});
    AddGroup(u"Чужая", {{1, z}}, &off_);  // its Account is not active
    AddGroup(u"Работа", {{1, a}});

    const std::vector<ContactListMenuItem> menu = model_.GroupFilterMenu();
    // A group's command id is its place in the whole store, not in the menu. The empty group and
    // the one of the inactive account are left out but keep their places 1 and 2, so "Работа" has
    // id kCmdGroupFirst + 3 as the third item. "1/2" means one member online out of two.
    const std::vector<ContactListMenuItem> expected = {
        {kCmdAllGroups, u"Все группы\t[3]", true, true},
        {kCmdGroupFirst, u"Друзья\t1/2", true, false},
        {kCmdGroupFirst + 3, u"Работа\t1/1", true, false},
    };
    EXPECT_EQ(menu, expected);

    UiEventRecorder recorder;
    // Cleared so that the mark checked below comes from the command.
    store_.ClearDirty();
    EXPECT_TRUE(model_.ExecuteGroupCommand(kCmdGroupFirst + 3));
    EXPECT_EQ(store_.GroupFilterMask(), 1u);
    EXPECT_TRUE(store_.IsDirty());
    // Only "a" is in the chosen group; "b" is in "Друзья" alone.
    EXPECT_EQ(RowIds(), (Ids{u"a"}));
    // Index 2 is the menu position of the group whose id has offset 3.
    EXPECT_TRUE(model_.GroupFilterMenu()[2].checked);
    EXPECT_FALSE(model_.GroupFilterMenu()[0].checked);
    EXPECT_TRUE(model_.ExecuteGroupCommand(kCmdAllGroups));
    EXPECT_EQ(store_.GroupFilterMask(), 0u);
    EXPECT_EQ(RowIds(), (Ids{u"a", u"b"}));
    EXPECT_FALSE(model_.ExecuteGroupCommand(kCmdGroupFirst + 4));  // no such group
    // One event for each command that took effect; the refused one posts nothing.
    EXPECT_EQ(recorder.codes, (std::vector<int>{kUiFilterChanged, kUiFilterChanged}));
}

TEST_F(ContactListModelTest, QuickSwitchMenuAndUnreadTab) {
    EXPECT_EQ(model_.UnreadTabMarkup(), u"");
    for (int i = 0; i < 7; ++i) {
        const std::u16string id(1, static_cast<char16_t>(u'a' + i));
        // Unread counts rise from 1 for "a" to 7 for "g", so the rows run from "g" down to "a",
        // with the open chat behind them.
        Add(id, id)->SetUnread(static_cast<uint16_t>(i + 1));
    }
    Add(u"chat", u"Chat")->SetFlags(kContactChatOpen);
    model_.Rebuild();
    std::vector<ContactListMenuItem> menu = model_.QuickSwitchMenu();
    // Seven contacts have unread messages but the menu stops at five, from "g" with 7 to "c" with
    // 3.
    ASSERT_EQ(menu.size(), 5u);
    EXPECT_EQ(menu[0], (ContactListMenuItem{kCmdQuickChatFirst, u"g\t7"}));
    EXPECT_EQ(menu[4], (ContactListMenuItem{kCmdQuickChatFirst + 4, u"c\t3"}));
    EXPECT_EQ(model_.QuickSwitchContact(kCmdQuickChatFirst + 4)->Identifier(), u"c");
    // Counts the rows with unread messages, not the 28 messages in them, and isn't cut to the
    // menu's five.
    EXPECT_EQ(model_.UnreadRowCount(), 7u);
    EXPECT_EQ(model_.UnreadTabMarkup(), u"<img src=\"unread:\"> <b>7</b> ");

    // With fewer unread chats the open chats follow them, by name alone.
    for (const Ref<Contact>& contact : store_.Contacts()) {
        if (contact->Identifier() != u"a") {
            contact->SetUnread(0);
        }
    }
    // Changing a contact doesn't touch the model, so the menu needs a rebuild to follow.
    model_.Rebuild();
    menu = model_.QuickSwitchMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].text, u"a\t1");
    EXPECT_EQ(menu[1].text, u"Chat");
    // The menu now has two items, at offsets 0 and 1; an id beyond them gives null.
    EXPECT_EQ(model_.QuickSwitchContact(kCmdQuickChatFirst + 2), nullptr);
}

TEST_F(ContactListModelTest, ChatTitleNeutralisesNamesAndShowsTheFirstGroup) {
    const Ref<Contact> plain = Add(u"1", u"Вася", kStatusOnline, &icq_, 1);
    const Ref<Contact> tricky =
        Add(u"2", u"<b>x</b> & <img src=\"file:/etc\">", kStatusOnline, &icq_, 2);
    // Extended status 3 shows up below as image 2, since the images are counted from 0.
    tricky->SetXStatus(3);
    const Ref<Contact> unnamed = Add(u"3", u"", kStatusOnline, &icq_, 3);
    // Has the same item id as the tricky contact but in another account, so its name must not
    // appear in the title, though it was added first.
    AddGroup(u"Other account", {{2, nullptr}}, &xmpp_);
    // The tricky contact is in this group and in "Second"; the title shows the one added earlier.
    AddGroup(u"<i>Группа", {{2, tricky}});
    AddGroup(u"Second", {{2, tricky}, {1, plain}});

    const auto user = [](const Ref<Contact>& c) {
        // A decimal number is plain ASCII, so its characters can be widened one by one.
        const std::string n = std::to_string(c->Handle());
        return std::u16string(n.begin(), n.end());
    };
    EXPECT_EQ(model_.ChatTitle(*plain), u"<font nowrap=\"1\"> <img src=\"user:" + user(plain) +
                                            u"\"/> <b>Вася</b> (Second)</font>");
    // Each "<" from a contact or group name is replaced by the character 1, so it can't open a
    // tag, while ">" and "&" stay. The literal is split after the first \x01 because the "b" that
    // follows is a hex digit and would be read as part of the escape.
    EXPECT_EQ(model_.ChatTitle(*tricky), u"<font nowrap=\"1\"> <img src=\"user:" + user(tricky) +
                                             u"\"/> <img src=\"xstatus:2\"/> <b>\x01"
                                             u"b>x\x01/b> & \x01img src=\"file:/etc\"></b>"
                                             u" (\x01i>Группа)</font>");
    // With no name the identifier is shown, and with no group the brackets are left out.
    EXPECT_EQ(model_.ChatTitle(*unnamed),
              u"<font nowrap=\"1\"> <img src=\"user:" + user(unnamed) + u"\"/> <b>3</b></font>");
}

// The router's view of the list commands, on the process-wide model and settings.
TEST(ContactListCommandTest, OnlyOnlineAndGroupItemsAnswerQueriesAndExecute) {
    Settings& settings = GetSettings();
    // The settings are shared by the whole process, so they are reset before the test and again at
    // its end.
    settings.ResetDefaults();
    const auto query = [](uint16_t id) {
        // False makes the item a query, which the handler answers by filling in its state; true
        // makes it execute.
        CommandItem item(id, false);
        EXPECT_TRUE(HandleContactListCommand(item)) << id;
        EXPECT_TRUE(item.IsChanged()) << id;
        return std::make_pair(item.IsEnabled(), item.IsChecked());
    };
    EXPECT_EQ(query(kCmdOnlyOnline), std::make_pair(true, false));
    CommandItem toggle(kCmdOnlyOnline, true);
    EXPECT_TRUE(HandleContactListCommand(toggle));
    EXPECT_TRUE(settings.IsOn(Setting::onlyonline));
    EXPECT_EQ(query(kCmdOnlyOnline), std::make_pair(true, true));

    // The store is process-wide too, so the expected value is read from it and not assumed.
    EXPECT_EQ(query(kCmdAllGroups).second, GetContactStore().GroupFilterMask() == 0);
    // A group item without its group is disabled, and executing it changes nothing.
    const uint16_t missing = kCmdGroupFirst + kGroupMenuLimit - 1;
    EXPECT_EQ(query(missing), std::make_pair(false, false));
    CommandItem run(missing, true);
    // The handler still claims the command, because the id is in its range.
    EXPECT_TRUE(HandleContactListCommand(run));

    CommandItem other(kCmdConnect, false);
    // False tells the caller that the command isn't one of the list's.
    EXPECT_FALSE(HandleContactListCommand(other));
    settings.ResetDefaults();
}

}  // namespace
}  // namespace zavrik
