#pragma once
// A real IcqAccount against the fake OSCAR server, with fresh settings and a home folder
// of its own. Waits are bounded real-time polls.

#include <memory>
#include <mutex>
#include <vector>

#include "accounts/ContactStore.h"
#include "history/Notifier.h"
#include "icq/IcqAccount.h"
#include "icq/PendingRequests.h"
#include "tests/support/FakeOscarServer.h"
#include "tests/support/HomeFixture.h"

namespace zavrik::test {

// Disconnects the account and takes its contacts and groups out of the store, which
// outlives every test.
inline void ForgetAccount(IcqAccount* account) {
    if (account == nullptr) {
        return;
    }
    account->disconnect(true);
    ContactStore& store = GetContactStore();
    for (const Ref<Contact>& contact : store.Contacts(account)) {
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

class IcqSessionFixture : public HomeFixture {
protected:
    static constexpr char16_t kPassword[] = u"s3cret-пароль";

    void SetUp() override {
        HomeFixture::SetUp();
        ASSERT_TRUE(server_.Start());
        server_.AddAccount("123456", ToAnsi(kPassword));
    }
    void TearDown() override {
        ForgetAccount(account_.get());
        account_.reset();
        // Notification sounds of received messages play on workers of their own.
        GetNotifier().WaitForWorkers();
        server_.Stop();
        HomeFixture::TearDown();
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

    FakeOscarServer server_;
    std::unique_ptr<IcqAccount> account_;
};

}  // namespace zavrik::test
