#pragma once
// The message pop-up as a desktop notification: the freedesktop notification service on the
// session bus. One pop-up per contact: a new message of a contact replaces that contact's
// pop-up instead of stacking another. Its buttons "Открыть" and "Закрыть" come back as the
// commands 32826 and 32827 with the pop-up's contact.
//
// Thread rule: made, used for its handlers and destroyed on one Qt thread (the user-interface
// thread, whose loop delivers the service's replies and signals). Show and Available may be
// called from any thread while the object lives; Show queues the pop-up to that thread.

#include <QDBusConnection>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/Text.h"
#include "platform/Shell.h"

namespace zavrik::platform {

// The plain text of a pop-up's title or body: tags dropped ("<br>" a line break), the
// entities &amp; &lt; &gt; &quot; &apos; decoded, U+0001 back to "<", CR LF a line break.
WString PopupPlainText(WStringView markup);
// A plain text as body markup for servers that announce it: &, < and > escaped.
WString NotificationBodyMarkup(WStringView plain);

class DbusNotifications {
public:
    // Runs on the object's thread: the command of the button and the pop-up's contact.
    using ActionHandler = std::function<void(uint16_t command, const PopupSubject& subject)>;
    // Runs on the object's thread when the service refused or lost a pop-up, so that the
    // front end can show it in its own window instead.
    using FailureHandler = std::function<void(const Popup& popup)>;

    // desktopId names the program's desktop entry and icon (without ".desktop").
    explicit DbusNotifications(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                               const std::string& desktopId = DefaultDesktopId());
    ~DbusNotifications();
    DbusNotifications(const DbusNotifications&) = delete;
    DbusNotifications& operator=(const DbusNotifications&) = delete;

    // The id the installed desktop entry and icon carry.
    static std::string DefaultDesktopId();

    // True while a notification service owns its bus name or the bus can start one; when
    // false the front end shows its own pop-up window.
    bool Available() const;
    // Shows or updates the pop-up of its contact; false (nothing sent) when no service is
    // available.
    bool Show(const Popup& popup);
    // Withdraws every pop-up this object showed (shutdown).
    void CloseAll();

    void SetActionHandler(ActionHandler handler);
    void SetFailureHandler(FailureHandler handler);

private:
    class Client;
    std::unique_ptr<Client> client_;
};

}  // namespace zavrik::platform
