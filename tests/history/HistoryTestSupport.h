/*
 * Stands in for the devices and the network around the message layer, so that a test can drive the
 * real history code and then inspect what came out. HistoryFixture installs pointers to its own
 * members as the process-wide clock, sound player, shell, LEDs and power, then starts the history;
 * teardown undoes this before those members are destroyed. The recorders append under a mutex and
 * hand out copies, so a test can look at them while other threads still call in. Files land in a
 * fresh folder that is deleted after each test.
 */
#pragma once
// Fixtures for the message layer's tests: a temporary home, a FakeClock that skips waits,
// default Settings, recording devices, and an engine that records what it is asked to send.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "accounts/Account.h"
#include "accounts/ContactStore.h"
#include "core/Clock.h"
#include "core/Paths.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "core/WorkerThread.h"
#include "history/HistorySetup.h"
#include "history/HistoryStore.h"
#include "history/MessagePipeline.h"
#include "history/Notifier.h"
#include "platform/Shell.h"
#include "platform/Sound.h"
#include "platform/headless/HeadlessDevices.h"

namespace zavrik::testing {

// An engine that records sends and list actions; online when told.
class RecordingAccount : public Account {
public:
    struct Sent {
        WString contact;
        WString text;
        uint32_t reference;
    };

    bool isOnline() const override { return online.load(); }
    // Records the call and returns 1 whether or not online is set, so an entry here shows that a
    // send was requested, not that the account was online.
    int sendMessage(const WString& contact, const WString& text, uint32_t reference, int) override {
        std::lock_guard lock(mutex_);
        sent_.push_back({contact, text, reference});
        return 1;
    }
    // The third argument is dropped, so a test can check only the action and its contact.
    int contactAction(int action, const WString& contact, const WString&) override {
        std::lock_guard lock(mutex_);
        actions_.emplace_back(action, contact);
        return 1;
    }
    std::vector<Sent> SentMessages() {
        std::lock_guard lock(mutex_);
        return sent_;
    }
    std::vector<std::pair<int, WString>> Actions() {
        std::lock_guard lock(mutex_);
        return actions_;
    }

    // Starts offline. Setting it changes only what isOnline() answers; nothing is notified from
    // here.
    std::atomic<bool> online{false};

private:
    std::mutex mutex_;
    std::vector<Sent> sent_;
    std::vector<std::pair<int, WString>> actions_;
};

// A sound player and a shell that record what they are asked to do.
class RecordingPlayer final : public platform::SoundPlayer {
public:
    struct Play {
        int event;
        std::string file;  // empty: the built-in sound
        int resource;
        // Compares all three fields, which lets a test match Plays() against a list of expected
        // entries.
        bool operator==(const Play&) const = default;
    };
    // A missing file returns false and leaves no entry, so Plays() lists only files that existed
    // at the time of the call.
    bool PlayFile(int event, const std::string& path) override {
        if (!std::filesystem::exists(path)) {
            return false;
        }
        std::lock_guard lock(mutex_);
        plays_.push_back({event, path, 0});
        return true;
    }
    bool PlayBuiltIn(int event, int resource, std::string_view wav) override {
        std::lock_guard lock(mutex_);
        // A resource of -1 marks a call that came with no sound data: event 2 with resource 5 and
        // an empty wav is stored as {2, "", -1}.
        plays_.push_back({event, std::string(), wav.empty() ? -1 : resource});
        return true;
    }
    std::vector<Play> Plays() {
        std::lock_guard lock(mutex_);
        return plays_;
    }

private:
    std::mutex mutex_;
    std::vector<Play> plays_;
};

class RecordingShell final : public platform::Shell {
public:
    bool HasWindow() const override { return true; }
    bool WindowInForeground() const override { return foreground.load(); }
    bool ShowPopup(const platform::Popup& popup) override {
        std::lock_guard lock(mutex_);
        popups_.push_back(popup);
        return true;
    }
    std::vector<platform::Popup> Popups() {
        std::lock_guard lock(mutex_);
        return popups_;
    }
    // Counts calls, even when no popup was shown before.
    void RemovePopup() override { removals.fetch_add(1); }
    std::atomic<bool> foreground{false};
    std::atomic<int> removals{0};

private:
    std::mutex mutex_;
    std::vector<platform::Popup> popups_;
};

class HistoryFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallClock(&clock_);
        GetQuitSignal().ResetForTests();
        GetSettings().ResetDefaults();
        // mkdtemp replaces the X's in place, so this must be a writable array.
        char pattern[] = "/tmp/zavrik-history-XXXXXX";
        home_ = ::mkdtemp(pattern);
        SetHomeFolder(home_);
        account_.SetProfileName(u"ICQ://100");
        platform::InstallSoundPlayer(&player_);
        platform::InstallShell(&shell_);
        platform::InstallLeds(&leds_);
        platform::InstallPower(&power_);
        // Comes last, once the clock, settings, home folder and devices are all in place.
        InstallHistory();
    }

    // Workers are joined first, while the devices and clock they may use are still installed. The
    // flush comes before the home folder is removed.
    void TearDown() override {
        GetNotifier().SetBlink(0);
        GetNotifier().WaitForWorkers();
        JoinAllWorkers();
        for (const Ref<Contact>& contact : GetContactStore().Contacts(&account_)) {
            GetContactStore().Remove(contact);
        }
        UninstallHistory();
        FlushAll(true);
        platform::InstallSoundPlayer(nullptr);
        platform::InstallShell(nullptr);
        platform::InstallLeds(nullptr);
        platform::InstallPower(nullptr);
        GetSettings().ResetDefaults();
        InstallClock(nullptr);
        std::error_code error;
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::filesystem::remove_all(home_, error);
    }

    // The reference carries no ownership, and teardown removes the account's contacts from the
    // store.
    Contact& AddContact(WStringView identifier) {
        return *GetContactStore().FindOrAdd(identifier, &account_, false);
    }

    std::string FileOf(Contact& contact) { return DataFolder() + HistoryPath(contact); }

    // Binary mode keeps line ends as stored. A file that cannot be opened reads as an empty
    // string, just like an empty one.
    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }

    // Replaces the whole content; the parent folder must already exist, because ofstream creates
    // only the file.
    static void WriteAll(const std::string& path, std::string_view bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }

    FakeClock clock_;
    std::string home_;
    RecordingAccount account_;
    RecordingPlayer player_;
    RecordingShell shell_;
    platform::FakeLeds leds_;
    platform::FakePower power_;
};

}  // namespace zavrik::testing
