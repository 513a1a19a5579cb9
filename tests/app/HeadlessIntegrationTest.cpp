// The console front end as a script would use it: the real binary with its own home.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace zavrik::test {
namespace {

// Starts the built binary as a child process in headless mode, sends it command lines and judges
// it by the lines it prints, its exit code and the files left under its home folder. The fixture
// gives a test temporary home and runtime folders, and Start() launches the program on them. A
// test waits for "ready" before the first command and, after "quit" or another way of ending, for
// "bye" and the exit code. Saved settings and message history are read after the exit, when the
// program has finished writing them.
const std::string kBinary = ZAVRIK_BINARY;

// Binary mode keeps the \r\n line ends that the tests compare. A file that cannot be opened gives
// an empty string, so a missing file shows up as a failed search for the expected text.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class HeadlessTest : public ::testing::Test {
protected:
    // Each test gets its own runtime folder too, so the instance sockets never meet.
    std::vector<std::string> Environment() const {
        return {"XDG_RUNTIME_DIR=" + runtime_.path(), "ZAVRIK_HOME="};
    }
    // Two calls in one test work on the same folders, which gives either a second instance or a
    // restart. In `app = Start()` the new process is launched before the old object is destroyed,
    // so the old program must have exited by then.
    std::unique_ptr<ChildProcess> Start() {
        return std::make_unique<ChildProcess>(
            kBinary, std::vector<std::string>{"--headless", "--home", home_.path()}, Environment());
    }
    std::string SettingsText() const { return ReadAll(home_.path() + "/History/settings.txt"); }
    // Replaces the whole file. The folder is created first because a stream does not create
    // directories, and the temporary stream closes at the end of its statement, so the text is
    // complete before a following Start().
    void WriteSettings(const std::string& text) const {
        std::filesystem::create_directories(home_.path() + "/History");
        std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary) << text;
    }

    TempFolder home_;
    TempFolder runtime_;
};

TEST_F(HeadlessTest, ToggledSettingIsSavedOnQuitWithoutDefaults) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    // This id toggles autoconnect, which is off by default; the saved autoconnect=1 is checked
    // below.
    app->WriteLine("command 32842");
    app->WriteLine("quit");
    std::vector<std::string> lines;
    ASSERT_TRUE(app->WaitForLine("bye", 10000, &lines));
    EXPECT_EQ(app->WaitExit(), 0);
    for (const auto& line : lines) {
        // rfind with position 0 can match at the very start only, so it returns 0 for a line that
        // begins with "error" and npos for others, even if the word occurs later in the line.
        EXPECT_NE(line.rfind("error", 0), 0u) << line;
    }

    const std::string text = SettingsText();
    EXPECT_NE(text.find("[settings]\r\nautoconnect=1\r\n"), std::string::npos) << text;
    for (const char* header :
         {"[settings]", "[sound]", "[proxy]", "[status]", "[xstatus]", "[smiles]", "[quotes]"}) {
        EXPECT_NE(text.find(std::string(header) + "\r\n"), std::string::npos) << header;
    }
    // Without any smiley pack the smiley menu is the built-in one, which is not saved.
    EXPECT_EQ(text.find("[smilesMenu]"), std::string::npos) << text;
    // Only the toggled value differs from its default.
    const size_t entry = text.find("autoconnect=1");
    // Together the two checks prove that the file holds a single entry. With "autoconnect" at
    // position e, the first '=' of the whole text must be at e + 11, and the search from e + 12
    // must find no other.
    EXPECT_EQ(text.find('='), entry + std::string("autoconnect").size());
    EXPECT_EQ(text.find('=', entry + std::string("autoconnect=").size()), std::string::npos)
        << text;

    struct stat info {};
    ASSERT_EQ(stat((home_.path() + "/History/settings.txt").c_str(), &info), 0);
    // The mask drops the file type bits of st_mode, leaving the permissions: read and write for
    // the owner, nothing for group and others. The file can hold passw= entries.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HeadlessTest, SecondStartOnTheSameHomeExitsAtOnce) {
    auto first = Start();
    ASSERT_TRUE(first->WaitForLine("ready"));

    auto second = Start();
    // Finding another instance on the same home is not an error, so the exit code is 0.
    EXPECT_EQ(second->WaitExit(5000), 0);
    EXPECT_FALSE(second->ReadLine(100).has_value());  // it printed nothing, not even "ready"

    // The first instance must still take commands after the second has come and gone.
    first->WriteLine("quit");
    EXPECT_TRUE(first->WaitForLine("bye"));
    EXPECT_EQ(first->WaitExit(), 0);
}

TEST_F(HeadlessTest, AMissingRuntimeFolderFallsBackToAPrivateOne) {
    TempFolder tmp;
    // All three processes below need this same environment. One that worked out a different
    // runtime folder would not find the first one's lock or status socket.
    const std::vector<std::string> environment = {"XDG_RUNTIME_DIR=" + runtime_.path() + "/gone",
                                                  "TMPDIR=" + tmp.path(), "ZAVRIK_HOME="};
    const std::vector<std::string> args = {"--headless", "--home", home_.path()};
    ChildProcess first(kBinary, args, environment);
    ASSERT_TRUE(first.WaitForLine("ready"));
    struct stat info {};
    // The fallback folder carries the user's id, so for uid 1000 it is zavrik-1000 inside TMPDIR.
    const std::string folder = tmp.path() + "/zavrik-" + std::to_string(getuid());
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // Only the owner may enter the folder that holds the sockets.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The lock and the status socket work there.
    ChildProcess second(kBinary, args, environment);
    EXPECT_EQ(second.WaitExit(5000), 0);
    ChildProcess query(kBinary, {"--query-status", "--home", home_.path()}, environment);
    EXPECT_EQ(query.ReadLine(), "0 1 0 0 0 0");
    EXPECT_EQ(query.WaitExit(), 0);
    first.WriteLine("quit");
    EXPECT_TRUE(first.WaitForLine("bye"));
    EXPECT_EQ(first.WaitExit(), 0);
}

TEST_F(HeadlessTest, QueryStatusPrintsSixWords) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));

    // The query is a process of its own that reaches the running instance through the shared home
    // and runtime folders.
    ChildProcess query(kBinary, {"--query-status", "--home", home_.path()}, Environment());
    auto line = query.ReadLine();
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "0 1 0 0 0 0");  // nobody online, own status offline
    EXPECT_EQ(query.WaitExit(), 0);

    app->CloseInput();  // the end of the input shuts down like quit
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);

    ChildProcess late(kBinary, {"--query-status", "--home", home_.path()}, Environment());
    // With no instance left to answer, the query fails with 1, which a script can tell from the 0
    // of an answered one.
    EXPECT_EQ(late.WaitExit(), 1);
}

TEST_F(HeadlessTest, TerminationSignalRunsTheShutdownSequence) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("command 40024");  // x-statuses off: a dirty setting
    // The malformed line also serves as a sync point. Its error reply shows that the toggle before
    // it has been handled, so the signal cannot overtake it. Were the number read and the "x"
    // ignored, the setting would be toggled back and the last check would fail.
    app->WriteLine("command 40024x");
    ASSERT_TRUE(app->WaitForLine("error command needs a numeric id: 40024x"));
    app->Signal(SIGTERM);
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
    // The changed setting reaches the file although "quit" was never sent.
    EXPECT_NE(SettingsText().find("showx=0\r\n"), std::string::npos);
}

TEST_F(HeadlessTest, BadInputIsReportedAndDoesNotStopTheProgram) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("frobnicate now");
    EXPECT_TRUE(app->WaitForLine("error unknown command: frobnicate"));
    app->WriteLine("command 65000");
    EXPECT_TRUE(app->WaitForLine("error unknown command id: 65000"));
    // One very long line in which no byte can occur in UTF-8. No particular reply is expected;
    // what counts is that the "quit" after it is still read and answered.
    app->WriteLine(std::string(200000, '\xff'));
    app->WriteLine("quit");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
}

TEST_F(HeadlessTest, ProfileConnectsAndDisconnectsWithStateLines) {
    // A name no engine claims gets the plain Account: it "connects" without a network.
    std::filesystem::create_directories(home_.path() + "/History");
    // The section name is the profile name that the commands below use.
    std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
        << "[plain-profile]\r\nactive=1\r\n";
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("connect plain-profile");
    EXPECT_TRUE(app->WaitForLine("state plain-profile 2"));
    app->WriteLine("disconnect plain-profile");
    EXPECT_TRUE(app->WaitForLine("state plain-profile 0"));
    // One above the highest accepted value.
    app->WriteLine("status 13");
    EXPECT_TRUE(app->WaitForLine("error status needs a number from 0 to 12: 13"));
    app->WriteLine("connect no-such-profile");
    EXPECT_TRUE(app->WaitForLine("error no such profile: no-such-profile"));
    app->WriteLine("status 2");
    app->WriteLine("quit");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
    // The accepted status is kept in the settings, not just applied to the running program.
    EXPECT_NE(SettingsText().find("status=2\r\n"), std::string::npos);
}

TEST_F(HeadlessTest, SentMessageIsPrintedAndKeptInTheHistory) {
    std::filesystem::create_directories(home_.path() + "/History");
    std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
        << "[plain-profile]\r\nactive=1\r\n";
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("send plain-profile bob Привет\\nвторая строка \\\\ end");
    EXPECT_TRUE(app->WaitForLine("message plain-profile bob O Привет\\nвторая строка \\\\ end"));
    app->WriteLine("send plain-profile");
    EXPECT_TRUE(app->WaitForLine("error send needs PROFILE CONTACT TEXT"));
    app->WriteLine("quit");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);

    const std::string history = ReadAll(home_.path() + "/History/plain-profile/msg_bob.txt");
    // The entry's bracket must be the first thing in the new file, with nothing written ahead of
    // it; O marks an outgoing message.
    EXPECT_EQ(history.rfind("[O ", 0), 0u) << history;
    EXPECT_NE(history.find("]\r\nПривет\r\nвторая строка \\ end\r\n"), std::string::npos)
        << history;
}

TEST_F(HeadlessTest, DetailsAndSearchNeedAProfileThatCanAsk) {
    std::filesystem::create_directories(home_.path() + "/History");
    std::ofstream(home_.path() + "/History/settings.txt", std::ios::binary)
        << "[plain-profile]\r\nactive=1\r\n";
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    // The argument check comes before the question whether the profile can ask, so the short
    // command gets the usage error and the complete one the refusal.
    app->WriteLine("details plain-profile");
    EXPECT_TRUE(app->WaitForLine("error details needs PROFILE CONTACT"));
    app->WriteLine("details plain-profile 42");
    EXPECT_TRUE(
        app->WaitForLine("error details: the profile is not online or cannot ask for details"));
    app->WriteLine("search plain-profile name");
    EXPECT_TRUE(app->WaitForLine("error search needs KEY=VALUE pairs: name"));
    app->WriteLine("search plain-profile name=Vasya mail=v@example.org");
    EXPECT_TRUE(app->WaitForLine("error search: the profile is not online or cannot search"));
    app->WriteLine("quit");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
}

TEST_F(HeadlessTest, AutoconnectConnectsTheActiveProfilesOnceTheyAreLoaded) {
    WriteSettings(
        "[settings]\r\nautoconnect=1\r\n[plain-profile]\r\nactive=1\r\n"
        "[idle-profile]\r\nactive=0\r\n");
    auto app = Start();
    std::vector<std::string> lines;
    ASSERT_TRUE(app->WaitForLine("ready", 10000, &lines));
    // No connect command was sent, so this line comes from autoconnect. It must follow "ready":
    // had it come earlier, the wait above would have consumed it and this one would time out.
    EXPECT_TRUE(app->WaitForLine("state plain-profile 2", 10000, &lines));
    app->WriteLine("quit");
    ASSERT_TRUE(app->WaitForLine("bye", 10000, &lines));
    EXPECT_EQ(app->WaitExit(), 0);
    for (const auto& line : lines) {
        // The profile with active=0 must not be mentioned at all, not even with a failed attempt.
        EXPECT_EQ(line.find("idle-profile"), std::string::npos) << line;
    }
}

TEST_F(HeadlessTest, ConnectingAProfileKeepsItActiveForTheNextStart) {
    // There is no active key, so a bare "connect" has nothing to act on until the profile has been
    // named once.
    WriteSettings("[plain-profile]\r\npassw=x\r\n");
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("connect");
    EXPECT_TRUE(
        app->WaitForLine("error connect: no profile is active (connect PROFILE activates one)"));
    app->WriteLine("connect plain-profile");
    EXPECT_TRUE(app->WaitForLine("state plain-profile 2"));
    app->WriteLine("quit");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
    // The new key is added to the existing section behind passw, which must survive the rewrite
    // unchanged.
    EXPECT_NE(SettingsText().find("[plain-profile]\r\npassw=x\r\nactive=1\r\n"), std::string::npos)
        << SettingsText();

    // After a restart a plain "connect" finds the profile active.
    app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("connect");
    EXPECT_TRUE(app->WaitForLine("state plain-profile 2"));
    app->WriteLine("quit");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
}

TEST_F(HeadlessTest, SettingsEditedByHandWhileRunningAreTakenOverAndKept) {
    WriteSettings("[plain-profile]\r\nactive=1\r\n");
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("command 32842");  // autoconnect on: a change of the program's own
    // The hand-made file lacks the autoconnect value just changed in the program, and the program
    // does not yet know showx=0 and the new profile. The final text must contain both sides'
    // changes.
    WriteSettings(
        "[settings]\r\nshowx=0\r\n[plain-profile]\r\nactive=1\r\n"
        "[hand-profile]\r\nactive=1\r\n");
    // The new profile appears once the program has noticed the edit.
    bool connected = false;
    // Up to 40 attempts with a pause of 250 ms after each refusal give the program about 10
    // seconds to notice the edit.
    for (int attempt = 0; attempt < 40 && !connected; ++attempt) {
        app->WriteLine("connect hand-profile");
        // Skips unrelated lines until one of the two possible replies to this attempt arrives, so
        // a reply is never left over for the next attempt.
        for (;;) {
            const std::optional<std::string> line = app->ReadLine(5000);
            ASSERT_TRUE(line.has_value());
            if (*line == "state hand-profile 2") {
                connected = true;
                break;
            }
            if (*line == "error no such profile: hand-profile") {
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
                break;
            }
        }
    }
    EXPECT_TRUE(connected);
    app->WriteLine("quit");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
    const std::string text = SettingsText();
    for (const char* part : {"[settings]\r\nautoconnect=1\r\nshowx=0\r\n",
                             "[plain-profile]\r\nactive=1\r\n", "[hand-profile]\r\nactive=1\r\n"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
    }
}

TEST_F(HeadlessTest, InputThatIsNotUtf8IsRepairedAndReported) {
    WriteSettings("[plain-profile]\r\nactive=1\r\n");
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    // A terminal cut the line inside the last character; read as code page 1251 the
    // whole text would turn into other letters.
    app->WriteLine("send plain-profile bob Привет \xD0");
    std::vector<std::string> lines;
    // \xEF\xBF\xBD is U+FFFD in UTF-8. The intact letters before it must stay as they were.
    EXPECT_TRUE(app->WaitForLine("message plain-profile bob O Привет \xEF\xBF\xBD", 10000, &lines));
    // Captures the vector by reference, so the same helper counts again after the vector is
    // cleared and refilled.
    const auto errors = [&lines] {
        return std::count_if(lines.begin(), lines.end(),
                             [](const std::string& line) { return line.rfind("error ", 0) == 0; });
    };
    EXPECT_EQ(errors(), 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "error the line was not valid UTF-8; the damaged bytes became U+FFFD"),
              lines.end());
    app->WriteLine("send plain-profile bob ещё раз");  // a whole line is no error
    // Without this the error of the first message would still be in the vector and be counted
    // against the second.
    lines.clear();
    EXPECT_TRUE(app->WaitForLine("message plain-profile bob O ещё раз", 10000, &lines));
    EXPECT_EQ(errors(), 0);
    app->WriteLine("quit");
    EXPECT_TRUE(app->WaitForLine("bye"));
    EXPECT_EQ(app->WaitExit(), 0);
    const std::string history = ReadAll(home_.path() + "/History/plain-profile/msg_bob.txt");
    EXPECT_NE(history.find("]\r\nПривет \xEF\xBF\xBD\r\n"), std::string::npos) << history;
}

TEST_F(HeadlessTest, BlanksAndControlCharactersTravelAsEscapes) {
    WriteSettings("[plain-profile]\r\nactive=1\r\n");
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    // A contact whose identifier holds a blank, and a text with a terminal sequence.
    app->WriteLine("send plain-profile a\\x20b \\x1b[2Jred\\x07\\x7f\\xc2\\x9b end");
    EXPECT_TRUE(
        app->WaitForLine("message plain-profile a\\x20b O \\x1b[2Jred\\x07\\x7f\\xc2\\x9b end"));
    app->WriteLine("contacts");
    // The name at the end is printed with a plain blank. As the last field it can hold one without
    // shifting the fields before it.
    EXPECT_TRUE(app->WaitForLine("contact plain-profile a\\x20b 1 0 a b"));
    app->WriteLine("quit");
    std::vector<std::string> lines;
    EXPECT_TRUE(app->WaitForLine("bye", 10000, &lines));
    EXPECT_EQ(app->WaitExit(), 0);
    for (const std::string& line : lines) {
        for (const char c : line) {
            // The cast is needed where char is signed: the bytes of non-ASCII letters would be
            // negative there and fail the comparison.
            EXPECT_GE(static_cast<unsigned char>(c), 0x20) << line;
        }
    }
}

TEST_F(HeadlessTest, HelpListsTheCommands) {
    auto app = Start();
    ASSERT_TRUE(app->WaitForLine("ready"));
    app->WriteLine("help");
    app->WriteLine("quit");
    std::vector<std::string> lines;
    ASSERT_TRUE(app->WaitForLine("bye", 10000, &lines));
    EXPECT_EQ(app->WaitExit(), 0);
    std::string commands;
    for (const std::string& line : lines) {
        ASSERT_EQ(line.rfind("help ", 0), 0u) << line;
        // Cuts out the word after "help ", which is 5 characters long. In a line starting "help
        // quit:" the colon is at position 9, so 9 - 5 = 4 characters are taken. With neither blank
        // nor colon the count is huge and substr takes the rest.
        commands += line.substr(5, line.find_first_of(" :", 5) - 5) + " ";
    }
    // The order counts as well, so a new command has to be entered here at the place where help
    // prints it.
    EXPECT_EQ(commands,
              "connect disconnect status xstatus send action contacts rows select open history "
              "details search xtraz command help quit ");
}

// Needs no fixture, since both runs end by themselves without a home folder. A wrong option gives
// 2, distinct from the 1 of an unanswered status query.
TEST(HeadlessOptions, UnknownOptionIsAnError) {
    RunResult result = RunToEnd(kBinary, {"--frobnicate"});
    EXPECT_EQ(result.exitCode, 2);
    RunResult help = RunToEnd(kBinary, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("--query-status"), std::string::npos);
}

}  // namespace
}  // namespace zavrik::test
