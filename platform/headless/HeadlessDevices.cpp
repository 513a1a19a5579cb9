/*
 * Stands in for real devices: sound and pop-up calls become lines sent to one shared sink, while
 * the LED and power doubles keep their state in memory. Emit and SetDeviceLineSink share a mutex,
 * separate from those of the doubles.
 */
#include "platform/headless/HeadlessDevices.h"

#include <algorithm>
#include <cstdio>

namespace zavrik::platform {
namespace {

std::mutex gSinkMutex;
DeviceLineSink gSink;

void Emit(std::string_view event, std::string_view text) {
    // The lock is held while the sink runs, so lines from several threads come one at a time. The
    // sink must not call SetDeviceLineSink or a device that prints, since the mutex is not
    // recursive.
    std::lock_guard lock(gSinkMutex);
    if (gSink) {
        gSink(event, text);
    }
}

}  // namespace

void SetDeviceLineSink(DeviceLineSink sink) {
    std::lock_guard lock(gSinkMutex);
    gSink = std::move(sink);
}

bool HeadlessSoundPlayer::PlayFile(int event, const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) {
        return false;
    }
    // Opening is the whole test; the contents are not read, so a file that is not a WAV also
    // counts as played.
    std::fclose(file);
    Emit("sound", std::to_string(event));
    return true;
}

bool HeadlessSoundPlayer::PlayBuiltIn(int event, int, std::string_view wav) {
    if (wav.empty()) {
        return false;
    }
    Emit("sound", std::to_string(event));
    return true;
}

bool HeadlessShell::ShowPopup(const Popup& popup) {
    Emit("popup", WideToUtf8(popup.title));
    return true;
}

FakeLeds::FakeLeds(int count, std::vector<int> vibrators)
    : count_(count), vibrators_(std::move(vibrators)) {}

int FakeLeds::Count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

int FakeLeds::CycleAdjust(int index) const {
    std::lock_guard lock(mutex_);
    // Vibrators answer -1 and every other index 0, including indexes beyond the count.
    return std::find(vibrators_.begin(), vibrators_.end(), index) != vibrators_.end() ? -1 : 0;
}

void FakeLeds::Set(int index, LedMode mode) {
    std::lock_guard lock(mutex_);
    // Once the list is full, further changes are dropped until ClearChanges; the earliest ones are
    // kept.
    if (changes_.size() < kMaxChanges) {
        changes_.push_back({index, mode});
    }
}

void FakeLeds::Configure(int count, std::vector<int> vibrators) {
    std::lock_guard lock(mutex_);
    count_ = count;
    vibrators_ = std::move(vibrators);
}

std::vector<FakeLeds::Change> FakeLeds::Changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
}

size_t FakeLeds::ChangeCount() const {
    std::lock_guard lock(mutex_);
    return changes_.size();
}

void FakeLeds::ClearChanges() {
    std::lock_guard lock(mutex_);
    changes_.clear();
}

void FakePower::ResetIdleTimer() {
    std::lock_guard lock(mutex_);
    ++idleResets_;
}

bool FakePower::DisplayOff() const {
    std::lock_guard lock(mutex_);
    return displayOff_;
}

bool FakePower::RequireAudio() {
    std::lock_guard lock(mutex_);
    // Asking does not switch the audio on: the answer stays the same until SetAudioOn changes it.
    return audioOn_;
}

void FakePower::SetDisplayOff(bool off) {
    std::lock_guard lock(mutex_);
    displayOff_ = off;
}

void FakePower::SetAudioOn(bool on) {
    std::lock_guard lock(mutex_);
    audioOn_ = on;
}

int FakePower::IdleResets() const {
    std::lock_guard lock(mutex_);
    return idleResets_;
}

void InstallHeadlessDevices() {
    // Static, because the installers receive plain pointers that must outlive this call.
    static HeadlessSoundPlayer player;
    static HeadlessShell shell;
    static FakeLeds leds;
    static FakePower power;
    InstallSoundPlayer(&player);
    InstallShell(&shell);
    InstallLeds(&leds);
    InstallPower(&power);
}

}  // namespace zavrik::platform
