#pragma once
// The message pop-up as a desktop notification: the freedesktop notification service on the
// session bus. One pop-up per contact: a new message of a contact replaces that contact's
// pop-up instead of stacking another. Its buttons "Открыть" and "Закрыть" come back as the
// commands 32826 and 32827 with the pop-up's contact.
//
// Thread rule: made, used for its handlers and destroyed on one Qt thread (the user-interface
// thread, whose loop delivers the service's replies and signals). Show and Available may be
// called from any thread while the object lives; Show queues the pop-up to that thread.
//
// The bus is not touched until the first pop-up (or the first question on the object's own
// thread): connecting and asking for the service are round trips the window's start must not
// wait for, and a session without pop-ups never needs them.

#include <QDBusConnection>
#include <QObject>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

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

    // Makes the connection when the client first needs it (on the object's thread).
    using Connector = std::function<QDBusConnection()>;

    // desktopId names the program's desktop entry and icon (without ".desktop").
    explicit DbusNotifications(Connector connect = &QDBusConnection::sessionBus,
                               const std::string& desktopId = DefaultDesktopId());
    explicit DbusNotifications(const QDBusConnection& bus,
                               const std::string& desktopId = DefaultDesktopId());
    ~DbusNotifications();
    DbusNotifications(const DbusNotifications&) = delete;
    DbusNotifications& operator=(const DbusNotifications&) = delete;

    // The id the installed desktop entry and icon carry.
    static std::string DefaultDesktopId();

    // True while a notification service owns its bus name or the bus can start one; when
    // false the front end shows its own pop-up window. Before the bus was first asked, only
    // the object's thread can ask it; any other thread is told true (the pop-up is tried).
    bool Available();
    // Shows or updates the pop-up of its contact; false (nothing sent) when no service is
    // available. A pop-up from another thread before the bus was first asked is queued, and
    // comes back through the failure handler when no service turns out to be there.
    bool Show(const Popup& popup);
    // Withdraws every pop-up this object showed (shutdown).
    void CloseAll();

    void SetActionHandler(ActionHandler handler);
    void SetFailureHandler(FailureHandler handler);

private:
    class Client;
    class Inbox;
    // The object's thread only: connects on the first call.
    Client* Started();
    // The object's thread: shows what other threads queued.
    void DeliverQueued();

    Connector connect_;
    const std::string desktopId_;
    ActionHandler onAction_;
    FailureHandler onFailure_;
    QThread* const thread_;
    std::unique_ptr<Client> owned_;
    std::atomic<Client*> client_{nullptr};  // owned_, once made; read from any thread
    std::mutex queuedMutex_;
    std::vector<Popup> queued_;  // from other threads, for the object's thread
    // Lives on the object's thread and is woken for the queued pop-ups; a wake-up it has not
    // received goes with it.
    std::unique_ptr<QObject> inbox_;
};

}  // namespace zavrik::platform
