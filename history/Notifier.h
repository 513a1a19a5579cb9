#pragma once
// Sounds, vibration, the unread blinking and the message pop-up. Any thread may raise
// events; sounds are queued for one sound worker (a tracked worker that runs while the
// queue is not empty), vibration and blinking run in one worker each. The channel values and
// flags are atomics; workerMutex_ guards the vibration and blink threads; soundMutex_
// guards the sound queue, its count and the sound worker's running flag. Devices are the installed
// platform ones, read at each use.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/Commands.h"
#include "core/QuitSignal.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "core/WorkerThread.h"
#include "platform/Shell.h"

namespace zavrik {

// Notification events.
inline constexpr int kEventMessageIn = 0;
inline constexpr int kEventMessageSending = 1;
inline constexpr int kEventMessageDelivered = 2;
inline constexpr int kEventConnected = 3;
inline constexpr int kEventDisconnected = 4;
inline constexpr int kEventReminder = 5;
inline constexpr int kEventContactOnline = 6;
inline constexpr int kEventCount = 7;

// The message pop-up's icon and menu resources, and its menu's commands.
inline constexpr int kMessageIcon = 137;
inline constexpr int kNotificationMenu = 140;
inline constexpr uint16_t kCommandPopupOpen = kCmdPopupOpen;
inline constexpr uint16_t kCommandPopupClose = kCmdPopupClose;

// LED modes of SetLed.
inline constexpr int kLedOff = 0;
inline constexpr int kLedOn = 1;
inline constexpr int kLedBlink = 2;

// The built-in sound resource of an event; 0 when it has none.
int BuiltInSoundOf(int event);

class Notifier {
public:
    // The skin's sound path for an event (the skins layer fills it).
    using SkinSoundPaths = std::function<WString(int event)>;

    explicit Notifier(Settings& settings = GetSettings(), QuitSignal& quit = GetQuitSignal());
    // Waits for every worker it started (the quit signal or SetBlink(0) ends them).
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Clamps vibrochannel and lightchannel to the LED count and takes them over.
    void InitChannels();
    int VibroChannel() const { return vibroChannel_.load(); }
    int LightChannel() const { return lightChannel_.load(); }
    void SetSkinSoundPaths(SkinSoundPaths paths);

    // The sound of an event; true when it was queued for the sound worker. Sounds play
    // one after another; a sound whose event is already waiting in the queue joins it, so
    // a flood of messages queues one message sound, not one per message.
    bool RaiseEvent(int event);
    // Starts the vibration worker unless one runs or there is no LED; true when started.
    bool Vibrate(uint32_t pulses, uint32_t onMs, uint32_t offMs);
    // 1 starts, 0 stops the unread blinking, 2 only reads; returns the flag.
    bool SetBlink(int wanted);
    void SetLed(int channel, int mode);
    int LedCount() const;
    bool IsVibrator(int led) const;
    // Whether any LED is a vibrator.
    bool HasVibrator() const;
    bool DisplayOff() const;
    // The message notification: vibration, blinking and the pop-up. True when the
    // pop-up was shown. The subject names the contact the pop-up is about, so that a
    // desktop keeps one pop-up per contact and its buttons act on that contact.
    bool Notify(int icon, int menu, WStringView title, WStringView text,
                const platform::PopupSubject& subject = {});

    // Waits until the vibration and sound workers, and a blink worker whose flag is
    // cleared, have ended (tests and the destructor).
    void WaitForWorkers();

private:
    // False while limitsound holds message sounds back (do not disturb, occupied).
    bool MessageSoundsAllowed() const;
    // The file a user or skin path names, or empty.
    std::string SoundPath(int event) const;
    void PlaySound(int event, const std::string& path);
    // The sound worker's body: plays the queue until it is empty.
    void PlayQueue();
    struct QueuedSound {
        int event;
        std::string path;
    };
    void VibrationBody(uint32_t pulses, uint32_t onMs, uint32_t offMs);
    void BlinkBody();

    Settings& settings_;
    QuitSignal& quit_;
    std::atomic<int> vibroChannel_{0};
    std::atomic<int> lightChannel_{0};
    std::atomic<bool> blink_{false};

    std::mutex workerMutex_;
    FunctionWorker vibration_;  // guarded by workerMutex_
    FunctionWorker blinking_;   // guarded by workerMutex_
    std::atomic<bool> vibrating_{false};
    std::atomic<bool> blinkRunning_{false};

    mutable std::mutex pathsMutex_;
    SkinSoundPaths skinPaths_;  // guarded by pathsMutex_

    std::mutex soundMutex_;
    std::condition_variable soundsDone_;
    int sounds_ = 0;                      // queued or playing; guarded by soundMutex_
    std::deque<QueuedSound> soundQueue_;  // guarded by soundMutex_
    bool soundWorkerRunning_ = false;     // guarded by soundMutex_
};

// The process-wide notifier.
Notifier& GetNotifier();

// The notification-settings menu as a model: items with their labels, enabled and check
// states, and what executing one does.
struct ChannelMenuItem {
    uint16_t command = 0;
    WString label;
    bool enabled = false;
    bool checked = false;
};

inline constexpr uint16_t kCommandVibroAuto = 32847;
inline constexpr uint16_t kCommandVibroDevice = 1424;  // + LED index
inline constexpr uint16_t kCommandLightMsg = 40113;
inline constexpr uint16_t kCommandLightDevice = 1624;  // + LED index
inline constexpr uint16_t kCommandVibro = 32805;
inline constexpr uint16_t kCommandVibroMode = 32857;
inline constexpr uint16_t kCommandSleepVibro = 40180;

// The vibration menu: the automatic item, then one item per LED. Without any vibrator (a
// desktop has a light but may have nothing that vibrates) it is only the disabled
// automatic item, and the vibration toggles are disabled too.
std::vector<ChannelMenuItem> VibrationMenu(Notifier& notifier, Settings& settings);
// The light menu: the blink toggle, then one item per LED that is not a vibrator.
std::vector<ChannelMenuItem> LightMenu(Notifier& notifier, Settings& settings);
// The three vibration toggles.
std::vector<ChannelMenuItem> VibrationToggles(Notifier& notifier, Settings& settings);
// Carries out one of the menus' commands; false when the command is none of them or is
// disabled.
bool ExecuteChannelCommand(Notifier& notifier, Settings& settings, uint16_t command);

}  // namespace zavrik
