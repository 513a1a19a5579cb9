// The plain window on a desktop made here: a private session bus with a screen saver and a
// feedback daemon of the test's own, and no notification service. Logged in to a private
// Prosody, the connect sound under `displayon` keeps the screen on, a message vibrates
// three pulses, and the shutdown gives the screen saver its cookie back.

#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/XmppBot.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
constexpr uint kCookie = 41;

TEST(DesktopWindowTest, KeepsTheScreenOnVibratesForAMessageAndGivesTheInhibitBackAtExit) {
    if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
        GTEST_SKIP() << "prosody or slixmpp is not installed (scripts/setup)";
    }
    int argc = 1;
    char name[] = "desktop-test";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    if (QCoreApplication::instance() == nullptr) {
        application = std::make_unique<QCoreApplication>(argc, argv);
    }
    PrivateSessionBus bus;
    if (!bus.Running()) {
        GTEST_SKIP() << "dbus-daemon is not installed (scripts/setup)";
    }
    FakeBusService saver(bus.Connect(QStringLiteral("saver")),
                         QStringLiteral("org.freedesktop.ScreenSaver"),
                         QStringLiteral("/org/freedesktop/ScreenSaver"),
                         QStringLiteral("org.freedesktop.ScreenSaver"));
    saver.Answer(QStringLiteral("Inhibit"),
                 [](const QList<QVariant>&) { return QList<QVariant>{kCookie}; });
    saver.Answer(QStringLiteral("UnInhibit"),
                 [](const QList<QVariant>&) { return QList<QVariant>{}; });
    FakeBusService feedback(
        bus.Connect(QStringLiteral("feedback")), QStringLiteral("org.sigxcpu.Feedback"),
        QStringLiteral("/org/sigxcpu/Feedback"), QStringLiteral("org.sigxcpu.Feedback"));
    uint id = 0;
    feedback.Answer(QStringLiteral("TriggerFeedback"),
                    [&id](const QList<QVariant>&) { return QList<QVariant>{++id}; });
    feedback.Answer(QStringLiteral("EndFeedback"),
                    [](const QList<QVariant>&) { return QList<QVariant>{}; });
    ASSERT_TRUE(saver.Register());
    ASSERT_TRUE(feedback.Register());

    ProsodyServer server;
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}})) << server.LogText();
    TempFolder home;
    TempFolder runtime;
    std::filesystem::create_directories(home.path() + "/History");
    // sleepvibro off: otherwise the sound alone announces a message while the display is on.
    std::ofstream(home.path() + "/History/settings.txt", std::ios::binary)
        << "[settings]\r\nautoconnect=1\r\ndisplayon=1\r\nsleepvibro=0\r\n"
        << "[XMPP://alice@localhost]\r\nactive=1\r\npassw=alice-pw\r\nserver=" << server.Address()
        << "\r\ninsecure=1\r\n";
    ChildProcess window(kBinary, {"--home", home.path()},
                        {"XDG_RUNTIME_DIR=" + runtime.path(), "ZAVRIK_HOME=",
                         "QT_QPA_PLATFORM=offscreen", "DBUS_SESSION_BUS_ADDRESS=" + bus.Address(),
                         // No sound server to find or start: the sounds fail quietly.
                         "PULSE_SERVER=unix:/nonexistent"});
    ASSERT_TRUE(window.Started());

    ASSERT_TRUE(PumpUntil([&] { return !saver.CallsOf(QStringLiteral("Inhibit")).empty(); }, 60000))
        << server.LogText();

    XmppBot bot;
    ASSERT_TRUE(bot.Start("bob", "bob-pw", server.Port(), {"desk"}));
    bool vibrated = false;
    for (int attempt = 0; attempt < 10 && !vibrated; ++attempt) {
        bot.Command("message", {{"to", "alice@localhost"}, {"body", "привет"}});
        vibrated = PumpUntil(
            [&] { return feedback.CallsOf(QStringLiteral("EndFeedback")).size() >= 3; }, 4000);
    }
    ASSERT_TRUE(vibrated);
    PumpFor(200);
    // One message, one vibration of three pulses (the window may have been told again).
    EXPECT_EQ(feedback.CallsOf(QStringLiteral("TriggerFeedback")).size() % 3, 0u);

    window.Signal(SIGTERM);
    EXPECT_EQ(window.WaitExit(30000), 0);
    EXPECT_TRUE(PumpUntil([&] {
        const auto calls = saver.CallsOf(QStringLiteral("UnInhibit"));
        return calls.size() == 1 && calls[0].arguments.value(0).toUInt() == kCookie;
    }));
}

}  // namespace
}  // namespace zavrik::test
