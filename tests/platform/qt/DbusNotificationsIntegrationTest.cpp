// The desktop pop-up against a notification server on a private session bus: a small server
// made here that records what it is sent and can press the pop-up's buttons, and, when it is
// installed, dunst on a virtual X display.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/DesktopNotifications.h"
#include "core/Commands.h"
#include "core/WorkerThread.h"
#include "platform/qt/DbusNotifications.h"
#include "tests/support/ChildProcess.h"

namespace zavrik::platform {
namespace {

// Runs DbusNotifications against a bus daemon that the fixture starts for each test. StartServer
// puts a FakeServer on that bus, and MakeClient builds a client whose handlers append to actions_
// and failed_. A test shows pop-ups, lets WaitFor run the event loop until the server has recorded
// the calls, then compares what arrived. Button presses and closings travel the other way, as
// signals from the server to the client. Connections are known by name across the process, so the
// server has to go before the bus, and the bus has to close its names before the next test uses
// them again. The last test puts dunst in the place of the fake server.
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

// One application object for the program: D-Bus replies and signals arrive through its loop.
class QtApplication final : public ::testing::Environment {
public:
    // Made here and not in a constructor, because the environment object itself is built during
    // static initialisation, before main runs.
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override { app_.reset(); }

private:
    // QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so both
    // are members that outlast app_, not locals of SetUp.
    int argc_ = 1;
    char name_[16] = "dbus-tests";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};
// googletest takes ownership of the environment and deletes it, so nothing here does. The variable
// exists so that the registration runs during static initialisation.
[[maybe_unused]] ::testing::Environment* const kQtApplication =
    ::testing::AddGlobalTestEnvironment(new QtApplication);

// Tests the condition before the deadline, so a condition that already holds returns at once. A
// condition that is never true makes this a plain pause that still delivers events; the tests use
// that where they expect nothing to happen and so have nothing to wait for.
bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Without WaitForMoreEvents this returns as soon as no event is pending, so the short
        // sleep after it keeps the loop from spinning. The 20 ms only bound one round of a busy
        // queue.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        usleep(2000);
    }
    return true;
}

// The shell's `command -v` exits with 0 only when it finds the program. The name becomes part of
// the shell's text, so pass a plain program name.
bool OnPath(const std::string& program) {
    return test::RunToEnd("/bin/sh", {"-c", "command -v " + program}).exitCode == 0;
}

// A session bus of our own. Its only service file, when given, is one for the notification
// name that starts `exec`; so nothing but what a test starts can own the name.
class PrivateBus {
public:
    // With an empty exec the bus gets no service folder and cannot start anything: the name stays
    // without an owner until a test registers a server. With one, the first call to the name makes
    // the bus run exec.
    explicit PrivateBus(const std::string& exec = {}) {
        std::string services;
        if (!exec.empty()) {
            std::filesystem::create_directory(folder_.path() + "/services");
            // The temporary stream is closed at the end of this statement, so the file is complete
            // before the daemon starts. The same holds for the configuration below.
            std::ofstream(folder_.path() + "/services/notifications.service")
                << "[D-BUS Service]\nName=org.freedesktop.Notifications\nExec=" << exec << "\n";
            services = "<servicedir>" + folder_.path() + "/services</servicedir>";
        }
        const std::string config = folder_.path() + "/bus.conf";
        // `unix:dir=` lets the daemon choose a socket name inside the folder, so the address is
        // known only once the daemon prints it. The policy is needed because this configuration
        // includes no other: it lets every connection send, receive and own names.
        std::ofstream(config)
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration "
               "1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:dir="
            << folder_.path() << "</listen><auth>EXTERNAL</auth>" << services
            << "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        // `--nofork` keeps the daemon in the child process held here instead of a detached one,
        // and `--print-address=1` writes the address to the standard output that ReadLine reads.
        daemon_ = std::make_unique<test::ChildProcess>(
            "/usr/bin/dbus-daemon",
            std::vector<std::string>{"--config-file=" + config, "--nofork", "--print-address=1"});
        // Without a line in five seconds the address stays empty; the fixture's SetUp checks for
        // that.
        if (auto line = daemon_->ReadLine(5000)) {
            address_ = *line;
        }
    }

    const std::string& Address() const { return address_; }

    // A new connection of this process to the bus, closed by the destructor.
    QDBusConnection Connect(const QString& name) {
        // Qt keeps connections in a process-wide table by name, and asking for a name already in
        // it returns the existing connection, whatever the address. The names are kept so that the
        // destructor can free them; otherwise the next test's "client" would still be tied to this
        // bus.
        names_.push_back(name);
        return QDBusConnection::connectToBus(QString::fromStdString(address_), name);
    }

    // The body runs before the members are destroyed, so the connections are closed while the
    // daemon's object still exists.
    ~PrivateBus() {
        for (const QString& name : names_) {
            QDBusConnection::disconnectFromBus(name);
        }
    }

private:
    // Declared before daemon_ so that it is destroyed after it: the daemon's socket and
    // configuration lie in this folder.
    test::TempFolder folder_;
    std::unique_ptr<test::ChildProcess> daemon_;
    std::string address_;
    std::vector<QString> names_;
};

// The notification server: records the calls, answers them as the freedesktop interface
// says, and presses buttons on request.
class FakeServer final : public QDBusVirtualObject {
public:
    // The fields stand in the order of Notify's arguments, because handleMessage fills them by
    // position. The id comes last and is set afterwards.
    struct NotifyCall {
        QString app;
        // Zero asks for a new pop-up, another value names the one to replace.
        uint replaces = 0;
        QString icon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int timeout = 0;
        uint id = 0;  // what the server answered
    };

    // Copies of a QDBusConnection share one underlying connection, so the server answers and
    // signals on the connection it was given. The capabilities are what GetCapabilities returns,
    // which lets a test choose whether the body is read as markup.
    FakeServer(QDBusConnection connection, QStringList capabilities)
        : connection_(connection), capabilities_(std::move(capabilities)) {}
    // Gives up the name and the path, so that no later call is led to a destroyed object. The
    // connection must still be open here.
    ~FakeServer() override {
        connection_.unregisterService(kService);
        connection_.unregisterObject(kPath);
    }

    // The object goes on the bus before the name, so a client that sees the name owned finds the
    // object ready to answer. False when either step is refused.
    bool Register() {
        return connection_.registerVirtualObject(kPath, this) &&
               connection_.registerService(kService);
    }

    // Returning true tells Qt that the message has been answered; false makes Qt send the caller
    // an error, which is what unknown members and wrong argument counts get.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        // Comes before the recording, so refused pop-ups do not appear in Calls().
        if (message.member() == QStringLiteral("Notify") && refuse.load()) {
            connection.send(message.createErrorReply(QDBusError::LimitsExceeded, "full"));
            return true;
        }
        // Notify has eight arguments: program, replaced id, icon, summary, body, actions, hints
        // and timeout.
        if (message.member() == QStringLiteral("Notify") && args.size() == 8) {
            NotifyCall call{args[0].toString(),
                            args[1].toUInt(),
                            args[2].toString(),
                            args[3].toString(),
                            args[4].toString(),
                            args[5].toStringList(),
                            qdbus_cast<QVariantMap>(args[6]),
                            args[7].toInt()};
            // A replacement keeps its id and uses up no new one. The first pop-up gets 7, its
            // replacement answers 7 again, and the next new pop-up gets 8.
            call.id = call.replaces != 0 ? call.replaces : nextId_++;
            {
                // Recorded before the reply is sent, so once a client knows an id the call is
                // already in Calls().
                std::lock_guard lock(mutex_);
                calls_.push_back(call);
            }
            connection.send(message.createReply(QVariant::fromValue(call.id)));
            return true;
        }
        if (message.member() == QStringLiteral("GetCapabilities")) {
            connection.send(message.createReply(QVariant(capabilities_)));
            return true;
        }
        // Records the id and then announces the closing as a server does, with reason 3: closed by
        // a call to CloseNotification. The reason is unsigned because the signal's signature asks
        // for it.
        if (message.member() == QStringLiteral("CloseNotification") && args.size() == 1) {
            const uint id = args[0].toUInt();
            {
                std::lock_guard lock(mutex_);
                closed_.push_back(id);
            }
            connection.send(message.createReply());
            EmitSignal(QStringLiteral("NotificationClosed"), {id, 3u});
            return true;
        }
        return false;
    }

    QString introspect(const QString&) const override { return {}; }

    // Sends the signal for whatever id and key it is given, without looking at the recorded calls,
    // so tests can also press buttons of unknown pop-ups. It does not close the pop-up; a closing
    // seen afterwards was asked for by the client.
    void PressButton(uint id, const QString& action) {
        EmitSignal(QStringLiteral("ActionInvoked"), {id, action});
    }
    // Reason 2 means dismissed by the user. The id is not added to closed_, so Closed() lists only
    // what clients asked to close.
    void CloseByUser(uint id) { EmitSignal(QStringLiteral("NotificationClosed"), {id, 2u}); }

    std::atomic<bool> refuse{false};  // answers Notify with an error

    // Returns a copy, so the caller can look through it without holding the lock.
    std::vector<NotifyCall> Calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::vector<uint> Closed() {
        std::lock_guard lock(mutex_);
        return closed_;
    }

private:
    void EmitSignal(const QString& name, const QList<QVariant>& args) {
        QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, name);
        signal.setArguments(args);
        connection_.send(signal);
    }

    QDBusConnection connection_;
    QStringList capabilities_;
    // Must not start at 0, which in Notify means that there is nothing to replace.
    uint nextId_ = 7;
    // Guards calls_ and closed_.
    std::mutex mutex_;
    std::vector<NotifyCall> calls_;
    std::vector<uint> closed_;
};

// Title and text are in the pop-up's escaped form, so the title for 555 should reach the server as
// "ICQ: Ann <&> (555)". The contact is also in the subject: pop-ups made with the same contact are
// meant to replace each other, and the subject is what a pressed button hands back.
Popup MessagePopup(const WString& contact, const WString& text) {
    Popup popup;
    popup.title = u"ICQ: Ann &lt;&amp;&gt; (" + contact + u")";
    popup.text = text;
    popup.icon = 137;
    popup.menu = 140;
    popup.subject = {u"ICQ://100", contact};
    return popup;
}

class DbusNotificationsIntegrationTest : public ::testing::Test {
protected:
    // A missing daemon skips the test, while a daemon that gives no address fails it. googletest
    // runs TearDown after a skip too, when both pointers are still null.
    void SetUp() override {
        if (!OnPath("dbus-daemon")) {
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
        }
        bus_ = std::make_unique<PrivateBus>();
        ASSERT_FALSE(bus_->Address().empty());
    }

    // Starts the fake server on a connection of its own.
    FakeServer& StartServer(QStringList capabilities = {QStringLiteral("actions"),
                                                        QStringLiteral("body")}) {
        server_ = std::make_unique<FakeServer>(bus_->Connect(QStringLiteral("server")),
                                               std::move(capabilities));
        EXPECT_TRUE(server_->Register());
        return *server_;
    }

    // The handlers fill the fixture's vectors without a lock, so they have to run on the test's
    // thread, while its event loop is being run. The client must not outlive the fixture, whose
    // address they capture.
    std::unique_ptr<DbusNotifications> MakeClient() {
        auto client = std::make_unique<DbusNotifications>(bus_->Connect(QStringLiteral("client")),
                                                          "org.example.test");
        client->SetActionHandler([this](uint16_t command, const PopupSubject& subject) {
            actions_.push_back({command, subject});
        });
        client->SetFailureHandler([this](const Popup& popup) { failed_.push_back(popup); });
        return client;
    }

    void TearDown() override {
        // The server first: its destructor unregisters through a connection that the bus's
        // destructor closes.
        server_.reset();
        bus_.reset();
    }

    struct Action {
        uint16_t command;
        PopupSubject subject;
    };
    std::unique_ptr<PrivateBus> bus_;
    std::unique_ptr<FakeServer> server_;
    std::vector<Action> actions_;
    std::vector<Popup> failed_;
};

TEST_F(DbusNotificationsIntegrationTest, NotifyCarriesTheTextsButtonsAndProgram) {
    FakeServer& server = StartServer();
    auto client = MakeClient();
    ASSERT_TRUE(client->Available());

    // The text holds both things the client has to change: a CR LF pair that becomes one line
    // feed, and entities that become their characters.
    EXPECT_TRUE(client->Show(MessagePopup(u"555", u"Привет\r\nмир &lt;b&gt; &amp; &apos;x&apos;")));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 1; }));
    const FakeServer::NotifyCall call = server.Calls()[0];
    EXPECT_EQ(call.app, QStringLiteral("zavrik"));
    EXPECT_EQ(call.replaces, 0u);
    EXPECT_EQ(call.icon, QStringLiteral("org.example.test"));
    EXPECT_EQ(call.summary, QStringLiteral("ICQ: Ann <&> (555)"));
    // Without body markup the body is the plain text.
    EXPECT_EQ(call.body, QStringLiteral("Привет\nмир <b> & 'x'"));
    // The protocol's list is flat: each button is a key followed by its label. The key is what
    // ActionInvoked brings back.
    EXPECT_EQ(call.actions, (QStringList{QStringLiteral("open"), QStringLiteral("Открыть"),
                                         QStringLiteral("close"), QStringLiteral("Закрыть")}));
    // In milliseconds, so 20 seconds.
    EXPECT_EQ(call.timeout, 20000);
    EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")).toString(),
              QStringLiteral("org.example.test"));
    EXPECT_TRUE(call.hints.value(QStringLiteral("suppress-sound")).toBool());
    EXPECT_TRUE(failed_.empty());
}

TEST_F(DbusNotificationsIntegrationTest, BodyIsEscapedForServersThatReadMarkup) {
    FakeServer& server = StartServer({QStringLiteral("actions"), QStringLiteral("body-markup")});
    auto client = MakeClient();
    // The text is unescaped to <i>1 & 2</i> "q" and then escaped again for the server. Quotes have
    // no need of it in body text, so they come out as plain characters. The summary is not markup
    // and keeps its bare characters.
    client->Show(MessagePopup(u"555", u"&lt;i&gt;1 &amp; 2&lt;/i&gt; &quot;q&quot;"));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 1; }));
    EXPECT_EQ(server.Calls()[0].body, QStringLiteral("&lt;i&gt;1 &amp; 2&lt;/i&gt; \"q\""));
    EXPECT_EQ(server.Calls()[0].summary, QStringLiteral("ICQ: Ann <&> (555)"));
}

TEST_F(DbusNotificationsIntegrationTest, OnePopupPerContactIsReplacedNotStacked) {
    FakeServer& server = StartServer();
    auto client = MakeClient();
    client->Show(MessagePopup(u"555", u"one"));
    // Waiting for this call alone makes calls[0] surely "one", whatever order the next two take.
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 1; }));
    client->Show(MessagePopup(u"555", u"two"));
    client->Show(MessagePopup(u"777", u"other"));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 3; }));
    // The two may reach the server in either order: "two" waits when the first id has not
    // come back yet.
    const auto calls = server.Calls();
    // Looks a call up by its text because the order is open. A text that is not found gives an
    // all-zero call, which cannot pass as the replacement of "one", since the server's ids start
    // at 7.
    const auto withBody = [&calls](const char* body) {
        for (const FakeServer::NotifyCall& call : calls) {
            if (call.body == QString::fromUtf8(body)) {
                return call;
            }
        }
        return FakeServer::NotifyCall{};
    };
    EXPECT_EQ(withBody("two").replaces, calls[0].id);
    EXPECT_EQ(withBody("other").replaces, 0u);  // another contact: a pop-up of its own
    EXPECT_NE(withBody("other").id, calls[0].id);

    // Messages that come before the server told the first id: the newest replaces the
    // first pop-up once its id is known, none stacks.
    client->Show(MessagePopup(u"900", u"a"));
    client->Show(MessagePopup(u"900", u"b"));
    client->Show(MessagePopup(u"900", u"c"));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 5; }));
    WaitFor([] { return false; }, 200);  // nothing more comes
    const auto burst = server.Calls();
    ASSERT_EQ(burst.size(), 5u);
    EXPECT_EQ(burst[3].replaces, 0u);
    EXPECT_EQ(burst[3].body, QStringLiteral("a"));
    EXPECT_EQ(burst[4].replaces, burst[3].id);
    EXPECT_EQ(burst[4].body, QStringLiteral("c"));

    // A pop-up the user closed is gone: the next message of that contact opens a new one.
    server.CloseByUser(calls[0].id);
    // The closing changes nothing that can be seen from here, so this pause gives the signal time
    // to reach the client.
    WaitFor([] { return false; }, 100);
    client->Show(MessagePopup(u"555", u"three"));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 6; }));
    EXPECT_EQ(server.Calls()[5].replaces, 0u);
}

TEST_F(DbusNotificationsIntegrationTest, ButtonsGiveTheCommandsWithThePopupsContact) {
    FakeServer& server = StartServer();
    auto client = MakeClient();
    client->Show(MessagePopup(u"555", u"one"));
    client->Show(MessagePopup(u"777", u"two"));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 2; }));
    const uint first = server.Calls()[0].id;
    const uint second = server.Calls()[1].id;

    // With the ids 7 and 8 this is 115, which the server has not given out.
    server.PressButton(first + second + 100, QStringLiteral("open"));  // another program's
    server.PressButton(second, QStringLiteral("default"));             // no such button
    server.PressButton(first, QStringLiteral("open"));
    // The three signals travel in order on one connection, so when the last one has its effect the
    // first two have been dealt with. Exactly one action therefore shows that they were ignored.
    ASSERT_TRUE(WaitFor([&] { return actions_.size() == 1; }));
    EXPECT_EQ(actions_[0].command, kCmdPopupOpen);
    EXPECT_EQ(actions_[0].subject, (PopupSubject{u"ICQ://100", u"555"}));

    server.PressButton(second, QStringLiteral("close"));
    ASSERT_TRUE(WaitFor([&] { return actions_.size() == 2; }));
    EXPECT_EQ(actions_[1].command, kCmdPopupClose);
    EXPECT_EQ(actions_[1].subject.contact, u"777");
    // A pressed button ends its pop-up, also on servers that would keep it.
    ASSERT_TRUE(WaitFor([&] { return server.Closed().size() == 2; }));
    EXPECT_EQ(server.Closed(), (std::vector<uint>{first, second}));

    // A pop-up that is gone answers no more buttons.
    server.PressButton(first, QStringLiteral("open"));
    // Nothing should happen, so there is no condition to wait for, only time in which a third
    // action could appear.
    WaitFor([] { return false; }, 200);
    EXPECT_EQ(actions_.size(), 2u);
}

TEST_F(DbusNotificationsIntegrationTest, ARefusedPopupGoesToTheFrontEndsOwnWindow) {
    FakeServer& server = StartServer();
    server.refuse = true;
    auto client = MakeClient();
    // True means only that the pop-up was sent. The refusal comes later as an error reply and
    // reaches the failure handler with the whole pop-up, so it can still be shown elsewhere.
    EXPECT_TRUE(client->Show(MessagePopup(u"555", u"refused")));
    ASSERT_TRUE(WaitFor([&] { return failed_.size() == 1; }));
    EXPECT_EQ(failed_[0].text, u"refused");
    EXPECT_EQ(failed_[0].subject.contact, u"555");
    EXPECT_TRUE(client->Available());  // a server that is there may take the next one
    server.refuse = false;
    client->Show(MessagePopup(u"555", u"taken"));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 1; }));
    // The refused pop-up left no id behind, so the next one for the same contact starts afresh. It
    // is the first call recorded, as refusals are not.
    EXPECT_EQ(server.Calls()[0].replaces, 0u);
}

TEST_F(DbusNotificationsIntegrationTest, CloseAllWithdrawsTheShownPopups) {
    FakeServer& server = StartServer();
    auto client = MakeClient();
    client->Show(MessagePopup(u"555", u"one"));
    client->Show(MessagePopup(u"777", u"two"));
    // The server has both calls, but the client may not have read the second id yet. CloseAll has
    // to withdraw that pop-up too.
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 2; }));
    client->CloseAll();
    ASSERT_TRUE(WaitFor([&] { return server.Closed().size() == 2; }));
}

TEST_F(DbusNotificationsIntegrationTest, WithoutAServiceNothingIsAvailable) {
    auto client = MakeClient();
    // This bus has no service files, so the name has no owner and none can be started: Show says
    // so at once and the failure handler is not needed.
    EXPECT_FALSE(client->Available());
    EXPECT_FALSE(client->Show(MessagePopup(u"555", u"one")));

    // A server that appears later is taken, one that goes away is not waited for.
    FakeServer& server = StartServer();
    // The client learns of the new owner through the event loop, hence the wait.
    ASSERT_TRUE(WaitFor([&] { return client->Available(); }));
    EXPECT_TRUE(client->Show(MessagePopup(u"555", u"one")));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 1; }));
    // Asking for "server" again returns the connection the fake server already uses, so this takes
    // the name away from it while its object stays.
    bus_->Connect(QStringLiteral("server")).unregisterService(kService);
    EXPECT_TRUE(WaitFor([&] { return !client->Available(); }));
}

TEST_F(DbusNotificationsIntegrationTest, AServiceTheBusFailsToStartIsGivenUp) {
    // Replaces the fixture's bus before any connection is made, so the name "client" is still free
    // for the new one.
    bus_ = std::make_unique<PrivateBus>("/bin/false");
    auto client = MakeClient();
    EXPECT_TRUE(client->Available());  // the bus can start one
    EXPECT_TRUE(client->Show(MessagePopup(u"555", u"one")));
    // /bin/false exits without taking the name, so the bus answers the waiting call with an error.
    // The longer limit leaves room for the bus to notice.
    ASSERT_TRUE(WaitFor([&] { return failed_.size() == 1; }, 10000));
    EXPECT_EQ(failed_[0].text, u"one");
    // Unlike a refusal by a running server, a failed start makes the client stop offering the
    // service, so later pop-ups are turned down directly.
    EXPECT_FALSE(client->Available());
    EXPECT_FALSE(client->Show(MessagePopup(u"555", u"two")));
}

TEST_F(DbusNotificationsIntegrationTest, ShowFromAnotherThreadReachesTheServer) {
    FakeServer& server = StartServer();
    auto client = MakeClient();
    std::atomic<bool> shown{false};
    FunctionWorker other;
    ASSERT_TRUE(other.Start([&] { shown = client->Show(MessagePopup(u"555", u"from a worker")); }));
    // The event loop does not run during the join, so Show must finish without waiting for this
    // thread; otherwise both would wait for each other.
    other.Join();
    EXPECT_TRUE(shown.load());
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 1; }));
    EXPECT_EQ(server.Calls()[0].body, QStringLiteral("from a worker"));
}

// The client connects at its first pop-up, not when it is made: the window's start does not
// wait for the bus. A pop-up from a worker before that reaches the server when there is one,
// and the failure handler when there is none.
TEST_F(DbusNotificationsIntegrationTest, TheBusIsFirstAskedAtTheFirstPopup) {
    for (const bool withServer : {true, false}) {
        SCOPED_TRACE(withServer ? "with a server" : "without a server");
        FakeServer* server = withServer ? &StartServer() : nullptr;
        int connects = 0;
        failed_.clear();
        DbusNotifications client(
            [&] {
                ++connects;
                // Each round needs a name of its own, "lazy1" and then "lazy0": the first
                // connection stays open until the bus is destroyed, and its name would return it
                // again.
                return bus_->Connect(QStringLiteral("lazy") + QString::number(withServer));
            },
            "org.example.test");
        client.SetFailureHandler([this](const Popup& popup) { failed_.push_back(popup); });
        // With nothing shown there is nothing to withdraw, so this must not open the connection
        // either.
        client.CloseAll();
        WaitFor([] { return false; }, 100);
        EXPECT_EQ(connects, 0);

        std::atomic<bool> shown{false};
        FunctionWorker other;
        ASSERT_TRUE(
            other.Start([&] { shown = client.Show(MessagePopup(u"555", u"from a worker")); }));
        other.Join();
        EXPECT_TRUE(shown.load());  // not known yet: tried
        if (server != nullptr) {
            ASSERT_TRUE(WaitFor([&] { return server->Calls().size() == 1; }));
            EXPECT_EQ(server->Calls()[0].body, QStringLiteral("from a worker"));
            EXPECT_TRUE(failed_.empty());
        } else {
            ASSERT_TRUE(WaitFor([&] { return failed_.size() == 1; }));
            EXPECT_EQ(failed_[0].text, u"from a worker");
            // The first failure has told the client that there is no service, so now the answer is
            // false at once.
            EXPECT_FALSE(client.Show(MessagePopup(u"555", u"again")));
        }
        // One connection serves the whole life of the client, also after a failure.
        EXPECT_EQ(connects, 1);
        // Gives the name up, so that the second round really finds no server.
        server_.reset();
    }
}

TEST_F(DbusNotificationsIntegrationTest, TheWindowsShellFallsBackToItsOwnPopup) {
    auto client = MakeClient();
    std::vector<WString> own;
    std::atomic<bool> front{false};
    // The shell offers each pop-up to the client first and calls the last function when the client
    // does not take it. The foreground function is asked at the time of the call, so changing
    // front is enough.
    DesktopShell shell(
        *client, [&front] { return front.load(); },
        [&own](const Popup& popup) {
            own.push_back(popup.text);
            return true;
        });
    EXPECT_TRUE(shell.ShowPopup(MessagePopup(u"555", u"no service")));
    EXPECT_EQ(own, std::vector<WString>{u"no service"});
    front = true;
    EXPECT_TRUE(shell.WindowInForeground());

    FakeServer& server = StartServer();
    ASSERT_TRUE(WaitFor([&] { return client->Available(); }));
    EXPECT_TRUE(shell.ShowPopup(MessagePopup(u"555", u"desktop")));
    ASSERT_TRUE(WaitFor([&] { return server.Calls().size() == 1; }));
    // Still only the first text: the pop-up that the server took was not shown a second time in
    // the program's own window.
    EXPECT_EQ(own.size(), 1u);
}

// A real notification daemon, where Debian's dunst and a virtual X server are installed.
TEST_F(DbusNotificationsIntegrationTest, DunstShowsAndReplacesThePopups) {
    if (!OnPath("dunst") || !OnPath("Xvfb")) {
        GTEST_SKIP() << "dunst or Xvfb is not installed (packages dunst, xvfb)";
    }
    test::TempFolder home;
    // With -displayfd Xvfb picks a free display number itself and writes it to the given
    // descriptor once it is ready, so runs side by side do not collide.
    test::ChildProcess xvfb("/usr/bin/Xvfb",
                            {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    const std::optional<std::string> display = xvfb.ReadLine(10000);
    ASSERT_TRUE(display) << "Xvfb gave no display";
    const std::string config = home.path() + "/dunstrc";
    // A limit of 0 lets dunst show any number at once, so displayedLength counts all pop-ups and
    // none waits in a queue.
    std::ofstream(config) << "[global]\n    notification_limit = 0\n";
    // Xvfb printed only the number, so the colon is added here. The home folders point to an empty
    // one to keep the user's own settings out.
    test::ChildProcess dunst("/usr/bin/dunst", {"-config", config},
                             {"DISPLAY=:" + *display, "DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(),
                              "HOME=" + home.path(), "XDG_CONFIG_HOME=" + home.path()});
    QDBusConnection probe = bus_->Connect(QStringLiteral("probe"));
    // The process may run before it is ready for calls. Owning the name is the sign that it is,
    // and the client made below must find it.
    ASSERT_TRUE(
        WaitFor([&] { return probe.interface()->isServiceRegistered(kService).value(); }, 10000))
        << "dunst did not take the notification name";
    // Asks dunst how many pop-ups are on the screen. A reply without arguments gives -1, which
    // matches none of the counts waited for.
    const auto displayed = [&]() -> int {
        QDBusMessage get = QDBusMessage::createMethodCall(
            kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
            QStringLiteral("Get"));
        get << QStringLiteral("org.dunstproject.cmd0") << QStringLiteral("displayedLength");
        const QDBusMessage reply = probe.call(get, QDBus::Block, 2000);
        const QList<QVariant> args = reply.arguments();
        return args.isEmpty() ? -1 : qdbus_cast<QVariant>(args[0]).toInt();
    };

    auto client = MakeClient();
    ASSERT_TRUE(client->Available());
    client->Show(MessagePopup(u"555", u"&lt;b&gt;one&lt;/b&gt;"));
    ASSERT_TRUE(WaitFor([&] { return displayed() == 1; })) << displayed();
    client->Show(MessagePopup(u"555", u"two"));
    // The count is 1 before and after a replacement, so there is no change to wait for. The pause
    // gives a wrongly stacked pop-up time to show as 2.
    WaitFor([] { return false; }, 300);
    EXPECT_EQ(displayed(), 1);  // replaced
    client->Show(MessagePopup(u"777", u"other"));
    EXPECT_TRUE(WaitFor([&] { return displayed() == 2; })) << displayed();
    client->CloseAll();
    EXPECT_TRUE(WaitFor([&] { return displayed() == 0; })) << displayed();
    EXPECT_TRUE(failed_.empty());
}

}  // namespace
}  // namespace zavrik::platform
