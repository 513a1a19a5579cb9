/*
 * Shows pop-ups through the desktop's D-Bus notification service, one notification per profile and
 * contact, and turns its buttons back into commands. On the object's own thread a pop-up goes
 * straight to the Client, made at first use; from another thread it waits in a locked queue until
 * the Inbox wakes the object's thread, which needs a running event loop. The Client holds a pop-up
 * back until the server's capabilities are known and an earlier Notify for the same key is
 * answered. A pop-up that fails after it was accepted goes to the failure handler.
 */
#include "platform/qt/DbusNotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>
#include <atomic>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "core/Commands.h"
#include "core/MarkupText.h"

#ifndef ZAVRIK_DESKTOP_ID
#define ZAVRIK_DESKTOP_ID "zavrik"
#endif

namespace zavrik::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QString ToQt(WStringView text) {
    return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The entity at the start of text, decoded; 0 when it is none of the five.
struct Entity {
    WStringView name;
    char16_t value;
};
// Matched exactly, with case and the final semicolon. No name is the start of another, so their
// order does not matter; an ampersand that begins none of them is kept as it stands.
constexpr Entity kEntities[] = {
    {u"&amp;", u'&'}, {u"&lt;", u'<'}, {u"&gt;", u'>'}, {u"&quot;", u'"'}, {u"&apos;", u'\''},
};

// The tag must start with "<": the scan begins behind it. For "<br/>" it stops at index 3 and the
// name is the two characters from 1; a closing tag stops at once with an empty name and is no line
// break.
bool IsLineBreakTag(WStringView tag) {
    // "<br>", "<br/>", "<BR >": the name after "<" up to a blank, "/" or ">".
    size_t end = 1;
    while (end < tag.size() && tag[end] != u' ' && tag[end] != u'/' && tag[end] != u'>') {
        ++end;
    }
    const WStringView name = tag.substr(1, end - 1);
    return name.size() == 2 && (name[0] == u'b' || name[0] == u'B') &&
           (name[1] == u'r' || name[1] == u'R');
}

}  // namespace

// One pass from left to right, so decoded text is not looked at again: "&amp;lt;" gives "&lt;",
// not a less-than sign. Each step writes at most one character for those it consumes, so the
// reserved size is enough.
WString PopupPlainText(WStringView markup) {
    WString out;
    out.reserve(markup.size());
    size_t i = 0;
    while (i < markup.size()) {
        const char16_t c = markup[i];
        if (c == u'<') {
            const size_t close = markup.find(u'>', i);
            if (close == WStringView::npos) {
                break;  // an unfinished tag shows nothing, as in Markup
            }
            if (IsLineBreakTag(markup.substr(i, close - i + 1))) {
                out += u'\n';
            }
            i = close + 1;
            continue;
        }
        if (c == u'&') {
            bool decoded = false;
            for (const Entity& entity : kEntities) {
                if (markup.substr(i, entity.name.size()) == entity.name) {
                    out += entity.value;
                    i += entity.name.size();
                    decoded = true;
                    break;
                }
            }
            if (decoded) {
                continue;
            }
        }
        // Only the CR of a CR LF pair is dropped; the next round copies the LF. A CR standing
        // alone is kept.
        if (c == u'\r' && i + 1 < markup.size() && markup[i + 1] == u'\n') {
            ++i;
            continue;
        }
        // The neutral sign becomes a real "<" here, past the tag test, so it reaches the user as
        // text and cannot open a tag.
        out += c == kNeutralLess ? u'<' : c;
        ++i;
    }
    return out;
}

// Escapes what PopupPlainText has decoded, for servers that parse the body. Each input character
// is handled once, so the ampersand of an escape just written is not escaped again. Quotes may
// stay, as the text does not go into an attribute.
WString NotificationBodyMarkup(WStringView plain) {
    WString out;
    out.reserve(plain.size());
    for (char16_t c : plain) {
        switch (c) {
            case u'&':
                out += u"&amp;";
                break;
            case u'<':
                out += u"&lt;";
                break;
            case u'>':
                out += u"&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The bus side. Lives on the thread that made it; every member but the atomics runs there.
class DbusNotifications::Client final : public QObject {
    Q_OBJECT

public:
    Client(const QDBusConnection& bus, const std::string& desktopId, const ActionHandler& action,
           const FailureHandler& failure)
        : onAction(action),
          onFailure(failure),
          bus_(bus),
          desktopId_(QString::fromStdString(desktopId)) {
        // Without a bus available_ stays false, so Show refuses pop-ups and no call is tried.
        if (!bus_.isConnected()) {
            return;
        }
        // Watching first, so that an owner coming between the question and the watch is seen.
        watcher_ =
            new QDBusServiceWatcher(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
        QObject::connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this](const QString&, const QString&, const QString& owner) {
                             OwnerChanged(!owner.isEmpty());
                         });
        // The slots are found by these strings at run time: a renamed slot or a changed parameter
        // list still compiles, but the signal no longer arrives.
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnActionInvoked(uint, QString)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(OnClosed(uint, uint)));
        if (QDBusConnectionInterface* names = bus_.interface()) {
            owned_ = names->isServiceRegistered(kService).value();
            activatable_ = names->activatableServiceNames().value().contains(kService);
        }
        // A server that is not running counts too when the bus can start it: the first method call
        // does that.
        available_.store(owned_ || activatable_);
    }

    ~Client() override {
        if (bus_.isConnected()) {
            bus_.disconnect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                            SLOT(OnActionInvoked(uint, QString)));
            bus_.disconnect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                            SLOT(OnClosed(uint, uint)));
        }
    }

    bool Available() const { return available_.load(); }

    // Replaces what waits for the same key. With A on its way, B and then C arriving leave only C
    // in latest; the reply to A sends C under A's id, and B is skipped.
    void Post(const Popup& popup) {
        const QString key = KeyOf(popup.subject);
        Entry& entry = entries_[key];
        entry.latest = popup;
        entry.dirty = true;
        Flush(key);
    }

    // A pop-up whose first reply is still to come has no id to close here. Its entry is gone when
    // the reply arrives, and Shown closes it then.
    void CloseAll() {
        for (auto& [key, entry] : entries_) {
            if (entry.id != 0) {
                Close(entry.id);
            }
        }
        entries_.clear();
        keyOfId_.clear();
    }

    // The owner's handlers, which it may set again at any time.
    const ActionHandler& onAction;
    const FailureHandler& onFailure;

private slots:
    void OnActionInvoked(uint id, const QString& action) {
        const auto found = keyOfId_.find(id);
        if (found == keyOfId_.end()) {
            return;  // another program's notification: the signal goes to every listener
        }
        uint16_t command = 0;
        // These names must match the action keys that Flush sends.
        if (action == QStringLiteral("open")) {
            command = kCmdPopupOpen;
        } else if (action == QStringLiteral("close")) {
            command = kCmdPopupClose;
        } else {
            return;
        }
        // A copy, because Forget may erase the entry that holds the subject. The handler is called
        // last, when the maps are consistent again, so it may post or close pop-ups itself.
        const PopupSubject subject = entries_[found->second].latest.subject;
        // Either button is the end of this pop-up, also on servers that keep it up.
        Close(id);
        Forget(id);
        if (onAction) {
            onAction(command, subject);
        }
    }

    // Whatever the reason, the id is no longer valid. After a button press it is already
    // forgotten, and this does nothing.
    void OnClosed(uint id, uint /*reason*/) { Forget(id); }

private:
    struct Entry {
        Popup latest;
        uint id = 0;            // the server's id of the shown pop-up; 0 when none is shown
        bool inFlight = false;  // a Notify waits for its reply (and so for the id)
        bool dirty = false;     // latest is not shown yet
    };

    // The separator keeps pairs apart that would join to the same text, such as "ab" with "c" and
    // "a" with "bc".
    static QString KeyOf(const PopupSubject& subject) {
        return ToQt(subject.profile) + QChar(0x1F) + ToQt(subject.contact);
    }

    void Flush(const QString& key) {
        Entry& entry = entries_[key];
        if (!entry.dirty || entry.inFlight) {
            return;  // a reply still to come flushes again
        }
        // The entry stays dirty, and the reply to GetCapabilities flushes it: until then it is not
        // known whether the body must be escaped.
        if (!capabilitiesKnown_) {
            AskCapabilities();
            return;
        }
        const QString summary = ToQt(PopupPlainText(entry.latest.title));
        const WString plain = PopupPlainText(entry.latest.text);
        const QString body = ToQt(bodyMarkup_ ? NotificationBodyMarkup(plain) : plain);
        QVariantMap hints;
        hints.insert(QStringLiteral("desktop-entry"), desktopId_);
        hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
        // The program plays its own sound.
        hints.insert(QStringLiteral("suppress-sound"), true);
        // The notification protocol wants a byte here; a plain int would travel as another D-Bus
        // type.
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue(static_cast<uchar>(1)));
        // A flat list of pairs: the key that comes back in ActionInvoked, then the label the user
        // sees.
        const QStringList actions{QStringLiteral("open"), QStringLiteral("Открыть"),
                                  QStringLiteral("close"), QStringLiteral("Закрыть")};
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
        // The order and the C++ types form the D-Bus signature of Notify, hence the cast. An id of
        // 0 asks for a new notification, another one replaces that notification. The timeout is in
        // milliseconds: 5 seconds go out as 5000.
        call << QStringLiteral("zavrik") << entry.id << desktopId_ << summary << body << actions
             << hints << static_cast<int>(entry.latest.seconds * 1000);
        entry.inFlight = true;
        entry.dirty = false;
        // Post may overwrite latest before the reply comes; the failure handler must get the
        // pop-up that really failed.
        const Popup sent = entry.latest;
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this, key, sent](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusPendingReply<uint> reply = *finished;
                             Shown(key, sent, reply.isError() ? 0 : reply.value(), reply.isError());
                         });
    }

    void Shown(const QString& key, const Popup& sent, uint id, bool failed) {
        const auto found = entries_.find(key);
        if (found == entries_.end()) {
            if (id != 0) {
                Close(id);  // withdrawn (CloseAll) while it was on its way
            }
            return;
        }
        Entry& entry = found->second;
        entry.inFlight = false;
        if (failed || id == 0) {
            if (!owned_) {
                // Nothing owns the name and what the bus could start for it failed.
                activatable_ = false;
                // Show now returns false, until a server takes the name and OwnerChanged sets this
                // again.
                available_.store(false);
            }
            if (onFailure) {
                onFailure(sent);
            }
        } else if (id != entry.id) {
            if (entry.id != 0) {
                keyOfId_.erase(entry.id);
            }
            entry.id = id;
            keyOfId_[id] = key;
        }
        // Sends what Post stored meanwhile, after a failure too. The key is looked up afresh,
        // since the failure handler may have changed the map.
        Flush(key);
    }

    void AskCapabilities() {
        if (askingCapabilities_) {
            return;
        }
        askingCapabilities_ = true;
        const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                                 QStringLiteral("GetCapabilities"));
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusPendingReply<QStringList> reply = *finished;
                             askingCapabilities_ = false;
                             capabilitiesKnown_ = true;
                             // An error counts as an answer: the pop-ups go out with a plain body
                             // instead of waiting on.
                             bodyMarkup_ = !reply.isError() &&
                                           reply.value().contains(QStringLiteral("body-markup"));
                             FlushAll();
                         });
    }

    void FlushAll() {
        for (auto& [key, entry] : entries_) {
            Flush(key);
        }
    }

    // Runs when a server leaves as well as when one comes. With the ids at 0, the next Notify asks
    // for a new pop-up and cannot replace a stranger's. Pop-ups already shown are not sent again.
    void OwnerChanged(bool owned) {
        owned_ = owned;
        available_.store(owned_ || activatable_);
        // A new server knows neither our ids nor has told its capabilities.
        capabilitiesKnown_ = false;
        keyOfId_.clear();
        for (auto& [key, entry] : entries_) {
            entry.id = 0;
        }
    }

    void Forget(uint id) {
        const auto found = keyOfId_.find(id);
        if (found == keyOfId_.end()) {
            return;
        }
        const auto entry = entries_.find(found->second);
        keyOfId_.erase(found);
        if (entry != entries_.end()) {
            entry->second.id = 0;
            // An entry with a call on its way must stay, or Shown would take the pop-up for
            // withdrawn and close it; a dirty one still holds text to send.
            if (!entry->second.inFlight && !entry->second.dirty) {
                entries_.erase(entry);
            }
        }
    }

    // Does not wait for an answer. The NotificationClosed that follows finds the id forgotten, or
    // forgets it then.
    void Close(uint id) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("CloseNotification"));
        call << id;
        bus_.send(call);
    }

    QDBusConnection bus_;
    const QString desktopId_;
    QDBusServiceWatcher* watcher_ = nullptr;  // a child of this object
    std::atomic<bool> available_{false};
    bool owned_ = false;
    bool activatable_ = false;
    bool capabilitiesKnown_ = false;
    bool askingCapabilities_ = false;
    bool bodyMarkup_ = false;
    std::map<QString, Entry> entries_;
    // The reverse of Entry::id: an id is listed here exactly while the entry of that key holds it.
    // Change both together.
    std::map<uint, QString> keyOfId_;
};

// Takes the pop-ups of other threads on the object's thread. They are woken by the slot's
// name, so that the pop-ups pass through the object's own mutex (which ThreadSanitizer sees),
// not inside a queued lambda that Qt hands over out of its sight.
class DbusNotifications::Inbox final : public QObject {
    Q_OBJECT

public:
    explicit Inbox(DbusNotifications& owner) : owner_(owner) {}

public slots:
    void Deliver() { owner_.DeliverQueued(); }

private:
    DbusNotifications& owner_;
};

// Does not touch the bus; the connector runs in Started. Construct the object on the thread that
// is to own it, because the Inbox receives its queued calls there.
DbusNotifications::DbusNotifications(Connector connect, const std::string& desktopId)
    : connect_(std::move(connect)),
      desktopId_(desktopId),
      thread_(QThread::currentThread()),
      inbox_(std::make_unique<Inbox>(*this)) {}

DbusNotifications::DbusNotifications(const QDBusConnection& bus, const std::string& desktopId)
    : DbusNotifications([bus] { return bus; }, desktopId) {}

DbusNotifications::~DbusNotifications() {
    // Queued pop-ups go before the client they would reach.
    inbox_.reset();
}

std::string DbusNotifications::DefaultDesktopId() {
    return ZAVRIK_DESKTOP_ID;
}

DbusNotifications::Client* DbusNotifications::Started() {
    if (owned_ == nullptr) {
        owned_ = std::make_unique<Client>(connect_(), desktopId_, onAction_, onFailure_);
        // Published only once fully built; the release pairs with the acquire loads in Available
        // and Show on other threads.
        client_.store(owned_.get(), std::memory_order_release);
    }
    return owned_.get();
}

bool DbusNotifications::Available() {
    if (QThread::currentThread() == thread_) {
        return Started()->Available();
    }
    const Client* client = client_.load(std::memory_order_acquire);
    // Another thread may not make the client, so before the first use the answer is a hopeful
    // true.
    return client == nullptr || client->Available();
}

// True means accepted, not shown: a later failure reaches the failure handler.
bool DbusNotifications::Show(const Popup& popup) {
    if (QThread::currentThread() == thread_) {
        Client* client = Started();
        if (!client->Available()) {
            return false;
        }
        client->Post(popup);
        return true;
    }
    const Client* client = client_.load(std::memory_order_acquire);
    if (client != nullptr && !client->Available()) {
        return false;
    }
    {
        std::lock_guard lock(queuedMutex_);
        queued_.push_back(popup);
    }
    // Found by name at run time, so it must match the slot of Inbox.
    QMetaObject::invokeMethod(inbox_.get(), "Deliver", Qt::QueuedConnection);
    return true;
}

void DbusNotifications::DeliverQueued() {
    std::vector<Popup> popups;
    {
        std::lock_guard lock(queuedMutex_);
        // Emptied in one go, so the lock is not held while handlers run. After three quick Shows
        // the first Deliver may take all three, and the other two find nothing.
        popups.swap(queued_);
    }
    for (const Popup& popup : popups) {
        Client* client = Started();
        if (client->Available()) {
            client->Post(popup);
        } else if (onFailure_) {
            onFailure_(popup);
        }
    }
}

void DbusNotifications::CloseAll() {
    // Nothing was shown before the client existed.
    if (owned_ != nullptr) {
        owned_->CloseAll();
    }
}

// The client refers to this member, so a new handler applies at once. No lock guards it: set it on
// the object's thread, where it is called.
void DbusNotifications::SetActionHandler(ActionHandler handler) {
    onAction_ = std::move(handler);
}

void DbusNotifications::SetFailureHandler(FailureHandler handler) {
    onFailure_ = std::move(handler);
}

}  // namespace zavrik::platform

#include "DbusNotifications.moc"
