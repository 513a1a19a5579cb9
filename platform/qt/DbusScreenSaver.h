#pragma once
// Keeping the desktop awake: the power manager's idle-timer reset becomes an inhibit of the
// session's screen saver (org.freedesktop.ScreenSaver Inhibit/UnInhibit). A reset holds one
// inhibit for a lease; resets inside the lease extend it, and when none comes for a whole
// lease the inhibit is given back. So `unsleep` (a reset every 20 seconds) keeps the screen
// on while it is set, and a sound under `displayon` keeps it on for one lease. Without the
// service nothing happens; a service that appears later is used from the next reset.
//
// Thread rule: made and destroyed on one Qt thread (the user-interface thread, whose loop
// delivers the replies). ResetIdleTimer and the other Power calls may come from any thread
// while the object lives. The bus is first touched at the first reset, not at start-up.

#include <QDBusConnection>
#include <functional>
#include <memory>
#include <string>

#include "platform/Power.h"

namespace zavrik::platform {

class DbusScreenSaver final : public Power {
public:
    static constexpr int kDefaultLeaseMs = 60000;

    // Makes the connection when it is first needed (on the object's thread).
    using Connector = std::function<QDBusConnection()>;

    explicit DbusScreenSaver(Connector connect = &QDBusConnection::sessionBus,
                             const std::string& application = "zavrik",
                             int leaseMs = kDefaultLeaseMs);
    DbusScreenSaver(const QDBusConnection& bus, const std::string& application,
                    int leaseMs = kDefaultLeaseMs);
    // Releases a held inhibit.
    ~DbusScreenSaver() override;
    DbusScreenSaver(const DbusScreenSaver&) = delete;
    DbusScreenSaver& operator=(const DbusScreenSaver&) = delete;

    void ResetIdleTimer() override;
    // A desktop's display is never reported off: the screen saver decides on its own.
    bool DisplayOff() const override { return false; }
    bool RequireAudio() override { return true; }
    void ReleaseAudio() override {}

    // Gives a held inhibit back at once and takes no new one (shutdown). Its thread only.
    void Release();
    // Whether an inhibit is held now (its thread only; for tests and the console).
    bool Holding() const;

private:
    class Client;
    std::unique_ptr<Client> client_;
};

}  // namespace zavrik::platform
