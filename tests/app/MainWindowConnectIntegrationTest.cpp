// The window driven from its menus, as its user drives it (`zavrik --console`, Qt's
// offscreen platform): two profiles, one XMPP on a private Prosody whose peer is a slixmpp
// client, one ICQ on the fake OSCAR server with a contact online. Only `menu` and `choose`
// act: "Подключить" connects both, the status line shows the progress notes and then the
// newest one, the list fills with the online contacts, and a status chosen from [Статус]
// reaches both servers.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/FakeOscarServer.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/XmppBot.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
const std::string kXmpp = "XMPP://alice@localhost";
const std::string kIcq = "111111";
const std::string kAwayText = "Ушла обедать";

// The Prosody of that server as the kernel knows it: its command line names the
// configuration in the server's own folder. 0 when not found.
pid_t ProsodyPid(const ProsodyServer& server) {
    const std::string config =
        std::filesystem::path(server.CaFile()).parent_path().string() + "/prosody.cfg.lua";
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        std::ifstream file(entry.path() / "cmdline", std::ios::binary);
        const std::string cmdline((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
        if (cmdline.find(config) != std::string::npos) {
            return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}

bool StartsWith(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

class MainWindowConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
            GTEST_SKIP() << "prosody or python3-slixmpp is missing (scripts/setup)";
        }
        // Each holds the other in its roster, so presence goes both ways.
        const auto roster = [](const std::string& jid) {
            return "{ [false] = { version = 1; pending = {}; }; [" + ProsodyServer::LuaString(jid) +
                   "] = { subscription = \"both\"; groups = {}; }; }";
        };
        ASSERT_TRUE(prosody_.WriteStored("roster", "alice", roster("bob@localhost")));
        ASSERT_TRUE(prosody_.WriteStored("roster", "bob", roster("alice@localhost")));
        ASSERT_TRUE(prosody_.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}}))
            << prosody_.LogText();
        ASSERT_TRUE(peer_.Start("bob", "bob-pw", prosody_.Port(), {"peer"}));

        ASSERT_TRUE(oscar_.Start());
        oscar_.AddAccount(kIcq, "icq-pw");
        oscar_.SetRoster(kIcq, {RosterEntry{"General", 1, 0, 1, "", {3, 4}, false},
                                RosterEntry{"333333", 1, 3, 0, "Гость", {}, false},
                                RosterEntry{"444444", 1, 4, 0, "Никто", {}, false}});
        OscarUser guest;
        guest.uin = "333333";
        guest.nick = "Гость";
        guest.online = true;
        oscar_.AddUser(guest);

        // Only online contacts are listed; the away text goes out with the status (the
        // file numbers the texts from 1: away, status 2, is "3").
        std::filesystem::create_directories(home_.path() + "/History");
        std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
            << "[settings]\r\nICQservers=" << oscar_.Address() << "\r\nonlyonline=1\r\n"
            << "[" << kXmpp << "]\r\nactive=1\r\npassw=alice-pw\r\nserver=" << prosody_.Address()
            << "\r\ninsecure=1\r\n[" << kIcq << "]\r\nactive=1\r\npassw=icq-pw\r\n"
            << "[status]\r\n3=" << kAwayText << "\r\n";
        app_.emplace(kBinary, std::vector<std::string>{"--console", "--home", home_.path()},
                     std::vector<std::string>{
                         "XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME=", "WAYLAND_DISPLAY",
                         "DISPLAY", "QT_QPA_PLATFORM=offscreen",
                         std::string("LSAN_OPTIONS=suppressions=") + ZAVRIK_LEAK_SUPPRESSIONS});
        ASSERT_TRUE(Next({"ready"}).has_value());
    }
    void TearDown() override {
        if (prosodyPid_ != 0) {
            kill(prosodyPid_, SIGCONT);
        }
        if (app_) {
            app_->WriteLine("quit");
            EXPECT_TRUE(app_->WaitForLine("bye", 30000));
            EXPECT_EQ(app_->WaitExit(30000), 0);
        }
    }

    // The next line that starts with one of the prefixes (or is an error); every line read
    // is kept.
    std::optional<std::string> Next(const std::vector<std::string>& prefixes,
                                    int timeoutMs = 15000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            const std::optional<std::string> line =
                left > 0 ? app_->ReadLine(static_cast<int>(left)) : std::nullopt;
            if (!line) {
                return std::nullopt;
            }
            seen_.push_back(*line);
            for (const std::string& prefix : prefixes) {
                if (StartsWith(*line, prefix) || StartsWith(*line, "error ")) {
                    return line;
                }
            }
        }
    }
    std::string Ask(const std::string& line, const std::string& prefix) {
        app_->WriteLine(line);
        return Next({prefix}).value_or("(no answer to " + line + ")");
    }
    // The items a `menu` line prints, up to "menu end"; an error line alone.
    std::vector<std::string> Menu(const std::string& line) {
        app_->WriteLine(line);
        std::vector<std::string> items;
        while (const std::optional<std::string> next = Next({"item ", "menu end"})) {
            if (*next == "menu end") {
                break;
            }
            items.push_back(*next);
            if (StartsWith(*next, "error ")) {
                break;
            }
        }
        return items;
    }
    // The position of the submenu of that title in the items, or -1.
    static int SubmenuAt(const std::vector<std::string>& items, const std::string& title) {
        const auto found = std::find(items.begin(), items.end(), "item 0 1 0 " + title);
        return found == items.end() ? -1 : static_cast<int>(found - items.begin());
    }
    // The [Статус] submenu of the left soft key's menu.
    std::vector<std::string> StatusMenu() {
        const int at = SubmenuAt(Menu("menu 0"), "Статус");
        EXPECT_GE(at, 0) << Seen();
        return at < 0 ? std::vector<std::string>{} : Menu("menu " + std::to_string(at));
    }
    bool WaitFor(const std::string& line, int timeoutMs = 30000) {
        return Next({line}, timeoutMs) == line;
    }
    std::string StatusLine() { return Ask("statusline", "statusline "); }
    std::vector<std::string> Rows() {
        app_->WriteLine("rows");
        std::vector<std::string> rows;
        while (const std::optional<std::string> next = Next({"row ", "rows end"})) {
            if (!StartsWith(*next, "row ")) {
                break;
            }
            rows.push_back(next->substr(next->find(' ', 4) + 1));
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    // The texts of the `note` lines read from that line on, in order.
    std::vector<std::string> Notes(size_t from = 0) const {
        std::vector<std::string> notes;
        for (size_t i = from; i < seen_.size(); ++i) {
            if (StartsWith(seen_[i], "note ")) {
                notes.push_back(seen_[i].substr(5));
            }
        }
        return notes;
    }
    std::string Seen() const { return JoinLines(seen_); }

    ProsodyServer prosody_;
    XmppBot peer_;
    FakeOscarServer oscar_;
    TempFolder home_;
    TempFolder runtime_;
    std::optional<ChildProcess> app_;
    std::vector<std::string> seen_;
    pid_t prosodyPid_ = 0;
};

// Whether `wanted` appear in `notes` in this order, others between them allowed.
bool InOrder(const std::vector<std::string>& notes, const std::vector<std::string>& wanted) {
    auto at = notes.begin();
    for (const std::string& note : wanted) {
        at = std::find(at, notes.end(), note);
        if (at == notes.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

TEST_F(MainWindowConnectTest, ConnectAndChangeStatusFromTheMenus) {
    EXPECT_EQ(StatusLine(), "statusline Отключен");
    EXPECT_EQ(Rows(), std::vector<std::string>{});

    // The XMPP server is held still, so the window shows that profile's connecting note
    // for as long as the test wants.
    prosodyPid_ = ProsodyPid(prosody_);
    ASSERT_NE(prosodyPid_, 0);
    ASSERT_EQ(kill(prosodyPid_, SIGSTOP), 0);

    const std::vector<std::string> main = Menu("menu 0");
    ASSERT_FALSE(main.empty());
    ASSERT_EQ(main.front(), "item 40088 1 0 Подключить") << Seen();
    app_->WriteLine("choose 40088");
    ASSERT_TRUE(WaitFor("state " + kIcq + " 4")) << Seen();

    const std::string xmppConnecting =
        "Соединение с сервером регистрации <i>" + prosody_.Address() + "</i>";
    std::string line;
    for (int i = 0; i < 100 && line != "statusline " + xmppConnecting; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        line = StatusLine();
    }
    EXPECT_EQ(line, "statusline " + xmppConnecting) << Seen();

    const size_t resumed = seen_.size();
    ASSERT_EQ(kill(prosodyPid_, SIGCONT), 0);
    prosodyPid_ = 0;
    ASSERT_TRUE(WaitFor("state " + kXmpp + " 4")) << Seen() << prosody_.LogText();

    // Each engine's steps in their order, as the status line showed them: the ICQ profile's
    // while the XMPP server stood still, the XMPP profile's after. (The two profiles' very
    // first notes race each other, so the order starts after them.)
    SCOPED_TRACE(Seen());
    EXPECT_NE(std::find(seen_.begin(), seen_.end(), "note Открытие соединения"), seen_.end());
    EXPECT_TRUE(InOrder(
        Notes(),
        {"Проверка имени и пароля", "Соединение с сервером ICQ <i>" + oscar_.Address() + "</i>",
         "Подключение", "Загрузка контактов", "Загрузка оффлайн сообщений", xmppConnecting}));
    // Once connected, no note is left and the line is empty.
    while (Notes(resumed).empty() || !Notes(resumed).back().empty()) {
        ASSERT_TRUE(Next({"note "}).has_value()) << "a note stays";
    }
    EXPECT_TRUE(
        InOrder(Notes(resumed), {"Проверка имени и пароля", "Подключение", "Загрузка контактов"}));
    std::string shown;
    for (int i = 0; i < 100 && shown != "statusline "; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        shown = StatusLine();
    }
    EXPECT_EQ(shown, "statusline ");

    // The online contacts of both profiles, and only they.
    const std::vector<std::string> online = {kIcq + " 333333", kXmpp + " bob@localhost"};
    std::vector<std::string> rows;
    for (int i = 0; i < 100 && rows != online; ++i) {
        if (i > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        rows = Rows();
    }
    EXPECT_EQ(rows, online);

    // "Отсутствую" from [Статус]: the line after `choose` is answered once it has been
    // carried out, so the menu shows it checked at once.
    const std::vector<std::string> before = StatusMenu();
    EXPECT_NE(std::find(before.begin(), before.end(), "item 32825 1 1 В сети"), before.end());
    ASSERT_NE(std::find(before.begin(), before.end(), "item 32820 1 0 Отсутствую"), before.end());
    const size_t mark = peer_.LineCount();
    app_->WriteLine("choose 32820");
    const std::vector<std::string> after = StatusMenu();
    EXPECT_NE(std::find(after.begin(), after.end(), "item 32820 1 1 Отсутствую"), after.end());
    EXPECT_NE(std::find(after.begin(), after.end(), "item 32825 1 0 В сети"), after.end());
    app_->WriteLine("choose 32820");  // closes the menu; the same status again

    // The peer sees the new presence with its text; the ICQ server gets the away word.
    const std::string presence =
        peer_.WaitEvent({"\"event\": \"presence\"", "\"frm\": \"alice@localhost/",
                         "\"show\": \"away\"", "\"status\": " + XmppBot::Quote(kAwayText)},
                        mark);
    EXPECT_FALSE(presence.empty()) << [&] {
        std::string lines;
        for (size_t i = mark; i < peer_.LineCount(); ++i) {
            lines += peer_.Lines()[i] + "\n";
        }
        return lines;
    }();
    EXPECT_TRUE(oscar_.WaitFor([](const std::vector<OscarFrame>& frames) {
        return std::any_of(frames.begin(), frames.end(), [](const OscarFrame& frame) {
            std::map<uint16_t, std::string> tlvs;
            return frame.fromClient && frame.Is(0x01, 0x1E) &&
                   OscarFrame::ParseTlvs(frame.snacData, 0, tlvs) &&
                   tlvs[0x0006] == std::string("\x01\x00\x00\x01", 4);
        });
    })) << "no away status reached the ICQ server";
}

}  // namespace
}  // namespace zavrik::test
