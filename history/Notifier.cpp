/*
 * Announces events by sound, vibration, blinking LED and pop-up, and builds and carries out the
 * channel menus that configure them. RaiseEvent queues sounds that one worker plays in turn, while
 * Vibrate and SetBlink each keep a worker of their own that drives LEDs through SetLed. Notify
 * combines vibration, blinking and the pop-up for a message; the sound is raised separately.
 * Channel numbers are LED index plus one, and 0 means every vibrator for vibration but no light
 * for blinking. The workers read channels from atomics, so InitChannels must run after a channel
 * setting changes.
 */
#include "history/Notifier.h"

#include <algorithm>

#include "accounts/Status.h"
#include "core/Format.h"
#include "core/Paths.h"
#include "core/Strings.h"
#include "core/WorkerThread.h"
#include "platform/BuiltInSounds.h"
#include "platform/Leds.h"
#include "platform/Power.h"
#include "platform/Shell.h"
#include "platform/Sound.h"

namespace zavrik {
namespace {

constexpr uint32_t kAudioSettleMs = 10;
constexpr uint32_t kBlinkOnMs = 500;
constexpr uint32_t kBlinkOffMs = 1000;
constexpr uint32_t kBlinkAltMs = 500;
constexpr uint16_t kStringDevice = 8;
constexpr uint16_t kStringLight = 30;

// One row per event; a resource of 0 marks an event that has no sound at all.
struct EventSound {
    SoundFile key;
    int resource;
    bool message;  // held back by limitsound in do-not-disturb and occupied
};

// Indexed by event number, so the rows must stay in the order of the event constants. Disconnect
// has resource 0, which makes RaiseEvent refuse it before it even looks for a sound file.
constexpr EventSound kEventSounds[kEventCount] = {
    {SoundFile::msgIn, 145, true},       {SoundFile::msgSending, 165, false},
    {SoundFile::msgOut, 146, false},     {SoundFile::connect, 147, false},
    {SoundFile::disconnect, 0, false},   {SoundFile::notify, 169, true},
    {SoundFile::userOnline, 198, false},
};

platform::LedMode ToMode(int mode) {
    switch (mode) {
        case kLedOn:
            return platform::LedMode::On;
        case kLedBlink:
            return platform::LedMode::Blink;
        default:
            return platform::LedMode::Off;
    }
}

}  // namespace

// Without limitsound every status lets message sounds through; with it, only do-not-disturb and
// occupied hold them back. Notify asks this too, to know whether a sound can stand in for
// vibration.
bool Notifier::MessageSoundsAllowed() const {
    if (!settings_.IsOn(Setting::limitsound)) {
        return true;
    }
    const int32_t status = settings_.Get(Setting::status);
    return status != kStatusDoNotDisturb && status != kStatusOccupied;
}

int BuiltInSoundOf(int event) {
    return event >= 0 && event < kEventCount ? kEventSounds[event].resource : 0;
}

Notifier::Notifier(Settings& settings, QuitSignal& quit) : settings_(settings), quit_(quit) {}

Notifier::~Notifier() {
    blink_.store(false);  // so that the blink worker ends and is joined as well
    WaitForWorkers();
}

// Clamps the stored channels to the LEDs present: with two LEDs a stored 5 becomes 2, and with
// none both become 0. The settings themselves are left as they are.
void Notifier::InitChannels() {
    const int32_t count = LedCount();
    vibroChannel_.store(std::clamp<int32_t>(settings_.Get(Setting::vibrochannel), 0, count));
    lightChannel_.store(std::clamp<int32_t>(settings_.Get(Setting::lightchannel), 0, count));
}

void Notifier::SetSkinSoundPaths(SkinSoundPaths paths) {
    std::lock_guard lock(pathsMutex_);
    skinPaths_ = std::move(paths);
}

// Takes the file from the settings first, then the skin's, and returns an empty string when
// neither names one, which PlaySound turns into the built-in sound. The event must already be in
// range, since it indexes the table unchecked. The skin callback runs with pathsMutex_ held, so it
// must not call SetSkinSoundPaths.
std::string Notifier::SoundPath(int event) const {
    WString path = settings_.GetSoundFile(kEventSounds[event].key);
    if (path.empty()) {
        std::lock_guard lock(pathsMutex_);
        if (skinPaths_) {
            path = skinPaths_(event);
        }
    }
    if (path.empty()) {
        return std::string();
    }
    std::string file = WideToUtf8(path);
    // Backslashes become slashes before the first character is tested, so a path that starts with
    // a backslash also counts as absolute.
    std::replace(file.begin(), file.end(), '\\', '/');
    // A path that begins with a separator is used as it stands; any other is the home's.
    return file.front() == '/' ? file : HomeFolder() + file;
}

// True means the sound is queued, or an identical one is already waiting; it does not mean that it
// has been played.
bool Notifier::RaiseEvent(int event) {
    if (event < 0 || event >= kEventCount || kEventSounds[event].resource == 0 ||
        !settings_.IsOn(Setting::sound)) {
        return false;
    }
    if (kEventSounds[event].message && !MessageSoundsAllowed()) {
        return false;
    }
    // Resolved before soundMutex_ is taken, so the skin callback never runs under the queue's
    // lock, and the queued sound keeps this path even if the settings change before its turn.
    std::string path = SoundPath(event);
    std::lock_guard lock(soundMutex_);
    // The sound being played has already left the queue, so a burst of one event gives at most the
    // one playing and one more waiting.
    const bool waiting = std::any_of(
        soundQueue_.begin(), soundQueue_.end(),
        [&](const QueuedSound& queued) { return queued.event == event && queued.path == path; });
    if (waiting) {
        return true;
    }
    // The lock is held from here past the push, so a new worker blocks at its first lock and
    // cannot find the queue still empty. If no worker starts, nothing is queued and the flag stays
    // false, so the next event tries again.
    if (!soundWorkerRunning_) {
        // A tracked worker, so that shutdown joins it; it ends when the queue is empty.
        if (!RunWorker([this] { PlayQueue(); })) {
            return false;
        }
        soundWorkerRunning_ = true;
    }
    soundQueue_.push_back({event, std::move(path)});
    // Counts sounds waiting and playing; PlayQueue takes one off only after playback, and
    // WaitForWorkers waits for zero.
    ++sounds_;
    return true;
}

void Notifier::PlayQueue() {
    std::unique_lock lock(soundMutex_);
    while (!soundQueue_.empty()) {
        QueuedSound sound = std::move(soundQueue_.front());
        soundQueue_.pop_front();
        // Playing without the lock lets RaiseEvent add sounds meanwhile.
        lock.unlock();
        PlaySound(sound.event, sound.path);
        lock.lock();
        --sounds_;
        soundsDone_.notify_all();
    }
    // Cleared under the same lock that saw the queue empty, so RaiseEvent either adds its sound
    // before this worker's last look or sees that it must start a new one.
    soundWorkerRunning_ = false;
}

void Notifier::PlaySound(int event, const std::string& path) {
    platform::Power& power = platform::GetPower();
    // The earlier audio state decides below whether a dark display needs the idle timer reset; the
    // ReleaseAudio at the end balances this call.
    const bool audioWasOn = power.RequireAudio();
    quit_.Wait(kAudioSettleMs);
    if ((!audioWasOn && power.DisplayOff()) || settings_.IsOn(Setting::displayon)) {
        power.ResetIdleTimer();
    }
    platform::SoundPlayer& player = platform::GetSoundPlayer();
    // A file that cannot be opened falls back to the program's own sound.
    if (path.empty() || !player.PlayFile(event, path)) {
        const int resource = kEventSounds[event].resource;
        player.PlayBuiltIn(event, resource, platform::BuiltInSound(resource));
    }
    power.ReleaseAudio();
}

// Zero pulses means the default count. Vibrate(0, 500, 250) gives three pulses of 500 ms with
// pauses of 250 ms, or with vibromode a single pulse of 250 ms. A pulse count given by the caller
// is kept in either mode, while the halving of onMs applies to both.
bool Notifier::Vibrate(uint32_t pulses, uint32_t onMs, uint32_t offMs) {
    if (LedCount() == 0) {
        return false;
    }
    std::lock_guard lock(workerMutex_);
    bool idle = false;
    if (!vibrating_.compare_exchange_strong(idle, true)) {
        return false;  // one vibration at a time; a request meanwhile is dropped
    }
    // Joins under workerMutex_, so VibrationBody must never take that mutex. The wait is short
    // because clearing vibrating_ is the body's last step.
    vibration_.Join();  // the last one has left its body already
    const bool shortMode = settings_.IsOn(Setting::vibromode);
    if (pulses == 0) {
        pulses = shortMode ? 1 : 3;
    }
    if (shortMode) {
        onMs /= 2;
    }
    vibration_.Start([this, pulses, onMs, offMs] { VibrationBody(pulses, onMs, offMs); });
    return true;
}

void Notifier::VibrationBody(uint32_t pulses, uint32_t onMs, uint32_t offMs) {
    const int channel = vibroChannel_.load();
    while (pulses > 0) {
        --pulses;
        SetLed(channel, kLedOn);
        quit_.Wait(onMs);
        // Switched off before the quit check, so that quitting in the middle of a pulse does not
        // leave the vibrator running.
        SetLed(channel, kLedOff);
        if (quit_.IsQuitting()) {
            break;
        }
        // The pause also follows the last pulse, and vibrating_ stays set through it, so a request
        // that arrives then is dropped as well.
        if (pulses > 0 || offMs > 0) {
            quit_.Wait(offMs);
        }
    }
    vibrating_.store(false);
}

// 1 turns blinking on, 0 turns it off, and another value leaves the flag alone and just reports
// it. The result is the flag, not whether a worker runs: it is true even when no light channel is
// chosen or the channel is a vibrator.
bool Notifier::SetBlink(int wanted) {
    if (wanted == 0 || wanted == 1) {
        blink_.store(wanted == 1);
    }
    const bool flag = blink_.load();
    const int channel = lightChannel_.load();
    // Turning the flag off needs no action here, because the worker reads it on each round and
    // ends by itself.
    if (flag && channel != 0 && !IsVibrator(channel - 1)) {
        std::lock_guard lock(workerMutex_);
        bool idle = false;
        if (blinkRunning_.compare_exchange_strong(idle, true)) {
            blinking_.Join();
            blinking_.Start([this] { BlinkBody(); });
        }
    }
    return flag;
}

// Runs until the flag is cleared, the channel becomes 0 or the program quits. With lightAlt the
// LED is set to its own blink mode every 500 ms; otherwise it is switched by hand, 500 ms on and
// 1000 ms off. lightAlt is read once per run of the inner loop, the channel on every round.
void Notifier::BlinkBody() {
    for (;;) {
        const bool alternate = settings_.IsOn(Setting::lightAlt);
        int channel = lightChannel_.load();
        while (blink_.load() && channel != 0 && !quit_.IsQuitting()) {
            if (alternate) {
                SetLed(channel, kLedBlink);
                if (!quit_.Wait(kBlinkAltMs)) {
                    break;
                }
            } else {
                SetLed(channel, kLedOn);
                const bool waited = quit_.Wait(kBlinkOnMs);
                SetLed(channel, kLedOff);
                if (!waited || !quit_.Wait(kBlinkOffMs)) {
                    break;
                }
            }
            channel = lightChannel_.load();
        }
        if (alternate && channel != 0) {
            SetLed(channel, kLedOff);
        }
        // Must come before the flag is read again. SetBlink stores blink_ first and then tries to
        // claim blinkRunning_, so at least one side notices the other and a request is not lost.
        blinkRunning_.store(false);
        // A SetBlink(1) that came while this worker was finishing found it still running.
        bool idle = false;
        // When the exchange fails, SetBlink has claimed the run and is joining this thread, so the
        // body has to return without delay.
        if (!blink_.load() || lightChannel_.load() == 0 || quit_.IsQuitting() ||
            !blinkRunning_.compare_exchange_strong(idle, true)) {
            return;
        }
    }
}

// Channel 0 addresses every LED whose cycle adjustment is -1, which is how this code recognises a
// vibrator; channel n addresses LED n - 1, and a number out of range does nothing. Callers that
// mean a light must rule out 0 first, or the vibrators would run.
void Notifier::SetLed(int channel, int mode) {
    platform::Leds& leds = platform::GetLeds();
    const int count = leds.Count();
    if (channel == 0) {
        for (int led = 0; led < count; ++led) {
            if (leds.CycleAdjust(led) == -1) {
                leds.Set(led, ToMode(mode));
            }
        }
    } else if (channel > 0 && channel <= count) {
        leds.Set(channel - 1, ToMode(mode));
    }
}

int Notifier::LedCount() const {
    return std::max(platform::GetLeds().Count(), 0);
}

bool Notifier::IsVibrator(int led) const {
    return led >= 0 && led < LedCount() && platform::GetLeds().CycleAdjust(led) == -1;
}

bool Notifier::HasVibrator() const {
    const int count = LedCount();
    for (int led = 0; led < count; ++led) {
        if (IsVibrator(led)) {
            return true;
        }
    }
    return false;
}

bool Notifier::DisplayOff() const {
    return platform::GetPower().DisplayOff();
}

// Vibration and blinking do not depend on the window; the pop-up needs a window that is not in the
// foreground. The result concerns the pop-up alone, so false can still mean that the device
// vibrated or began to blink.
bool Notifier::Notify(int icon, int menu, WStringView title, WStringView text,
                      const platform::PopupSubject& subject) {
    if (settings_.IsOn(Setting::vibro)) {
        // With sleepvibro the sound alone announces a message while the display is on;
        // a sound that limitsound holds back announces nothing, so then it vibrates.
        const bool soundSuffices = settings_.IsOn(Setting::sleepvibro) &&
                                   settings_.IsOn(Setting::sound) && MessageSoundsAllowed() &&
                                   !DisplayOff();
        if (!soundSuffices) {
            Vibrate(0, 500, 250);
        }
    }
    if (settings_.IsOn(Setting::lightMsg)) {
        SetBlink(1);
    }
    platform::Shell& shell = platform::GetShell();
    if (!shell.HasWindow() || !settings_.IsOn(Setting::notify) || shell.WindowInForeground()) {
        return false;
    }
    platform::Popup popup;
    popup.title.assign(title);
    popup.text.assign(text);
    popup.icon = icon;
    popup.menu = menu;
    popup.subject = subject;
    return shell.ShowPopup(popup);
}

// Waits for the vibration and for all queued sounds. The blink worker is joined only when its flag
// is off, since otherwise it could go on blinking and this call would not return; the destructor
// therefore clears the flag first.
void Notifier::WaitForWorkers() {
    {
        std::lock_guard lock(workerMutex_);
        vibration_.Join();
        if (!blink_.load()) {
            blinking_.Join();
        }
    }
    std::unique_lock lock(soundMutex_);
    soundsDone_.wait(lock, [this] { return sounds_ == 0; });
}

Notifier& GetNotifier() {
    static Notifier notifier;
    return notifier;
}

// ---- The notification settings menu ----

std::vector<ChannelMenuItem> VibrationMenu(Notifier& notifier, Settings& settings) {
    const bool vibrator = notifier.HasVibrator();
    // Without a vibrator only the automatic item remains, disabled. With one, every LED is listed,
    // including those not recognised as vibrators.
    const int count = vibrator ? notifier.LedCount() : 0;
    const int32_t channel = settings.Get(Setting::vibrochannel);
    std::vector<ChannelMenuItem> items;
    items.push_back({kCommandVibroAuto, u"Автоматическое определение", vibrator, channel == 0});
    for (int led = 0; led < count; ++led) {
        items.push_back({static_cast<uint16_t>(kCommandVibroDevice + led),
                         Format(GetStringView(kStringDevice), led + 1), true, channel == led + 1});
    }
    return items;
}

std::vector<ChannelMenuItem> LightMenu(Notifier& notifier, Settings& settings) {
    const int count = notifier.LedCount();
    const int32_t channel = settings.Get(Setting::lightchannel);
    std::vector<ChannelMenuItem> items;
    items.push_back({kCommandLightMsg, u"Мигать при непрочитанных", count > 0,
                     settings.IsOn(Setting::lightMsg)});
    // Labels count only the lights shown, while commands and channels keep the LED's real index.
    // With a vibrator at index 1 of three LEDs, the lights are labelled 1 and 2 but carry
    // kCommandLightDevice + 0 and + 2, and channels 1 and 3.
    int number = 0;
    for (int led = 0; led < count; ++led) {
        if (notifier.IsVibrator(led)) {
            continue;
        }
        items.push_back({static_cast<uint16_t>(kCommandLightDevice + led),
                         Format(GetStringView(kStringLight), ++number), true, channel == led + 1});
    }
    return items;
}

std::vector<ChannelMenuItem> VibrationToggles(Notifier& notifier, Settings& settings) {
    const bool any = notifier.HasVibrator();
    return {
        {kCommandVibro, u"Вибрировать при сообщении", any, settings.IsOn(Setting::vibro)},
        {kCommandVibroMode, u"Короткий вибросигнал", any, settings.IsOn(Setting::vibromode)},
        {kCommandSleepVibro, u"Вибрировать только при засыпании", any,
         settings.IsOn(Setting::sleepvibro)},
    };
}

namespace {

void Toggle(Settings& settings, Setting setting) {
    settings.Set(setting, settings.IsOn(setting) ? 0 : 1);
    settings.SetDirty();
}

}  // namespace

// Returns true when the command was carried out, false when it is unknown here or its menu item
// would be disabled. The device ranges depend on the current LED count.
bool ExecuteChannelCommand(Notifier& notifier, Settings& settings, uint16_t command) {
    const int count = notifier.LedCount();
    if (count == 0) {
        return false;  // without LEDs the whole menu is disabled
    }
    const bool vibrator = notifier.HasVibrator();
    const bool vibrationCommand =
        command == kCommandVibroAuto || command == kCommandVibro || command == kCommandVibroMode ||
        command == kCommandSleepVibro ||
        (command >= kCommandVibroDevice && command < kCommandVibroDevice + count);
    if (vibrationCommand && !vibrator) {
        return false;  // disabled like the items
    }
    if (command == kCommandVibroAuto ||
        (command >= kCommandVibroDevice && command < kCommandVibroDevice + count)) {
        const int channel = command == kCommandVibroAuto ? 0 : command - kCommandVibroDevice + 1;
        settings.Set(Setting::vibrochannel, channel);
        settings.SetDirty();
        // Vibrate takes its channel from the atomic, so this must come first for the test pulse to
        // use the new choice.
        notifier.InitChannels();
        notifier.Vibrate(0, 500, 250);
        return true;
    }
    if (command >= kCommandLightDevice && command < kCommandLightDevice + count) {
        const int led = command - kCommandLightDevice;
        if (notifier.IsVibrator(led)) {
            return false;
        }
        // Choosing the light that is already selected turns it off: with lightchannel 2,
        // kCommandLightDevice + 1 stores 0, while + 0 stores 1.
        const int channel = settings.Get(Setting::lightchannel) == led + 1 ? 0 : led + 1;
        settings.Set(Setting::lightchannel, channel);
        settings.SetDirty();
        notifier.InitChannels();
        if (channel != 0) {
            // One blink as a test, off the user-interface thread.
            RunWorker([&notifier, channel] {
                notifier.SetLed(channel, kLedBlink);
                GetQuitSignal().Wait(kBlinkOnMs);
                notifier.SetLed(channel, kLedOff);
            });
        }
        return true;
    }
    switch (command) {
        case kCommandLightMsg:
            Toggle(settings, Setting::lightMsg);
            return true;
        case kCommandVibro:
            Toggle(settings, Setting::vibro);
            // Vibrates only when the option has just been switched on.
            if (settings.IsOn(Setting::vibro)) {
                notifier.Vibrate(0, 500, 250);
            }
            return true;
        case kCommandVibroMode:
            Toggle(settings, Setting::vibromode);
            // Comes after the toggle, so the pulse already has the newly chosen length.
            notifier.Vibrate(0, 500, 250);
            return true;
        case kCommandSleepVibro:
            Toggle(settings, Setting::sleepvibro);
            return true;
        default:
            return false;
    }
}

}  // namespace zavrik
