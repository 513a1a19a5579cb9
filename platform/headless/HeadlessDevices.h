#pragma once
// The console's notification devices: the sound player and the pop-up print `sound N` and
// `popup TITLE` through a settable line sink, and LEDs and power are test doubles whose
// state tests set and read. Every member may be called from any thread; each class's own
// mutex guards what it records.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Leds.h"
#include "platform/Power.h"
#include "platform/Shell.h"
#include "platform/Sound.h"

namespace zavrik::platform {

// Receives one console event: its word ("sound", "popup") and its text (UTF-8, not yet
// escaped for the console).
using DeviceLineSink = std::function<void(std::string_view event, std::string_view text)>;

// The sink every headless device prints through; an empty sink drops the lines.
void SetDeviceLineSink(DeviceLineSink sink);

class HeadlessSoundPlayer final : public SoundPlayer {
public:
    // A file plays when it can be opened for reading.
    bool PlayFile(int event, const std::string& path) override;
    bool PlayBuiltIn(int event, int resource, std::string_view wav) override;
};

class HeadlessShell final : public Shell {
public:
    bool HasWindow() const override { return true; }
    bool WindowInForeground() const override { return false; }
    bool ShowPopup(const Popup& popup) override;
    // Prints nothing (the pop-up lines are already out); only counted.
    void RemovePopup() override { removals_.fetch_add(1); }
    int Removals() const { return removals_.load(); }

private:
    std::atomic<int> removals_{0};
};

// LEDs for tests: a given count, some of them vibrators; every Set is recorded.
class FakeLeds final : public Leds {
public:
    struct Change {
        int index;
        LedMode mode;
        bool operator==(const Change&) const = default;
    };

    FakeLeds(int count = 0, std::vector<int> vibrators = {});
    int Count() const override;
    int CycleAdjust(int index) const override;
    void Set(int index, LedMode mode) override;

    void Configure(int count, std::vector<int> vibrators);
    std::vector<Change> Changes() const;
    size_t ChangeCount() const;
    void ClearChanges();

private:
    static constexpr size_t kMaxChanges = 10000;  // a spinning test worker cannot exhaust memory
    mutable std::mutex mutex_;
    int count_;
    std::vector<int> vibrators_;
    std::vector<Change> changes_;
};

class FakePower final : public Power {
public:
    void ResetIdleTimer() override;
    bool DisplayOff() const override;
    bool RequireAudio() override;
    void ReleaseAudio() override {}

    void SetDisplayOff(bool off);
    void SetAudioOn(bool on);
    int IdleResets() const;

private:
    mutable std::mutex mutex_;
    bool displayOff_ = false;
    bool audioOn_ = true;
    int idleResets_ = 0;
};

// Installs the console's player and shell, and empty fake LEDs and a desktop power
// manager, as the process-wide devices. Call once at start-up.
void InstallHeadlessDevices();

}  // namespace zavrik::platform
