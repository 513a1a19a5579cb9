#pragma once
// The notification-LED seam. LEDs are numbered from 0; a vibrator is an LED whose cycle
// adjustment is -1. A desktop has none. Implementations are called from the notifier's
// worker threads and must be thread-safe; the installed one is swapped atomically.

namespace zavrik::platform {

enum class LedMode { Off = 0, On = 1, Blink = 2 };

class Leds {
public:
    virtual ~Leds() = default;
    virtual int Count() const = 0;
    // The LED's cycle adjustment; -1 marks a vibrator.
    virtual int CycleAdjust(int index) const = 0;
    // Blink is the platform's own cycle: 500 ms on, 500 ms off.
    virtual void Set(int index, LedMode mode) = 0;
};

// The installed LEDs; without any, an empty set (count 0).
Leds& GetLeds();
void InstallLeds(Leds* leds);

}  // namespace zavrik::platform
