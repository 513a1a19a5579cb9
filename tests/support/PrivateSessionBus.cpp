/*
 * Starts a dbus-daemon whose socket lies in a temporary folder and plays a service on it. The
 * address the daemon prints is what Connect uses, and the connection names are kept so that the
 * destructor can close them. FakeBusService registers itself as a virtual object: calls on its
 * path reach handleMessage, which records them and replies from the answers_ table. PumpUntil and
 * PumpFor run the Qt loop that such traffic depends on.
 */
#include "tests/support/PrivateSessionBus.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <fstream>
#include <utility>

namespace zavrik::test {

PrivateSessionBus::PrivateSessionBus() {
    const std::string config = folder_.path() + "/bus.conf";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the daemon reads it.
    std::ofstream(config)
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig><type>session</type><listen>unix:dir="
        << folder_.path()
        << "</listen><auth>EXTERNAL</auth>"
           "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
    daemon_ = std::make_unique<ChildProcess>(
        "/usr/bin/dbus-daemon",
        std::vector<std::string>{"--config-file=" + config, "--nofork", "--print-address=1"});
    // Without a line in time address_ stays empty, and Running() then answers false.
    if (auto line = daemon_->ReadLine(5000)) {
        address_ = *line;
    }
}

PrivateSessionBus::~PrivateSessionBus() {
    // This runs before the members are destroyed, so the connections close while the daemon is
    // still held; daemon_ then goes before folder_, which was declared ahead of it.
    for (const QString& name : names_) {
        QDBusConnection::disconnectFromBus(name);
    }
}

QDBusConnection PrivateSessionBus::Connect(const QString& name) {
    names_.push_back(name);
    return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
}

FakeBusService::FakeBusService(QDBusConnection connection, QString service, QString path,
                               QString interface)
    : connection_(std::move(connection)),
      service_(std::move(service)),
      path_(std::move(path)),
      interface_(std::move(interface)) {}

FakeBusService::~FakeBusService() {
    Unregister();
}

void FakeBusService::Answer(const QString& member, Responder answer) {
    answers_[member] = std::move(answer);
}

bool FakeBusService::Register() {
    // The path is taken before the name, so a client that sees the name appear can already reach
    // the object.
    registered_ =
        connection_.registerVirtualObject(path_, this) && connection_.registerService(service_);
    return registered_;
}

void FakeBusService::Unregister() {
    if (registered_) {
        connection_.unregisterService(service_);
        connection_.unregisterObject(path_);
        registered_ = false;
    }
}

std::vector<ServiceCall> FakeBusService::CallsOf(const QString& member) const {
    std::vector<ServiceCall> calls;
    for (const ServiceCall& call : calls_) {
        if (call.member == member) {
            calls.push_back(call);
        }
    }
    return calls;
}

bool FakeBusService::handleMessage(const QDBusMessage& message, const QDBusConnection& connection) {
    if (message.interface() != interface_) {
        // False tells QtDBus that the message was not handled here; such a call is not recorded
        // either.
        return false;
    }
    // Recorded before the lookup, so CallsOf also shows calls that got the UnknownMethod error.
    calls_.push_back({message.member(), message.arguments()});
    const auto found = answers_.find(message.member());
    if (found == answers_.end()) {
        connection.send(message.createErrorReply(QDBusError::UnknownMethod, message.member()));
    } else {
        connection.send(message.createReply(found->second(message.arguments())));
    }
    return true;
}

bool PumpUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    // The condition is tested before the deadline, so done() is asked at least once, even with ms
    // at 0.
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // processEvents returns at once when nothing is pending; the short sleep keeps the loop
        // from spinning at full load.
        usleep(1000);
    }
    return true;
}

void PumpFor(int ms) {
    // A condition that never holds makes PumpUntil use up the whole time.
    PumpUntil([] { return false; }, ms);
}

}  // namespace zavrik::test
