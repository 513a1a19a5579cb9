// The zavrik binary killed (SIGKILL) while a peer floods it with messages, and started
// again on the same home: with stream management on the server, every message the peer
// sent ends up in the history file exactly once.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tests/support/ChildProcess.h"
#include "tests/support/EjabberdServer.h"
#include "tests/support/ProsodyServer.h"
#include "tests/support/XmppBot.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
const std::string kProfile = "XMPP://alice@localhost";
constexpr int kFloodCount = 400;
constexpr char kPrefix[] = "flood-";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class KillDuringFloodTest : public ::testing::Test {
protected:
    void WriteSettings(const std::string& address) {
        std::filesystem::create_directories(home_.path() + "/History");
        std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
            << "[" << kProfile << "]\r\nactive=1\r\npassw=alice-pw\r\nserver=" << address
            << "\r\ninsecure=1\r\n";
    }

    std::unique_ptr<ChildProcess> StartClient() {
        auto app = std::make_unique<ChildProcess>(
            kBinary, std::vector<std::string>{"--headless", "--home", home_.path()},
            std::vector<std::string>{"XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME="});
        EXPECT_TRUE(app->WaitForLine("ready"));
        app->WriteLine("connect " + kProfile);
        EXPECT_TRUE(app->WaitForLine("state " + kProfile + " 4", 60000));
        return app;
    }

    // Reads console lines until the incoming message with this text was printed.
    static bool WaitForMessage(ChildProcess& app, const std::string& text, int timeoutMs) {
        return app.WaitForLine("message " + kProfile + " bob@localhost I " + text, timeoutMs);
    }

    // How often each flood text stands in the history file, as the text line of a record.
    std::map<std::string, int> FloodCounts() const {
        std::map<std::string, int> counts;
        const std::string file =
            home_.path() + "/History/XMPPalice@localhost/msg_bob@localhost.txt";
        std::istringstream lines(ReadAll(file));
        std::string line;
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            if (line.rfind(kPrefix, 0) == 0) {
                ++counts[line];
            }
        }
        return counts;
    }

    // Floods, kills the client twice during the flood, and checks the history at the end.
    void FloodKillAndRestart(uint16_t port, const std::string& address) {
        WriteSettings(address);
        XmppBot bot;
        ASSERT_TRUE(bot.Start("bob", "bob-pw", port, {"flood"}));
        auto app = StartClient();
        ASSERT_TRUE(app);
        // A message that arrives shows the session is up and available before the flood
        // (until the server has the client's presence, the bare JID has nobody to go to).
        bool greeted = false;
        for (int attempt = 0; attempt < 15 && !greeted; ++attempt) {
            bot.Command("message", {{"to", "alice@localhost"}, {"body", "hello"}});
            greeted = WaitForMessage(*app, "hello", 2000);
        }
        ASSERT_TRUE(greeted);

        bot.Command("flood", {{"to", "alice@localhost"},
                              {"count", std::to_string(kFloodCount)},
                              {"prefix", kPrefix},
                              {"pause", "0.01"}});
        for (const int killAt : {60, 200}) {
            ASSERT_TRUE(WaitForMessage(*app, kPrefix + std::to_string(killAt), 60000));
            app->Signal(SIGKILL);
            app->WaitExit();
            app = StartClient();
            ASSERT_TRUE(app);
        }
        EXPECT_FALSE(bot.WaitEvent({"\"event\": \"done\"", "flood"}, 0, 120000).empty());
        // The last message reaches the restarted client (resent or new).
        const std::string last = kPrefix + std::to_string(kFloodCount - 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (FloodCounts().count(last) == 0 && std::chrono::steady_clock::now() < deadline) {
            app->ReadLine(500);
        }
        app->WriteLine("quit");
        EXPECT_TRUE(app->WaitForLine("bye", 30000));
        EXPECT_EQ(app->WaitExit(30000), 0);

        const std::map<std::string, int> counts = FloodCounts();
        int missing = 0, duplicated = 0;
        std::string report;
        for (int i = 0; i < kFloodCount; ++i) {
            const std::string text = kPrefix + std::to_string(i);
            const auto found = counts.find(text);
            const int count = found == counts.end() ? 0 : found->second;
            if (count != 1) {
                (count == 0 ? missing : duplicated) += 1;
                if (report.size() < 400) {
                    report += text + " x" + std::to_string(count) + "; ";
                }
            }
        }
        EXPECT_EQ(missing, 0) << report;
        EXPECT_EQ(duplicated, 0) << report;
    }

    TempFolder home_;
    TempFolder runtime_;
};

TEST_F(KillDuringFloodTest, ProsodyRedeliversWhatWasNotStored) {
    if (!ProsodyServer::Installed() || !XmppBot::Installed()) {
        GTEST_SKIP() << "prosody or python3-slixmpp is missing (scripts/setup)";
    }
    ProsodyOptions options;
    options.smacksHibernationSeconds = 120;
    ProsodyServer server(options);
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}})) << server.LogText();
    FloodKillAndRestart(server.Port(), server.Address());
    if (HasFailure()) {
        ADD_FAILURE() << server.LogText().substr(0, 20000);
    }
}

TEST_F(KillDuringFloodTest, EjabberdRedeliversWhatWasNotStored) {
    if (!EjabberdServer::Installed() || !XmppBot::Installed()) {
        GTEST_SKIP() << "ejabberd or python3-slixmpp is missing (scripts/setup)";
    }
    EjabberdOptions options;
    options.streamMgmtResumeSeconds = 120;
    EjabberdServer server(options);
    ASSERT_TRUE(server.Start({{"alice", "alice-pw"}, {"bob", "bob-pw"}})) << server.LogText();
    FloodKillAndRestart(server.Port(), server.Address());
}

}  // namespace
}  // namespace zavrik::test
