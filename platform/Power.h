#pragma once
// The power-manager seam: the idle timer, the display state and the audio device's power
// requirement. Thread-safe implementations; the installed one is swapped atomically.

namespace zavrik::platform {

class Power {
public:
    virtual ~Power() = default;
    // Resets the system idle timer (wakes the display, keeps the device from suspending).
    virtual void ResetIdleTimer() = 0;
    // True when the system is not fully on or the backlight is off.
    virtual bool DisplayOff() const = 0;
    // Asks to keep the audio device fully on; answers whether it already was.
    virtual bool RequireAudio() = 0;
    virtual void ReleaseAudio() = 0;
};

// The installed power manager; without one, a desktop whose display is never off.
Power& GetPower();
void InstallPower(Power* power);

}  // namespace zavrik::platform
