/*
 * Exercises the profile form as a user would: text goes into the window's editors, commands are
 * executed, and the outcome is read back from the settings, the account list, the contact store
 * and the commands posted to the window. The fixture opens the form inside the frame, which then
 * owns it, and types, saves and reads stored entries for the tests. Requests for a new Account are
 * answered with one whose connection ends at once, so saving an enabled profile reaches no server.
 * A second kind of Account holds its session open until it is dropped, for the deletion test.
 * Settings, accounts and contacts are reached through global accessors, so the order in setup and
 * teardown matters.
 */
#include "ui/ProfileForm.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/AccountList.h"
#include "accounts/ContactStore.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Paths.h"
#include "tests/ui/FormTestSupport.h"
#include "xmpp/XmppAccount.h"

namespace zavrik::ui {
namespace {

// The profiles' Accounts: each connection attempt ends at once, without retries.
class QuietAccount : public Account {
public:
    // The thread is stopped here and not left to the base destructor: run() is virtual, and once
    // this body ends the object is only an Account, so a thread still on its way into run() would
    // no longer reach the override.
    ~QuietAccount() override { StopConnectionThread(); }
    void run() override { StopRetrying(); }
};

// A session that lasts until the connection is dropped.
class HeldAccount : public Account {
public:
    // Besides the virtual run(), the mutex and the condition variable are at stake: they are
    // destroyed right after this body, while run() may still be waiting on them. The thread has to
    // be over first.
    ~HeldAccount() override { StopConnectionThread(); }
    void run() override {
        std::unique_lock lock(mutex_);
        // Waiting on the flag and not on the bare notification means that a drop that comes before
        // the wait begins is still seen, and a spurious wake-up does not end the session.
        dropped_.wait(lock, [this] { return drop_; });
        // Clears the request while the lock is still held, so that a later run() waits for a drop
        // of its own instead of ending at once.
        drop_ = false;
    }
    // Called from another thread than the one in run(). The flag is set under the mutex, so the
    // waiting side cannot test it, find it false and then miss the notification.
    void dropConnection() override {
        std::lock_guard lock(mutex_);
        drop_ = true;
        dropped_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable dropped_;
    // Guarded by mutex_ and kept until run() consumes it.
    bool drop_ = false;
};

// Subscriber to the account requests: whoever needs an Account for a profile passes a slot, and
// this fills it. An empty name leaves the slot as it was. The last parameter is the context given
// at subscription, nullptr here, and has no use.
void CreateQuiet(const WString& name, std::unique_ptr<Account>* slot, void*) {
    if (!name.empty()) {
        *slot = std::make_unique<QuietAccount>();
    }
}

class ProfileFormTest : public test::FormFixture {
protected:
    // The base fixture is set up first and, in TearDown, taken down last, so what is added here
    // lives entirely inside its lifetime.
    void SetUp() override {
        FormFixture::SetUp();
        AccountRequests().Subscribe(&CreateQuiet, nullptr);
        caFile_ = home_.path() + "/ca.pem";
        // The file only has to exist: the form refuses a path where there is none, but accepts
        // this one although it holds no certificate. The temporary stream is closed at the end of
        // the statement, so the text is on disk before a form looks.
        std::ofstream(caFile_) << "not checked here\n";
    }
    void TearDown() override {
        // Saving an enabled profile starts its Account's connection thread, which writes
        // the log into the home folder: it must be over before the home goes. The Accounts
        // themselves stay in the process-wide list.
        for (Account* account : GetAccountList().Accounts()) {
            // Each Account is told to disconnect before the join below, so that the wait does not
            // start while one of them has not yet been asked to stop.
            account->disconnect(true);
        }
        GetAccountList().JoinConnectionThreads();
        AccountRequests().Unsubscribe(&CreateQuiet, nullptr);
        FormFixture::TearDown();
    }
    // An empty profile opens the form for a new one, built from the preset; otherwise the stored
    // profile is loaded. Gives nullptr, with a recorded failure, if no ProfileForm was made, so
    // callers assert on the result before they use form_.
    ProfileForm* Open(int preset, const WString& profile = {}) {
        std::unique_ptr<View> view = MakeProfileForm(&frame_, preset, profile);
        form_ = dynamic_cast<ProfileForm*>(view.get());
        EXPECT_NE(form_, nullptr);
        if (form_ != nullptr) {
            form_->UseSkin(test::FormSkin());
        }
        // The frame takes the view over here. form_ keeps only a plain pointer, usable as long as
        // the frame keeps that view.
        frame_.SetCurrentView(std::move(view), false);
        return form_;
    }
    // The text goes through the window's editor, found by the field's id, and not straight into
    // the form, so the form has to notice the change by itself and update its hint and commands.
    void Type(size_t field, const WString& text) {
        window_.Editor(form_->FieldEditor(field)->Id())->SetText(text);
    }
    // Drops the result that tells whether the key was found. Tests that must know if a key exists
    // call GetProfileEntry themselves.
    WString Entry(const WString& profile, WStringView key) {
        WString value;
        GetSettings().GetProfileEntry(profile, key, value);
        return value;
    }
    // Saves and checks that the form asked to be closed.
    void Save() {
        // Posted commands pile up in the window, so the count before the save is needed to show
        // that it added exactly one.
        const size_t posted = window_.Posted().size();
        // An ASSERT in a helper returns from the helper only; the calling test is marked as failed
        // but runs on.
        ASSERT_TRUE(Enabled(kCmdFormSave)) << WideToUtf8(form_->HintText());
        Execute(kCmdFormSave);
        ASSERT_EQ(window_.Posted().size(), posted + 1);
        EXPECT_EQ(window_.Posted().back(), kCmdPageClose);
    }

    std::string caFile_;
    ProfileForm* form_ = nullptr;
};

TEST_F(ProfileFormTest, ANewXmppProfileFromAPresetIsSavedWithItsTrustSettings) {
    // Row 1: ya.ru, with the login suffix and the service's server.
    ASSERT_NE(Open(1), nullptr);
    EXPECT_TRUE(form_->IsXmpp());
    EXPECT_EQ(form_->FieldCount(), 5u);
    EXPECT_EQ(form_->FieldText(ProfileForm::kIdentity), u"@ya.ru");
    EXPECT_EQ(form_->FieldText(ProfileForm::kServer), u"xmpp.yandex.ru");
    // Nothing is stored yet that could be switched off or deleted, so a new profile has neither
    // button. Both appear when an existing profile is opened.
    EXPECT_EQ(form_->SwitchButton(), nullptr);
    EXPECT_EQ(form_->DeleteButton(), nullptr);
    ASSERT_NE(form_->InsecureButton(), nullptr);
    EXPECT_FALSE(form_->InsecureButton()->IsChecked());
    EXPECT_EQ(form_->MenuBar(), kMenuSaveForm);

    Type(ProfileForm::kName, u"Яндекс");
    Type(ProfileForm::kIdentity, u"bob@ya.ru");
    Type(ProfileForm::kPassword, u"pw");
    // Replaces the server that came with the preset. The entry checked below must hold the typed
    // address, which shows that the preset is only a starting value.
    Type(ProfileForm::kServer, u"127.0.0.1:5222");
    Type(ProfileForm::kCaFile, Utf8ToWide(caFile_));
    Execute(kCmdProfileInsecure);
    EXPECT_TRUE(form_->InsecureButton()->IsChecked());
    Save();

    // The identifier is the typed address behind a fixed prefix; the ICQ form below stores its
    // profile under the number alone.
    const WString id = u"XMPP://bob@ya.ru";
    ASSERT_TRUE(GetSettings().HasProfile(id));
    // Compares the whole section, so an additional key or a different order fails as well as a
    // wrong value.
    EXPECT_EQ(GetSettings().ProfileEntries(id),
              (std::vector<KeyValue>{{u"active", u"1"},
                                     {u"name", u"Яндекс"},
                                     {u"server", u"127.0.0.1:5222"},
                                     {u"passw", u"pw"},
                                     {u"cafile", Utf8ToWide(caFile_)},
                                     {u"insecure", u"1"}}));
    // Saving the form changes the settings in memory and marks them dirty. Writing settings.txt is
    // a separate step, GetSettings().Save().
    EXPECT_TRUE(GetSettings().IsDirty());
    // Saved enabled: its Account was told to connect.
    ASSERT_NE(GetAccountList().Get(id), nullptr);
    EXPECT_TRUE(GetAccountList().Get(id)->isActive());
}

TEST_F(ProfileFormTest, ANewIcqProfileIsStoredUnderTheBareNumber) {
    ASSERT_NE(Open(kIcqPreset), nullptr);
    EXPECT_FALSE(form_->IsXmpp());
    EXPECT_EQ(form_->FieldCount(), 4u);
    EXPECT_EQ(form_->InsecureButton(), nullptr);
    // Nothing to save without a number; the hint stays the form's own.
    EXPECT_FALSE(Enabled(kCmdFormSave));
    EXPECT_EQ(form_->HintText(), u"<center>Новый профиль ICQ</center>");
    Type(ProfileForm::kIdentity, u"12a");
    EXPECT_FALSE(Enabled(kCmdFormSave));
    Type(ProfileForm::kIdentity, u"7654321");
    Type(ProfileForm::kPassword, u"secret");
    // Enter in a one-line field saves as well.
    const size_t posted = window_.Posted().size();
    // The key goes straight to the form's OnKey, so the focus is first put into a one-line field,
    // the place where Enter is to mean saving.
    form_->FieldEditor(ProfileForm::kPassword)->SetFocus();
    form_->OnKey(kKeyChar, kKeyEnter);
    EXPECT_EQ(window_.Posted().size(), posted + 1);
    EXPECT_EQ(Profiles::All(), std::vector<WString>{u"7654321"});
    EXPECT_EQ(Entry(u"7654321", kProfilePassword), u"secret");
    EXPECT_EQ(Entry(u"7654321", kProfileActive), u"1");
}

TEST_F(ProfileFormTest, AnExistingProfileLoadsTogglesAndSavesItsSwitches) {
    const WString id = u"XMPP://carol@example.org";
    Settings& settings = GetSettings();
    settings.SetProfileEntry(id, kProfileActive, u"1");
    settings.SetProfileEntry(id, kProfileName, u"<b>Кэрол</b>");
    settings.SetProfileEntry(id, kProfilePassword, u"pw1");
    settings.SetProfileEntry(id, kProfileServer, u"xmpp.example.org");
    settings.SetProfileEntry(id, kProfileCaFile, Utf8ToWide(caFile_));
    settings.SetProfileEntry(id, kProfileInsecure, u"1");
    settings.SetProfileEntry(id, u"tokenhost", u"kept.example.org");
    // The ICQ preset is passed together with an XMPP identifier, yet the fields below are those of
    // an XMPP profile, CA file included: for a stored profile the identifier decides, not the
    // preset.
    ASSERT_NE(Open(kIcqPreset, id), nullptr);

    EXPECT_EQ(form_->FieldText(ProfileForm::kName), u"<b>Кэрол</b>");
    EXPECT_EQ(form_->FieldText(ProfileForm::kIdentity), u"carol@example.org");
    EXPECT_EQ(form_->FieldText(ProfileForm::kPassword), u"pw1");
    EXPECT_EQ(form_->FieldText(ProfileForm::kServer), u"xmpp.example.org");
    EXPECT_EQ(form_->FieldText(ProfileForm::kCaFile), Utf8ToWide(caFile_));
    // The profile's name is the user's text: shown as text, not as Markup.
    EXPECT_EQ(form_->HintText(),
              u"<center>Профиль \x01"
              u"b>Кэрол\x01/b></center>");
    ASSERT_NE(form_->SwitchButton(), nullptr);
    ASSERT_NE(form_->DeleteButton(), nullptr);
    EXPECT_EQ(form_->SwitchButton()->Label(), u"Профиль включен");
    EXPECT_TRUE(form_->SwitchButton()->IsChecked());
    EXPECT_TRUE(form_->InsecureButton()->IsChecked());
    EXPECT_EQ(form_->DeleteButton()->Label(), u"Удалить профиль");

    // The toggles change the button's label and check mark at once. The stored entries are
    // compared only after Save().
    Execute(kCmdProfileToggle);
    EXPECT_EQ(form_->SwitchButton()->Label(), u"Профиль отключен");
    EXPECT_FALSE(form_->SwitchButton()->IsChecked());
    Execute(kCmdProfileInsecure);
    EXPECT_FALSE(form_->InsecureButton()->IsChecked());
    Type(ProfileForm::kCaFile, u"");
    Type(ProfileForm::kPassword, u"pw2");
    Save();

    // Switching the profile off stores "0" and keeps the key, unlike the insecure switch, whose
    // key is removed when it is off.
    EXPECT_EQ(Entry(id, kProfileActive), u"0");
    EXPECT_EQ(Entry(id, kProfilePassword), u"pw2");
    // Switched off and emptied: the keys are gone; keys the form does not show stay.
    WString unused;
    EXPECT_FALSE(settings.GetProfileEntry(id, kProfileInsecure, unused));
    EXPECT_FALSE(settings.GetProfileEntry(id, kProfileCaFile, unused));
    EXPECT_EQ(Entry(id, u"tokenhost"), u"kept.example.org");
    // An identifier without a stored profile gives no form at all, even though the preset passed
    // with it is a valid one.
    EXPECT_EQ(MakeProfileForm(&frame_, kIcqPreset, u"XMPP://nobody@example.org"), nullptr);
}

TEST_F(ProfileFormTest, TheButtonsStandBetweenTheLastFieldAndTheHint) {
    const WString id = u"XMPP://hank@example.org";
    GetSettings().SetProfileEntry(id, kProfileActive, u"1");
    GetSettings().SetProfileEntry(id, kProfileCaFile, u"/no/such/ca.pem");
    ASSERT_NE(Open(kIcqPreset, id), nullptr);
    // The file is gone: the reason is the hint.
    ASSERT_TRUE(form_->HintText().starts_with(u"<center>Поле «Файл CA»"));
    Repaint();
    // Lower edge of whatever was checked last. It starts at the last field and moves down button
    // by button, so each control must begin at or below the end of the one before, and finally the
    // hint below the last button.
    int bottom = form_->FieldEditor(form_->FieldCount() - 1)->GetRect().bottom;
    for (PushButton* button :
         {form_->SwitchButton(), form_->InsecureButton(), form_->DeleteButton()}) {
        ASSERT_NE(button, nullptr);
        const platform::Rect rect = button->GetRect();
        EXPECT_GE(rect.top, bottom);
        EXPECT_GT(rect.Height(), 0);
        EXPECT_EQ(rect.Width(), window_.ClientRect().Width());
        bottom = rect.bottom;
    }
    // Stays -1 if no drawn text starts with the hint's first word, and the final comparison then
    // fails.
    int hintTop = -1;
    for (const std::string& call : DrawCalls()) {
        if (call.starts_with("text \"Поле")) {
            const size_t at = call.find(" at ");
            // Takes the y coordinate from a recorded call such as: text "Поле…" at 10,200. The
            // comma is searched for only after " at ", so one inside the drawn text is not
            // mistaken for it, and stoi stops at the first character after the number.
            hintTop = std::stoi(call.substr(call.find(',', at) + 1));
            break;
        }
    }
    EXPECT_GE(hintTop, bottom);
}

TEST_F(ProfileFormTest, RefusedIdentitiesAndFilesShowTheReasonAndSaveNothing) {
    struct Case {
        int preset;
        size_t field;
        WString text;
        std::u16string reasonStart;  // empty: accepted
    };
    const std::u16string jid = u"<center>Поле «JID»: нужен адрес";
    const std::u16string characters = u"<center>Поле «JID»: пробелы";
    // The accepted address comes first. Most of the refused ones depart from it in one respect,
    // such as a missing "@", nothing on one side of it, a space or a resource after "/", so the
    // refusal can be put down to that.
    const std::vector<Case> cases = {
        {0, ProfileForm::kIdentity, u"dave@example.org", u""},
        {0, ProfileForm::kIdentity, u"dave", jid},
        {0, ProfileForm::kIdentity, u"@example.org", jid},
        {0, ProfileForm::kIdentity, u"dave@", jid},
        {0, ProfileForm::kIdentity, u"dave@a@b", jid},
        {0, ProfileForm::kIdentity, u"dave @example.org", characters},
        {0, ProfileForm::kIdentity, u"dave@example.org/phone", characters},
        // The identifier is a section header: a bracket would change the name read back.
        {0, ProfileForm::kIdentity, u"dave@example.org]", characters},
        {0, ProfileForm::kIdentity, u"dave@example.org\r\n[settings]",
         u"<center>Поле «JID»: переводы строк"},
        {0, ProfileForm::kCaFile, u"/no/such/ca.pem", u"<center>Поле «Файл CA»: файл не найден"},
        {0, ProfileForm::kServer, u"host\n[proxy]", u"<center>Поле «Сервер»: переводы строк"},
        {0, ProfileForm::kName, u"a\x1b[31m", u"<center>Поле «Название»: переводы строк"},
        {kIcqPreset, ProfileForm::kIdentity, u"12 34", u"<center>Поле «UIN»: допускаются только"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.text));
        GetSettings().ResetDefaults();
        // Must follow the reset and come before the form is opened, so that the dirty flag checked
        // at the end can only come from the form.
        GetSettings().ClearDirty();
        Open(c.preset);
        // For a case about another field a valid identity is typed first; otherwise the empty or
        // incomplete identity could be the reason for the refusal.
        if (c.field != ProfileForm::kIdentity) {
            Type(ProfileForm::kIdentity, c.preset == kIcqPreset ? u"42" : u"dave@example.org");
        }
        Type(c.field, c.text);
        if (c.reasonStart.empty()) {
            EXPECT_TRUE(Enabled(kCmdFormSave)) << WideToUtf8(form_->HintText());
            continue;
        }
        EXPECT_TRUE(form_->HintText().starts_with(c.reasonStart)) << WideToUtf8(form_->HintText());
        EXPECT_FALSE(Enabled(kCmdFormSave));
        // Sent although the command is disabled: a refusal must hold when the command arrives all
        // the same, not only in how the menu looks.
        Execute(kCmdFormSave);
        EXPECT_TRUE(Profiles::All().empty());
        EXPECT_FALSE(GetSettings().IsDirty());
    }
}

TEST_F(ProfileFormTest, ThePasswordIsNeverDrawnShownInTheHintOrLogged) {
    const std::string secret = "pr0file-s3cret";
    ASSERT_NE(Open(0), nullptr);
    Type(ProfileForm::kIdentity, u"erin@example.org");
    // The password is tried in two states, first with a TAB behind it and then as it is saved. The
    // form is painted in both, and the hint is read while the TAB is there.
    Type(ProfileForm::kPassword, Utf8ToWide(secret + "\t"));
    EXPECT_EQ(WideToUtf8(form_->HintText()).find(secret), std::string::npos);
    Repaint();
    Type(ProfileForm::kPassword, Utf8ToWide(secret));
    Repaint();
    Save();
    // settings.txt must be written before it is read. Finding the password there also proves that
    // the searches below look for the right string and do not pass merely because it was never
    // stored.
    ASSERT_TRUE(GetSettings().Save());
    // Where it belongs, and nowhere else.
    EXPECT_NE(zavrik::test::ReadTextFile(DataFolder() + "settings.txt").find(secret),
              std::string::npos);
    for (const std::string& call : DrawCalls()) {
        EXPECT_EQ(call.find(secret), std::string::npos) << call;
    }
    for (const std::string& call : window_.Calls()) {
        EXPECT_EQ(call.find(secret), std::string::npos) << call;
    }
    // Covers whatever else was written under the home folder, at any depth. settings.txt is left
    // out by its name, being the one file that has to hold the password.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
        if (entry.is_regular_file() && entry.path().filename() != "settings.txt") {
            EXPECT_EQ(zavrik::test::ReadTextFile(entry.path().string()).find(secret),
                      std::string::npos)
                << entry.path();
        }
    }
}

TEST_F(ProfileFormTest, DeletingAProfileRemovesItsSectionContactsAndCache) {
    const WString id = u"XMPP://frank@example.org";
    const WString other = u"XMPP://gina@example.org";
    for (const WString& profile : {id, other}) {
        GetSettings().SetProfileEntry(profile, kProfileActive, u"1");
        GetSettings().SetProfileEntry(profile, kProfilePassword, u"pw");
    }
    ContactStore& store = GetContactStore();
    // Added under the identifier before GetOrCreate asks for it, so the lookup returns this
    // Account. A session that ended at once would not do here: it has to be still wanted when the
    // profile is deleted.
    ASSERT_TRUE(GetAccountList().Add(id, std::make_unique<HeldAccount>()));
    Account& account = GetAccountList().GetOrCreate(id);
    Account& otherAccount = GetAccountList().GetOrCreate(other);
    store.Add(Contact(u"pal@example.org"), &account, false);
    store.Add(Contact(u"mate@example.org"), &otherAccount, false);
    // Both caches are written first, so that the deletion has a file to remove and another one to
    // leave alone.
    ASSERT_TRUE(store.Save(id, account));
    ASSERT_TRUE(store.Save(other, otherAccount));
    const std::string cache = ContactStore::CacheFilePath(id);
    ASSERT_TRUE(std::filesystem::exists(cache));
    account.setActive(true, true);
    ASSERT_EQ(account.isConnectWanted(), 1);

    ASSERT_NE(Open(kIcqPreset, id), nullptr);
    const size_t posted = window_.Posted().size();
    Execute(kCmdProfileDelete);
    EXPECT_EQ(window_.Posted().size(), posted + 1);
    EXPECT_EQ(Profiles::All(), std::vector<WString>{other});
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_TRUE(store.Contacts(&account).empty());
    EXPECT_EQ(store.Contacts(&otherAccount).size(), 1u);
    // The reference is still used after the deletion, here and in the Join at the end: the profile
    // is gone, but its Account object is not destroyed with it.
    EXPECT_EQ(account.isConnectWanted(), 0);
    // The next save of the caches does not bring the file back; the other one is kept.
    store.SetDirty();
    EXPECT_TRUE(store.SaveAll());
    EXPECT_FALSE(std::filesystem::exists(cache));
    EXPECT_TRUE(std::filesystem::exists(ContactStore::CacheFilePath(other)));
    // Takes this test's remaining contact out of the shared store, so that later tests do not meet
    // it.
    for (const Ref<Contact>& contact : store.Contacts(&otherAccount)) {
        store.Remove(contact);
    }
    // Returns only when run() has ended, which for this Account takes a dropConnection(). The
    // deletion must therefore have dropped the session, not just cleared the wish to connect.
    account.Join();
}

}  // namespace
}  // namespace zavrik::ui
