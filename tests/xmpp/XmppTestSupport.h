#pragma once
// A real XmppAccount with fresh settings and a home folder of its own, and a recorder of
// the status line's texts. Waits are bounded real-time polls.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "net/StatusBoard.h"
#include "tests/support/HomeFixture.h"
#include "tests/support/ProsodyServer.h"
#include "xmpp/XmppAccount.h"

namespace zavrik::test {

// The XMPP tests' wait: the same poll with a longer bound, for real servers' answers.
inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    return WaitUntil(done, timeoutMs);
}

class XmppAccountFixture : public HomeFixture {
protected:
    void SetUp() override {
        HomeFixture::SetUp();
        GetStatusBoard().Changes().Subscribe(&XmppAccountFixture::OnBoardChange, this);
    }
    void TearDown() override {
        account_.reset();
        GetStatusBoard().Changes().Unsubscribe(&XmppAccountFixture::OnBoardChange, this);
        HomeFixture::TearDown();
    }

    // A profile "XMPP://<jid>" with its password and further keys, connected.
    XmppAccount& Connect(const std::u16string& jid, const std::u16string& password,
                         const std::vector<std::pair<std::u16string, std::u16string>>& keys) {
        const std::u16string profile = u"XMPP://" + jid;
        Settings& settings = GetSettings();
        settings.AddProfile(profile);
        settings.SetProfileEntry(profile, u"passw", password);
        for (const auto& [key, value] : keys) {
            settings.SetProfileEntry(profile, key, value);
        }
        account_ = std::make_unique<XmppAccount>();
        account_->SetProfileName(profile);
        account_->connect();
        return *account_;
    }

    bool WaitOnline() {
        return WaitFor([&] { return account_->connectionState() == 4; });
    }
    // The connection loop ended for good (a failure that is not retried).
    bool WaitStopped() {
        return WaitFor(
            [&] { return account_->isConnectWanted() == 0 && account_->connectionState() == 0; });
    }

    std::vector<std::u16string> Texts() {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    bool SawText(std::u16string_view part) {
        for (const std::u16string& text : Texts()) {
            if (text.find(part) != std::u16string::npos) {
                return true;
            }
        }
        return false;
    }
    std::unique_ptr<XmppAccount> account_;

private:
    static void OnBoardChange(void* context) {
        auto* self = static_cast<XmppAccountFixture*>(context);
        const std::u16string text = GetStatusBoard().NewestText();
        std::lock_guard lock(self->mutex_);
        if (self->texts_.empty() || self->texts_.back() != text) {
            self->texts_.push_back(text);
        }
    }

    std::mutex mutex_;
    std::vector<std::u16string> texts_;
};

}  // namespace zavrik::test
