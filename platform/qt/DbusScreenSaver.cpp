#include "platform/qt/DbusScreenSaver.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QTimer>
#include <optional>
#include <utility>

namespace zavrik::platform {
namespace {

const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");

}  // namespace

// Lives on the thread that made it; every member runs there. Other threads wake it by the
// slot's name: nothing is handed over but the wish to renew.
class DbusScreenSaver::Client final : public QObject {
    Q_OBJECT

public:
    Client(Connector connect, const std::string& application, int leaseMs)
        : connect_(std::move(connect)), application_(QString::fromStdString(application)) {
        lease_.setSingleShot(true);
        lease_.setInterval(leaseMs);
        QObject::connect(&lease_, &QTimer::timeout, this, [this] { GiveBack(); });
    }

    void GiveBack() {
        if (!cookie_ || !bus_) {
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface,
                                                           QStringLiteral("UnInhibit"));
        call << *cookie_;
        cookie_.reset();
        // No answer is awaited, also at shutdown, where the loop may not turn again; the
        // bus's own thread writes it out (and the screen saver also drops the inhibits of
        // a client that leaves the bus).
        bus_->send(call);
    }

    void Release() {
        released_ = true;
        lease_.stop();
        GiveBack();
    }

    bool Holding() const { return cookie_.has_value(); }

public slots:
    void Renew() {
        if (released_) {
            return;
        }
        lease_.start();
        if (cookie_ || pending_) {
            return;
        }
        if (!bus_) {
            bus_ = connect_();
        }
        pending_ = true;
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
        call << application_ << QStringLiteral("Не засыпать");
        auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(call), this);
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

private:
    Connector connect_;
    std::optional<QDBusConnection> bus_;
    const QString application_;
    QTimer lease_;
    std::optional<uint> cookie_;
    bool pending_ = false;
    bool released_ = false;
};

DbusScreenSaver::DbusScreenSaver(Connector connect, const std::string& application, int leaseMs)
    : client_(std::make_unique<Client>(std::move(connect), application, leaseMs)) {}

DbusScreenSaver::DbusScreenSaver(const QDBusConnection& bus, const std::string& application,
                                 int leaseMs)
    : DbusScreenSaver([bus] { return bus; }, application, leaseMs) {}

DbusScreenSaver::~DbusScreenSaver() {
    client_->Release();
}

void DbusScreenSaver::ResetIdleTimer() {
    QMetaObject::invokeMethod(client_.get(), "Renew", Qt::QueuedConnection);
}

void DbusScreenSaver::Release() {
    client_->Release();
}

bool DbusScreenSaver::Holding() const {
    return client_->Holding();
}

}  // namespace zavrik::platform

#include "DbusScreenSaver.moc"
