#pragma once
// A real XmppAccount with fresh settings and a home folder of its own, and a recorder of
// the status line's texts. Waits are bounded real-time polls.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Log.h"
#include "core/Paths.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "net/StatusBoard.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProsodyServer.h"
#include "xmpp/XmppAccount.h"

namespace zavrik::test {

inline bool WaitFor(const std::function<bool()>& done, int timeoutMs = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class XmppAccountFixture : public ::testing::Test {
protected:
    void SetUp() override {
        SetHomeFolder(home_.path() + "/");
        GetQuitSignal().ResetForTests();
        GetSettings().ResetDefaults();
        SetLogEnabled(true);
        GetStatusBoard().Changes().Subscribe(&XmppAccountFixture::OnBoardChange, this);
    }
    void TearDown() override {
        account_.reset();
        GetStatusBoard().Changes().Unsubscribe(&XmppAccountFixture::OnBoardChange, this);
        SetLogEnabled(false);
        GetSettings().ResetDefaults();
        SetHomeFolder("");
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
    std::string LogText() const { return ReadTextFile(home_.path() + "/log.txt"); }

    TempFolder home_;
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
