#pragma once
// The desktop's notification "LEDs": LED 0 is the light, which the front end shows as the
// window's urgency hint and the tray icon's unread picture; LED 1, present while the
// feedback daemon (org.sigxcpu.Feedback) runs on the session bus, is the vibrator: each
// pulse triggers one haptic event there and ends it when the pulse ends. Without the daemon
// the program has one LED and no vibrator, so the vibration settings stay disabled.
//
// Thread rule: made and destroyed on one Qt thread (the user-interface thread); the light
// handler and onCountChanged run there. Count, CycleAdjust and Set may be called from any
// thread while the object lives (the notifier's workers do).

#include <QDBusConnection>
#include <functional>
#include <memory>
#include <string>

#include "platform/Leds.h"

namespace zavrik::platform {

class DesktopLeds final : public Leds {
public:
    static constexpr int kLight = 0;
    static constexpr int kVibrator = 1;
    // The haptic event each pulse raises, from the daemon's event names.
    static constexpr const char kPulseEvent[] = "message-new-instant";
    // How long after start the bus is first asked whether the daemon runs: the window's
    // start does not wait for the connection.
    static constexpr int kDefaultConnectDelayMs = 1500;

    using LightHandler = std::function<void(LedMode mode)>;
    // Makes the connection when it is first needed (on the object's thread).
    using Connector = std::function<QDBusConnection()>;

    DesktopLeds(LightHandler light, Connector connect, const std::string& application,
                int connectDelayMs = kDefaultConnectDelayMs);
    // On this bus, asked at once.
    DesktopLeds(LightHandler light, const QDBusConnection& bus, const std::string& application);
    // Ends a pulse that is still on.
    ~DesktopLeds() override;
    DesktopLeds(const DesktopLeds&) = delete;
    DesktopLeds& operator=(const DesktopLeds&) = delete;

    int Count() const override;
    int CycleAdjust(int index) const override;
    void Set(int index, LedMode mode) override;

    bool HasVibrator() const;
    // The vibrator came or went (the notifier then takes its channels again).
    std::function<void()> onCountChanged;

private:
    class Client;
    std::unique_ptr<Client> client_;
};

}  // namespace zavrik::platform
