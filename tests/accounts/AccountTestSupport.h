#pragma once
// A scriptable engine and a fixture for the Account tests: a FakeClock that skips waits,
// fresh Settings, and recorders for UiEvents and the connect/disconnect notifications.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <vector>

#include "accounts/Account.h"
#include "core/Clock.h"
#include "core/Events.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"

namespace zavrik::testing {

// An engine whose session, keep-alive and drop are recorded; the session is a script.
class StubAccount : public Account {
public:
    ~StubAccount() override { StopConnectionThread(); }

    // Runs on the connection thread as the session; the default ends it at once.
    std::function<void(StubAccount&)> session;
    // Whether each attempt reached the server, by attempt number; true past the end.
    std::vector<bool> reached;

    void run() override {
        size_t attempt = 0;
        {
            std::lock_guard lock(mutex_);
            runTicks_.push_back(GetClock().TickMs());
            attempt = runTicks_.size();
            dropped_ = false;  // only a drop during this session ends it
        }
        if (session) {
            session(*this);
        }
        lastReached_.store(attempt > reached.size() || reached[attempt - 1]);
    }
    bool lastAttemptConnected() override { return lastReached_.load(); }
    void sendKeepAlive() override { ++pings; }
    void dropConnection() override {
        ++drops;
        std::lock_guard lock(mutex_);
        dropped_ = true;
        droppedChanged_.notify_all();
    }

    // For sessions: block until dropConnection, as a blocked read would.
    void WaitForDrop() {
        std::unique_lock lock(mutex_);
        droppedChanged_.wait(lock, [this] { return dropped_; });
        dropped_ = false;
    }
    std::vector<uint64_t> RunTicks() {
        std::lock_guard lock(mutex_);
        return runTicks_;
    }

    using Account::NoteLoginRefused;
    using Account::StopRetrying;

    std::atomic<int> pings{0};
    std::atomic<int> drops{0};

private:
    std::atomic<bool> lastReached_{true};
    std::mutex mutex_;
    std::condition_variable droppedChanged_;
    std::vector<uint64_t> runTicks_;
    bool dropped_ = false;
};

class AccountFixture : public ::testing::Test {
protected:
    void SetUp() override {
        InstallClock(&clock_);
        GetQuitSignal().ResetForTests();
        GetSettings().ResetDefaults();
        UiEvents().Subscribe(&AccountFixture::OnUiEvent, this);
        notified_ = this;
        SetNotificationHook(&AccountFixture::OnNotification);
    }
    void TearDown() override {
        SetNotificationHook(nullptr);
        notified_ = nullptr;
        UiEvents().Unsubscribe(&AccountFixture::OnUiEvent, this);
        GetSettings().ResetDefaults();
        InstallClock(nullptr);
    }

    std::vector<int> UiCodes() {
        std::lock_guard lock(mutex_);
        return uiCodes_;
    }
    std::vector<int> Notifications() {
        std::lock_guard lock(mutex_);
        return notifications_;
    }
    void ClearRecords() {
        std::lock_guard lock(mutex_);
        uiCodes_.clear();
        notifications_.clear();
    }

    FakeClock clock_;

private:
    static void OnUiEvent(int code, void* context) {
        auto* self = static_cast<AccountFixture*>(context);
        std::lock_guard lock(self->mutex_);
        self->uiCodes_.push_back(code);
    }
    static void OnNotification(int event, Account&) {
        std::lock_guard lock(notified_->mutex_);
        notified_->notifications_.push_back(event);
    }

    static inline AccountFixture* notified_ = nullptr;
    std::mutex mutex_;
    std::vector<int> uiCodes_;
    std::vector<int> notifications_;
};

}  // namespace zavrik::testing
