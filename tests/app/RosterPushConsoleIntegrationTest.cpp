// The console's `contacts` listing, asked for again and again while a scripted XMPP server
// on 127.0.0.1 pushes roster additions and removals: the listing reads Contacts that the
// connection thread removes meanwhile, and the program must neither crash nor list a
// removed contact once the pushes are over.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/ChildProcess.h"
#include "tests/xmpp/XmppPeerSupport.h"

namespace zavrik::test {
namespace {

const std::string kBinary = ZAVRIK_BINARY;
constexpr int kRounds = 300;
constexpr int kPerRound = 300;
constexpr char kProfile[] = "XMPP://user@localhost";

std::string Push(int n, bool remove) {
    return "<iq type='set' id='p" + std::to_string(n) +
           "'><query xmlns='jabber:iq:roster'><item jid='c" + std::to_string(n) + "@localhost'" +
           (remove ? " subscription='remove'" : " subscription='both'") + "/></query></iq>";
}

// Reads whatever the client has sent, without keeping it (the pushes' answers).
bool Discard(int fd) {
    for (;;) {
        pollfd entry{fd, POLLIN, 0};
        if (::poll(&entry, 1, 0) != 1) {
            return true;
        }
        char chunk[16384];
        if (::recv(fd, chunk, sizeof chunk, 0) <= 0) {
            return false;
        }
    }
}

// Logs the client in with one lasting contact, pushes the rounds, then sends a message
// from that contact as the end mark and waits for the client to leave.
void ServeRosterPushes(int fd, ClientRecord& record) {
    std::vector<ScriptStep> script = LoginScript();
    script.push_back({"jabber:iq:roster'/></iq>",
                      "<iq type='result' id='1'/><iq type='result' id='2'>"
                      "<query xmlns='jabber:iq:roster'>"
                      "<item jid='keep@localhost' name='Keep' subscription='both'/>"
                      "</query></iq>"});
    if (!PlayScript(fd, script, record)) {
        return;
    }
    int n = 0;
    for (int round = 0; round < kRounds; ++round) {
        for (const bool remove : {false, true}) {
            std::string batch;
            for (int i = 0; i < kPerRound; ++i) {
                batch += Push(round * kPerRound + i, remove);
            }
            if (!WriteFully(fd, batch) || !Discard(fd)) {
                return;
            }
        }
        n += kPerRound;
    }
    WriteFully(fd, "<message from='keep@localhost/pc' type='chat' id='end'><body>" +
                       std::to_string(n) + " pushed</body></message>");
    DrainUntilClosed(fd, record);
}

TEST(RosterPushConsoleTest, ContactsListedDuringRosterPushesNeverCrash) {
    ClientRecord record;
    Peer server([&record](int fd) { ServeRosterPushes(fd, record); });
    TempFolder home;
    TempFolder runtime;
    std::filesystem::create_directories(home.path() + "/History");
    std::ofstream(home.path() + "/History/settings.txt", std::ios::binary)
        << "[" << kProfile << "]\r\nactive=1\r\npassw=pw\r\nserver=" << server.host()
        << "\r\ninsecure=1\r\n";
    ChildProcess app(kBinary, {"--headless", "--home", home.path()},
                     {"XDG_RUNTIME_DIR=" + runtime.path(), "ZAVRIK_HOME="});
    ASSERT_TRUE(app.WaitForLine("ready"));
    app.WriteLine(std::string("connect ") + kProfile);
    ASSERT_TRUE(app.WaitForLine(std::string("state ") + kProfile + " 4", 60000));

    // `contacts` every few milliseconds; each listing is followed by a mark (an unknown
    // command's error), and the next is asked for only after the mark, so neither pipe fills.
    const std::string endLine = std::string("message ") + kProfile + " keep@localhost I " +
                                std::to_string(kRounds * kPerRound) + " pushed";
    const std::string mark = "error unknown command: listed";
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::minutes(10);
    auto asked = Clock::now() - std::chrono::seconds(1);
    bool answered = true;
    auto heard = Clock::now();
    bool ended = false;
    int listings = 0;
    while (!ended && Clock::now() < deadline) {
        if (answered && Clock::now() - asked >= std::chrono::milliseconds(3)) {
            ASSERT_TRUE(app.WriteLine("contacts") && app.WriteLine("listed"));
            asked = Clock::now();
            answered = false;
        }
        const std::optional<std::string> line = app.ReadLine(1);
        if (!line) {
            // A listing is always answered, so a long silence means the program is gone.
            if (Clock::now() - heard > std::chrono::seconds(60)) {
                FAIL() << "no output for a minute; exit code " << app.WaitExit(1000).value_or(-1);
            }
            continue;
        }
        heard = Clock::now();
        if (*line == mark) {
            answered = true;
            ++listings;
        }
        ended = *line == endLine;
    }
    ASSERT_TRUE(ended) << "the pushes did not end in time";
    EXPECT_GT(listings, 10);

    // Once the pushes are over only the lasting contact is listed.
    if (!answered) {
        ASSERT_TRUE(app.WaitForLine(mark, 60000));
    }
    ASSERT_TRUE(app.WriteLine("contacts") && app.WriteLine("listed"));
    std::vector<std::string> lines;
    ASSERT_TRUE(app.WaitForLine(mark, 60000, &lines));
    std::set<std::string> listed;
    for (const std::string& line : lines) {
        if (line.rfind("contact ", 0) == 0) {
            listed.insert(line);
        }
    }
    EXPECT_EQ(listed, (std::set<std::string>{std::string("contact ") + kProfile +
                                             " keep@localhost 1 0 Keep"}));
    app.WriteLine("quit");
    EXPECT_TRUE(app.WaitForLine("bye", 60000));
    EXPECT_EQ(app.WaitExit(60000), 0);
}

}  // namespace
}  // namespace zavrik::test
