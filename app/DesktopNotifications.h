#pragma once
// The window front end's desktop pop-ups: the notification service client, with its buttons
// wired to the program's commands. UI thread only (the thread of the Qt loop).

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/Shell.h"
#include "platform/qt/DbusNotifications.h"

namespace zavrik {

// Carries a command out; false when nobody knows it.
using CommandRunner = std::function<bool(uint16_t id)>;

// Carries out a pop-up button's command (32826 "Открыть", 32827 "Закрыть") for the pop-up's
// own contact: both act on the last correspondent, so that contact becomes it first; a later
// message of another contact may have taken its place since the pop-up was shown.
bool RunPopupCommand(const CommandRunner& run, uint16_t command,
                     const platform::PopupSubject& subject);

// Makes the session bus's notification client with its buttons running RunPopupCommand
// through `run`, which must reach the main window's own commands (the pop-up's are among
// them). The front end installs a DesktopShell over it (platform::InstallShell), sets its
// failure handler to its own pop-up window, and at shutdown calls CloseAll, installs no
// shell again and destroys both before the Qt application.
std::unique_ptr<platform::DbusNotifications> MakeDesktopNotifications(CommandRunner run);

// The window's shell: the foreground question goes to the window, a pop-up to the desktop's
// notification service while one is available, else to the front end's own pop-up window.
// Any thread, as the notifier calls it; both functions must be callable from any thread.
class DesktopShell final : public platform::Shell {
public:
    DesktopShell(platform::DbusNotifications& notifications, std::function<bool()> inForeground,
                 std::function<bool(const platform::Popup&)> ownPopup,
                 std::function<void()> closeOwnPopup = {})
        : notifications_(notifications),
          inForeground_(std::move(inForeground)),
          ownPopup_(std::move(ownPopup)),
          closeOwnPopup_(std::move(closeOwnPopup)) {}

    bool HasWindow() const override { return true; }
    bool WindowInForeground() const override { return inForeground_ && inForeground_(); }
    bool ShowPopup(const platform::Popup& popup) override {
        return notifications_.Show(popup) || (ownPopup_ && ownPopup_(popup));
    }
    // The desktop pop-ups this run showed, and the own window's. An earlier run's
    // notifications carry ids this one never learnt; the service lets them expire.
    void RemovePopup() override {
        notifications_.CloseAll();
        if (closeOwnPopup_) {
            closeOwnPopup_();
        }
    }

private:
    platform::DbusNotifications& notifications_;
    std::function<bool()> inForeground_;
    std::function<bool(const platform::Popup&)> ownPopup_;
    std::function<void()> closeOwnPopup_;
};

}  // namespace zavrik
