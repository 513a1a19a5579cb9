/*
 * Gives the rest of the program one access point each for sound, LEDs, power and the shell. Each
 * sits in a slot that returns the installed implementation or, while there is none, a built-in
 * fallback that does nothing, so callers get a usable reference without a null check.
 */
#include <atomic>

#include "platform/Leds.h"
#include "platform/Power.h"
#include "platform/Shell.h"
#include "platform/Sound.h"

namespace zavrik::platform {
namespace {

class SilentPlayer final : public SoundPlayer {
public:
    bool PlayFile(int, const std::string&) override { return false; }
    bool PlayBuiltIn(int, int, std::string_view) override { return false; }
};

class NoLeds final : public Leds {
public:
    int Count() const override { return 0; }
    int CycleAdjust(int) const override { return 0; }
    void Set(int, LedMode) override {}
};

class DesktopPower final : public Power {
public:
    void ResetIdleTimer() override {}
    bool DisplayOff() const override { return false; }
    // Reports success, so a caller that needs audio is not held up on a platform without power
    // control.
    bool RequireAudio() override { return true; }
    void ReleaseAudio() override {}
};

class NoShell final : public Shell {
public:
    bool HasWindow() const override { return false; }
    bool WindowInForeground() const override { return false; }
    bool ShowPopup(const Popup&) override { return false; }
};

// Holds a plain pointer and does not own it: an installed object must outlive its use, including
// references handed out earlier.
template <typename Interface, typename Fallback>
class Slot {
public:
    Interface& Get() {
        // The acquire pairs with the release in Install, so a thread that sees the pointer also
        // sees the object fully constructed.
        Interface* installed = installed_.load(std::memory_order_acquire);
        return installed ? *installed : fallback_;
    }
    // Null brings the fallback back.
    void Install(Interface* value) { installed_.store(value, std::memory_order_release); }

private:
    Fallback fallback_;
    std::atomic<Interface*> installed_{nullptr};
};

Slot<SoundPlayer, SilentPlayer> gSound;
Slot<Leds, NoLeds> gLeds;
Slot<Power, DesktopPower> gPower;
Slot<Shell, NoShell> gShell;

}  // namespace

SoundPlayer& GetSoundPlayer() {
    return gSound.Get();
}
void InstallSoundPlayer(SoundPlayer* player) {
    gSound.Install(player);
}
Leds& GetLeds() {
    return gLeds.Get();
}
void InstallLeds(Leds* leds) {
    gLeds.Install(leds);
}
Power& GetPower() {
    return gPower.Get();
}
void InstallPower(Power* power) {
    gPower.Install(power);
}
Shell& GetShell() {
    return gShell.Get();
}
void InstallShell(Shell* shell) {
    gShell.Install(shell);
}

}  // namespace zavrik::platform
