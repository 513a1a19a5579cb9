/*
 * Turns LED changes posted from other threads into work on the owning Qt thread. Set puts a change
 * into the client's inbox and wakes it; Deliver then hands light changes to the light handler and
 * turns vibrator changes into TriggerFeedback and EndFeedback calls on the bus. Separately,
 * Connect watches the owner of the daemon's bus name and keeps the atomic present flag, from which
 * Count and HasVibrator answer without touching the bus. A pulse can end before the daemon has
 * answered with its id, so pulses are numbered and a late reply is ended as soon as it arrives.
 */
#include "platform/qt/DesktopLeds.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace zavrik::platform {
namespace {

const QString kService = QStringLiteral("org.sigxcpu.Feedback");
const QString kPath = QStringLiteral("/org/sigxcpu/Feedback");
const QString kInterface = QStringLiteral("org.sigxcpu.Feedback");

}  // namespace

// Lives on the thread that made it; every member but the atomics and the inbox runs there.
// Other threads leave their changes in the inbox, under its own mutex, and wake the object
// by the slot's name.
class DesktopLeds::Client final : public QObject {
    Q_OBJECT

public:
    Client(DesktopLeds& owner, LightHandler light, Connector connect,
           const std::string& application)
        : owner_(owner),
          light_(std::move(light)),
          connect_(std::move(connect)),
          application_(QString::fromStdString(application)) {}

    // A held id implies that bus_ is set, since ids come only from replies on that bus, so ending
    // a pulse here needs no further check.
    ~Client() override { EndPulse(); }

    bool Present() const { return present_.load(); }

    // Changes are applied in the order they were posted. Each post queues its own wake-up; the
    // first Deliver may take several changes at once, and the later ones then find an empty inbox.
    void Post(int index, LedMode mode) {
        {
            std::lock_guard lock(inboxMutex_);
            inbox_.push_back({index, mode});
        }
        QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection);
    }

public slots:
    // Runs its body once. A connection that turned out not to be connected is kept as well, so
    // presence then stays false and a second call does nothing.
    void Connect() {
        if (bus_) {
            return;
        }
        bus_ = connect_();
        if (!bus_->isConnected()) {
            return;
        }
        // Watching first, so that a daemon coming between the question and the watch is seen.
        watcher_ = new QDBusServiceWatcher(kService, *bus_,
                                           QDBusServiceWatcher::WatchForOwnerChange, this);
        QObject::connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this](const QString&, const QString&, const QString& owner) {
                             if (owner.isEmpty()) {
                                 // No EndFeedback is sent for this id: its receiver has left the
                                 // bus.
                                 feedback_.reset();  // the daemon ended it with itself
                             }
                             SetPresent(!owner.isEmpty());
                         });
        if (QDBusConnectionInterface* names = bus_->interface()) {
            SetPresent(names->isServiceRegistered(kService).value());
        }
    }

    void Deliver() {
        std::vector<std::pair<int, LedMode>> changes;
        {
            std::lock_guard lock(inboxMutex_);
            // The swap empties the inbox under the lock, and the handlers run after it is
            // released. A light handler that calls Set therefore cannot deadlock on inboxMutex_.
            changes.swap(inbox_);
        }
        for (const auto& [index, mode] : changes) {
            if (index == kLight) {
                if (light_) {
                    light_(mode);
                }
            } else if (index == kVibrator) {
                Pulse(mode != LedMode::Off);
            }
        }
    }

private:
    void SetPresent(bool present) {
        // The exchange stores the new state before the callback runs, so Count called from inside
        // it already gives the new number. The watcher and the direct question may report the same
        // state twice; only a change is passed on.
        if (present_.exchange(present) != present && owner_.onCountChanged) {
            owner_.onCountChanged();
        }
    }

    void Pulse(bool on) {
        if (!on) {
            pulseWanted_ = false;
            EndPulse();
            return;
        }
        if (pulseWanted_ || !present_.load() || !bus_) {
            return;  // on already, or nothing to vibrate
        }
        pulseWanted_ = true;
        // Example: on (pulse 1), off, on (pulse 2), then reply 1 arrives. 1 is not the current
        // number 2, so that id is ended at once, and reply 2 is the one kept in feedback_.
        const uint64_t pulse = ++pulses_;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("TriggerFeedback"));
        // At most the quiet level: the program plays its own message sound, so the daemon
        // only vibrates (and lights what it has).
        QVariantMap hints;
        hints.insert(QStringLiteral("profile"), QStringLiteral("quiet"));
        call << application_ << QString::fromLatin1(kPulseEvent) << hints << -1;
        auto* pending = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
        QObject::connect(pending, &QDBusPendingCallWatcher::finished, this,
                         [this, pulse](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusPendingReply<uint> reply = *finished;
                             if (reply.isError()) {
                                 return;
                             }
                             if (pulse == pulses_ && pulseWanted_) {
                                 feedback_ = reply.value();
                             } else {
                                 End(reply.value());  // its pulse ended on the way
                             }
                         });
    }

    // Does nothing while the id is still on its way; the reply handler then sees pulseWanted_
    // cleared and ends the pulse itself.
    void EndPulse() {
        if (feedback_) {
            End(*feedback_);
            feedback_.reset();
        }
    }

    void End(uint id) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("EndFeedback"));
        call << id;
        bus_->send(call);
    }

    DesktopLeds& owner_;
    LightHandler light_;
    Connector connect_;
    std::optional<QDBusConnection> bus_;
    const QString application_;
    QDBusServiceWatcher* watcher_ = nullptr;
    std::atomic<bool> present_{false};
    std::optional<uint> feedback_;
    uint64_t pulses_ = 0;  // the pulse a reply belongs to
    bool pulseWanted_ = false;
    std::mutex inboxMutex_;
    std::vector<std::pair<int, LedMode>> inbox_;  // guarded by inboxMutex_
};

DesktopLeds::DesktopLeds(LightHandler light, Connector connect, const std::string& application,
                         int connectDelayMs)
    : client_(std::make_unique<Client>(*this, std::move(light), std::move(connect), application)) {
    if (connectDelayMs <= 0) {
        // Connecting inside the constructor comes before a caller can set onCountChanged, so the
        // first state is not announced and has to be read through Count.
        client_->Connect();
    } else {
        // The client is the timer's context object: if it is destroyed before the delay is over,
        // Connect is not called.
        QTimer::singleShot(connectDelayMs, client_.get(), &Client::Connect);
    }
}

DesktopLeds::DesktopLeds(LightHandler light, const QDBusConnection& bus,
                         const std::string& application)
    : DesktopLeds(
          std::move(light), [bus] { return bus; }, application, 0) {}

DesktopLeds::~DesktopLeds() = default;

int DesktopLeds::Count() const {
    return client_->Present() ? 2 : 1;
}

int DesktopLeds::CycleAdjust(int index) const {
    return index == kVibrator ? -1 : 0;
}

void DesktopLeds::Set(int index, LedMode mode) {
    if (index == kLight || index == kVibrator) {
        client_->Post(index, mode);
    }
}

bool DesktopLeds::HasVibrator() const {
    return client_->Present();
}

}  // namespace zavrik::platform

#include "DesktopLeds.moc"
