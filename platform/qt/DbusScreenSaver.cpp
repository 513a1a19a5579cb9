#include "platform/qt/DbusScreenSaver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QTimer>
#include <optional>

namespace zavrik::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

}  // namespace

class DbusScreenSaver::Client final : public QObject {
public:
    Client(const QDBusConnection& bus, const std::string& application, int leaseMs)
        : bus_(bus), application_(QString::fromStdString(application)) {
        lease_.setSingleShot(true);
        lease_.setInterval(leaseMs);
        QObject::connect(&lease_, &QTimer::timeout, this, [this] { GiveBack(); });
    }

    void Renew() {
        if (released_) {
            return;
        }
        lease_.start();
        if (cookie_ || pending_) {
            return;
        }
        pending_ = true;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        call << application_ << QStringLiteral("Не засыпать");
        auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                         [this](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             pending_ = false;
                             const QDBusPendingReply<uint> reply = *finished;
                             if (reply.isError()) {
                                 return;  // no screen saver on this desktop
                             }
                             cookie_ = reply.value();
                             // The lease ran out, or shutdown came, while the answer was
                             // on its way.
                             if (released_ || !lease_.isActive()) {
                                 GiveBack();
                             }
                         });
    }

    void GiveBack() {
        if (!cookie_) {
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("UnInhibit"));
        call << *cookie_;
        cookie_.reset();
        // No answer is awaited, also at shutdown, where the loop may not turn again; the
        // bus's own thread writes it out (and the screen saver also drops the inhibits of
        // a client that leaves the bus).
        bus_.send(call);
    }

    void Release() {
        released_ = true;
        lease_.stop();
        GiveBack();
    }

    bool Holding() const { return cookie_.has_value(); }

private:
    QDBusConnection bus_;
    const QString application_;
    QTimer lease_;
    std::optional<uint> cookie_;
    bool pending_ = false;
    bool released_ = false;
};

DbusScreenSaver::DbusScreenSaver(const QDBusConnection& bus, const std::string& application,
                                 int leaseMs)
    : client_(std::make_unique<Client>(bus, application, leaseMs)) {}

DbusScreenSaver::~DbusScreenSaver() {
    client_->Release();
}

void DbusScreenSaver::ResetIdleTimer() {
    Client* client = client_.get();
    QMetaObject::invokeMethod(
        client, [client] { client->Renew(); }, Qt::QueuedConnection);
}

void DbusScreenSaver::Release() {
    client_->Release();
}

bool DbusScreenSaver::Holding() const {
    return client_->Holding();
}

}  // namespace zavrik::platform
