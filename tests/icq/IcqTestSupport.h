#pragma once
// A real IcqAccount against the fake OSCAR server, with fresh settings and a home folder
// of its own. Waits are bounded real-time polls.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "accounts/ContactStore.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "history/Notifier.h"
#include "icq/IcqAccount.h"
#include "icq/PendingRequests.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/FakeOscarServer.h"

namespace zavrik::test {

inline bool WaitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Disconnects the account and takes its contacts and groups out of the store, which
// outlives every test.
inline void ForgetAccount(IcqAccount* account) {
    if (account == nullptr) {
        return;
    }
    account->disconnect(true);
    ContactStore& store = GetContactStore();
    for (Contact* contact : store.Contacts(account)) {
        store.Remove(contact);
    }
    for (ContactGroup* group : store.Groups(account)) {
        store.RemoveGroup(group);
    }
}

// A details window stand-in: keeps every delivery it gets.
struct DetailsRecorder : DetailsReceiver {
    struct Delivery {
        DetailsPairs pairs;
        bool last;
    };
    void OnDetails(uint32_t, const DetailsPairs& pairs, bool last) override {
        std::lock_guard lock(mutex);
        got.push_back({pairs, last});
    }
    std::vector<Delivery> Got() {
        std::lock_guard lock(mutex);
        return got;
    }
    bool WaitLast() {
        return WaitUntil([&] {
            const auto deliveries = Got();
            return !deliveries.empty() && deliveries.back().last;
        });
    }
    std::mutex mutex;
    std::vector<Delivery> got;
};

class IcqSessionFixture : public ::testing::Test {
protected:
    static constexpr char16_t kPassword[] = u"s3cret-пароль";

    void SetUp() override {
        SetHomeFolder(home_.path() + "/");
        GetQuitSignal().ResetForTests();
        GetSettings().ResetDefaults();
        SetLogEnabled(true);
        ASSERT_TRUE(server_.Start());
        server_.AddAccount("123456", ToAnsi(kPassword));
    }
    void TearDown() override {
        ForgetAccount(account_.get());
        account_.reset();
        // Notification sounds of received messages play on workers of their own.
        GetNotifier().WaitForWorkers();
        server_.Stop();
        SetLogEnabled(false);
        GetSettings().ResetDefaults();
        SetHomeFolder("");
    }

    IcqAccount& Connect(const std::u16string& profile = u"123456", bool md5 = true) {
        Settings& settings = GetSettings();
        settings.Set(Setting::md5login, md5 ? 1 : 0);
        settings.AddProfile(profile);
        settings.SetProfileEntry(profile, u"passw", kPassword);
        settings.SetProfileEntry(profile, u"server", AsciiToWide(server_.Address()));
        account_ = std::make_unique<IcqAccount>();
        account_->SetProfileName(profile);
        account_->connect();
        return *account_;
    }

    bool WaitOnline() {
        // Online once the offline messages are fetched and their deletion asked for; the
        // note goes just after that request.
        return WaitUntil([&] { return account_->connectionState() == 4; }) &&
               server_.WaitForClientSnac(0x15, 0x02) &&
               WaitUntil([&] { return account_->OfflineNote().Text().empty(); });
    }

    std::string LogText() const {
        std::ifstream file(home_.path() + "/log.txt", std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }

    TempFolder home_;
    FakeOscarServer server_;
    std::unique_ptr<IcqAccount> account_;
};

}  // namespace zavrik::test
