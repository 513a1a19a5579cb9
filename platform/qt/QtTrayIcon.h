#pragma once
// The notification-area icon: the program's status picture, the unread picture while the
// light is on (alternating every 500 ms in blink mode), a tooltip, and a click that brings
// the window back. It is shown only where the desktop has a tray.
//
// Thread rule: the user-interface thread only.

#include <QIcon>
#include <QImage>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

#include "platform/Leds.h"

class QSystemTrayIcon;

namespace zavrik::platform {

class QtTrayIcon {
public:
    QtTrayIcon();
    ~QtTrayIcon();
    QtTrayIcon(const QtTrayIcon&) = delete;
    QtTrayIcon& operator=(const QtTrayIcon&) = delete;

    // Whether the desktop has a tray to put the icon in now.
    static bool Available();

    // Adds (when a tray exists) or removes the icon; answers whether it is shown.
    bool SetShown(bool on);
    bool Shown() const;

    void SetPictures(const QImage& normal, const QImage& unread);
    void SetToolTip(const QString& text);
    QString ToolTip() const;
    void SetLight(LedMode mode);
    // True while the unread picture is the one shown.
    bool ShowsUnread() const;

    // A click (any button) or the context-menu request on the icon.
    std::function<void()> onActivated;

private:
    void ShowPicture(bool unread);

    std::unique_ptr<QSystemTrayIcon> icon_;
    QIcon normal_;
    QIcon unread_;
    QTimer blink_;
    LedMode light_ = LedMode::Off;
    bool showsUnread_ = false;
};

}  // namespace zavrik::platform
