#include "core/Watchdog.h"

#include <optional>
#include <utility>

#include "core/Clock.h"
#include "core/Events.h"
#include "core/Settings.h"

namespace zavrik {

namespace {

constexpr uint32_t kPass20Seconds = 20;
constexpr uint32_t kPass60Seconds = 60;
constexpr uint32_t kReminderMinutes = 6;

// The last reminder time, shared by the Watchdog and the history store; it starts at the
// time of its first use.
std::mutex reminderMutex;
std::optional<double> reminderTime;

double ReminderTimeLocked(double now) {
    if (!reminderTime || *reminderTime > now) {
        reminderTime = now;  // first use, or the clock was set back
    }
    return *reminderTime;
}

// Interval start for a pass: a clock set back (by the user or a time-zone change) would
// otherwise hold the pass back until it caught up again, and with it the keep-alive checks.
bool PassDue(double& last, double now, uint32_t seconds) {
    if (now < last) {
        last = now;
        return false;
    }
    if (ElapsedSeconds(last, now) < seconds) {
        return false;
    }
    last = now;
    return true;
}

}  // namespace

void RestartReminderClock() {
    std::lock_guard lock(reminderMutex);
    reminderTime = NowOle();
}

Watchdog::Watchdog(QuitSignal& quit, WatchdogSettingsSave settingsSave) : quit_(quit) {
    if (settingsSave == WatchdogSettingsSave::On) {
        AddTask({.onWake = [](double) { GetSettings().Save(); }});
    }
}

Watchdog::~Watchdog() {
    Stop();
}

void Watchdog::AddTask(WatchdogTask task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
}

void Watchdog::SetReminderHooks(ReminderHooks hooks) {
    std::lock_guard lock(mutex_);
    reminder_ = std::move(hooks);
}

void Watchdog::SetNoHistoryPredicate(bool (*noHistory)(Contact*)) {
    noHistory_.store(noHistory);
}

bool Watchdog::Start() {
    if (IsRunning()) {
        return false;
    }
    stop_.store(false);
    wake_.Wait(0);  // drop a wake left over from an earlier Stop
    return WorkerThread::Start(false);
}

void Watchdog::Stop() {
    stop_.store(true);
    wake_.Set();
    Join();
}

void Watchdog::Body() {
    Open();
    SetCurrentThreadPriority(ThreadPriority::Idle);
    while (WaitForWake() != WakeReason::Stop && !stop_.load()) {
        RunPass();
    }
    Close();
}

void Watchdog::Open() {
    const double now = NowOle();
    t20_ = now;
    t60_ = now;
    ContactEvents().Subscribe(&Watchdog::OnContactEvent, this);
    for (const WatchdogTask& task : Tasks()) {
        if (task.onStart) {
            task.onStart();
        }
    }
}

WakeReason Watchdog::WaitForWake() {
    return quit_.WaitQuitOr(wake_, kWaitMs);
}

void Watchdog::RunPass() {
    const std::vector<WatchdogTask> tasks = Tasks();
    const double wakeTime = NowOle();
    for (const WatchdogTask& task : tasks) {
        if (task.onWake) {
            task.onWake(wakeTime);
        }
    }
    // The wake-up work may have taken a while (a history load): measure after it.
    const double now = NowOle();
    if (!PassDue(t20_, now, kPass20Seconds)) {
        return;
    }
    for (const WatchdogTask& task : tasks) {
        if (task.every20s) {
            task.every20s(now);
        }
    }
    RunReminder(now);
    if (!PassDue(t60_, now, kPass60Seconds)) {
        return;
    }
    for (const WatchdogTask& task : tasks) {
        if (task.every60s) {
            task.every60s(now);
        }
    }
}

void Watchdog::Close() {
    ContactEvents().Unsubscribe(&Watchdog::OnContactEvent, this);
}

std::vector<WatchdogTask> Watchdog::Tasks() {
    std::lock_guard lock(mutex_);
    return tasks_;
}

void Watchdog::RunReminder(double now) {
    ReminderHooks hooks;
    {
        std::lock_guard lock(mutex_);
        hooks = reminder_;
    }
    {
        std::lock_guard lock(reminderMutex);
        if (ElapsedMinutes(ReminderTimeLocked(now), now) < kReminderMinutes) {
            return;
        }
        const bool enabled =
            hooks.enabled ? hooks.enabled() : GetSettings().IsOn(Setting::notifyMsg);
        if (!enabled) {
            return;
        }
        reminderTime = now;
    }
    if (hooks.anyUnread && hooks.anyUnread() && hooks.raise) {
        hooks.raise();
    }
}

void Watchdog::OnContactEvent(int code, const Ref<Contact>& contact, void* context) {
    auto* self = static_cast<Watchdog*>(context);
    bool wake = code == kContactMessagesChanged;
    if (code == kContactHistoryLoaded || code == kCurrentChatChanged) {
        bool (*noHistory)(Contact*) = self->noHistory_.load();
        wake = contact && noHistory != nullptr && noHistory(contact.get());
    }
    if (wake) {
        self->wake_.Set();
    }
}

}  // namespace zavrik
