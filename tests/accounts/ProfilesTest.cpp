/*
 * Checks how profile entries in the settings, the form that edits them and the profiles menu act
 * on the accounts of an AccountList. The fixture answers requests for new accounts with stubs, so
 * no test needs a server. A test writes entries with AddProfile, drives the form or sends a menu
 * command, then reads back the settings, the dirty flag and the stub. An account's attempt has to
 * be joined before its outcome is read.
 */
#include "accounts/Profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "AccountTestSupport.h"
#include "accounts/AccountCommands.h"
#include "accounts/AccountList.h"
#include "core/AccountFactory.h"
#include "core/CommandItem.h"

namespace zavrik {
namespace {

using testing::StubAccount;

// Every profile's Account is a stub whose attempts end at once and stop the retries.
void CreateStub(const WString& name, std::unique_ptr<Account>* slot, void*) {
    // An empty name leaves the slot as it was, so no stub is made for it.
    if (!name.empty()) {
        auto stub = std::make_unique<StubAccount>();
        // This is the default script. A test that needs a lasting attempt replaces it before it
        // starts one.
        stub->session = [](StubAccount& self) { self.StopRetrying(); };
        *slot = std::move(stub);
    }
}

class ProfilesTest : public testing::AccountFixture {
protected:
    // The subscription lies wholly inside the base fixture's lifetime: made after its SetUp,
    // removed before its TearDown.
    void SetUp() override {
        AccountFixture::SetUp();
        AccountRequests().Subscribe(&CreateStub, nullptr);
    }
    void TearDown() override {
        AccountRequests().Unsubscribe(&CreateStub, nullptr);
        AccountFixture::TearDown();
    }

    // The active value is passed as text so that a test can store something that is not a number.
    // Without a name no name entry is written, which leaves DisplayName to fall back on the id.
    void AddProfile(WStringView id, WStringView active, WStringView name = u"") {
        settings_.SetProfileEntry(id, kProfileActive, active);
        if (!name.empty()) {
            settings_.SetProfileEntry(id, kProfileName, name);
        }
    }
    // Waits for the Account's attempt so the test sees a settled state.
    StubAccount& Settled(WStringView id) {
        // The cast relies on CreateStub being the handler that makes the accounts here.
        auto& account = static_cast<StubAccount&>(accounts_.GetOrCreate(id));
        account.Join();
        return account;
    }

    // A reference, so that entries written by AddProfile reach the same object GetSettings
    // returns.
    Settings& settings_ = GetSettings();
    // As a member it is destroyed only after TearDown, when the creation handler is already
    // unsubscribed.
    AccountList accounts_;
};

TEST_F(ProfilesTest, KeysAndDisplayNames) {
    AddProfile(u"XMPP://user@example.org", u"1");
    AddProfile(u"ICQ://123456", u"0", u"Рабочий");
    AddProfile(u"plain", u"x");
    // One entry of any key is enough to make a profile; this one has no active key at all.
    settings_.SetProfileEntry(u"noactive", kProfileServer, u"host");

    // The profiles come in the order they were added, not sorted: the XMPP one stands before the
    // ICQ one.
    EXPECT_EQ(
        Profiles::All(settings_),
        (std::vector<WString>{u"XMPP://user@example.org", u"ICQ://123456", u"plain", u"noactive"}));
    // Without a stored name the scheme is cut off, a stored name wins over the id, and an id
    // without a scheme is shown whole.
    EXPECT_EQ(Profiles::DisplayName(u"XMPP://user@example.org", settings_), u"user@example.org");
    EXPECT_EQ(Profiles::DisplayName(u"ICQ://123456", settings_), u"Рабочий");
    EXPECT_EQ(Profiles::DisplayName(u"plain", settings_), u"plain");

    EXPECT_TRUE(Profiles::IsActive(u"XMPP://user@example.org", settings_));
    EXPECT_FALSE(Profiles::IsActive(u"ICQ://123456", settings_));
    EXPECT_FALSE(Profiles::IsActive(u"plain", settings_));     // not a number
    EXPECT_FALSE(Profiles::IsActive(u"noactive", settings_));  // missing key: disabled
    EXPECT_FALSE(Profiles::IsActive(u"missing", settings_));

    // No password was written for this profile, yet the entry is expected to exist after this
    // read.
    EXPECT_EQ(Profiles::Password(u"plain", settings_), u"");
    WString stored;
    EXPECT_TRUE(settings_.GetProfileEntry(u"plain", kProfilePassword, stored));
    EXPECT_FALSE(settings_.HasProfile(u"missing"));  // asking does not create a profile
    // Storing an entry here, as for an existing profile, would bring the profile into being.
    Profiles::Password(u"missing", settings_);
    EXPECT_FALSE(settings_.HasProfile(u"missing"));

    EXPECT_TRUE(Profiles::Remove(u"plain", settings_));
    EXPECT_FALSE(settings_.HasProfile(u"plain"));
}

TEST_F(ProfilesTest, EditorOpensAnExistingProfile) {
    AddProfile(u"XMPP://me@jabber.example", u"1", u"Дом");
    settings_.SetProfileEntry(u"XMPP://me@jabber.example", kProfilePassword, u"secret");
    settings_.SetProfileEntry(u"XMPP://me@jabber.example", kProfileServer, u"talk.example");

    ProfileEditor editor = ProfileEditor::ForProfile(u"XMPP://me@jabber.example", settings_);
    EXPECT_TRUE(editor.IsExisting());
    EXPECT_EQ(editor.Scheme(), u"XMPP://");
    EXPECT_EQ(editor.identity, u"me@jabber.example");
    EXPECT_EQ(editor.name, u"Дом");
    EXPECT_EQ(editor.password, u"secret");
    EXPECT_EQ(editor.server, u"talk.example");
    EXPECT_EQ(editor.SwitchText(), u"Профиль включен");
    EXPECT_EQ(ProfileEditor::DeleteText(), u"Удалить профиль");

    CommandItem toggle(kCmdProfileToggle, true);
    // The switch starts on because the stored value is "1"; the item then gets the text of the
    // state after the press.
    EXPECT_TRUE(editor.OnCommand(toggle, settings_, accounts_));
    EXPECT_FALSE(editor.SwitchOn());
    EXPECT_EQ(toggle.GetText(), u"Профиль отключен");

    // A new profile's form has neither the switch nor the delete button.
    ProfileEditor fresh = ProfileEditor::ForNew(u"", u"", u"");
    CommandItem freshToggle(kCmdProfileToggle, false);
    CommandItem freshDelete(kCmdProfileDelete, false);
    EXPECT_FALSE(fresh.OnCommand(freshToggle, settings_, accounts_));
    EXPECT_FALSE(fresh.OnCommand(freshDelete, settings_, accounts_));
}

TEST_F(ProfilesTest, NewIcqProfileIsStoredUnderTheBareNumber) {
    std::optional<ProfileEditor> opened;
    // The hook catches the form the command would open, so the test can fill it in itself.
    SetAccountCommandHooks({.openProfileEditor = [&](ProfileEditor e) { opened.emplace(e); }});
    CommandItem newIcq(kCmdNewIcqProfile, true);
    EXPECT_TRUE(HandleAccountCommandOn(newIcq, accounts_, settings_));
    // The hook captures a local variable by reference, so it must not stay set after the test.
    SetAccountCommandHooks({});
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->Scheme(), u"");

    std::vector<uint16_t> closed;
    opened->onClose = [&](uint16_t command) { closed.push_back(command); };
    opened->identity = u"987654";
    opened->password = u"pw";
    // Clearing the flag first means that a dirty state found later comes from the save.
    settings_.ClearDirty();
    CommandItem save(kCmdProfileSave, true);
    EXPECT_TRUE(opened->OnCommand(save, settings_, accounts_));

    // The scheme is empty, so the id is the typed number alone; its kind is still recognised as
    // ICQ below.
    EXPECT_EQ(Profiles::All(settings_), std::vector<WString>{u"987654"});
    EXPECT_TRUE(Profiles::IsActive(u"987654", settings_));  // new profiles are saved enabled
    EXPECT_EQ(Profiles::Password(u"987654", settings_), u"pw");
    EXPECT_EQ(AccountKindOf(u"987654"), AccountKind::Icq);
    EXPECT_TRUE(settings_.IsDirty());
    EXPECT_EQ(closed, std::vector<uint16_t>{kCmdFormClose});
    // The stub stops its retries in the first attempt, so a save that connects leaves exactly one
    // run.
    EXPECT_EQ(Settled(u"987654").RunTicks().size(), 1u);  // connected at once
}

TEST_F(ProfilesTest, SavingBringsEveryAccountInLine) {
    AddProfile(u"ICQ://1", u"1");  // enabled, not connected yet
    AddProfile(u"ICQ://2", u"0");  // disabled but connecting
    auto& wanting = static_cast<StubAccount&>(accounts_.GetOrCreate(u"ICQ://2"));
    // This session lasts, so the account still wants its connection when the save comes.
    wanting.session = [](StubAccount& self) { self.WaitForDrop(); };
    // Connecting by hand contradicts the stored "0"; the save has to resolve that.
    wanting.connect();
    ASSERT_EQ(wanting.isConnectWanted(), 1);

    // The saved profile is neither of the two above, so a change in them shows that Save goes over
    // the other accounts too.
    ProfileEditor editor = ProfileEditor::ForNew(u"XMPP://", u"new@example.org", u"");
    // Drops the records made so far, so that the UI codes checked at the end stem from the save.
    ClearRecords();
    ASSERT_TRUE(editor.Save(settings_, accounts_));

    auto& first = static_cast<StubAccount&>(accounts_.GetOrCreate(u"ICQ://1"));
    first.Join();
    EXPECT_EQ(first.RunTicks().size(), 1u);
    wanting.Join();
    EXPECT_EQ(wanting.isConnectWanted(), 0);
    EXPECT_TRUE(Profiles::IsActive(u"XMPP://new@example.org", settings_));
    const std::vector<int> codes = UiCodes();
    // Other codes may be reported as well, so the expected one is searched for instead of
    // comparing the whole list.
    EXPECT_NE(std::find(codes.begin(), codes.end(), kUiContactListChanged), codes.end());
}

TEST_F(ProfilesTest, SaveRefusesIdentitiesThatCannotBeStored) {
    // An id ends up as a section header in the settings file. A line break or a bracket would
    // break that header, and "settings" is already the name of another section.
    for (const char16_t* identity : {u"", u"12\r\n[proxy", u"settings", u"[x]", u"x]"}) {
        ProfileEditor editor = ProfileEditor::ForNew(u"", identity, u"");
        bool closed = false;
        editor.onClose = [&](uint16_t) { closed = true; };
        EXPECT_FALSE(editor.Save(settings_, accounts_));
        // A refused save must leave the form open, so the close callback may not run.
        EXPECT_FALSE(closed);
    }
    EXPECT_TRUE(Profiles::All(settings_).empty());
    // Slashes, colons and the at sign are allowed; XMPP ids need them.
    EXPECT_TRUE(Profiles::IsStorableId(u"XMPP://a/b:c@d"));
}

TEST_F(ProfilesTest, ChangedIdentitySavesANewProfileAndDeleteRemovesTheOld) {
    AddProfile(u"ICQ://111", u"0");
    ProfileEditor editor = ProfileEditor::ForProfile(u"ICQ://111", settings_);
    editor.identity = u"222";
    // The profile was loaded as disabled, so this makes the new one enabled and Save connects it.
    editor.Toggle();
    ASSERT_TRUE(editor.Save(settings_, accounts_));
    EXPECT_EQ(Profiles::All(settings_), (std::vector<WString>{u"ICQ://111", u"ICQ://222"}));
    Settled(u"ICQ://222");

    ProfileEditor old = ProfileEditor::ForProfile(u"ICQ://111", settings_);
    std::vector<uint16_t> closed;
    old.onClose = [&](uint16_t command) { closed.push_back(command); };
    settings_.ClearDirty();
    CommandItem remove(kCmdProfileDelete, true);
    EXPECT_TRUE(old.OnCommand(remove, settings_, accounts_));
    EXPECT_EQ(Profiles::All(settings_), std::vector<WString>{u"ICQ://222"});
    EXPECT_TRUE(settings_.IsDirty());
    EXPECT_EQ(closed, std::vector<uint16_t>{kCmdFormClose});
    EXPECT_NE(accounts_.Get(u"ICQ://111"), nullptr);  // the Account stays until the end
}

TEST_F(ProfilesTest, MenuShowsEachProfileAndTogglingOffDisconnects) {
    AddProfile(u"ICQ://5", u"1", u"Пять");
    AddProfile(u"XMPP://six@example.org", u"0");
    auto& five = static_cast<StubAccount&>(accounts_.GetOrCreate(u"ICQ://5"));
    five.session = [](StubAccount& self) { self.WaitForDrop(); };
    // Uses setActive instead of connect because the active flag is checked at the end too.
    five.setActive(true, true);

    std::vector<ProfileSubmenu> menu = BuildProfilesMenu(settings_, accounts_);
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].title, u"Пять");
    EXPECT_TRUE(menu[0].checked);
    ASSERT_EQ(menu[0].items.size(), 5u);
    EXPECT_EQ(menu[0].items[0].command, kCmdProfileSearchFirst);
    EXPECT_FALSE(menu[0].items[0].enabled);  // no search window in this engine
    EXPECT_EQ(menu[0].items[1].command, 0);
    // The text follows the account: this one is connecting and offers to disconnect, the second
    // offers to connect.
    EXPECT_EQ(menu[0].items[2].text, u"Отключить");
    EXPECT_TRUE(menu[0].items[3].checked);
    EXPECT_EQ(menu[0].items[4].text, u"Изменить профиль");
    EXPECT_EQ(menu[1].title, u"six@example.org");
    // A profile's command is the first number of its range plus its index in the list, here 1 for
    // the second profile.
    EXPECT_EQ(menu[1].items[2].command, kCmdProfileConnectFirst + 1);
    EXPECT_EQ(menu[1].items[2].text, u"Подключить");
    EXPECT_FALSE(menu[1].items[3].checked);

    settings_.ClearDirty();
    CommandItem off(kCmdProfileActiveFirst + 0, true);
    EXPECT_TRUE(HandleAccountCommandOn(off, accounts_, settings_));
    // The session was still running when the command came; it has to end before the flags are
    // read.
    five.Join();
    EXPECT_FALSE(Profiles::IsActive(u"ICQ://5", settings_));
    EXPECT_EQ(five.isConnectWanted(), 0);
    EXPECT_FALSE(five.isActive());
    EXPECT_TRUE(settings_.IsDirty());
}

}  // namespace
}  // namespace zavrik
