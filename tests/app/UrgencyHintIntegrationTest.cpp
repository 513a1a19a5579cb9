// The notification light as the window's urgency hint, seen by a real window manager: the
// plain window on Xvfb with openbox, logged in to a private Prosody. While another window
// has the focus, an unread message makes the window demand attention; once it has been in
// front the demand is gone, and it comes again when the window is minimised.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/XmppBot.h"
#include "tests/support/XvfbServer.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
constexpr const char kAttention[] = "_NET_WM_STATE_DEMANDS_ATTENTION";

// The program's full path on the PATH, or empty.
std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

class Desktop {
public:
    explicit Desktop(std::string display) : display_(std::move(display)) {}

    // The output of xprop on this display, empty when it failed.
    std::string Xprop(std::vector<std::string> args) const {
        args.insert(args.begin(), {"-display", display_});
        const RunResult result = RunToEnd(FindProgram("xprop"), args, 5000);
        return result.exitCode == 0 ? result.output : std::string();
    }
    // The window ids the root property names ("0x...").
    std::vector<std::string> RootWindows(const std::string& property) const {
        const std::string text = Xprop({"-root", property});
        std::vector<std::string> ids;
        for (size_t at = text.find("0x"); at != std::string::npos; at = text.find("0x", at)) {
            const size_t end = text.find_first_not_of("0123456789abcdefABCDEF", at + 2);
            ids.push_back(text.substr(at, end - at));
            at = end;
        }
        return ids;
    }
    bool ManagerRunning() const { return !RootWindows("_NET_SUPPORTING_WM_CHECK").empty(); }
    // The managed window whose class names it, or empty.
    std::string WindowOfClass(const std::string& name) const {
        for (const std::string& id : RootWindows("_NET_CLIENT_LIST")) {
            if (Xprop({"-id", id, "WM_CLASS"}).find('"' + name + '"') != std::string::npos) {
                return id;
            }
        }
        return {};
    }
    std::string Active() const {
        const std::vector<std::string> ids = RootWindows("_NET_ACTIVE_WINDOW");
        return ids.empty() ? std::string() : ids.front();
    }
    bool DemandsAttention(const std::string& id) const {
        return Xprop({"-id", id, "_NET_WM_STATE"}).find(kAttention) != std::string::npos;
    }
    // Same number, different spelling: xprop writes ids without leading zeros.
    static bool SameWindow(const std::string& a, const std::string& b) {
        return !a.empty() && !b.empty() && std::stoul(a, nullptr, 16) == std::stoul(b, nullptr, 16);
    }

private:
    std::string display_;
};

TEST(UrgencyHintTest, AnUnreadMessageMakesTheWindowBehindAnotherDemandAttention) {
    const std::string openbox = FindProgram("openbox");
    const std::string xmessage = FindProgram("xmessage");
    const std::string xdotool = FindProgram("xdotool");
    if (!XvfbServer::Installed() || openbox.empty() || xmessage.empty() || xdotool.empty() ||
        FindProgram("xprop").empty()) {
        GTEST_SKIP() << "Xvfb, openbox, x11-utils or xdotool is not installed (scripts/setup)";
    }
    if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
        GTEST_SKIP() << "prosody or slixmpp is not installed (scripts/setup)";
    }
    XvfbServer xvfb;
    ASSERT_TRUE(xvfb.Running()) << "Xvfb did not start";
    const std::string display = "DISPLAY=" + xvfb.Display();
    Desktop desktop(xvfb.Display());
    TempFolder managerHome;
    // Its own home: no configuration of the machine's user is read.
    ChildProcess manager(openbox, {"--sm-disable"},
                         {display, "HOME=" + managerHome.path(),
                          "XDG_CONFIG_HOME=" + managerHome.path(), "DBUS_SESSION_BUS_ADDRESS"});
    ASSERT_TRUE(manager.Started());
    ASSERT_TRUE(WaitFor([&] { return desktop.ManagerRunning(); }, 10000))
        << "openbox did not start";

    ProsodyServer server;
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}})) << server.LogText();
    TempFolder home;
    TempFolder runtime;
    std::filesystem::create_directories(home.path() + "/History");
    // The light is LED 1 (the window's own); no pop-up, so that nothing but the other
    // window takes the focus.
    std::ofstream(home.path() + "/History/settings.txt", std::ios::binary)
        << "[settings]\r\nautoconnect=1\r\nlightMsg=1\r\nlightchannel=1\r\nnotify=0\r\n"
        << "[XMPP://alice@localhost]\r\nactive=1\r\npassw=alice-pw\r\nserver=" << server.Address()
        << "\r\ninsecure=1\r\n";
    ChildProcess window(
        kBinary, {"--home", home.path()},
        {display, "XDG_RUNTIME_DIR=" + runtime.path(), "ZAVRIK_HOME=", "QT_QPA_PLATFORM=xcb",
         "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER=unix:/nonexistent",
         std::string("LSAN_OPTIONS=suppressions=") + ZAVRIK_LEAK_SUPPRESSIONS});
    ASSERT_TRUE(window.Started());
    std::string zavrik;
    ASSERT_TRUE(WaitFor(
        [&] {
            zavrik = desktop.WindowOfClass("zavrik");
            return !zavrik.empty() && Desktop::SameWindow(desktop.Active(), zavrik);
        },
        20000))
        << "the window was not mapped and focused";

    // Another window takes the focus; the message finds the window behind it.
    auto other = std::make_unique<ChildProcess>(xmessage, std::vector<std::string>{"front"},
                                                std::vector<std::string>{display});
    ASSERT_TRUE(WaitFor([&] { return !desktop.WindowOfClass("Xmessage").empty(); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return !Desktop::SameWindow(desktop.Active(), zavrik); }, 10000));
    EXPECT_FALSE(desktop.DemandsAttention(zavrik));

    XmppBot bot;
    ASSERT_TRUE(bot.Start("bob", "bob-pw", server.Port(), {"desk"}));
    bool demanded = false;
    for (int attempt = 0; attempt < 6 && !demanded; ++attempt) {
        bot.Command("message", {{"to", "alice@localhost"}, {"body", "привет"}});
        demanded = WaitFor([&] { return desktop.DemandsAttention(zavrik); }, 5000);
    }
    ASSERT_TRUE(demanded) << server.LogText();

    // The other window goes: the window manager gives the focus back, which ends the demand.
    other->Signal(SIGTERM);
    other->WaitExit();
    other.reset();
    ASSERT_TRUE(WaitFor([&] { return Desktop::SameWindow(desktop.Active(), zavrik); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return !desktop.DemandsAttention(zavrik); }, 10000));

    // Still unread and blinking: minimised, it asks again.
    ChildProcess minimize(xdotool, {"windowminimize", zavrik}, {display});
    ASSERT_EQ(minimize.WaitExit(), 0);
    ASSERT_TRUE(WaitFor([&] { return !Desktop::SameWindow(desktop.Active(), zavrik); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return desktop.DemandsAttention(zavrik); }, 10000));

    window.Signal(SIGTERM);
    EXPECT_EQ(window.WaitExit(30000), 0);
    manager.Signal(SIGTERM);
    manager.WaitExit();
}

}  // namespace
}  // namespace zavrik::test
