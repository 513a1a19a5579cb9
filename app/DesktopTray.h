#pragma once
// The window's place on the desktop: the tray icon (own status picture, the unread count in
// its tooltip, a click brings the window back, "Свернуть" hides the window into it while it
// is shown), and the notification light as the window's urgency hint and the icon's unread
// picture. The icon follows `showtray` and appears only where the desktop has a tray.
//
// Thread rule: the user-interface thread only; the bridge delivers the model's changes there.

#include <QImage>
#include <QString>
#include <QTimer>
#include <cstdint>

#include "app/UiBridge.h"
#include "platform/Leds.h"
#include "platform/qt/QtTrayIcon.h"

namespace zavrik {

namespace platform {
class QtWindow;
}

// The tray's pictures, drawn here: a disc in the colour of the own status (the enumeration
// of statuses), with a letter over it while messages are unread.
QImage TrayPicture(int32_t status, bool unread, int side = 32);
// "zavrik", and the unread count when there is one.
QString TrayToolTip(uint32_t unread);

class DesktopTray {
public:
    DesktopTray(platform::QtWindow& window, UiBridge& bridge);
    ~DesktopTray();
    DesktopTray(const DesktopTray&) = delete;
    DesktopTray& operator=(const DesktopTray&) = delete;

    // Reads `showtray`, the own status and the unread count again.
    void Refresh();
    // The notification light: the tray icon shows it; the window, when it is not in
    // front, asks for attention once until it has been in front again.
    void SetLight(platform::LedMode mode);
    // The window was minimised: true when it goes to the tray instead.
    bool TakeWindow();

    platform::QtTrayIcon& Icon() { return icon_; }

private:
    platform::QtWindow& window_;
    platform::QtTrayIcon icon_;
    QTimer refresh_;
    UiBridge::Subscription subscription_;
    int32_t status_ = -1;
    uint32_t unread_ = 0;
    bool wanted_ = false;  // `showtray` as last applied
    bool alerted_ = false;
};

}  // namespace zavrik
