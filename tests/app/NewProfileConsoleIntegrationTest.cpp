// A first start in the real window (`zavrik --console` under Qt's offscreen platform): a
// home without profiles offers "Добавить профиль" on the right soft key, its popup lists
// ICQ and the XMPP service presets, and the preset chosen there pre-fills the form whose
// save becomes the new profile's section of settings.txt.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;

class NewProfileConsoleTest : public ::testing::Test {
protected:
    std::unique_ptr<ChildProcess> Start() {
        return std::make_unique<ChildProcess>(
            kBinary, std::vector<std::string>{"--console", "--home", home_.path()},
            std::vector<std::string>{
                "XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME=", "WAYLAND_DISPLAY", "DISPLAY",
                "QT_QPA_PLATFORM=offscreen",
                std::string("LSAN_OPTIONS=suppressions=") + ZAVRIK_LEAK_SUPPRESSIONS});
    }
    // Soft keys, views and chosen commands follow the console a little later: asks until
    // the answer is the wanted one (or a few seconds passed); returns the last answer.
    static std::string AskUntil(ChildProcess& app, const std::string& line,
                                const std::string& wanted) {
        std::string answer;
        for (int i = 0; i < 50 && answer != wanted; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            app.WriteLine(line);
            answer = app.ReadLine().value_or("(nothing)");
        }
        return answer;
    }
    static std::vector<std::string> OpenMenu(ChildProcess& app) {
        app.WriteLine("menu");
        std::vector<std::string> lines;
        EXPECT_TRUE(app.WaitForLine("menu end", 10000, &lines));
        return lines;
    }

    TempFolder home_;
    TempFolder runtime_;
};

TEST_F(NewProfileConsoleTest, AnEmptyHomeOffersTheProfileFormAndAPresetFillsItIn) {
    // Every connection goes to a closed port on this machine: the preset names an outside
    // server, which is neither looked up nor reached through an HTTP proxy.
    std::filesystem::create_directories(home_.path() + "/History");
    std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
        << "[proxy]\r\ntype=4\r\nhost=127.0.0.1:1\r\n";
    {
        auto app = Start();
        ASSERT_TRUE(app->WaitForLine("ready"));
        EXPECT_EQ(AskUntil(*app, "view", "view main"), "view main");
        EXPECT_EQ(AskUntil(*app, "softkeys", "softkeys Меню\tДобавить профиль"),
                  "softkeys Меню\tДобавить профиль");

        // The right soft key: ICQ, then the presets.
        app->WriteLine("key F2");
        const std::vector<std::string> offered = OpenMenu(*app);
        EXPECT_EQ(offered, (std::vector<std::string>{
                               "item 40211 1 0 ICQ", "item 2724 1 0 XMPP", "item 2725 1 0 ya.ru",
                               "item 2726 1 0 jabber.ru", "item 2727 1 0 xmpp.jp",
                               "item 2728 1 0 gmail.com", "item 2729 1 0 QIP (XMPP)"}));
        app->WriteLine("choose 2725");
        EXPECT_EQ(AskUntil(*app, "view", "view profile"), "view profile");

        // Name, then the JID that the user's name completes, the password; the server is
        // the preset's.
        for (const std::string& line : std::vector<std::string>{
                 "type Алиса", "key Tab", "type alice", "key Tab", "type secret"}) {
            app->WriteLine(line);
        }
        app->WriteLine("key Return");
        EXPECT_EQ(AskUntil(*app, "view", "view main"), "view main");
        // With a profile the key is the usual one again.
        EXPECT_EQ(AskUntil(*app, "softkeys", "softkeys Меню\tНаписать"), "softkeys Меню\tНаписать");
        app->WriteLine("quit");
        EXPECT_TRUE(app->WaitForLine("bye"));
        EXPECT_EQ(app->WaitExit(), 0);
    }
    const std::string settings = ReadTextFile(home_.path() + "/History/settings.txt");
    for (const char* line : {"[XMPP://alice@ya.ru]", "active=1", "name=Алиса",
                             "server=xmpp.yandex.ru", "passw=secret"}) {
        EXPECT_NE(settings.find(std::string("\r\n") + line + "\r\n"), std::string::npos)
            << line << "\n"
            << settings;
    }

    // The next start has a profile: nothing is offered in place of "Написать".
    auto again = Start();
    ASSERT_TRUE(again->WaitForLine("ready"));
    EXPECT_EQ(AskUntil(*again, "softkeys", "softkeys Меню\tНаписать"), "softkeys Меню\tНаписать");
    again->WriteLine("quit");
    EXPECT_TRUE(again->WaitForLine("bye"));
    EXPECT_EQ(again->WaitExit(), 0);
}

}  // namespace
}  // namespace zavrik::test
