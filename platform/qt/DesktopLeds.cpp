#include "platform/qt/DesktopLeds.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QObject>
#include <QVariantMap>
#include <atomic>
#include <cstdint>
#include <optional>
#include <utility>

namespace zavrik::platform {
namespace {

const QString kService = QStringLiteral("org.sigxcpu.Feedback");
const QString kPath = QStringLiteral("/org/sigxcpu/Feedback");
const QString kInterface = QStringLiteral("org.sigxcpu.Feedback");

}  // namespace

class DesktopLeds::Client final : public QObject {
public:
    Client(LightHandler light, const QDBusConnection& bus, const std::string& application)
        : light_(std::move(light)),
          bus_(bus),
          application_(QString::fromStdString(application)),
          watcher_(kService, bus_, QDBusServiceWatcher::WatchForOwnerChange) {
        QObject::connect(&watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                         [this](const QString&, const QString&, const QString& owner) {
                             present_.store(!owner.isEmpty());
                             if (owner.isEmpty()) {
                                 feedback_.reset();  // the daemon ended it with itself
                             }
                         });
        // Asked once at start, before the notifier clamps its channels to the LED count.
        QDBusConnectionInterface* daemon = bus_.isConnected() ? bus_.interface() : nullptr;
        present_.store(daemon != nullptr && daemon->isServiceRegistered(kService).value());
    }

    ~Client() override { EndPulse(); }

    bool Present() const { return present_.load(); }

    void Light(LedMode mode) {
        if (light_) {
            light_(mode);
        }
    }

    void Pulse(bool on) {
        if (!on) {
            pulseWanted_ = false;
            EndPulse();
            return;
        }
        if (pulseWanted_ || !present_.load()) {
            return;  // on already, or nothing to vibrate
        }
        pulseWanted_ = true;
        const uint64_t pulse = ++pulses_;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("TriggerFeedback"));
        // At most the quiet level: the program plays its own message sound, so the daemon
        // only vibrates (and lights what it has).
        QVariantMap hints;
        hints.insert(QStringLiteral("profile"), QStringLiteral("quiet"));
        call << application_ << QString::fromLatin1(kPulseEvent) << hints << -1;
        auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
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

private:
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
        bus_.send(call);
    }

    LightHandler light_;
    QDBusConnection bus_;
    const QString application_;
    QDBusServiceWatcher watcher_;
    std::atomic<bool> present_{false};
    std::optional<uint> feedback_;
    uint64_t pulses_ = 0;  // the pulse a reply belongs to
    bool pulseWanted_ = false;
};

DesktopLeds::DesktopLeds(LightHandler light, const QDBusConnection& bus,
                         const std::string& application)
    : client_(std::make_unique<Client>(std::move(light), bus, application)) {}

DesktopLeds::~DesktopLeds() = default;

int DesktopLeds::Count() const {
    return client_->Present() ? 2 : 1;
}

int DesktopLeds::CycleAdjust(int index) const {
    return index == kVibrator ? -1 : 0;
}

void DesktopLeds::Set(int index, LedMode mode) {
    Client* client = client_.get();
    if (index == kLight) {
        QMetaObject::invokeMethod(
            client, [client, mode] { client->Light(mode); }, Qt::QueuedConnection);
    } else if (index == kVibrator) {
        const bool on = mode != LedMode::Off;
        QMetaObject::invokeMethod(
            client, [client, on] { client->Pulse(on); }, Qt::QueuedConnection);
    }
}

bool DesktopLeds::HasVibrator() const {
    return client_->Present();
}

}  // namespace zavrik::platform
