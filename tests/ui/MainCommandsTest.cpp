/*
 * Runs the main window's commands against an account list with a recording profile, a recording
 * platform window and the shared settings and contact store. The tests look at a command from two
 * sides: a query passes a CommandItem to the command table and reads back its enabled state, check
 * mark or text, while an execution enters through the frame's OnCommand. Effects are then read
 * from the profile's recorded actions, the window's recorded calls, the contact and the settings.
 * Much of that state outlives a single test, so the fixture sets up a known start and its teardown
 * takes back what was registered or added.
 */
#include "ui/MainCommands.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "accounts/AccountList.h"
#include "accounts/AllAccounts.h"
#include "accounts/ContactStore.h"
#include "accounts/Profiles.h"
#include "core/Commands.h"
#include "core/Events.h"
#include "core/Settings.h"
#include "history/HistoryStore.h"
#include "markup/MarkupPaint.h"
#include "media/DecodeWorker.h"
#include "media/ImageCache.h"
#include "media/SkinManager.h"
#include "platform/headless/RecordingWindow.h"
#include "tests/history/HistoryTestSupport.h"
#include "ui/ChatWindow.h"
#include "ui/ContactInfoForm.h"
#include "ui/MainWindow.h"
#include "ui/MessageEditor.h"

namespace zavrik::ui {
namespace {

// A profile that is always active, online when told, and records what the table asks of it.
class TableAccount final : public testing::RecordingAccount {
public:
    // One request to the profile. The tests below expect code 0 for an authorization request, 1
    // for a grant and 4 for a deletion; the defaulted comparison lets them compare whole lists,
    // order included.
    struct Action {
        int code;
        WString contact;
        WString text;
        bool operator==(const Action&) const = default;
    };
    bool isActive() const override { return true; }
    int contactAction(int action, const WString& contact, const WString& text) override {
        actions.push_back({action, contact, text});
        return 1;
    }
    int requestRoster() override {
        ++rosterRequests;
        return 1;
    }
    void settingsChanged() override { ++settingsChanges; }

    std::vector<Action> actions;
    int rosterRequests = 0;
    // Grows by one per notification, so an unchanged number shows that a refused switch did not
    // reach the engine.
    int settingsChanges = 0;
};

// The main window with the table wired in where it belongs (after the current view, before
// the window's other handlers), remembering every menu bar it is asked for.
class TableWindow final : public MainWindow {
public:
    explicit TableWindow(AccountList& accounts) : accounts_(accounts) {}
    // Frame's version is named explicitly so that the table gets its turn before MainWindow's own
    // handlers. An item already changed by the first step stops there, and so does one the table
    // takes; calling MainWindow first would let its handlers answer ahead of the table.
    void UpdateCommand(CommandItem& item) override {
        Frame::UpdateCommand(item);
        if (item.IsChanged() || UpdateMainWindowCommandOn(*this, item, accounts_)) {
            return;
        }
        MainWindow::UpdateCommand(item);
    }
    // Notes the id and still passes the call on, so the window behaves as usual while a test can
    // count how often the bar was built again.
    void SetMenuBar(uint16_t id) override {
        menuBars.push_back(id);
        MainWindow::SetMenuBar(id);
    }
    std::vector<uint16_t> menuBars;

private:
    // Held by reference: the list must outlive the window, which the order of the fixture's
    // members takes care of.
    AccountList& accounts_;
};

// What a command item showed after an update, as one value, so that a single comparison covers
// both flags.
struct State {
    bool enabled;
    bool checked;
    bool operator==(const State&) const = default;
};

// GoogleTest uses this to print both flags by name when a comparison fails.
std::ostream& operator<<(std::ostream& out, const State& s) {
    return out << "{enabled " << s.enabled << ", checked " << s.checked << "}";
}

class MainCommandsTest : public testing::HistoryFixture {
protected:
    static constexpr std::u16string_view kProfile = u"ICQ://500";

    // The base fixture is prepared first and torn down last, so the settings, store and history
    // set up there are at hand for everything in between.
    void SetUp() override {
        HistoryFixture::SetUp();
        GetSettings().Set(Setting::animation, 0);
        accounts_.Add(u"", std::make_unique<AllAccounts>(accounts_));
        auto owned = std::make_unique<TableAccount>();
        // The list takes the account over with the move below. This plain pointer is kept for the
        // tests to steer and read the account, and is valid as long as the list holds it.
        profile_ = owned.get();
        accounts_.Add(WString(kProfile), std::move(owned));
        // Besides the account object, the profile needs its entry in the settings; the soft key
        // test removes that entry to get a home without profiles.
        GetSettings().SetProfileEntry(kProfile, kProfileActive, u"1");
        // The two are joined in both directions: what the frame asks of its window is recorded
        // there, and commands posted to the window are delivered back to the frame.
        window_.SetClient(&frame_);
        frame_.Attach(&window_);
        // The contact is in the store but not current yet; a test that needs a current contact
        // calls SelectContact.
        contact_ = GetContactStore().FindOrAdd(u"777", profile_, false);
    }
    // The view goes first, while the contact and account it may show are still there. The contacts
    // of the profile follow, before the account list is destroyed together with the fixture.
    void TearDown() override {
        frame_.SetCurrentView(nullptr, false);
        GetMessageEditor().Forget(&window_);
        for (const Ref<Contact>& contact : GetContactStore().Contacts(profile_)) {
            GetContactStore().Remove(contact);
        }
        contact_ = nullptr;
        // The openers registered by the forms test capture a local vector by reference. Left in
        // place, they would point to a vector that no longer exists once that test has returned.
        for (MainForm kind : {MainForm::kProxy, MainForm::kStatusText, MainForm::kXStatusText,
                              MainForm::kAntispam}) {
            SetMainFormOpener(kind, nullptr);
        }
        // Same reason as for the openers: the switch set by the toggle test writes to a local
        // vector.
        SetTrayIconSwitch(nullptr);
        StopDecodeWorker();
        DropWindowBackgroundCache();
        GetSkins().ApplySkin(u"", false);
        HistoryFixture::TearDown();
    }

    // Expects the table to take the id, so it does not suit ids that are left to other handlers.
    // EXPECT is used because the ASSERT macros work only in functions returning void; after a
    // failure the untouched item's state is returned.
    State Query(uint16_t id) {
        CommandItem item(id, false);
        EXPECT_TRUE(UpdateMainWindowCommandOn(frame_, item, accounts_)) << id;
        return {item.IsEnabled(), item.IsChecked()};
    }
    // The text is read from the item after the update, so it is the label that fits the current
    // settings and contact, not a fixed one.
    WString Label(uint16_t id) {
        CommandItem item(id, false);
        UpdateMainWindowCommandOn(frame_, item, accounts_);
        return item.GetText();
    }
    // As a menu, a soft key or a posted command carries it out.
    void Execute(uint16_t id) { frame_.OnCommand(id); }
    void SelectContact() { GetContactStore().SetCurrent(contact_); }
    // Searches by identifier rather than by object. The caller's Ref keeps a removed contact
    // readable, so the question can still be asked after a deletion.
    bool InStore(const Ref<Contact>& contact) {
        return GetContactStore().Find(contact->Identifier(), profile_, false) != nullptr;
    }
    // Filters a copy, keeping the order; the recording itself stays whole until ClearCalls. A
    // prefix is enough, so "full" finds "full screen".
    std::vector<std::string> WindowCalls(std::string_view prefix) {
        std::vector<std::string> calls = window_.Calls();
        std::erase_if(calls, [&](const std::string& call) { return !call.starts_with(prefix); });
        return calls;
    }

    // Members are destroyed in reverse order, so the frame goes before the window it is attached
    // to and before the list it refers to.
    AccountList accounts_;
    TableAccount* profile_ = nullptr;
    platform::RecordingWindow window_;
    TableWindow frame_{accounts_};
    Ref<Contact> contact_;
};

// What the contact commands offer for each state of the current contact.
TEST_F(MainCommandsTest, ContactCommandsFollowTheCurrentContact) {
    // The values index both the names and the five columns of each row below, so a new state needs
    // an entry in every one of them, at the same position.
    enum Fixture { kNoContact, kOfflineProfile, kOnlineProfile, kOpenChat, kWithHistory };
    const char* names[] = {"no contact", "offline profile", "online profile", "open chat",
                           "history present"};
    struct Row {
        uint16_t id;
        bool enabled[5];  // by Fixture
    };
    const Row rows[] = {
        {kCmdContactInfo, {false, true, true, true, true}},
        {kCmdDeleteHistory, {false, false, false, false, true}},
        {kCmdDeleteContact, {false, true, true, true, true}},
        {kCmdGrantAuthorization, {false, false, true, true, true}},
        {kCmdRequestAuthorization, {false, false, true, true, true}},
        {kCmdChatCloseList, {false, false, false, true, false}},
        {kCmdContactOnlineSound, {false, true, true, true, true}},
        {kCmdContactUnicode, {false, true, true, true, true}},
        {kCmdLoadHistory, {false, true, true, true, false}},
        {kCmdOpenChat, {false, true, true, true, true}},
        {kCmdRightSoftKey, {false, true, true, true, true}},
        // The roster commands ask whether any profile is online, contact or none.
        {kCmdRosterRefresh, {true, false, true, true, true}},
        {kCmdRosterFullRefresh, {true, false, true, true, true}},
        // Without a last correspondent the pop-up's buttons rest.
        {kCmdPopupOpen, {false, false, false, false, false}},
        {kCmdPopupClose, {false, false, false, false, false}},
    };
    // The states are built one after another on the same contact and profile, so each round sets
    // or clears what the one before may have left.
    for (int f = kNoContact; f <= kWithHistory; ++f) {
        SCOPED_TRACE(names[f]);
        GetContactStore().SetCurrent(f == kNoContact ? nullptr : contact_);
        // The profile is online in four of the five states, also in the one without a contact.
        // That is why the roster commands are enabled in the first column and rest in the second.
        profile_->online = f != kOfflineProfile;
        if (f == kOpenChat) {
            contact_->SetFlags(kContactChatOpen);
        } else {
            // Without this the last state would inherit the open chat from the one before it, and
            // closing the chat would be enabled there too.
            contact_->ClearFlags(kContactChatOpen);
        }
        // From here on deletion is offered and loading is not. Nothing in the loop takes the
        // history back, so this state has to stay the last one.
        if (f == kWithHistory) {
            HistoryOf(*contact_).Add(kMessageIncoming, 1.0, "hello");
            contact_->SetHistoryState(kHistoryLoaded);
        }
        for (const Row& row : rows) {
            EXPECT_EQ(Query(row.id).enabled, row.enabled[f]) << row.id;
        }
    }
}

TEST_F(MainCommandsTest, CheckMarksShowTheSettingsAndTheContactsSwitches) {
    Settings& settings = GetSettings();
    // Three columns and proxy type 2 should mark one entry of their group each: kCmdThreeColumns,
    // and the proxy entry two after the first. The neighbours in the table below are there to show
    // no mark.
    settings.Set(Setting::columns, 3);
    settings.SetProxyType(2);
    settings.Set(Setting::fullscreen, 1);
    settings.Set(Setting::onlyonline, 1);
    settings.Set(Setting::smiles, 0);
    settings.Set(Setting::menusimple, 1);
    // The two contact switches in the table are disabled without a current contact, so one has to
    // be selected before the queries.
    SelectContact();
    contact_->SetNotifyOnline(true);
    const std::vector<std::pair<uint16_t, State>> rows = {
        {kCmdOneColumn, {true, false}},      {kCmdTwoColumns, {true, false}},
        {kCmdThreeColumns, {true, true}},    {kCmdFourColumns, {true, false}},
        {kCmdProxyTypeFirst, {true, false}}, {kCmdProxyTypeFirst + 2, {true, true}},
        {kCmdProxyTypeLast, {true, false}},  {kCmdFullScreen, {true, true}},
        {kCmdOnlyOnline, {true, true}},      {kCmdAllGroups, {true, true}},
        {kCmdSmiles, {true, false}},         {kCmdMenusimple, {true, true}},
        {kCmdMenuex, {true, false}},         {kCmdMinimizeWindow, {true, false}},
        {kCmdSystemMinimize, {true, false}}, {kCmdContactOnlineSound, {true, true}},
        {kCmdContactUnicode, {true, false}},
    };
    for (const auto& [id, state] : rows) {
        EXPECT_EQ(Query(id), state) << id;
    }

    // Unicode: the contact's own choice, or every message when "unicode" is on, which also
    // leaves nothing to choose; a UTF-8-capable contact has nothing to choose either.
    struct UnicodeCase {
        bool all;
        int32_t own;
        bool utf8;
        State state;
    };
    const UnicodeCase unicode[] = {{false, 1, false, {true, true}},
                                   {true, 0, false, {false, true}},
                                   {false, 0, true, {false, false}}};
    // The flag for a UTF-8-capable contact is set here and not cleared again, so the row that uses
    // it must come last. The other two values are written anew in each round.
    for (const UnicodeCase& c : unicode) {
        settings.Set(Setting::unicode, c.all ? 1 : 0);
        contact_->SetUnicode(c.own);
        if (c.utf8) {
            contact_->SetFlags(kContactUtf8Capable);
        }
        // In the second row the contact's own choice is 0 and the mark is still shown, since the
        // general setting covers it.
        EXPECT_EQ(Query(kCmdContactUnicode), c.state) << c.all << c.own << c.utf8;
    }
}

// The deletion itself is local and happens in both rounds; being online only adds the request to
// the profile.
TEST_F(MainCommandsTest, DeletingAContactReachesTheServerOnlyWhenItsProfileIsOnline) {
    for (const bool online : {false, true}) {
        SCOPED_TRACE(online ? "online" : "offline");
        profile_->actions.clear();
        profile_->online = online;
        // The first round has removed "13" from the store, so the second one gets it added again.
        // The Ref held here keeps the object alive past its removal, which makes IsRemoved
        // readable below.
        const Ref<Contact> doomed = GetContactStore().FindOrAdd(u"13", profile_, false);
        GetContactStore().SetCurrent(doomed);
        Execute(kCmdDeleteContact);
        EXPECT_FALSE(InStore(doomed));
        EXPECT_TRUE(doomed->IsRemoved());
        // Online, one action with code 4, the contact's identifier and no text; offline, an empty
        // list.
        const std::vector<TableAccount::Action> expected =
            online ? std::vector<TableAccount::Action>{{4, u"13", u""}}
                   : std::vector<TableAccount::Action>{};
        EXPECT_EQ(profile_->actions, expected);
        // The current contact went with it: nothing is left to delete.
        EXPECT_FALSE(Query(kCmdDeleteContact).enabled);
    }
}

TEST_F(MainCommandsTest, AuthorizationSendsTheTextAndTheSendingSound) {
    GetSettings().Set(Setting::sound, 1);
    profile_->online = true;
    SelectContact();
    // Request comes before grant, and the recorded list has to show the same order: code 0, then
    // code 1, both for "777".
    Execute(kCmdRequestAuthorization);
    Execute(kCmdGrantAuthorization);
    const std::vector<TableAccount::Action> expected = {{0, u"777", u"Запрос авторизации"},
                                                        {1, u"777", u"Авторизация подтверждена"}};
    EXPECT_EQ(profile_->actions, expected);
    // The sound is played by a worker, so the list of plays may still be incomplete when the
    // command returns. Waiting first makes the check independent of timing.
    GetNotifier().WaitForWorkers();
    const auto plays = player_.Plays();
    EXPECT_TRUE(std::any_of(plays.begin(), plays.end(),
                            [](const auto& play) { return play.event == kEventMessageSending; }));

    // Offline nothing goes, whatever the menu was showing.
    profile_->online = false;
    // Run without a query before it: the command has to look at the profile's state at the moment
    // of execution. The count stays at the two actions sent while online.
    Execute(kCmdRequestAuthorization);
    EXPECT_EQ(profile_->actions.size(), 2u);
}

TEST_F(MainCommandsTest, DeletingTheHistoryRemovesFileAndRecordsAndTheUnreadCount) {
    SelectContact();
    HistoryStore& history = HistoryOf(*contact_);
    history.Add(kMessageIncoming, 1.0, "first");
    history.Add(kMessageIncoming, 2.0, "second");
    const std::string file = FileOf(*contact_);
    // The records are written out so that there is a file to delete. Both checks are ASSERTs,
    // because without the file the expectation that it is gone would hold for the wrong reason.
    ASSERT_TRUE(history.Save(HistoryPath(*contact_)));
    ASSERT_TRUE(std::filesystem::exists(file));
    contact_->SetUnread(2);
    GetNotifier().SetBlink(1);

    Execute(kCmdDeleteHistory);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(history.Count(), 0u);
    EXPECT_EQ(contact_->Unread(), 0);
    // The emptied history stays in the loaded state, the one in which the first test's last column
    // shows no offer to load. With no record left, deletion is not offered either.
    EXPECT_EQ(contact_->HistoryState(), kHistoryLoaded);
    EXPECT_FALSE(GetNotifier().SetBlink(2));
    EXPECT_FALSE(Query(kCmdDeleteHistory).enabled);
}

TEST_F(MainCommandsTest, ContactSwitchesChangeTheContactAndMarkTheStore) {
    SelectContact();
    // Both conditions are needed for the commands to run at all: the roster commands want an
    // online profile, closing the chat wants an open one.
    profile_->online = true;
    contact_->SetFlags(kContactChatOpen);
    contact_->SetUnread(4);
    GetNotifier().SetBlink(1);
    Execute(kCmdChatCloseList);
    EXPECT_FALSE(contact_->HasFlag(kContactChatOpen));
    EXPECT_EQ(contact_->Unread(), 0);
    EXPECT_FALSE(GetNotifier().SetBlink(2));

    // The mark is cleared before each switch, so that a dirty store afterwards is the work of this
    // command and not of an earlier one.
    GetContactStore().ClearDirty();
    Execute(kCmdContactOnlineSound);
    EXPECT_TRUE(contact_->NotifyOnline());
    EXPECT_TRUE(GetContactStore().IsDirty());
    // A second run takes the switch back, which shows a toggle rather than a plain setting to on.
    Execute(kCmdContactOnlineSound);
    EXPECT_FALSE(contact_->NotifyOnline());

    GetContactStore().ClearDirty();
    Execute(kCmdContactUnicode);
    EXPECT_NE(contact_->Unicode(), 0);
    EXPECT_TRUE(GetContactStore().IsDirty());
    Execute(kCmdContactUnicode);
    EXPECT_EQ(contact_->Unicode(), 0);

    // The command only asks for the history: the state becomes requested, not loaded. That is
    // already enough to disable it, so the same request is not offered twice.
    Execute(kCmdLoadHistory);
    EXPECT_EQ(contact_->HistoryState(), kHistoryRequested);
    EXPECT_FALSE(Query(kCmdLoadHistory).enabled);

    // Both refresh commands lead to a roster request of the profile, which makes two in all.
    Execute(kCmdRosterRefresh);
    Execute(kCmdRosterFullRefresh);
    EXPECT_EQ(profile_->rosterRequests, 2);
}

TEST_F(MainCommandsTest, ColumnsProxyTypeAndFullScreenSetTheirSettings) {
    Settings& settings = GetSettings();
    // Neighbouring values differ, so from the second round on each command really has to change
    // the setting that the one before it left.
    const std::vector<std::pair<uint16_t, int32_t>> columns = {
        {kCmdFourColumns, 4}, {kCmdOneColumn, 1}, {kCmdThreeColumns, 3}, {kCmdTwoColumns, 2}};
    for (const auto& [id, value] : columns) {
        settings.ClearDirty();
        // Paints what is still invalid, so that the area measured after the command comes from
        // that command alone.
        window_.PaintInvalid();
        Execute(id);
        EXPECT_EQ(settings.Get(Setting::columns), value) << id;
        EXPECT_TRUE(settings.IsDirty());
        // The whole window is drawn again in the new layout.
        EXPECT_EQ(window_.InvalidArea(), frame_.GetClientRect()) << id;
    }
    // The proxy type is the distance from the first id: kCmdProxyTypeFirst + 2 sets type 2. The
    // loop includes the last id, so the whole range is covered.
    for (uint16_t id = kCmdProxyTypeFirst; id <= kCmdProxyTypeLast; ++id) {
        Execute(id);
        EXPECT_EQ(settings.GetProxyType(), id - kCmdProxyTypeFirst);
    }

    // The screen modes are applied from the start of the window on.
    frame_.Start();
    // Drops the calls made while starting, so that the two toggles account for the whole record:
    // one "full screen" for switching on and one "normal screen" for switching off.
    window_.ClearCalls();
    Execute(kCmdFullScreen);
    EXPECT_TRUE(settings.IsOn(Setting::fullscreen));
    Execute(kCmdFullScreen);
    EXPECT_FALSE(settings.IsOn(Setting::fullscreen));
    EXPECT_EQ(WindowCalls("full"), std::vector<std::string>{"full screen"});
    EXPECT_EQ(WindowCalls("normal"), std::vector<std::string>{"normal screen"});
}

TEST_F(MainCommandsTest, TheRightSoftKeyReadsAndDoesWhatTheSettingsSay) {
    struct Case {
        bool lightOff;
        bool minimize;
        bool contact;
        bool profile;
        WString label;
        bool enabled;
        bool minimizes;
        std::string opens;  // the view it leads to, "" for none
    };
    // The rows show the precedence. Switching the light off wins over minimizing (fourth row), and
    // minimizing wins over the missing profile (last row). With neither set, the key writes to the
    // current contact, rests without one, or offers a new profile when there is none.
    const Case cases[] = {
        {false, true, false, true, u"Свернуть", true, true, ""},
        {false, false, false, true, u"Написать", false, false, ""},
        {false, false, true, true, u"Написать", true, false, "chat"},
        {true, true, true, true, u"Погасить", true, false, ""},
        // A home without profiles: the key offers the new profile's choices.
        {false, false, false, false, u"Добавить профиль", true, false, "profile"},
        {false, true, false, false, u"Свернуть", true, true, ""},
    };
    // The recorded window answers a pop-up menu with this command, so the row without profiles
    // runs on past the menu to the "profile" view.
    window_.SetPopupChoice(kCmdXmppPresetFirst);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "lightOff " << c.lightOff << " minimize " << c.minimize
                                          << " contact " << c.contact << " profile " << c.profile);
        // Takes away the view opened by the row before, so that the view found at the end belongs
        // to this row.
        frame_.SetCurrentView(nullptr, false);
        GetSettings().Set(Setting::lightOff, c.lightOff ? 1 : 0);
        GetSettings().Set(Setting::minimize, c.minimize ? 1 : 0);
        // The entry is written or removed in every round, so a row does not depend on whether the
        // one before it had a profile.
        if (c.profile) {
            GetSettings().SetProfileEntry(kProfile, kProfileActive, u"1");
        } else {
            Profiles::Remove(kProfile);
        }
        GetContactStore().SetCurrent(c.contact ? contact_ : nullptr);
        EXPECT_EQ(Label(kCmdRightSoftKey), c.label);
        EXPECT_EQ(Query(kCmdRightSoftKey).enabled, c.enabled);

        window_.ClearCalls();
        Execute(kCmdRightSoftKey);
        // Some results arrive as posted commands; without delivering them the current view would
        // be read too early.
        window_.DeliverPosted();
        EXPECT_EQ(WindowCalls("minimize").size(), c.minimizes ? 1u : 0u);
        View* view = frame_.GetCurrentView();
        EXPECT_EQ(view != nullptr ? std::string(view->ViewName()) : "", c.opens);
    }
    // What the choices were: "ICQ", then every service preset, all enabled.
    const std::vector<platform::MenuItem>& offered = window_.LastPopup().items;
    // One entry for ICQ and six presets. An ASSERT, because the lines below index up to 6.
    ASSERT_EQ(offered.size(), 7u);
    EXPECT_EQ(offered[0].id, kCmdNewIcqProfile);
    EXPECT_EQ(offered[0].text, u"ICQ");
    EXPECT_EQ(offered[1].id, kCmdXmppPresetFirst);
    EXPECT_EQ(offered[1].text, u"XMPP");
    EXPECT_EQ(offered[6].text, u"QIP (XMPP)");
    for (const platform::MenuItem& item : offered) {
        EXPECT_TRUE(item.enabled) << item.id;
    }
}

TEST_F(MainCommandsTest, ThePopUpButtonsTakeTheLastCorrespondent) {
    // No contact is selected here on purpose of the next check: "777" is the identifier of the
    // fixture's contact, and the command has to find it and make it current itself.
    profile_->SetLastCorrespondent(u"777");
    EXPECT_TRUE(Query(kCmdPopupOpen).enabled);
    Execute(kCmdPopupOpen);
    EXPECT_EQ(GetContactStore().Current(), contact_);
    // Taking the correspondent uses it up, so the pop-up's buttons rest again until another one is
    // set.
    EXPECT_TRUE(profile_->LastCorrespondentId().empty());
    EXPECT_EQ(WindowCalls("raise").size(), 1u);
    // The chat opens when the posted command arrives.
    window_.DeliverPosted();
    // The cast gives null for a missing view as well as for one of another kind, so the ASSERT
    // covers both.
    auto* chat = dynamic_cast<ChatWindow*>(frame_.GetCurrentView());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->GetContact(), contact_);
    frame_.SetCurrentView(nullptr, false);

    // A second contact, different from the current one, so that closing can be seen to act on the
    // correspondent and to leave the current contact alone.
    const Ref<Contact> other = GetContactStore().FindOrAdd(u"888", profile_, false);
    other->SetUnread(5);
    GetNotifier().SetBlink(1);
    profile_->SetLastCorrespondent(u"888");
    Execute(kCmdPopupClose);
    EXPECT_EQ(other->Unread(), 0);
    EXPECT_FALSE(GetNotifier().SetBlink(2));
    EXPECT_TRUE(profile_->LastCorrespondentId().empty());
    // The current chat contact stays what it was.
    EXPECT_EQ(GetContactStore().Current(), contact_);
    EXPECT_FALSE(Query(kCmdPopupClose).enabled);
}

TEST_F(MainCommandsTest, ContactInformationAndChatBecomeTheCurrentView) {
    SelectContact();
    Execute(kCmdContactInfo);
    // The pointer belongs to the view that is current now. Opening the chat below puts another
    // view in its place, so the form is not touched after that.
    auto* form = dynamic_cast<ContactInfoForm*>(frame_.GetCurrentView());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->GetContact(), contact_);
    // Run while the form is still shown: the chat has to replace it without the first view being
    // closed by hand.
    Execute(kCmdOpenChat);
    auto* chat = dynamic_cast<ChatWindow*>(frame_.GetCurrentView());
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->GetContact(), contact_);
}

TEST_F(MainCommandsTest, FormCommandsOpenTheirFormsOnlyWhenOneIsRegistered) {
    Settings& settings = GetSettings();
    const uint16_t forms[] = {kCmdProxyForm, kCmdStatusText, kCmdAntispam};
    // At this point no opener is registered, which the fixture's teardown makes sure of for
    // whichever test ran before.
    for (uint16_t id : forms) {
        EXPECT_FALSE(Query(id).enabled) << id;
    }
    std::vector<MainForm> opened;
    for (MainForm kind :
         {MainForm::kProxy, MainForm::kStatusText, MainForm::kXStatusText, MainForm::kAntispam}) {
        // The kind is captured by value, since the loop variable changes, while the list is shared
        // by reference so that all four openers write to it in order.
        SetMainFormOpener(kind, [&opened, kind](MainWindow&) { opened.push_back(kind); });
    }

    // The status text is for the statuses with an away message; the x-status text needs
    // an x-status.
    const std::vector<std::pair<int32_t, bool>> statuses = {
        {0, true}, {2, true}, {5, true}, {6, false}, {7, false}, {8, false}, {12, false}};
    for (const auto& [status, enabled] : statuses) {
        settings.Set(Setting::status, status);
        EXPECT_EQ(Query(kCmdStatusText).enabled, enabled) << status;
    }
    settings.Set(Setting::xstatus, 0);
    EXPECT_FALSE(Query(kCmdXStatusText).enabled);
    settings.Set(Setting::xstatus, 3);
    EXPECT_TRUE(Query(kCmdXStatusText).enabled);

    // The loop above ends with status 12, for which the text is disabled; status 0 enables it
    // again before the forms are run.
    settings.Set(Setting::status, 0);
    Execute(kCmdProxyForm);
    Execute(kCmdStatusText);
    Execute(kCmdXStatusText);
    settings.Set(Setting::status, 7);
    Execute(kCmdStatusText);  // disabled: nothing opens
    // Three entries from four executions, in the order they were run: the one under status 7 left
    // no trace.
    EXPECT_EQ(opened, (std::vector<MainForm>{MainForm::kProxy, MainForm::kStatusText,
                                             MainForm::kXStatusText}));

    // Antispam: off opens the form (which switches it on when saved); on switches it off.
    opened.clear();
    EXPECT_EQ(Query(kCmdAntispam), (State{true, false}));
    Execute(kCmdAntispam);
    EXPECT_EQ(opened, std::vector<MainForm>{MainForm::kAntispam});
    settings.Set(Setting::antispam, 1);
    settings.ClearDirty();
    EXPECT_EQ(Query(kCmdAntispam), (State{true, true}));
    // With antispam on, the command switches it off and needs no form, so it stays enabled even
    // without an opener. The list keeps its single entry from the run before.
    SetMainFormOpener(MainForm::kAntispam, nullptr);
    EXPECT_TRUE(Query(kCmdAntispam).enabled);
    Execute(kCmdAntispam);
    EXPECT_FALSE(settings.IsOn(Setting::antispam));
    EXPECT_TRUE(settings.IsDirty());
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(MainCommandsTest, SettingSwitchesToggleAndTakeEffectAtOnce) {
    Settings& settings = GetSettings();
    // Set to 1 first, so that the toggle has a known start and must end at off.
    settings.Set(Setting::menusimple, 1);
    Execute(kCmdMenusimple);
    EXPECT_FALSE(settings.IsOn(Setting::menusimple));
    Execute(kCmdMenuex);
    EXPECT_TRUE(settings.IsOn(Setting::menuex));
    // Each change builds the current menu bar again.
    EXPECT_EQ(frame_.menuBars, (std::vector<uint16_t>{0, 0}));

    window_.PaintInvalid();
    // The starting value is remembered rather than assumed, so this check holds whatever the
    // default is.
    const bool smiles = settings.IsOn(Setting::smiles);
    Execute(kCmdSmiles);
    EXPECT_NE(settings.IsOn(Setting::smiles), smiles);
    EXPECT_TRUE(window_.InvalidArea().has_value());

    std::vector<bool> tray;
    // The switch receives the new state, so two runs report true and then false.
    SetTrayIconSwitch([&tray](bool shown) { tray.push_back(shown); });
    Execute(kCmdShowtray);
    Execute(kCmdShowtray);
    EXPECT_EQ(tray, (std::vector<bool>{true, false}));

    // Economy: the engines hear of it, and the typing and x-status switches rest while it
    // is on, keeping their values.
    settings.Set(Setting::typenotify, 1);
    settings.Set(Setting::showx, 0);
    // The count of notifications goes 1 for economy on, still 1 after the two resting switches, 2
    // for economy off and 3 for the typing switch.
    Execute(kCmdEconomy);
    EXPECT_TRUE(settings.IsOn(Setting::economy));
    EXPECT_EQ(profile_->settingsChanges, 1);
    // Disabled but still checked: the mark shows the stored value, which economy mode leaves
    // alone.
    EXPECT_EQ(Query(kCmdTypenotify), (State{false, true}));
    EXPECT_EQ(Query(kCmdShowx), (State{false, false}));
    Execute(kCmdTypenotify);
    Execute(kCmdShowx);
    EXPECT_TRUE(settings.IsOn(Setting::typenotify));
    EXPECT_FALSE(settings.IsOn(Setting::showx));
    EXPECT_EQ(profile_->settingsChanges, 1);

    Execute(kCmdEconomy);
    EXPECT_EQ(Query(kCmdTypenotify), (State{true, true}));
    Execute(kCmdTypenotify);
    EXPECT_FALSE(settings.IsOn(Setting::typenotify));
    EXPECT_EQ(profile_->settingsChanges, 3);
}

TEST_F(MainCommandsTest, MinimiseAndOtherIdsAreLeftToTheRest) {
    window_.ClearCalls();
    Execute(kCmdMinimizeWindow);
    Execute(kCmdSystemMinimize);
    EXPECT_EQ(WindowCalls("minimize").size(), 2u);
    // These ids must come back untouched, so the table is called directly; Query would report a
    // failure for an id that is not taken. An item left unchanged is what lets TableWindow pass it
    // on to MainWindow.
    for (const uint16_t id : {kCmdPageClose, kCmdConnect, uint16_t{32785}, uint16_t{40091}}) {
        CommandItem item(id, false);
        EXPECT_FALSE(UpdateMainWindowCommandOn(frame_, item, accounts_)) << id;
        EXPECT_FALSE(item.IsChanged()) << id;
    }
}

}  // namespace
}  // namespace zavrik::ui
