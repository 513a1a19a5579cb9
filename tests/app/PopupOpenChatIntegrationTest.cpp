// A message pop-up through a real notification daemon, end to end: the plain window (no
// console) on a virtual X server, logged in to a private Prosody, with dunst owning the
// notification name on a private session bus. While the window has the keyboard focus a
// message makes no pop-up; once a window of the test's own has taken the focus (as a click
// on another program does; there is no window manager), the next message reaches dunst
// with the "Открыть" and "Закрыть" buttons, and "Открыть", picked from dunst's own context
// menu, opens the writer's chat. The window reports its view and focus on standard output
// (ZAVRIK_REPORT_SCREEN); the unread count comes from the status query.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/PrivateSessionBus.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/XmppBot.h"
#include "tests/support/XvfbServer.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;

bool OnPath(const std::string& program) {
    return RunToEnd("/bin/sh", {"-c", "command -v " + program}).exitCode == 0;
}

// The test's own client of the X server: finds the program's window and gives the keyboard
// focus to it or to a window of its own, as the user does by clicking one of them.
class Desk {
public:
    explicit Desk(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {
        if (xcb_connection_has_error(connection_) == 0) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        }
    }
    ~Desk() { xcb_disconnect(connection_); }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    bool Connected() const { return root_ != 0; }

    // The viewable top-level window whose WM_CLASS instance is `instance`; 0 when none.
    xcb_window_t WindowOf(const std::string& instance) {
        xcb_window_t found = 0;
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
        if (tree == nullptr) {
            return 0;
        }
        const xcb_window_t* children = xcb_query_tree_children(tree);
        const int count = xcb_query_tree_children_length(tree);
        for (int i = 0; i < count && found == 0; ++i) {
            if (Viewable(children[i]) && ClassInstance(children[i]) == instance) {
                found = children[i];
            }
        }
        free(tree);
        return found;
    }

    // A small window of the test's own in a corner, mapped at the first call.
    xcb_window_t Own() {
        if (own_ == 0) {
            own_ = xcb_generate_id(connection_);
            const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
            xcb_create_window(connection_, XCB_COPY_FROM_PARENT, own_, root_, 1200, 960, 40, 40, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
            xcb_map_window(connection_, own_);
            xcb_flush(connection_);
            for (int i = 0; i < 100 && !Viewable(own_); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        return own_;
    }

    bool Focus(xcb_window_t window) {
        xcb_generic_error_t* error = xcb_request_check(
            connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT, window,
                                                     XCB_CURRENT_TIME));
        free(error);
        return error == nullptr;
    }

private:
    bool Viewable(xcb_window_t window) {
        xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool viewable =
            attributes != nullptr && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
        free(attributes);
        return viewable;
    }
    std::string ClassInstance(xcb_window_t window) {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            connection_,
            xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 64),
            nullptr);
        std::string instance;
        if (property != nullptr) {
            const char* value = static_cast<const char*>(xcb_get_property_value(property));
            const int length = xcb_get_property_value_length(property);
            instance.assign(value, strnlen(value, static_cast<size_t>(length)));
        }
        free(property);
        return instance;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
    xcb_window_t own_ = 0;
};

// The Notify calls on the bus, as dbus-monitor prints them.
class NotifyWatch {
public:
    struct Call {
        std::vector<std::string> strings;  // application, icon, summary, body
        std::vector<std::string> actions;  // identifier, label, ...
    };

    explicit NotifyWatch(const std::string& bus)
        : monitor_(
              "/usr/bin/dbus-monitor",
              {"--address", bus,
               "type='method_call',interface='org.freedesktop.Notifications',member='Notify'"}) {}

    // The monitor prints the name the bus gave it first.
    bool Ready() { return monitor_.ReadLine(10000).has_value(); }

    // The next Notify call within the time.
    std::optional<Call> Next(int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        std::optional<Call> call;
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            // A call is over at the next header line or when nothing more comes for a while.
            const std::optional<std::string> line =
                monitor_.ReadLine(call ? 300 : std::max<int>(1, int(left.count())));
            if (!line || (call && (*line)[0] != ' ')) {
                return call;
            }
            if (line->find("member=Notify") != std::string::npos) {
                call.emplace();
                arrays_ = 0;
            } else if (call && line->rfind("   array [", 0) == 0) {
                ++arrays_;
            } else if (call && line->rfind("   string \"", 0) == 0) {
                call->strings.push_back(Quoted(*line));
            } else if (call && arrays_ == 1 && line->rfind("      string \"", 0) == 0) {
                call->actions.push_back(Quoted(*line));
            }
            if (!call && left.count() <= 0) {
                return std::nullopt;
            }
        }
    }

private:
    static std::string Quoted(const std::string& line) {
        const size_t first = line.find('"');
        const size_t last = line.rfind('"');
        return last > first ? line.substr(first + 1, last - first - 1) : std::string();
    }

    ChildProcess monitor_;
    int arrays_ = 0;
};

class PopupOpenChatTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
            GTEST_SKIP() << "prosody or slixmpp is not installed (packages prosody, "
                            "python3-slixmpp)";
        }
        if (!OnPath("dunst") || !OnPath("dunstctl") || !XvfbServer::Installed()) {
            GTEST_SKIP() << "dunst or Xvfb is not installed (packages dunst, xvfb)";
        }
        if (!OnPath("dbus-daemon") || !OnPath("dbus-monitor")) {
            GTEST_SKIP() << "dbus-daemon is not installed (package dbus-daemon)";
        }
    }

    // A program run to its end with the private bus and display; its output.
    std::string Run(const std::string& program, const std::vector<std::string>& args) {
        ChildProcess child(program, args, DesktopEnvironment());
        std::string output;
        while (std::optional<std::string> line = child.ReadLine(5000)) {
            output += *line + "\n";
        }
        child.WaitExit();
        return output;
    }
    std::vector<std::string> DesktopEnvironment() const {
        return {"DISPLAY=" + xvfb_->Display(), "DBUS_SESSION_BUS_ADDRESS=" + bus_->Address(),
                "WAYLAND_DISPLAY"};
    }
    int Displayed() {
        const std::string count = Run("/usr/bin/dunstctl", {"count", "displayed"});
        return count.empty() ? -1 : std::atoi(count.c_str());
    }
    // The window's status query: online contacts, own status, x-status, unread total, bytes
    // in and out; empty when it did not answer.
    std::vector<unsigned> Status() {
        ChildProcess query(kBinary, {"--query-status", "--home", home_.path()},
                           {"XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME="});
        const std::optional<std::string> line = query.ReadLine(5000);
        query.WaitExit();
        std::istringstream words(line.value_or(""));
        std::vector<unsigned> status;
        for (unsigned word = 0; words >> word;) {
            status.push_back(word);
        }
        return status.size() == 6 ? status : std::vector<unsigned>{};
    }
    // Asks until the status word at `index` satisfies `done`; the last answer.
    unsigned StatusWhen(size_t index, const std::function<bool(unsigned)>& done) {
        unsigned word = 0;
        for (int i = 0; i < 150; ++i) {
            const std::vector<unsigned> status = Status();
            word = status.empty() ? 0 : status[index];
            if (!status.empty() && done(word)) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return word;
    }
    // Waits for the window to print that line; the others are kept in seen_.
    bool WaitReport(const std::string& line, int timeoutMs = 15000) {
        return window_->WaitForLine(line, timeoutMs, &seen_);
    }
    std::string Seen() const { return JoinLines(seen_); }

    std::unique_ptr<XvfbServer> xvfb_;
    std::unique_ptr<PrivateSessionBus> bus_;
    TempFolder home_;
    TempFolder runtime_;
    TempFolder desk_;
    std::unique_ptr<ChildProcess> window_;
    std::vector<std::string> seen_;
};

TEST_F(PopupOpenChatTest, DunstsOpenButtonOpensTheWritersChat) {
    xvfb_ = std::make_unique<XvfbServer>();
    ASSERT_TRUE(xvfb_->Running()) << "Xvfb did not start";
    bus_ = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(bus_->Running());

    // dunst's context menu runs a dmenu-compatible program: this one keeps what it was
    // offered and picks the "Открыть" line, as the user would.
    const std::string offered = desk_.path() + "/offered.txt";
    const std::string picker = desk_.path() + "/pick-open";
    std::ofstream(picker) << "#!/bin/sh\ncat > '" << offered << "'\ngrep -m1 '^#Открыть' '"
                          << offered << "'\n";
    std::filesystem::permissions(picker, std::filesystem::perms::owner_all);
    const std::string config = desk_.path() + "/dunstrc";
    std::ofstream(config) << "[global]\n    notification_limit = 0\n    dmenu = " << picker << "\n";
    std::vector<std::string> dunstEnvironment = DesktopEnvironment();
    dunstEnvironment.push_back("HOME=" + desk_.path());
    dunstEnvironment.push_back("XDG_CONFIG_HOME=" + desk_.path());
    ChildProcess dunst("/usr/bin/dunst", {"-config", config}, dunstEnvironment);
    NotifyWatch notifies(bus_->Address());
    ASSERT_TRUE(notifies.Ready());
    for (int i = 0; i < 100 && Displayed() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(Displayed(), 0) << "dunst did not take the notification name";

    ProsodyServer server;
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}})) << server.LogText();
    std::filesystem::create_directories(home_.path() + "/History");
    std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
        << "[settings]\r\nautoconnect=1\r\n"
        << "[XMPP://alice@localhost]\r\nactive=1\r\npassw=alice-pw\r\nserver=" << server.Address()
        << "\r\ninsecure=1\r\n";
    std::vector<std::string> environment = DesktopEnvironment();
    environment.insert(environment.end(),
                       {"XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME=", "QT_QPA_PLATFORM=xcb",
                        "ZAVRIK_REPORT_SCREEN=1", "PULSE_SERVER=unix:/nonexistent",
                        std::string("LSAN_OPTIONS=suppressions=") + ZAVRIK_LEAK_SUPPRESSIONS});
    window_ = std::make_unique<ChildProcess>(
        kBinary, std::vector<std::string>{"--home", home_.path()}, environment);
    ASSERT_TRUE(WaitReport("view main")) << Seen();

    Desk desk(xvfb_->Display());
    ASSERT_TRUE(desk.Connected());
    xcb_window_t program = 0;
    for (int i = 0; i < 100 && program == 0; ++i) {
        program = desk.WindowOf("zavrik");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_NE(program, 0u) << "no window of the program on the display";

    XmppBot bot;
    ASSERT_TRUE(bot.Start("bob", "bob-pw", server.Port(), {"desk"}));

    // In front: the message is counted, and no pop-up is asked for.
    ASSERT_TRUE(desk.Focus(program));
    ASSERT_TRUE(WaitReport("foreground 1")) << Seen();
    // Own status 1 is offline: the profile has logged in once it is another.
    ASSERT_NE(StatusWhen(1, [](unsigned status) { return status != 1; }), 1u) << Seen();
    bot.Command("message", {{"to", "alice@localhost"}, {"body", "тихо"}});
    ASSERT_EQ(StatusWhen(3, [](unsigned unread) { return unread == 1; }), 1u) << Seen();
    EXPECT_FALSE(notifies.Next(1000).has_value());

    // Another window has the focus: the next message is a pop-up of the daemon's.
    ASSERT_TRUE(desk.Focus(desk.Own()));
    ASSERT_TRUE(WaitReport("foreground 0")) << Seen();
    bot.Command("message", {{"to", "alice@localhost"}, {"body", "привет"}});
    const std::optional<NotifyWatch::Call> call = notifies.Next(15000);
    ASSERT_TRUE(call.has_value()) << Seen();
    ASSERT_EQ(call->strings.size(), 4u);
    EXPECT_EQ(call->strings[0], "zavrik");
    EXPECT_EQ(call->strings[2], "ICQ: bob@localhost (bob@localhost)");
    EXPECT_EQ(call->strings[3], "привет");
    EXPECT_EQ(call->actions, (std::vector<std::string>{"open", "Открыть", "close", "Закрыть"}));
    int displayed = -1;
    for (int i = 0; i < 50 && (displayed = Displayed()) != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(displayed, 1);
    EXPECT_EQ(StatusWhen(3, [](unsigned unread) { return unread == 2; }), 2u);

    // "Открыть" from dunst's context menu: dunst tells the program, which opens the chat of
    // the pop-up's writer and counts the messages read; the pop-up is gone. (Whether the
    // window then takes the focus is not asked: without a window manager the X server turns
    // down a focus request older than the test's own.)
    Run("/usr/bin/dunstctl", {"context"});
    ASSERT_TRUE(WaitReport("view chat XMPP://alice@localhost bob@localhost")) << Seen();
    const std::string menu = ReadTextFile(offered);
    EXPECT_NE(menu.find("#Открыть (ICQ: bob@localhost (bob@localhost))"), std::string::npos)
        << menu;
    EXPECT_NE(menu.find("#Закрыть (ICQ: bob@localhost (bob@localhost))"), std::string::npos)
        << menu;
    EXPECT_EQ(StatusWhen(3, [](unsigned unread) { return unread == 0; }), 0u);
    for (int i = 0; i < 50 && (displayed = Displayed()) != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(displayed, 0);

    window_->Signal(SIGTERM);
    EXPECT_EQ(window_->WaitExit(30000), 0);
}

}  // namespace
}  // namespace zavrik::test
