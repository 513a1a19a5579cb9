#pragma once
// A session bus of the test's own (dbus-daemon in a temporary folder), so that no desktop
// service of the machine answers, and a small recording service to stand in for one: it
// owns a bus name, answers calls of its interface from a table of replies and records
// every call it got. Both live on the thread that runs the Qt loop.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {

class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    bool Running() const { return !address_.empty(); }
    const std::string& Address() const { return address_; }
    // A new connection of this process to the bus, closed by the destructor.
    QDBusConnection Connect(const QString& name);

private:
    TempFolder folder_;
    std::unique_ptr<ChildProcess> daemon_;
    std::string address_;
    std::vector<QString> names_;
};

// One call a fake service received.
struct ServiceCall {
    QString member;
    QList<QVariant> arguments;
};

class FakeBusService final : public QDBusVirtualObject {
public:
    // The reply to a call: its arguments, from the call's own.
    using Responder = std::function<QList<QVariant>(const QList<QVariant>& arguments)>;

    FakeBusService(QDBusConnection connection, QString service, QString path, QString interface);
    ~FakeBusService() override;

    // Answers calls of this member; a member without an answer gets an error reply.
    void Answer(const QString& member, Responder answer);
    // Takes the bus name (and the object path); false when another owns it.
    bool Register();
    void Unregister();

    std::vector<ServiceCall> Calls() const { return calls_; }
    std::vector<ServiceCall> CallsOf(const QString& member) const;

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;
    QString introspect(const QString&) const override { return {}; }

private:
    QDBusConnection connection_;
    const QString service_;
    const QString path_;
    const QString interface_;
    std::map<QString, Responder> answers_;
    std::vector<ServiceCall> calls_;
    bool registered_ = false;
};

// Runs the Qt loop until done() holds or the time is up; answers done().
bool PumpUntil(const std::function<bool()>& done, int ms = 5000);
// Runs the Qt loop for a while (to show that something does not happen).
void PumpFor(int ms);

}  // namespace zavrik::test
