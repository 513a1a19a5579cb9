// Two ICQ profiles in one process, both logged in to the fake server: presence, messages
// both ways in every text form, acknowledgements, offline storage and typing.

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "accounts/ContactStore.h"
#include "accounts/Status.h"
#include "core/Clock.h"
#include "history/HistorySetup.h"
#include "history/HistoryStore.h"
#include "history/MessagePipeline.h"
#include "tests/history/HistoryTestSupport.h"
#include "tests/icq/IcqTestSupport.h"

namespace zavrik::test {
namespace {

constexpr char16_t kPassword[] = u"pw-двое";

struct Seen {
    WString profile;
    WString contact;
    uint32_t type;
    AString text;
};

// What the pipeline stored and marked, from every thread.
class Recorder {
public:
    void Install() {
        SetMessageObserver({[this](Contact& contact, const MessageRecord& record) {
                                std::lock_guard lock(mutex_);
                                stored_.push_back({contact.ProfileName(), contact.Identifier(),
                                                   record.Type(), AString(record.Text())});
                            },
                            [this](Contact& contact, const MessageRecord& record) {
                                std::lock_guard lock(mutex_);
                                delivered_.push_back({contact.ProfileName(), contact.Identifier(),
                                                      record.Type(), AString(record.Text())});
                            }});
    }
    std::vector<Seen> Stored() {
        std::lock_guard lock(mutex_);
        return stored_;
    }
    std::vector<Seen> Delivered() {
        std::lock_guard lock(mutex_);
        return delivered_;
    }
    // Incoming records of the profile from the contact, texts in order.
    std::vector<AString> Received(WStringView profile, WStringView from) {
        std::vector<AString> texts;
        for (const Seen& seen : Stored()) {
            if (seen.profile == profile && seen.contact == from && seen.type != kMessageOutgoing) {
                texts.push_back(seen.text);
            }
        }
        return texts;
    }
    bool WasDelivered(WStringView profile, const AString& text) {
        for (const Seen& seen : Delivered()) {
            if (seen.profile == profile && seen.text == text) {
                return true;
            }
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::vector<Seen> stored_;
    std::vector<Seen> delivered_;
};

std::vector<RosterEntry> RosterWith(const std::string& other, const std::string& alias) {
    return {RosterEntry{"General", 1, 0, 1, "", {7}, false},
            RosterEntry{other, 1, 7, 0, alias, {}, false}};
}

class IcqTwoProfilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetHomeFolder(home_.path() + "/");
        GetQuitSignal().ResetForTests();
        GetSettings().ResetDefaults();
        platform::InstallSoundPlayer(&player_);
        platform::InstallShell(&shell_);
        InstallHistory();
        recorder_.Install();
        ASSERT_TRUE(server_.Start());
        for (const char* uin : {"111111", "222222"}) {
            server_.AddAccount(uin, ToAnsi(kPassword));
        }
        server_.SetRoster("111111", RosterWith("222222", "Bob"));
        server_.SetRoster("222222", RosterWith("111111", "Alice"));
        alice_ = Start(u"111111");
        bob_ = Start(u"222222");
        ASSERT_TRUE(WaitOnline(*alice_, "111111"));
        ASSERT_TRUE(WaitOnline(*bob_, "222222"));
    }
    void TearDown() override {
        for (IcqAccount* account : {alice_.get(), bob_.get()}) {
            if (account != nullptr) {
                account->disconnect(true);
            }
        }
        for (const Ref<Contact>& contact : GetContactStore().Contacts()) {
            if (contact->GetAccount() == alice_.get() || contact->GetAccount() == bob_.get()) {
                GetContactStore().Remove(contact);
            }
        }
        for (ContactGroup* group : GetContactStore().Groups()) {
            if (group->GetAccount() == alice_.get() || group->GetAccount() == bob_.get()) {
                GetContactStore().RemoveGroup(group);
            }
        }
        alice_.reset();
        bob_.reset();
        server_.Stop();
        SetMessageObserver({});
        UninstallHistory();
        GetNotifier().WaitForWorkers();
        platform::InstallSoundPlayer(nullptr);
        platform::InstallShell(nullptr);
        GetSettings().ResetDefaults();
        SetHomeFolder("");
    }

    std::unique_ptr<IcqAccount> Start(const WString& profile) {
        Settings& settings = GetSettings();
        settings.AddProfile(profile);
        settings.SetProfileEntry(profile, u"passw", kPassword);
        settings.SetProfileEntry(profile, u"server", AsciiToWide(server_.Address()));
        auto account = std::make_unique<IcqAccount>();
        account->SetProfileName(profile);
        account->connect();
        return account;
    }
    bool WaitOnline(IcqAccount& account, const std::string& uin) {
        return WaitUntil([&] { return account.connectionState() == 4 && server_.IsOnline(uin); });
    }
    static Ref<Contact> ContactOf(IcqAccount& account, WStringView uin) {
        return GetContactStore().Find(uin, &account, true);
    }
    // Waits until the account's contact shows the status.
    static bool WaitStatus(IcqAccount& account, WStringView uin, int32_t status) {
        return WaitUntil([&] {
            Ref<Contact> contact = ContactOf(account, uin);
            return contact != nullptr && contact->Status() == status;
        });
    }

    TempFolder home_;
    FakeOscarServer server_;
    Recorder recorder_;
    zavrik::testing::RecordingPlayer player_;
    zavrik::testing::RecordingShell shell_;
    std::unique_ptr<IcqAccount> alice_;
    std::unique_ptr<IcqAccount> bob_;
};

TEST_F(IcqTwoProfilesTest, SeePresenceAndExchangeMessagesInEveryForm) {
    // The roster gave each the other, named by the alias.
    ASSERT_NE(ContactOf(*alice_, u"222222"), nullptr);
    EXPECT_EQ(ContactOf(*alice_, u"222222")->DisplayName(), u"Bob");
    ASSERT_TRUE(WaitStatus(*alice_, u"222222", 0));
    ASSERT_TRUE(WaitStatus(*bob_, u"111111", 0));
    Contact& bobAtAlice = *ContactOf(*alice_, u"222222");
    EXPECT_TRUE(bobAtAlice.HasFlag(kContactRelayCapable));
    EXPECT_TRUE(bobAtAlice.HasFlag(kContactUtf8Capable));

    // Own status and x-status reach the other side (the status is program-wide, so only
    // the side that sends it is judged).
    alice_->setStatus(5);
    ASSERT_TRUE(WaitStatus(*bob_, u"111111", 5));
    alice_->setXStatus(9);
    EXPECT_TRUE(WaitUntil([&] { return ContactOf(*bob_, u"111111")->XStatus() == 9; }));

    // UCS-2 on channel 1 (the contact takes UTF-8): Latin, Cyrillic and emoji.
    const std::vector<WString> wide = {u"hello", u"Привет, Боб", u"smile \U0001F600 ok"};
    for (const WString& text : wide) {
        ASSERT_TRUE(SendToContact(*alice_, u"222222", text));
    }
    // Cyrillic in the code page: a client that cannot take Unicode gets 8-bit text, as a
    // type-2 message through the relay...
    bobAtAlice.SetClientNumber(8);
    bobAtAlice.ClearFlags(kContactUtf8Capable);
    ASSERT_TRUE(SendToContact(*alice_, u"222222", u"Кодовая страница"));
    // ...and as a channel-1 message when the relay is not offered either.
    bobAtAlice.ClearFlags(kContactRelayCapable);
    ASSERT_TRUE(SendToContact(*alice_, u"222222", u"Канал один"));
    // The other way, and a long text in three pieces of one cookie.
    const WString longText = WString(4000, u'a') + WString(4000, u'б') + WString(1000, u'c');
    ASSERT_TRUE(SendToContact(*bob_, u"111111", u"ответ"));
    ASSERT_TRUE(SendToContact(*bob_, u"111111", longText));

    const std::vector<AString> expectedAtBob = {"hello", "Привет, Боб", "smile \xF0\x9F\x98\x80 ok",
                                                "Кодовая страница", "Канал один"};
    ASSERT_TRUE(WaitUntil([&] { return recorder_.Received(u"222222", u"111111").size() >= 5; }));
    EXPECT_EQ(recorder_.Received(u"222222", u"111111"), expectedAtBob);
    const std::vector<AString> expectedAtAlice = {"ответ", WideToUtf8(longText.substr(0, 4000)),
                                                  WideToUtf8(longText.substr(4000, 4000)),
                                                  WideToUtf8(longText.substr(8000))};
    ASSERT_TRUE(WaitUntil([&] { return recorder_.Received(u"111111", u"222222").size() >= 4; }));
    EXPECT_EQ(recorder_.Received(u"111111", u"222222"), expectedAtAlice);

    // Every sent record became delivered on the service's acknowledgement.
    for (const AString& text : expectedAtBob) {
        EXPECT_TRUE(WaitUntil([&] { return recorder_.WasDelivered(u"111111", text); })) << text;
    }
    EXPECT_TRUE(WaitUntil([&] { return recorder_.WasDelivered(u"222222", "ответ"); }));
    EXPECT_TRUE(WaitUntil([&] { return recorder_.WasDelivered(u"222222", WideToUtf8(longText)); }));

    // The history files hold the records.
    FlushAll(true);
    const auto read = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string bobFile = read(DataFolder() + HistoryPath(*ContactOf(*bob_, u"111111")));
    for (const AString& text : expectedAtBob) {
        EXPECT_NE(bobFile.find(text), std::string::npos) << text;
    }
    EXPECT_NE(read(DataFolder() + HistoryPath(bobAtAlice)).find("ответ"), std::string::npos);

    // A status message is asked for and answered with the text of the status.
    GetSettings().SetStatusText(kStatusOccupied, u"занята делом");
    bob_->requestStatusMessage(u"111111");
    EXPECT_TRUE(WaitUntil([&] {
        return ContactOf(*bob_, u"111111")->StatusText(kStatusOccupied) == u"занята делом";
    }));

    // Typing goes across and stops again.
    alice_->contactAction(5, u"222222", u"typ");
    EXPECT_TRUE(WaitUntil([&] { return ContactOf(*bob_, u"111111")->HasFlag(kContactTyping); }));
    alice_->contactAction(5, u"222222", u"");
    EXPECT_TRUE(WaitUntil([&] { return !ContactOf(*bob_, u"111111")->HasFlag(kContactTyping); }));

    // Authorization: a request arrives as a record of its kind; a grant as a notice.
    alice_->contactAction(0, u"222222", u"Запрос авторизации");
    EXPECT_TRUE(WaitUntil([&] {
        for (const Seen& seen : recorder_.Stored()) {
            if (seen.profile == u"222222" && seen.type == kMessageAuthRequest &&
                seen.text == "Запрос авторизации") {
                return true;
            }
        }
        return false;
    }));
    // A text too long for the one-byte length arrives cut to the largest length that fits.
    alice_->contactAction(0, u"222222", WString(300, u'ж'));
    EXPECT_TRUE(WaitUntil([&] {
        for (const Seen& seen : recorder_.Stored()) {
            if (seen.profile == u"222222" && seen.type == kMessageAuthRequest &&
                seen.text == WideToUtf8(WString(255, u'ж'))) {
                return true;
            }
        }
        return false;
    }));
    bob_->contactAction(1, u"111111", u"ok");
    EXPECT_TRUE(WaitUntil([&] {
        const std::vector<AString> got = recorder_.Received(u"111111", u"222222");
        return std::count(got.begin(), got.end(), "Авторизация подтверждена: ok") == 2;
    }));
}

TEST_F(IcqTwoProfilesTest, MessagesToAnAccountThatIsAwayWaitUntilItLogsIn) {
    ASSERT_TRUE(WaitStatus(*alice_, u"222222", 0));
    bob_->disconnect(true);
    ASSERT_TRUE(WaitStatus(*alice_, u"222222", 1));
    server_.SetOfflineTime(1700000000);
    ASSERT_TRUE(SendToContact(*alice_, u"222222", u"пока тебя не было"));
    ASSERT_TRUE(WaitUntil([&] { return server_.OfflineCount("222222") == 1; }));
    EXPECT_TRUE(WaitUntil([&] { return recorder_.WasDelivered(u"111111", "пока тебя не было"); }));

    bob_->connect();
    ASSERT_TRUE(WaitUntil([&] { return recorder_.Received(u"222222", u"111111").size() == 1; }));
    EXPECT_EQ(recorder_.Received(u"222222", u"111111")[0], "пока тебя не было");
    // The record carries the time the message was sent, not the time it arrived.
    Ref<Contact> sender = GetContactStore().Find(u"111111", bob_.get(), true);
    ASSERT_NE(sender, nullptr);
    const auto messages = HistoryOf(*sender).Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_NEAR(messages.back()->Time(), UnixToOle(1700000000), 1.0 / 86400);
    // The client asked the service to delete what it fetched.
    EXPECT_TRUE(WaitUntil([&] { return server_.OfflineCount("222222") == 0; }));
    EXPECT_TRUE(WaitStatus(*alice_, u"222222", 0));
}

}  // namespace
}  // namespace zavrik::test
