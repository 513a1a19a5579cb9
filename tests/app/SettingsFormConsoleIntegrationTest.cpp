// The profile editor in the real window, driven through the console (`zavrik --console`
// under Qt's offscreen platform): a profile typed into the form for a private Prosody's
// user connects; opened again, "Удалить профиль" takes its section and contact cache away.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "accounts/ContactStore.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/ProsodyServer.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
const std::string kProfile = "XMPP://alice@localhost";
constexpr char kPassword[] = "f0rm-пароль";

class SettingsFormConsoleTest : public ::testing::Test {
protected:
    std::unique_ptr<ChildProcess> Start() {
        return std::make_unique<ChildProcess>(
            kBinary, std::vector<std::string>{"--console", "--home", home_.path()},
            std::vector<std::string>{
                "XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME=", "WAYLAND_DISPLAY", "DISPLAY",
                "QT_QPA_PLATFORM=offscreen",
                std::string("LSAN_OPTIONS=suppressions=") + ZAVRIK_LEAK_SUPPRESSIONS});
    }
    // Sends the line, then `view`, and returns the view's kind; what was printed between
    // goes to `lines`.
    static std::string ViewAfter(ChildProcess& app, const std::string& line,
                                 std::vector<std::string>* lines = nullptr) {
        if (!line.empty()) {
            app.WriteLine(line);
        }
        app.WriteLine("view");
        std::vector<std::string> before;
        for (int i = 0; i < 50; ++i) {
            const std::optional<std::string> next = app.ReadLine();
            if (!next.has_value()) {
                break;
            }
            if (next->rfind("view ", 0) == 0) {
                if (lines != nullptr) {
                    *lines = before;
                }
                return next->substr(5);
            }
            before.push_back(*next);
        }
        return "(nothing)";
    }
    // Keys and posted commands reach the window after the console lines queued with them:
    // asks for the view until it is the expected one (or a few seconds passed).
    static std::string WaitForView(ChildProcess& app, const std::string& expected,
                                   std::vector<std::string>* lines, int attempts = 50) {
        std::string view;
        for (int i = 0; i < attempts && view != expected; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            std::vector<std::string> before;
            view = ViewAfter(app, "", &before);
            lines->insert(lines->end(), before.begin(), before.end());
        }
        return view;
    }
    static void Quit(ChildProcess& app, std::vector<std::string>* lines) {
        app.WriteLine("quit");
        EXPECT_TRUE(app.WaitForLine("bye", 10000, lines));
        EXPECT_EQ(app.WaitExit(), 0);
    }
    std::string File(const std::string& name) const {
        return ReadTextFile(home_.path() + "/History/" + name);
    }

    TempFolder home_;
    TempFolder runtime_;
};

TEST_F(SettingsFormConsoleTest, AProfileTypedIntoTheFormConnectsAndIsRemovedWithItsCache) {
    if (!ProsodyServer::Installed()) {
        GTEST_SKIP() << "prosody is not installed (scripts/setup)";
    }
    ProsodyOptions options;
    options.requireTls = true;
    options.allowPlainWithoutTls = false;
    ProsodyServer server(options);
    ASSERT_TRUE(server.Start({{"alice", kPassword}})) << server.LogText();
    std::vector<std::string> printed;  // everything the program printed, both runs

    {
        auto app = Start();
        ASSERT_TRUE(app->WaitForLine("ready", 10000, &printed));
        EXPECT_EQ(ViewAfter(*app, "form xmpp", &printed), "profile");
        EXPECT_EQ(ViewAfter(*app, "form nosuch", &printed), "profile");
        EXPECT_EQ(printed.back(), "error form: no such form: nosuch");
        // Name, JID, password, server, CA file; the name field has the focus.
        for (const std::string& line : std::vector<std::string>{
                 "type Алиса", "key Tab", "type alice@localhost", "key Tab",
                 std::string("type ") + kPassword, "key Tab", "type " + server.Address(), "key Tab",
                 "type /no/such/ca.pem"}) {
            app->WriteLine(line);
        }
        // A file that is not there: Enter saves nothing and the form stays.
        app->WriteLine("key Return");
        EXPECT_EQ(WaitForView(*app, "main", &printed, 10), "profile");
        EXPECT_FALSE(std::filesystem::exists(home_.path() + "/History/settings.txt"));
        for (size_t i = 0; i < std::string("/no/such/ca.pem").size(); ++i) {
            app->WriteLine("key Backspace");
        }
        app->WriteLine("type " + server.CaFile());
        // Saved: back to the main screen, and the new profile connects with TLS.
        app->WriteLine("key Return");
        EXPECT_EQ(WaitForView(*app, "main", &printed), "main");
        std::vector<std::string> connecting;
        EXPECT_TRUE(app->WaitForLine("state " + kProfile + " 4", 60000, &connecting))
            << server.LogText();
        printed.insert(printed.end(), connecting.begin(), connecting.end());
        Quit(*app, &printed);
    }
    const std::string settings = File("settings.txt");
    for (const std::string& line :
         std::vector<std::string>{"[" + kProfile + "]", std::string("active=1"),
                                  std::string("name=Алиса"), "server=" + server.Address(),
                                  std::string("passw=") + kPassword, "cafile=" + server.CaFile()}) {
        EXPECT_NE(settings.find("\r\n" + line + "\r\n"), std::string::npos) << line << settings;
    }
    EXPECT_EQ(settings.find("insecure"), std::string::npos);

    // A contact cached for the profile, as a run with a roster leaves it.
    const std::string cache =
        home_.path() + "/History/" + ContactStore::CacheFileName(Utf8ToWide(kProfile));
    std::ofstream(cache, std::ios::binary) << "[bob@localhost]\r\nname=Bob\r\n";
    {
        auto app = Start();
        ASSERT_TRUE(app->WaitForLine("ready", 10000, &printed));
        std::vector<std::string> lines;
        EXPECT_EQ(ViewAfter(*app, "contacts", &lines), "main");
        EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                               [](const std::string& l) {
                                   return l.rfind("contact " + kProfile + " bob@localhost", 0) == 0;
                               }),
                  lines.end())
            << ::testing::PrintToString(lines);
        EXPECT_EQ(ViewAfter(*app, "form profile " + kProfile, &printed), "profile");
        // Past the five fields: the enable switch, the encryption switch, then the delete
        // button.
        for (int i = 0; i < 7; ++i) {
            app->WriteLine("key Tab");
        }
        app->WriteLine("key Return");
        EXPECT_EQ(WaitForView(*app, "main", &printed), "main");
        EXPECT_FALSE(std::filesystem::exists(cache));
        EXPECT_EQ(ViewAfter(*app, "contacts", &lines), "main");
        for (const std::string& line : lines) {
            EXPECT_EQ(line.find(kProfile), std::string::npos) << line;
        }
        Quit(*app, &printed);
    }
    EXPECT_EQ(File("settings.txt").find(kProfile), std::string::npos) << File("settings.txt");
    EXPECT_FALSE(std::filesystem::exists(cache));
    // The password was typed, never printed.
    for (const std::string& line : printed) {
        EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace zavrik::test
