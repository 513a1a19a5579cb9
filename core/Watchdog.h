#pragma once
// The housekeeping thread. It wakes every 10 seconds, or when woken (ContactEvents 3, a
// history that is awaited, Wake), runs the registered tasks' wake-up work, every 20
// seconds their 20-second work and the unread reminder, and every 60 seconds their
// 60-second work. The owner (the user-interface thread) configures it before Start and
// calls Start/Stop; the passes run on the Watchdog thread, or on the caller in tests.
// The mutex guards the task table and the hooks; T20/T60 belong to whoever runs the passes.

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "core/QuitSignal.h"
#include "core/RefCounted.h"
#include "core/WaitEvent.h"
#include "core/WorkerThread.h"

namespace zavrik {

class Contact;

// One subsystem's share of the housekeeping; every part is optional. Tasks run in the
// order they were added.
struct WatchdogTask {
    std::function<void()> onStart{};             // once, when the thread starts (profile loading)
    std::function<void(double now)> onWake{};    // every wake-up (history load, saves)
    std::function<void(double now)> every20s{};  // keep-alive, unsleep, history unloading
    std::function<void(double now)> every60s{};  // chat auto-close
};

// The reminder's questions; a missing one answers false / does nothing, except enabled,
// which then reads the notifyMsg setting.
struct ReminderHooks {
    std::function<bool()> enabled{};
    std::function<bool()> anyUnread{};  // does any Contact have unread messages?
    std::function<void()> raise{};      // raise notification event 5
};

// Restarts the process-wide unread-reminder clock at now (storing a message does this).
void RestartReminderClock();

enum class WatchdogSettingsSave { On, Off };

class Watchdog : private WorkerThread {
public:
    static constexpr uint32_t kWaitMs = 10000;

    // With WatchdogSettingsSave::On the first task saves settings.txt when it is dirty.
    explicit Watchdog(QuitSignal& quit = GetQuitSignal(),
                      WatchdogSettingsSave settingsSave = WatchdogSettingsSave::On);
    ~Watchdog() override;

    void AddTask(WatchdogTask task);
    void SetReminderHooks(ReminderHooks hooks);
    // Answers whether a Contact has no history loaded; ContactEvents 4 and 5 wake the
    // Watchdog only for such a Contact. Without one they never wake it.
    void SetNoHistoryPredicate(bool (*noHistory)(Contact* contact));

    // Starts the thread (false while it runs). It ends when the quit signal is raised or
    // on Stop, which also joins it.
    bool Start();
    void Stop();
    // Waits for the thread to end (after the quit signal was raised).
    using WorkerThread::Join;
    void Wake() { wake_.Set(); }
    using WorkerThread::IsRunning;

    // The thread body in single steps, for tests that drive it with a FakeClock:
    // Open notes the start time as T20 and T60, subscribes the ContactEvents listener
    // and runs the onStart work; WaitForWake is the 10-second wait; RunPass is what one
    // wake-up does; Close unsubscribes.
    void Open();
    WakeReason WaitForWake();
    void RunPass();
    void Close();

private:
    void Body() override;
    std::vector<WatchdogTask> Tasks();
    void RunReminder(double now);
    static void OnContactEvent(int code, const Ref<Contact>& contact, void* context);

    QuitSignal& quit_;
    WaitEvent wake_;
    std::atomic<bool> stop_{false};
    std::atomic<bool (*)(Contact*)> noHistory_{nullptr};
    std::mutex mutex_;
    std::vector<WatchdogTask> tasks_;
    ReminderHooks reminder_;
    double t20_ = 0;
    double t60_ = 0;
};

}  // namespace zavrik
